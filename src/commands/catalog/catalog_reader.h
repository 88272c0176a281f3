// The catalog's readers and checks: strict wire reading (a repeated or missing key fails), the
// item check that browse drops rows by, and the receipt checks of an install.
#pragma once

#include <string_view>
#include <vector>

#include "commands/catalog/catalog_records.h"
#include "core/error.h"
#include "ipc/ipc_error.h"
#include "runtime/wire_json.h"

namespace velmoria::commands::catalog {

runtime::WireResult<CatalogItemPublicDto> read_item(const runtime::WireValue& v);
// A bare array of items; an object holding one is not it.
runtime::WireResult<std::vector<CatalogItemPublicDto>> read_items(const runtime::WireValue& v);
runtime::WireResult<InstallOutDto> read_receipt(const runtime::WireValue& v);

// "certification returned an incomplete response" unless every rule of the item holds.
Expected<void, IpcError> validate_item(const CatalogItemPublicDto& item);
// The rows that pass, how many did not, and whether a full page came back.
CatalogBrowseResult browse_result(std::vector<CatalogItemPublicDto> rows);
// Non-blank id, version and time, then the id asked for.
Expected<void, IpcError> check_receipt(const InstallOutDto& receipt, std::string_view item_id);

// {base}/catalog/items/{itemId}, the id checked as one path segment ("invalid catalog item id").
Expected<std::string, IpcError> item_url(std::string_view base_url, std::string_view item_id);

}  // namespace velmoria::commands::catalog
