// The document sync commands: a source's ingestion rules, the authoritative run of a document
// source and its status, and the per-source bootstrap sync with its state. Each checks its
// arguments first (a refusal sends nothing), then runs one runtime exchange through the connector
// network worker; none keeps state, and following a run is the interface's polling.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "auth/active_tenant.h"
#include "commands/document_sync/document_sync_records.h"
#include "ipc/command_table.h"

namespace velmoria::commands {

namespace cx = connectors;

Async<Expected<cx::ConnectorIngestionRules, IpcError>> connector_ingestion_config_get(std::string tenant_id,
                                                                                      std::string source,
                                                                                      State<auth::ActiveTenant> active);
Async<Expected<cx::ConnectorIngestionRules, IpcError>> connector_ingestion_config_set(std::string tenant_id,
                                                                                      std::string source,
                                                                                      cx::ConnectorIngestionRules rules,
                                                                                      State<auth::ActiveTenant> active);

Async<Expected<cx::ConnectorDocumentSyncEnqueue, IpcError>> connector_document_sync_authoritative(
    std::string tenant_id, std::string source, State<auth::ActiveTenant> active);
Async<Expected<cx::ConnectorDocumentSyncJob, IpcError>> connector_document_sync_authoritative_status(
    std::string tenant_id, std::string source, std::string run_id, std::optional<std::string> account_id);

Async<Expected<std::optional<cx::ConnectorSyncState>, IpcError>> connector_sync_state(std::string tenant_id,
                                                                                       std::string source,
                                                                                       State<auth::ActiveTenant> active);
Async<Expected<cx::ConnectorSyncResult, IpcError>> connector_sync_trigger(std::string tenant_id, std::string source,
                                                                          State<auth::ActiveTenant> active);

namespace connectors {

// The refusal of a rules write as one of the runtime's folder-scope codes (with up to 20 listed
// folder ids for the two folder codes), or nothing when `body` names none.
std::optional<IpcError> ingestion_config_put_error(std::string_view body);

// Exactly 32 characters of 0-9 and a-f: "invalid document sync run id".
Expected<std::string, IpcError> document_sync_run_id(std::string run_id);

}  // namespace connectors

void declare_document_sync_commands(CommandTable& table);

}  // namespace velmoria::commands
