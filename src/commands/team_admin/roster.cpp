// The roster commands: one runtime request each, on a blocking worker.
#include "auth/keyring_token_store.h"
#include "auth/personal_wire.h"
#include "commands/home/home_call.h"
#include "commands/team_admin/roster_calls.h"
#include "commands/team_admin/roster_wire.h"
#include "commands/team_admin/team_call.h"
#include "commands/team_admin/team_commands.h"
#include "commands/team_admin/team_values.h"
#include "runtime/client.h"
#include "runtime/refusals.h"

namespace velmoria::commands::team_admin {
namespace {

using runtime::RuntimeError;

// The list is read at this URL itself; a single seat is written or removed by appending "/" and
// the encoded principal.
std::string members_url(std::string_view base, std::string_view tenant) {
  return std::string(base) + "/admin/tenants/" + std::string(tenant) + "/members";
}

// Gives a lost exchange the same translation that the setup's runtime calls use, so callers handle
// one error type.
RuntimeError transport(std::string text) {
  return runtime::translate_ureq_error(runtime::HttpError::transport(std::move(text)));
}

// A reply of 400 or more through the roster's refusal reading; a lost reply as the transport's.
Expected<DeskAnswer, RuntimeError> roster_call(std::string_view method, std::string url, std::string_view bearer,
                                               const std::optional<Json>& body) {
  // Only the exchange and the status are judged here. A success whose text could not be read still
  // comes back as an answer, which lets the removal succeed without a body; callers that need the
  // body go through success_text.
  auto sent = team_exchange(method, std::move(url), bearer, body, ClientVersion::Omit);
  if (!sent) return std::unexpected(transport(std::move(sent).error()));
  if (sent->status >= 400) return std::unexpected(translate_roster_error(sent->status, refusal_text(*sent)));
  return std::move(*sent);
}

// The body of a reply taken as a success, read where it lies.
Expected<std::string_view, RuntimeError> success_text(const DeskAnswer& answer) {
  // An unreadable text under a good status becomes Malformed, which member_runtime_to_ipc turns
  // into the caller's fallback sentence. The view returned below points into the answer, so the
  // answer must outlive it.
  if (!answer.text) return std::unexpected(RuntimeError(RuntimeError::Malformed{answer.text.error()}));
  return std::string_view(*answer.text);
}

}  // namespace

Expected<std::vector<TeamMemberRow>, RuntimeError> fetch_roster(std::string_view base, std::string_view bearer,
                                                               std::string_view tenant) {
  // The answer is kept in a local because read_roster works on a view into it; the rows it returns
  // own their strings.
  auto answer = TRY(roster_call("GET", members_url(base, tenant), bearer, std::nullopt));
  return read_roster(TRY(success_text(answer)), tenant);
}

Expected<std::int64_t, RuntimeError> upsert_member(std::string_view base, std::string_view bearer,
                                                   std::string_view tenant, std::string_view principal,
                                                   std::string_view role,
                                                   const std::optional<std::vector<std::string>>& teammates) {
  Json body = Json::object();
  body["role"] = std::string(role);
  // The key is written even when no limit is chosen, because null is how the runtime is told that
  // the seat may use all teammates.
  body["teammates"] = teammates ? Json(*teammates) : Json(nullptr);
  // A principal can be an email address or a subject, so it is encoded to stay one path segment
  // whatever characters it holds.
  auto answer = TRY(roster_call("PUT", members_url(base, tenant) + "/" + encode_path_segment(principal), bearer, body));
  return read_member_count(TRY(success_text(answer)));
}

Async<Expected<std::vector<TeamMemberRow>, IpcError>> team_members_list(std::string tenant_id) {
  using R = Expected<std::vector<TeamMemberRow>, IpcError>;
  // The closure owns its copy of the id because it runs on the worker, after this function may
  // have returned. The id is normalized first, and that form serves the bearer lookup, the URL and
  // the check of the reply's workspace.
  return run_blocking("team member", [tenant_id = std::move(tenant_id)]() -> R {
    auto tenant = TRY(normalize_tenant_id(tenant_id));
    auto base = TRY(home::base_url());
    auto bearer = auth::personal_wire::tenant_bearer(tenant);
    if (!bearer) return std::unexpected(member_runtime_to_ipc(bearer.error(), kListFallback));
    auto rows = fetch_roster(base, *bearer, tenant);
    // Wiped before the result is looked at, so the success and failure paths both clear it.
    runtime::wipe(*bearer);
    if (!rows) return std::unexpected(member_runtime_to_ipc(rows.error(), kListFallback));
    return std::move(*rows);
  });
}

Async<Expected<std::int64_t, IpcError>> team_member_upsert(std::string tenant_id, std::string user_id, std::string role,
                                                           std::optional<std::vector<std::string>> teammates) {
  using R = Expected<std::int64_t, IpcError>;
  // The closure is mutable because the teammates are moved out of it during validation, so its
  // body is meant to run once.
  return run_blocking("team member", [tenant_id = std::move(tenant_id), user_id = std::move(user_id),
                                      role = std::move(role), teammates = std::move(teammates)]() mutable -> R {
    // The four inputs are checked in turn and the first failure is the answer. All of this comes
    // before the base URL and the bearer, so a bad input sends nothing.
    auto tenant = TRY(normalize_tenant_id(tenant_id));
    auto principal = TRY(normalize_member_principal(user_id));
    auto canonical_role = TRY(normalize_role(role));
    auto chosen = TRY(validated_teammates(std::move(teammates)));
    auto base = TRY(home::base_url());
    // with_bearer_for lends the bearer to the lambda by reference, so unlike the list and the
    // removal this command holds no copy to wipe. The lambda uses only the normalized values.
    auto count = runtime::with_bearer_for(
        *auth::keyring_token_store(), tenant,
        [&](const std::string& bearer) { return upsert_member(base, bearer, tenant, principal, canonical_role, chosen); });
    // A write may have taken effect even when its reply cannot be read, which is why this fallback
    // asks the member to check the list before trying again.
    if (!count) return std::unexpected(member_runtime_to_ipc(count.error(), kChangeFallback));
    return *count;
  });
}

Async<Expected<std::monostate, IpcError>> team_member_remove(std::string tenant_id, std::string user_id) {
  using R = Expected<std::monostate, IpcError>;
  // Follows the same path as the list, with the principal checked as well: normalize, fetch the
  // bearer, send, wipe, then translate a failure.
  return run_blocking("team member", [tenant_id = std::move(tenant_id), user_id = std::move(user_id)]() -> R {
    auto tenant = TRY(normalize_tenant_id(tenant_id));
    auto principal = TRY(normalize_member_principal(user_id));
    auto base = TRY(home::base_url());
    auto bearer = auth::personal_wire::tenant_bearer(tenant);
    if (!bearer) return std::unexpected(member_runtime_to_ipc(bearer.error(), kChangeFallback));
    // Any success status will do: the body is not read.
    auto removed =
        roster_call("DELETE", members_url(base, tenant) + "/" + encode_path_segment(principal), *bearer, std::nullopt);
    runtime::wipe(*bearer);
    if (!removed) return std::unexpected(member_runtime_to_ipc(removed.error(), kChangeFallback));
    return std::monostate{};
  });
}

Async<Expected<std::optional<std::vector<std::string>>, IpcError>> team_my_teammates(std::string tenant_id) {
  using R = Expected<std::optional<std::vector<std::string>>, IpcError>;
  // Checked before a worker is taken: a bad id is answered at once with a ready result.
  auto checked = checked_tenant(std::move(tenant_id));
  if (!checked) return Async<R>::ready(std::unexpected(checked.error()));
  return run_blocking("team my teammates", [tenant = std::move(*checked)]() -> R {
    constexpr std::string_view unreadable = "Your teammate access could not be read. Try again.";
    constexpr std::string_view sign_in_again = "Sign in to this workspace again, then retry.";
    auto base = TRY(home::base_url());
    auto bearer = auth::personal_wire::tenant_bearer(tenant);
    if (!bearer) return std::unexpected(IpcError::runtime(std::string(sign_in_again)));
    // The path names no workspace; the bearer alone selects the seat. That is why the reply's
    // tenant_id is compared with the requested one further down.
    auto sent = team_exchange("GET", base + "/tenants/me", *bearer, std::nullopt, ClientVersion::Send);
    runtime::wipe(*bearer);
    if (!sent) return std::unexpected(IpcError::runtime(std::string(unreadable)));
    // These statuses are answered before the body is considered, as each has its own advice for
    // the member. Another refusal, such as 500, takes the default branch and ends in the general
    // sentence below.
    switch (sent->status) {
      case 401:
      case 403: return std::unexpected(IpcError::runtime(std::string(sign_in_again)));
      case 404: return std::unexpected(IpcError::sentence(IpcError::Kind::Runtime, "This workspace is no longer available."));
      case 429: return std::unexpected(IpcError::sentence(IpcError::Kind::Runtime, "Too many requests. Try again later."));
      default: break;
    }
    if (sent->status >= 400 || !sent->text) return std::unexpected(IpcError::runtime(std::string(unreadable)));
    auto seat = read_my_seat(*sent->text);
    // A failure must be an error here and not an empty result, because an empty result tells the
    // caller that the seat may use all teammates.
    if (!seat || seat->tenant_id != tenant) return std::unexpected(IpcError::runtime(std::string(unreadable)));
    // A null list means no limit, so there is nothing to check; only a list that is present has to
    // pass.
    if (seat->teammates && !teammates_list_ok(*seat->teammates))
      return std::unexpected(IpcError::runtime(std::string(unreadable)));
    return std::move(seat->teammates);
  });
}

void declare_roster_commands(CommandTable& table) {
  // In each entry the argument names stand in the order of the function's parameters, so a change
  // to a signature needs the same change here.
  table.add("team_members_list", &team_members_list, {"tenant_id"})
      .owner(26)
      .doc(" The roster of the Team workspace `tenantId`, in the runtime's order, active and removed seats alike.");
  table.add("team_member_upsert", &team_member_upsert, {"tenant_id", "user_id", "role", "teammates"})
      .owner(26)
      .doc(" Sets a seat's role and the teammates it may use (null: all of them); answers the member count.");
  table.add("team_member_remove", &team_member_remove, {"tenant_id", "user_id"})
      .owner(26)
      .doc(" Hands a seat to the runtime's departure handling; the seat stays listed with its departure status.");
  table.add("team_my_teammates", &team_my_teammates, {"tenant_id"})
      .owner(26)
      .doc(" The teammates the caller's own seat may use in `tenantId`, or null for all of them.");
}

}  // namespace velmoria::commands::team_admin
