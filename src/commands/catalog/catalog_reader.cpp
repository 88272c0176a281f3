/*
 * Turns wire values into catalog records in two stages. The readers test shape, first object or
 * array and then the fields against a table, and the checks after them test content such as blank
 * text or a negative price. The stages differ in reach: a shape error in one row fails the whole
 * list, while a content error costs `browse_result` just that row.
 */
#include "commands/catalog/catalog_reader.h"

#include <limits>

#include "auth/scope_ids.h"
#include "commands/desk_wire.h"
#include "core/text/unicode_text.h"

namespace velmoria::commands::catalog {

using namespace desk_wire;

namespace {

const auto& read_i64 = runtime::read_wire_i64;
const auto& s = runtime::read_wire_string;
const auto& os = runtime::read_wire_optional_string;
const auto& b = runtime::read_wire_bool;

// Text made up only of Unicode whitespace counts as blank, not just the empty string.
bool blank(std::string_view text) { return text::trim_unicode_whitespace(text).empty(); }

const std::vector<WireField<CatalogItemPublicDto>>& item_fields() {
  using C = CatalogItemPublicDto;
  // Built on the first call and reused for every later row; C++ makes this initialization
  // thread-safe, which matters as commands run on workers.
  static const std::vector<WireField<C>> f{
      required("item_id", &C::item_id, s),         required("name", &C::name, s),
      required("mushroom", &C::mushroom, s),       required("classification", &C::classification, s),
      required("description", &C::description, s), required("price_model", &C::price_model, s),
      required("price_cents", &C::price_cents, read_i64), required("currency", &C::currency, s),
      required("version", &C::version, s),         required("creator_tenant_id", &C::creator_tenant_id, s),
      required("installed", &C::installed, b)};
  return f;
}

}  // namespace

WireResult<CatalogItemPublicDto> read_item(const WireValue& v) {
  if (!v.is_object()) return std::unexpected(WireReadError{"expected CatalogItemPublicDto"});
  return runtime::read_wire_record<CatalogItemPublicDto>(v, "CatalogItemPublicDto", item_fields());
}

WireResult<std::vector<CatalogItemPublicDto>> read_items(const WireValue& v) {
  if (!v.is_array()) return std::unexpected(WireReadError{"invalid type: expected a sequence"});
  std::vector<CatalogItemPublicDto> rows;
  rows.reserve(v.items.size());
  // TRY leaves at the first bad row: of three rows with the second lacking `name`, none is
  // returned.
  for (const auto& row : v.items) rows.push_back(TRY(read_item(row)));
  return rows;
}

WireResult<InstallOutDto> read_receipt(const WireValue& v) {
  using I = InstallOutDto;
  // Only `txn_id` and `consent_manifest_ref` may be absent. The two status fields must be present,
  // but `check_receipt` does not look at their content.
  static const std::vector<WireField<I>> f{
      required("item_id", &I::item_id, s),       required("version", &I::version, s),
      optional("txn_id", &I::txn_id, os),        required("payout_status", &I::payout_status, s),
      required("legal_status", &I::legal_status, s), optional("consent_manifest_ref", &I::consent_manifest_ref, os),
      required("installed_at", &I::installed_at, s), required("active", &I::active, b)};
  if (!v.is_object()) return std::unexpected(WireReadError{"expected InstallOutDto"});
  return runtime::read_wire_record<I>(v, "InstallOutDto", f);
}

// `price_model` must match exactly, case included. A price of 0 passes and -1 fails;
// `classification` is not tested, so a blank one passes.
Expected<void, IpcError> validate_item(const CatalogItemPublicDto& item) {
  const bool valid = (item.price_model == "one_time" || item.price_model == "subscription") && !blank(item.item_id) &&
                     !blank(item.name) && !blank(item.mushroom) && !blank(item.description) && !blank(item.currency) &&
                     !blank(item.version) && !blank(item.creator_tenant_id) && item.price_cents >= 0;
  if (!valid) return std::unexpected(IpcError::runtime("certification returned an incomplete response"));
  return {};
}

CatalogBrowseResult browse_result(std::vector<CatalogItemPublicDto> rows) {
  CatalogBrowseResult result;
  // Taken from the rows received, before any are dropped: 100 rows with 3 bad ones give 97 items,
  // a dropped count of 3 and `partial` true. Counting the kept rows would hide that the page was
  // full.
  result.partial = rows.size() >= kBrowseLimit;
  for (auto& row : rows) {
    if (validate_item(row)) result.items.push_back(std::move(row));
    else ++result.dropped_count;
  }
  return result;
}

Expected<void, IpcError> check_receipt(const InstallOutDto& receipt, std::string_view item_id) {
  // Blanks are tested first, so a receipt with an empty id is reported as incomplete, not as a
  // different certification.
  if (blank(receipt.item_id) || blank(receipt.version) || blank(receipt.installed_at))
    return std::unexpected(IpcError::runtime("enrollment returned an incomplete response"));
  if (receipt.item_id != item_id) return std::unexpected(IpcError::runtime("enrollment returned a different certification"));
  return {};
}

// Trailing slashes are stripped so the join has exactly one: "base//" with "ab1" gives
// "base/catalog/items/ab1". An id refused as a path segment returns the error and no URL.
Expected<std::string, IpcError> item_url(std::string_view base_url, std::string_view item_id) {
  while (base_url.ends_with('/')) base_url.remove_suffix(1);
  const std::string_view segment = TRY(auth::runtime_path_segment("catalog item id", item_id));
  return std::string(base_url) + "/catalog/items/" + std::string(segment);
}

}  // namespace velmoria::commands::catalog
