/*
 * Runs the four invitation commands against the tenant's invitation route. Arguments are checked
 * before any worker starts, so a bad one is answered at once and sends nothing. On the worker,
 * invitation_call() makes the request and returns the success text, which a strict reader parses
 * and the command compares with the tenant and values it asked for. Resend and revoke share
 * changed_invitation() and differ in action, wanted state and fallback. A reply that fails these
 * checks becomes an error even though the server may already have acted, so an error does not
 * prove that nothing changed.
 */
#include "auth/personal_wire.h"
#include "commands/home/home_call.h"
#include "commands/team_admin/team_call.h"
#include "commands/team_admin/team_values.h"
#include "commands/team_invitations/invitation_commands.h"
#include "commands/team_invitations/invitation_wire.h"
#include "core/text/unicode_text.h"

namespace velmoria::commands::team_invitations {
namespace {

using team_admin::ClientVersion;

IpcError sentence(std::string_view text) { return IpcError::sentence(IpcError::Kind::Runtime, std::string(text)); }

// Base URL, bearer, one request with the client version; a success's body as text, or the
// operation's sentence. The bearer is read anew and dropped after the call.
Expected<std::string, IpcError> invitation_call(const std::string& tenant, std::string_view method,
                                                std::string_view suffix, const std::optional<Json>& body,
                                                std::string_view fallback) {
  // The base URL comes first: if it cannot be had, the call ends before a bearer is read at all.
  auto base = TRY(home::base_url());
  auto bearer = auth::personal_wire::tenant_bearer(tenant);
  if (!bearer) return std::unexpected(sentence("Sign in to this workspace again, then retry."));
  // The suffix is empty for list and create and "/<id>/<action>" for the others. It goes into the
  // URL as it stands, so an id has to pass checked_invitation_id() before it gets here.
  auto sent = team_admin::team_exchange(method, base + "/admin/tenants/" + tenant + "/invitations" + std::string(suffix),
                                        *bearer, body, ClientVersion::Send);
  // Wiped before the outcome is looked at, so none of the returns below can skip it. Keep it ahead
  // of them when adding a branch.
  runtime::wipe(*bearer);
  // No reply at all gives the operation's fallback; a reply of 400 or more goes through the
  // refusal table, which may still end at that same fallback.
  if (!sent) return std::unexpected(sentence(fallback));
  if (sent->status >= 400)
    return std::unexpected(
        IpcError::runtime(refusal_sentence(sent->status, refusal_code(team_admin::refusal_text(*sent)), fallback)));
  // A success whose body could not be had as text counts as unconfirmed, because the callers have
  // nothing to check.
  if (!sent->text) return std::unexpected(sentence(fallback));
  return std::move(*sent->text);
}

// Resend and revoke: the reply names the same tenant and a well-formed invitation in `wanted` state.
Expected<TeamPendingInvitation, IpcError> changed_invitation(const std::string& tenant, const std::string& id,
                                                             std::string_view action, std::string_view wanted,
                                                             std::string_view fallback) {
  auto text = TRY(invitation_call(tenant, "POST", "/" + id + "/" + std::string(action), std::nullopt, fallback));
  // The reader proves the shape alone. The tenant comparison keeps a reply about another workspace
  // from being taken as this one's.
  auto reply = read_invitation_one(text);
  if (!reply || reply->tenant_id != tenant) return std::unexpected(sentence(fallback));
  auto checked = reply->invitation.checked();
  // The state is the proof that the action took effect: a revoke answered with a well-formed
  // invitation still "pending" is an error, not a success.
  if (!checked || checked->second != wanted) return std::unexpected(sentence(fallback));
  return std::move(checked->first);
}

// Takes the id by value and hands it back, so the caller can move the checked string straight into
// its worker.
Expected<std::string, IpcError> checked_invitation_id(std::string id) {
  if (!team_admin::valid_invitation_id(id)) return std::unexpected(sentence("Choose a valid invitation."));
  return id;
}

}  // namespace

// Answers the pending invitations in the order of the reply. The tenant is moved into the worker's
// lambda, which therefore owns what it uses after this function has returned.
Async<Expected<std::vector<TeamPendingInvitation>, IpcError>> team_invitations_list(std::string tenant_id) {
  using R = Expected<std::vector<TeamPendingInvitation>, IpcError>;
  auto tenant = team_admin::checked_tenant(std::move(tenant_id));
  if (!tenant) return Async<R>::ready(std::unexpected(tenant.error()));
  return run_blocking("team invitations list", [tenant = std::move(*tenant)]() -> R {
    auto text = TRY(invitation_call(tenant, "GET", "", std::nullopt, kListFallback));
    auto reply = read_invitation_list(text);
    if (!reply || reply->tenant_id != tenant) return std::unexpected(sentence(kListFallback));
    std::vector<TeamPendingInvitation> pending;
    // One malformed invitation fails the whole list: no partial list is answered.
    for (const auto& invitation : reply->invitations) {
      auto checked = invitation.checked();
      if (!checked) return std::unexpected(sentence(kListFallback));
      // Well-formed invitations in another state are dropped silently: pending, accepted, pending
      // gives two records. The check above comes first, so a malformed accepted one still fails
      // the list.
      if (checked->second == "pending") pending.push_back(std::move(checked->first));
    }
    return pending;
  });
}

Async<Expected<TeamInvitationOutcome, IpcError>> team_invitation_create(std::string tenant_id, std::string email,
                                                                        std::string role,
                                                                        std::optional<std::vector<std::string>> teammates) {
  using R = Expected<TeamInvitationOutcome, IpcError>;
  auto tenant = team_admin::checked_tenant(std::move(tenant_id));
  if (!tenant) return Async<R>::ready(std::unexpected(tenant.error()));
  // The trimmed copy is both what is checked and what is sent, so " a@b " goes out as "a@b".
  std::string address(text::trim_unicode_whitespace(email));
  if (!invitation_address_ok(address)) return Async<R>::ready(std::unexpected(IpcError::runtime(invalid_address_sentence())));
  // " Admin " becomes "admin". This canonical form is sent and later compared with the reply's
  // role, so comparing with the raw argument would refuse a correct answer.
  std::string canonical_role = text::ascii_lower(text::trim_unicode_whitespace(role));
  if (canonical_role != "admin" && canonical_role != "member")
    return Async<R>::ready(std::unexpected(sentence("Invite someone as an admin or a member.")));
  // `chosen` holds an optional inside the Expected: the outer one tells whether the choice was
  // valid, the inner one is empty when all teammates are meant.
  auto chosen = team_admin::validated_teammates(std::move(teammates));
  if (!chosen) return Async<R>::ready(std::unexpected(chosen.error()));
  return run_blocking("team invitation", [tenant = std::move(*tenant), address = std::move(address),
                                          canonical_role = std::move(canonical_role), chosen = std::move(*chosen)]() -> R {
    Json body = Json::object();
    body["email"] = address;
    body["role"] = canonical_role;
    // The key is sent even when no list was chosen: an explicit null asks for all teammates.
    body["teammates"] = chosen ? Json(*chosen) : Json(nullptr);
    auto text = TRY(invitation_call(tenant, "POST", "", body, kCreateFallback));
    auto reply = read_create_response(text);
    // Order counts here: the failed-read test must come first, as the others look into the reply.
    // The state may be any known one, not just pending, and is passed on as received.
    if (!reply || reply->tenant_id != tenant || !team_admin::valid_invitation_id(reply->invitation.id) ||
        !known_state(reply->invitation.state))
      return std::unexpected(sentence(kCreateFallback));
    // Order matters: the same names in another order are not what was chosen.
    if (reply->invitation.role != canonical_role || reply->invitation.teammates != chosen)
      return std::unexpected(sentence("The invite was sent, but the server did not confirm the role and teammates you chose."));
    // A reused invitation gets here under the same terms as a new one. If "member" was asked for
    // and the address already holds a pending "admin" invitation, the comparison above has
    // answered with the error instead.
    return TeamInvitationOutcome{reply->invitation.state, reply->reused, reply->invitation.expires_at};
  });
}

Async<Expected<TeamPendingInvitation, IpcError>> team_invitation_resend(std::string tenant_id, std::string invitation_id) {
  using R = Expected<TeamPendingInvitation, IpcError>;
  auto tenant = team_admin::checked_tenant(std::move(tenant_id));
  if (!tenant) return Async<R>::ready(std::unexpected(tenant.error()));
  auto id = checked_invitation_id(std::move(invitation_id));
  if (!id) return Async<R>::ready(std::unexpected(id.error()));
  return run_blocking("team invitation resend", [tenant = std::move(*tenant), id = std::move(*id)]() -> R {
    // The invitation must come back pending, since a resend leaves it waiting on its recipient.
    return changed_invitation(tenant, id, "resend", "pending", kResendFallback);
  });
}

Async<Expected<std::monostate, IpcError>> team_invitation_revoke(std::string tenant_id, std::string invitation_id) {
  using R = Expected<std::monostate, IpcError>;
  auto tenant = team_admin::checked_tenant(std::move(tenant_id));
  if (!tenant) return Async<R>::ready(std::unexpected(tenant.error()));
  auto id = checked_invitation_id(std::move(invitation_id));
  if (!id) return Async<R>::ready(std::unexpected(id.error()));
  return run_blocking("team invitation revoke", [tenant = std::move(*tenant), id = std::move(*id)]() -> R {
    // TRY passes a failure on; the revoked invitation itself is dropped, since success has nothing
    // further to tell.
    TRY(changed_invitation(tenant, id, "revoke", "revoked", kRevokeFallback));
    return std::monostate{};
  });
}

// The names in braces follow the parameter order of each function, so a changed signature needs
// its list changed with it.
void declare_invitation_commands(CommandTable& table) {
  table.add("team_invitation_revoke", &team_invitation_revoke, {"tenant_id", "invitation_id"})
      .owner(26)
      .doc(" Cancels a pending invitation so that its link stops working.");
  table.add("team_invitation_resend", &team_invitation_resend, {"tenant_id", "invitation_id"})
      .owner(26)
      .doc(" Sends a pending invitation's e-mail again; answers the invitation as the runtime now holds it.");
  table.add("team_invitations_list", &team_invitations_list, {"tenant_id"})
      .owner(26)
      .doc(" The invitations of the Team workspace still waiting on their recipients, in the runtime's order.");
  table.add("team_invitation_create", &team_invitation_create, {"tenant_id", "email", "role", "teammates"})
      .owner(26)
      .doc(" Invites an address as an admin or a member, with the teammates the seat will get (null: all of them).");
}

}  // namespace velmoria::commands::team_invitations
