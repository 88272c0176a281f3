// The academy's storefront: browse the published items the viewed scope can see, re-read one, and
// install (enroll in) one. Each is one authenticated request for the explicit `tenantId`, never
// the active tenant; nothing is kept, cached, audited or logged.
#pragma once

#include <string>

#include "auth/active_tenant.h"
#include "commands/catalog/catalog_records.h"
#include "ipc/async.h"
#include "ipc/command_table.h"

namespace velmoria::commands::catalog {

Async<Expected<CatalogBrowseResult, IpcError>> catalog_browse(std::string tenant_id, State<auth::ActiveTenant>);
Async<Expected<CatalogItemPublicDto, IpcError>> catalog_get_item(std::string tenant_id, std::string item_id,
                                                                  State<auth::ActiveTenant>);
Async<Expected<InstallOutDto, IpcError>> catalog_install(std::string tenant_id, std::string item_id,
                                                         State<auth::ActiveTenant>);

void declare_catalog_commands(CommandTable& table);

}  // namespace velmoria::commands::catalog
