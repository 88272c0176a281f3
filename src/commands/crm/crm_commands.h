// The sales desk's commands. Two families: desk reads and activation name `crmTenant` and run on
// the blocking pool with the workspace bearer alone; member-attributed commands name `tenantId`
// and run on the connector network worker under the member's own call authority. Every one checks
// its tenant first; nothing is cached or kept between calls.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "commands/crm/coaching_notes.h"
#include "commands/crm/crm_desk_records.h"
#include "commands/crm/crm_history.h"
#include "commands/crm/crm_records.h"
#include "commands/crm/crm_touch.h"
#include "commands/crm/crm_update.h"
#include "ipc/app_handle.h"
#include "ipc/async.h"
#include "ipc/command_table.h"

namespace velmoria::commands::crm {

template <class T>
using Answer = Async<Expected<T, IpcError>>;
using Done = std::monostate;

// One or more ASCII letters, digits, "-" and "_"; else "invalid tenant id".
Expected<void, IpcError> checked_tenant(std::string_view tenant_id);

Answer<CrmSnapshot> crm_snapshot(std::string crm_tenant);
Answer<CrmHistoryPage> crm_history(std::string crm_tenant, std::string kind, std::string id, std::uint32_t offset,
                                   std::optional<std::string> generation);
Answer<Done> crm_activate_sales(std::string crm_tenant);

Answer<CrmClientCreated> crm_client_create(AppHandle& app, std::string tenant_id, CallClientKind kind, std::string id,
                                           std::map<std::string, std::string> fields, std::optional<std::string> body);
Answer<CrmClientUpdated> crm_client_update(AppHandle& app, std::string tenant_id, CallClientKind kind, std::string id,
                                           std::string expected_record_hash, ChangeMap set);
Answer<CrmClientCreated> crm_deal_create(AppHandle& app, std::string tenant_id, std::string id,
                                         std::map<std::string, std::string> fields);
Answer<CrmClientUpdated> crm_deal_update(AppHandle& app, std::string tenant_id, std::string id,
                                         std::string expected_record_hash, ChangeMap set);
Answer<CrmPipelineSaved> crm_pipeline_put(AppHandle& app, std::string tenant_id, CrmPipelineSetup setup);
Answer<CrmPanels> crm_panels(AppHandle& app, std::string tenant_id);
Answer<Done> crm_panel_save(AppHandle& app, std::string tenant_id, std::string save_id, std::vector<std::string> admired,
                            std::string saved_at);
Answer<CrmClientTouchReceipt> crm_client_touch(AppHandle& app, std::string tenant_id, CallClientKind kind, std::string id,
                                               CrmClientTouchRequest request);
Answer<CrmClientUpdated> crm_touch_update(AppHandle& app, std::string tenant_id, std::string id,
                                          std::string expected_record_hash, ChangeMap set);

// The workspace's kept coaching notes, newest first.
Answer<std::vector<CoachingNote>> crm_coaching_notes(std::string crm_tenant);
// Whether the seller's Gmail can be read through their own Claude, as one state.
Answer<EmailConnection> crm_email_connection(std::string crm_tenant, std::optional<std::string> account_id);
// A listed panel item read, or none when it is not a readable panel.
std::optional<CrmPanel> panel_of(const Json& item);
// The reply text of a panel list read into panels; none when it is not a "sales-panel" list.
std::optional<CrmPanels> panels_of(std::string_view text);

void declare_crm_commands(CommandTable& table);

}  // namespace velmoria::commands::crm
