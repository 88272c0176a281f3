/*
 * Two commands that act for the named tenant. Each one resolves the tenant's personal scope first,
 * then hands a blocking exchange to a worker, where pass_exchange sends the request and a reader
 * turns the status and body into a record or an error. The declaration at the end puts both into
 * the command table under the names the interface calls.
 */
#include "auth/scope_ids.h"
#include "commands/chief_of_staff/cos_commands.h"
#include "commands/chief_of_staff/cos_reader.h"
#include "commands/chief_of_staff/pass_call.h"
#include "commands/wishes/desk_call.h"

namespace velmoria::commands::chief_of_staff {

Async<Expected<ChiefOfStaffBundle, IpcError>> cos_run_pass(std::string tenant_id) {
  using R = Expected<ChiefOfStaffBundle, IpcError>;
  // A refused scope is answered as an Async that is already finished, so no worker starts. The
  // check has to stay above the lambda, which moves tenant_id away.
  if (auto scope = auth::resolve_personal_scope(tenant_id); !scope) return Async<R>::ready(std::unexpected(scope.error()));
  return run_blocking("chief of staff run pass", [tenant_id = std::move(tenant_id)]() -> R {
    // The braces fill PassCall by position: method, path, limit, body, headers, ready. Here there
    // is no JSON body, no extra header and no ready check.
    auto reply = TRY(pass_exchange(tenant_id, {"POST", "/admin/cos/run/" + tenant_id, pass_limit(), std::nullopt, {}, {}}));
    return parse_run_bundle(reply.status, reply.body);
  });
}

Async<Expected<ConfirmDecisionResult, IpcError>> cos_confirm_decision(std::string tenant_id, std::string title,
                                                                      std::string rationale) {
  using R = Expected<ConfirmDecisionResult, IpcError>;
  if (auto scope = auth::resolve_personal_scope(tenant_id); !scope) return Async<R>::ready(std::unexpected(scope.error()));
  return run_blocking("chief of staff confirm decision", [tenant_id = std::move(tenant_id), title = std::move(title),
                                                          rationale = std::move(rationale)]() -> R {
    // Stays alive until the exchange returns, because the ready check below holds a reference to
    // it.
    const auto text = decision_text(title, rationale);
    PassCall call{"POST", "/memory/decisions", wishes::desk_call_limit(), std::nullopt, {}, {}};
    // A blank decision is refused once the bearer and the base URL were found, before anything is sent.
    call.ready = [&text]() -> Expected<void, IpcError> {
      if (!text) return std::unexpected(IpcError::runtime("decision is empty"));
      return {};
    };
    // With a blank title the body and headers stay unset. That does no harm, since pass_exchange
    // asks ready before it looks at either.
    if (text) {
      call.body = Json{{"body", *text}, {"content", {{"type", "decision"}}}};
      // The key is made from the same joined text that is sent, so a changed rationale gives
      // another key even under the same title.
      call.headers = {{"Idempotency-Key", decision_key(*text)}};
    }
    auto reply = TRY(pass_exchange(tenant_id, call));
    return parse_confirm(reply.status, reply.body);
  });
}

void declare_chief_of_staff_commands(CommandTable& table) {
  table.add("cos_run_pass", &cos_run_pass, {"tenant_id"})
      .owner(28)
      .doc(" Runs one weekly chief-of-staff pass for the named tenant (administrators only) and answers the draft\n"
           " bundle; it sends nothing and writes nothing. An empty week is an answer, not an error.");
  table.add("cos_confirm_decision", &cos_confirm_decision, {"tenant_id", "title", "rationale"})
      .owner(28)
      .doc(" Writes one confirmed decision to the tenant's brain. The same decision confirmed again replays the\n"
           " earlier write (`created` false).");
}

}  // namespace velmoria::commands::chief_of_staff
