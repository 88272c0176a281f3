// Reading the onboarding brief the runtime wrote for a workspace and marking it seen. The bearer
// is read inside the back end and never crosses the command boundary; no personal credential is
// sent. Nothing is kept here: the seen mark lives in the runtime.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "auth/active_tenant.h"
#include "commands/first_proof/first_proof_records.h"
#include "ipc/async.h"
#include "ipc/command_table.h"
#include "runtime/wire_json.h"

namespace velmoria::commands::first_proof {

// The base without its trailing "/", then "/first_proof/{id}"; the id checked as a path segment
// ("invalid workspace id").
Expected<std::string, IpcError> first_proof_url(std::string_view base_url, std::string_view workspace_id);

runtime::WireResult<FirstProofBrief> read_first_proof(std::string_view body);
runtime::WireResult<FirstProofOpened> read_first_proof_opened(std::string_view body);

Async<Expected<FirstProofBrief, IpcError>> get_first_proof(std::string tenant_id, State<auth::ActiveTenant> active);
Async<Expected<FirstProofOpened, IpcError>> record_first_proof_opened(std::string tenant_id,
                                                                      State<auth::ActiveTenant> active);

void declare_first_proof_commands(CommandTable& table);

}  // namespace velmoria::commands::first_proof
