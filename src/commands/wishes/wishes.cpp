/*
 * Carries out the wish commands: each sends one request to the runtime and returns the reply only
 * after its wish records pass the contract check. A command enters through for_workspace, which
 * refuses the workspace up front or moves the work to a blocking worker. There send_wish_call
 * builds and sends the request, the reply rule turns the outcome into a typed value, and
 * validate_record checks what came back. Commands answered by a bare record share record_call,
 * while submit, list and triage unwrap their own reply shapes. No state is kept here between
 * calls, and the bearer is fetched anew for each request.
 */
#include "auth/scope_ids.h"
#include "commands/home/home_call.h"
#include "commands/wishes/desk_call.h"
#include "commands/wishes/wish_commands.h"
#include "commands/wishes/wish_reader.h"

namespace velmoria::commands::wishes {

namespace {

// One wish request: its method, the wish it names (none for the workspace's base route), the
// suffix after the wish, and its JSON body.
struct WishCall {
  // A view, as is suffix: the text must outlive the call. The commands below pass string literals,
  // which do.
  std::string_view method;
  std::optional<std::string> wish_id;
  // Used only together with wish_id; the base route is returned without it. With workspace "t1",
  // wish "w1" and "/status" the path ends in /admin/wishes/t1/w1/status.
  std::string_view suffix;
  std::optional<Json> body;
};

// Bearer, base URL, route, then the one request; the outcome is left to the reply rule.
Expected<Expected<DeskAnswer, std::string>, IpcError> send_wish_call(const std::string& tenant_id, const WishCall& call) {
  // Nothing has to be wiped if this fails, as no bearer was obtained.
  auto bearer = TRY(desk_bearer(tenant_id));
  // The lambda catches the early returns of TRY. Written directly in the function, a failing base
  // URL or wish id would leave at once and skip the wipe of the bearer below.
  auto route = [&]() -> Expected<std::string, IpcError> {
    auto base = TRY(home::base_url());
    // The suffix is joined after wish_url has checked the id: its "/" is ours, whereas a "/"
    // inside the id is refused.
    if (call.wish_id) return TRY(wish_url(base, tenant_id, *call.wish_id)) + std::string(call.suffix);
    return wish_base(base, tenant_id);
  }();
  if (!route) {
    runtime::wipe(bearer);
    return std::unexpected(std::move(route).error());
  }
  auto request = desk_request(call.method, std::move(*route), bearer);
  // Comes after desk_request, which needs the bearer, and before the exchange, so this variable
  // does not hold it during the network wait.
  runtime::wipe(bearer);
  if (call.body) request.json_body(*call.body);
  // Two layers of failure leave here. The outer error means no request was sent; a failed exchange
  // is the inner one, which read_wish_reply words as "runtime call failed: ...".
  return desk_exchange(std::move(request));
}

Expected<WishRecordDto, IpcError> checked(WishRecordDto record, const std::string& tenant_id) {
  TRY_VOID(validate_record(record, tenant_id));
  return record;
}

Expected<WishRecordDto, IpcError> record_call(const std::string& tenant_id, const WishCall& call) {
  auto outcome = TRY(send_wish_call(tenant_id, call));
  // The inner TRY stops on a refused or unreadable reply, so only a fully read record reaches the
  // workspace check.
  return checked(TRY(read_wish_reply(outcome, read_wish_record)), tenant_id);
}

// Refuses the workspace before anything else, then runs `body` on a blocking worker.
template <class R, class Body>
Async<R> for_workspace(std::string_view label, std::string& tenant_id, Body body) {
  // The refusal is returned as an already finished Async, so no worker is occupied and no bearer
  // is fetched.
  if (auto scope = auth::resolve_personal_scope(tenant_id); !scope) return Async<R>::ready(std::unexpected(scope.error()));
  return run_blocking(label, std::move(body));
}

}  // namespace

Async<Expected<WishSubmitResponseDto, IpcError>> wish_submit(std::string tenant_id, std::string raw_text,
                                                             State<auth::ActiveTenant>) {
  using R = Expected<WishSubmitResponseDto, IpcError>;
  // The lambda owns its strings because it runs on a worker and may outlive this function's
  // parameters.
  return for_workspace<R>("wish submit", tenant_id, [tenant_id, raw_text = std::move(raw_text)]() -> R {
    auto outcome = TRY(send_wish_call(tenant_id, {"POST", std::nullopt, "", Json{{"raw_text", raw_text}}}));
    auto filed = TRY(read_wish_reply(outcome, read_wish_submit));
    TRY_VOID(validate_record(filed.wish, tenant_id));
    return filed;
  });
}

Async<Expected<std::vector<WishRecordDto>, IpcError>> wish_list(std::string tenant_id, State<auth::ActiveTenant>) {
  using R = Expected<std::vector<WishRecordDto>, IpcError>;
  return for_workspace<R>("wish list", tenant_id, [tenant_id]() -> R {
    auto outcome = TRY(send_wish_call(tenant_id, {"GET", std::nullopt, "", std::nullopt}));
    // An empty list is a success: the loop below has nothing to check and the empty vector is
    // returned.
    auto wishes = TRY(read_wish_list_reply(outcome));
    // One record that breaks the contract fails the whole list.
    for (const auto& wish : wishes) TRY_VOID(validate_record(wish, tenant_id));
    return wishes;
  });
}

Async<Expected<WishRecordDto, IpcError>> wish_get(std::string tenant_id, std::string wish_id, State<auth::ActiveTenant>) {
  using R = Expected<WishRecordDto, IpcError>;
  return for_workspace<R>("wish get", tenant_id, [tenant_id, wish_id = std::move(wish_id)]() -> R {
    return record_call(tenant_id, {"GET", wish_id, "", std::nullopt});
  });
}

Async<Expected<WishRecordDto, IpcError>> wish_set_status(std::string tenant_id, std::string wish_id, std::string status,
                                                         State<auth::ActiveTenant>) {
  using R = Expected<WishRecordDto, IpcError>;
  return for_workspace<R>("wish set status", tenant_id,
                          [tenant_id, wish_id = std::move(wish_id), status = std::move(status)]() -> R {
                            // The status is forwarded unchecked. If the runtime answers 400, the
                            // caller gets the error "runtime returned 400", since the reply rule
                            // looks at the status before any body.
                            return record_call(tenant_id, {"PATCH", wish_id, "/status", Json{{"status", status}}});
                          });
}

Async<Expected<WishTriageResponseDto, IpcError>> wish_triage(std::string tenant_id, std::string wish_id,
                                                             WishTriageClassificationDto classification,
                                                             State<auth::ActiveTenant>) {
  using R = Expected<WishTriageResponseDto, IpcError>;
  return for_workspace<R>("wish triage", tenant_id,
                          [tenant_id, wish_id = std::move(wish_id), classification = std::move(classification)]() -> R {
                            auto outcome =
                                TRY(send_wish_call(tenant_id, {"POST", wish_id, "/triage", write_json(classification)}));
                            auto verdict = TRY(read_wish_reply(outcome, read_wish_triage));
                            // A verdict without a wish is valid and passes as it is; a wish that
                            // is present must meet the same contract as elsewhere, or the whole
                            // verdict is dropped.
                            if (verdict.wish) TRY_VOID(validate_record(*verdict.wish, tenant_id));
                            return verdict;
                          });
}

Async<Expected<WishRecordDto, IpcError>> wish_build_outcome(std::string tenant_id, std::string wish_id,
                                                            WishBuildOutcomeDto outcome, State<auth::ActiveTenant>) {
  using R = Expected<WishRecordDto, IpcError>;
  return for_workspace<R>("wish build outcome", tenant_id,
                          [tenant_id, wish_id = std::move(wish_id), outcome = std::move(outcome)]() -> R {
                            // The build is named only in the body; the route names the wish that
                            // the outcome is recorded on.
                            return record_call(tenant_id, {"PATCH", wish_id, "/build-outcome", write_json(outcome)});
                          });
}

// Each list names the handler's arguments in parameter order and leaves out the trailing State, so
// a change to a handler's signature has to be repeated here.
void declare_wish_commands(CommandTable& table) {
  table.add("wish_submit", &wish_submit, {"tenant_id", "raw_text"})
      .owner(25)
      .doc(" Files one wish for the viewed workspace. The runtime merges the same text into the open wish it repeats;"
           " the interface tells the two apart by the id it gets back.");
  table.add("wish_list", &wish_list, {"tenant_id"})
      .owner(25)
      .doc(" Every wish the viewed workspace has filed, whatever its status, in the runtime's order.");
  table.add("wish_get", &wish_get, {"tenant_id", "wish_id"})
      .owner(25)
      .doc(" One wish of the workspace. Another workspace's id reads as not found, never as no access.");
  table.add("wish_set_status", &wish_set_status, {"tenant_id", "wish_id", "status"})
      .owner(25)
      .doc(" A status change the runtime validates; an illegal one is refused with 400.");
  table.add("wish_triage", &wish_triage, {"tenant_id", "wish_id", "classification"})
      .owner(25)
      .doc(" Forwards the client's triage proposal; the runtime validates it and fails closed to a disambiguation.");
  table.add("wish_build_outcome", &wish_build_outcome, {"tenant_id", "wish_id", "outcome"})
      .owner(25)
      .doc(" The build-outcome write-back: the back end adds the workspace's bearer, which the interface never holds.");
}

}  // namespace velmoria::commands::wishes
