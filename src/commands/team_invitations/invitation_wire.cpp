/*
 * Turns the text of invitation replies into typed records, and failed calls into sentences for the
 * user. Reading a reply settles its JSON shape and field types; WirePendingInvitation::checked()
 * then tests ids, roles, states and teammates, so a record that was read is not yet one to show.
 * The create reply has a looser record of its own, whose values its caller tests. For a refusal,
 * the code is pulled from the body first and then joined with the status to choose the sentence.
 * The field tables are function statics, built on first use and shared by later calls.
 */
#include "commands/team_invitations/invitation_wire.h"

#include "commands/team_admin/team_values.h"
#include "core/text/unicode_text.h"

namespace velmoria::commands::team_invitations {
namespace {

using runtime::WireField;
using runtime::WireResult;
using runtime::WireValue;
using runtime::wire_member;

// Null becomes an empty optional, kept apart from an empty list. Other values must read as
// strings, or the reading error goes to the caller.
WireResult<std::optional<std::vector<std::string>>> optional_strings(const WireValue& v) {
  if (v.kind == WireValue::Kind::Null) return std::optional<std::vector<std::string>>();
  return std::optional(TRY(runtime::read_wire_strings(v)));
}

const std::vector<WireField<WirePendingInvitation>>& pending_fields() {
  using W = WirePendingInvitation;
  using P = WireField<W>::Presence;
  static const std::vector<WireField<W>> fields{
      {"id", P::Required, wire_member(&W::id, runtime::read_wire_string)},
      {"email", P::Required, wire_member(&W::email, runtime::read_wire_string)},
      {"state", P::Required, wire_member(&W::state, runtime::read_wire_string)},
      {"role", P::Required, wire_member(&W::role, runtime::read_wire_string)},
      {"expires_at", P::Defaulted, wire_member(&W::expires_at, runtime::read_wire_optional_string)},
      {"created_at", P::Defaulted, wire_member(&W::created_at, runtime::read_wire_optional_string)},
      {"teammates", P::Defaulted, wire_member(&W::teammates, optional_strings)},
  };
  return fields;
}

WireResult<WirePendingInvitation> read_pending(const WireValue& v) {
  return runtime::read_wire_record<WirePendingInvitation>(v, "WirePendingInvitation", pending_fields());
}

// Replies are objects: the positional form would read ids and addresses by their place.
template <class T>
WireResult<T> read_object(std::string_view text, std::string_view type_name, const std::vector<WireField<T>>& fields) {
  auto parsed = TRY(runtime::parse_wire_json(text));
  if (!parsed.is_object()) return std::unexpected(runtime::WireReadError{"expected " + std::string(type_name)});
  return runtime::read_wire_record<T>(parsed, type_name, fields);
}

// Wider than what team_invitation_create accepts: an invitation for a viewer may come back in a
// list, though that command takes just admin and member.
bool known_role(std::string_view role) { return role == "admin" || role == "member" || role == "viewer"; }

}  // namespace

// Shared by the create's own address check and by the server's invalid_email refusal, so both read
// the same to the user.
std::string invalid_address_sentence() {
  return "Enter an email address like " + std::string(team_admin::kSampleAddress) + ".";
}

bool invitation_address_ok(std::string_view address) {
  // The first "@" settles three cases: none at all, nothing before it, nothing after it. In "a@b"
  // it stands at 1, and 1 + 1 is below the size 3, so the address goes on; in "a@" 1 + 1 equals
  // the size 2 and the address fails.
  const auto at = address.find('@');
  if (at == std::string_view::npos || at == 0 || at + 1 == address.size()) return false;
  if (address.find('@', at + 1) != std::string_view::npos) return false;
  // size() counts bytes, so an address with letters outside ASCII reaches 254 with fewer than 254
  // characters.
  if (address.size() < 3 || address.size() > 254) return false;
  return !text::contains_whitespace_or_control(address);
}

bool known_state(std::string_view state) {
  return state == "pending" || state == "accepted" || state == "expired" || state == "revoked";
}

std::optional<std::pair<TeamPendingInvitation, std::string>> WirePendingInvitation::checked() const {
  // The address need only be non-empty here: invitation_address_ok() judges what a user typed, not
  // what the server already holds.
  if (!team_admin::valid_invitation_id(id) || email.empty() || !known_state(state) || !known_role(role)) return std::nullopt;
  if (teammates && !team_admin::teammates_list_ok(*teammates)) return std::nullopt;
  // The state travels beside the record because callers use it differently: the list filters on
  // it, while resend and revoke compare it with the state they wanted.
  return std::pair{TeamPendingInvitation{id, email, expires_at, created_at, role, teammates}, state};
}

WireResult<WireInvitationList> read_invitation_list(std::string_view text) {
  using L = WireInvitationList;
  using P = WireField<L>::Presence;
  static const std::vector<WireField<L>> fields{
      {"tenant_id", P::Required, wire_member(&L::tenant_id, runtime::read_wire_string)},
      {"invitations", P::Required, wire_member(&L::invitations, [](const WireValue& v) -> WireResult<std::vector<WirePendingInvitation>> {
         if (!v.is_array()) return std::unexpected(runtime::WireReadError{"invalid type: expected a sequence"});
         std::vector<WirePendingInvitation> out;
         out.reserve(v.items.size());
         // The first item that fails ends the reading with its error, so the list comes back
         // complete or not at all.
         for (const auto& item : v.items) {
           // read_object() tests the outermost value alone, so each nested record needs its own
           // object test to keep the positional form out.
           if (!item.is_object()) return std::unexpected(runtime::WireReadError{"expected WirePendingInvitation"});
           out.push_back(TRY(read_pending(item)));
         }
         return out;
       })},
  };
  return read_object<L>(text, "WireInvitationList", fields);
}

WireResult<WireInvitationOne> read_invitation_one(std::string_view text) {
  using O = WireInvitationOne;
  using P = WireField<O>::Presence;
  static const std::vector<WireField<O>> fields{
      {"tenant_id", P::Required, wire_member(&O::tenant_id, runtime::read_wire_string)},
      {"invitation", P::Required, wire_member(&O::invitation, [](const WireValue& v) -> WireResult<WirePendingInvitation> {
         if (!v.is_object()) return std::unexpected(runtime::WireReadError{"expected WirePendingInvitation"});
         return read_pending(v);
       })},
  };
  return read_object<O>(text, "WireInvitationOne", fields);
}

WireResult<WireResponse> read_create_response(std::string_view text) {
  using I = WireInvitation;
  using IP = WireField<I>::Presence;
  // Role and teammates are optional in this table so that a reply without them can still be read.
  // team_invitation_create then compares them with the request and has a more precise sentence for
  // a mismatch than a reading error would give.
  static const std::vector<WireField<I>> invitation_fields{
      {"id", IP::Required, wire_member(&I::id, runtime::read_wire_string)},
      {"state", IP::Required, wire_member(&I::state, runtime::read_wire_string)},
      {"role", IP::Defaulted, wire_member(&I::role, runtime::read_wire_optional_string)},
      {"teammates", IP::Defaulted, wire_member(&I::teammates, optional_strings)},
      {"expires_at", IP::Defaulted, wire_member(&I::expires_at, runtime::read_wire_optional_string)},
  };
  using R = WireResponse;
  using P = WireField<R>::Presence;
  static const std::vector<WireField<R>> fields{
      {"tenant_id", P::Required, wire_member(&R::tenant_id, runtime::read_wire_string)},
      {"reused", P::Required, wire_member(&R::reused, runtime::read_wire_bool)},
      {"invitation", P::Required, wire_member(&R::invitation, [](const WireValue& v) -> WireResult<WireInvitation> {
         if (!v.is_object()) return std::unexpected(runtime::WireReadError{"expected WireInvitation"});
         // invitation_fields is used without a capture because it is a static. It must stay one:
         // this lambda lives on in the static `fields` table after the call returns.
         return runtime::read_wire_record<WireInvitation>(v, "WireInvitation", invitation_fields);
       })},
  };
  return read_object<R>(text, "WireResponse", fields);
}

std::optional<std::string> refusal_code(std::string_view body) {
  // A body that is not JSON is an ordinary case: it yields no code, and the status alone then
  // picks the sentence.
  auto parsed = runtime::parse_wire_json(body);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  // A member named twice names no one code.
  auto only = [](const WireValue& object, std::string_view name) -> const WireValue* {
    // The search goes on after a match, since a second one turns the answer to null:
    // {"detail":{"error":"a","error":"b"}} gives no code. The pointer leads into `parsed`, which
    // is why the text is copied out at the end.
    const WireValue* found = nullptr;
    for (const auto& member : object.members) {
      if (member.name != name) continue;
      if (found) return nullptr;
      found = &member.value;
    }
    return found;
  };
  const WireValue* detail = only(*parsed, "detail");
  if (!detail || !detail->is_object()) return std::nullopt;
  const WireValue* error = only(*detail, "error");
  if (!error || !error->is_string()) return std::nullopt;
  return error->text;
}

std::string refusal_sentence(std::uint16_t status, const std::optional<std::string>& code, std::string_view fallback) {
  // False for every wanted code when the body gave none, so a bare status falls to its general
  // sentence or to the fallback.
  auto is = [&](std::string_view wanted) { return code && *code == wanted; };
  switch (status) {
    case 400:
    case 422:
      if (is("invalid_email")) return invalid_address_sentence();
      break;
    case 401: return "admin access required to manage invitations";
    case 403:
      if (is("domain_not_permitted")) return "This workspace's domain policy does not allow that address.";
      return "admin access required to manage invitations";
    // With any code but invitation_not_found, or with none, a 404 is taken to be about the
    // workspace itself; it does not reach the fallback.
    case 404:
      if (is("invitation_not_found")) return "That invitation was not found in this workspace.";
      return "This workspace is no longer available.";
    // An unlisted conflict code leaves by the break, so the user gets the sentence of the
    // operation that failed.
    case 409:
      if (is("invitation_not_pending")) return "That invitation is no longer pending.";
      if (is("already_member")) return "That person already has a seat in this workspace.";
      if (is("no_workos_org")) return "This workspace is not set up for invitations yet. Contact support.";
      break;
    case 429: return "Invitation limit reached. Try again later.";
    default: break;
  }
  return std::string(fallback);
}

}  // namespace velmoria::commands::team_invitations
