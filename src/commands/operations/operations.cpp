/*
 * Offers one command that checks the tenant id, posts to that tenant's operations run on a
 * blocking worker, and hands the status and body to parse_run_bundle for the answer.
 */
#include "auth/scope_ids.h"
#include "commands/chief_of_staff/pass_call.h"
#include "commands/operations/ops_commands.h"
#include "commands/operations/ops_reader.h"

namespace velmoria::commands::operations {

Async<Expected<OperationsBundle, IpcError>> ops_run_pass(std::string tenant_id) {
  using R = Expected<OperationsBundle, IpcError>;
  // Used only as a gate, since the resolved scope itself is not needed. It runs before the job is
  // queued and before the id is joined into the request path, so a refused id causes no network
  // call.
  if (auto scope = auth::resolve_personal_scope(tenant_id); !scope) return Async<R>::ready(std::unexpected(scope.error()));
  return run_blocking("operations run pass", [tenant_id = std::move(tenant_id)]() -> R {
    auto reply = TRY(chief_of_staff::pass_exchange(
        tenant_id, {"POST", "/admin/ops/run/" + tenant_id, chief_of_staff::pass_limit(), std::nullopt, {}, {}}));
    return parse_run_bundle(reply.status, reply.body);
  });
}

void declare_operations_commands(CommandTable& table) {
  table.add("ops_run_pass", &ops_run_pass, {"tenant_id"})
      .owner(28)
      .doc(" Runs one operations pass for the named tenant (administrators only): candidate operating rules with\n"
           " their confidence and quote. An empty corpus is an answer, not an error.");
}

}  // namespace velmoria::commands::operations
