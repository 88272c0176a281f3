/*
 * Starts a builder session by posting the wish under the scope's bearer, and returns the reply
 * only after it has passed read_start and check_atomic_contract. The scope is resolved before the
 * blocking work is queued, and the bearer is wiped as soon as the request has been built.
 */
#include "auth/scope_ids.h"
#include "commands/builder_sessions/builder_session_commands.h"
#include "commands/builder_sessions/builder_session_reader.h"
#include "commands/home/home_call.h"
#include "commands/wishes/desk_call.h"
#include "commands/wishes/wish_reader.h"

namespace velmoria::commands::builder_sessions {

Async<Expected<BuilderSessionStartResponse, IpcError>> builder_session_start(std::string tenant_id,
                                                                             BuilderSessionStartRequest request,
                                                                             State<auth::ActiveTenant>) {
  using R = Expected<BuilderSessionStartResponse, IpcError>;
  // tenant_id is left unmoved here because the work takes it next; the path and the contract check
  // both use that text.
  if (auto scope = auth::resolve_personal_scope(tenant_id); !scope) return Async<R>::ready(std::unexpected(scope.error()));
  return run_blocking("builder session start", [scope = std::move(tenant_id), request = std::move(request)]() -> R {
    auto bearer = TRY(wishes::desk_bearer(scope));
    auto base = home::base_url();
    // Tested by hand instead of with TRY, which would return before the bearer is wiped.
    if (!base) {
      runtime::wipe(bearer);
      return std::unexpected(std::move(base).error());
    }
    auto call = wishes::desk_request("POST", *base + "/builder-sessions/" + scope + "/start", bearer);
    runtime::wipe(bearer);
    // The key travels in the body only.
    call.json_body(write_json(request));
    auto start = TRY(wishes::read_wish_reply(wishes::desk_exchange(std::move(call)), read_start));
    TRY_VOID(check_atomic_contract(start, scope));
    return start;
  });
}

void declare_builder_session_commands(CommandTable& table) {
  // The names follow the function's parameter order; the State argument is not among them.
  table.add("builder_session_start", &builder_session_start, {"tenant_id", "request"})
      .owner(28)
      .doc(" Starts a builder session from a wish, or replays the start of the same idempotency key: the runtime\n"
           " records the wish and opens the session's gathering in one write. A partial answer fails closed, and a\n"
           " retry with the same key is an honest replay.");
}

}  // namespace velmoria::commands::builder_sessions
