/*
 * Turns roster replies into rows, counts and seats, and refusals into sentences for the member.
 * read_roster first tries the direct text reader and falls back to the wire tree, where the field
 * tables below say which keys are required. A roster or count that cannot be read becomes
 * Malformed, and a refusal becomes a Status holding the detail code that translate_roster_error
 * found. member_runtime_to_ipc then chooses the sentence from the status and that code, so the two
 * functions have to agree on the code's exact text.
 */
#include "commands/team_admin/roster_wire.h"

#include <fmt/format.h>

#include "auth/personal_wire.h"
#include "commands/team_admin/roster_text.h"
#include "core/text/utf8.h"

namespace velmoria::commands::team_admin {
namespace {

using runtime::RuntimeError;
using runtime::WireField;
using runtime::WireReadError;
using runtime::WireResult;
using runtime::WireValue;
using runtime::wire_member;
using Presence = WireField<TeamMemberRow>::Presence;

// Null is a successful read that yields an empty optional, which is different from a failed
// WireResult. Other values must read as a list of strings.
WireResult<std::optional<std::vector<std::string>>> optional_strings(const WireValue& v) {
  if (v.kind == WireValue::Kind::Null) return std::optional<std::vector<std::string>>();
  return std::optional(TRY(runtime::read_wire_strings(v)));
}

const std::vector<WireField<TeamMemberRow>>& row_fields() {
  using R = TeamMemberRow;
  // The direct reader in roster_text.cpp knows the same six keys and also requires user_id and
  // role. Keep the two in step: a key added only here would be skipped by the direct reader, and
  // its rows would carry the default value.
  static const std::vector<WireField<R>> fields{
      {"user_id", Presence::Required, wire_member(&R::user_id, runtime::read_wire_string)},
      {"role", Presence::Required, wire_member(&R::role, runtime::read_wire_string)},
      {"status", Presence::Defaulted, wire_member(&R::status, runtime::read_wire_string)},
      {"email", Presence::Defaulted, wire_member(&R::email, runtime::read_wire_optional_string)},
      {"name", Presence::Defaulted, wire_member(&R::name, runtime::read_wire_optional_string)},
      {"teammates", Presence::Defaulted, wire_member(&R::teammates, optional_strings)},
  };
  return fields;
}

struct RosterReply {
  std::vector<TeamMemberRow> members;
  std::optional<std::string> tenant_id;
};

const std::vector<WireField<RosterReply>>& reply_fields() {
  using P = WireField<RosterReply>::Presence;
  // The rows inside the object go through the same reader as a bare array, so both forms obey the
  // same row rules.
  static const std::vector<WireField<RosterReply>> fields{
      {"members", P::Required, wire_member(&RosterReply::members, read_roster_rows)},
      {"tenant_id", P::Defaulted, wire_member(&RosterReply::tenant_id, runtime::read_wire_optional_string)},
  };
  return fields;
}

struct MemberReply {
  std::int64_t member_count = 0;
};

RuntimeError malformed(std::string message) { return RuntimeError(RuntimeError::Malformed{std::move(message)}); }

}  // namespace

WireResult<std::vector<TeamMemberRow>> read_roster_rows(const WireValue& value) {
  // wire_records returns a reader for a list of such rows, which is applied to the value at once.
  return runtime::wire_records(row_fields(), "TeamMemberRow")(value);
}

Expected<std::vector<TeamMemberRow>, RuntimeError> read_roster(std::string_view text, std::string_view tenant) {
  // An empty result here is no error; it means that the text needs the strict reader, which then
  // gives either the rows or the exact failure message.
  if (auto direct = read_roster_directly(text)) {
    if (direct->tenant_id && *direct->tenant_id != tenant)
      return std::unexpected(malformed("the roster belongs to a different workspace"));
    return std::move(direct->members);
  }
  auto parsed = runtime::parse_wire_json(text);
  if (!parsed) return std::unexpected(malformed(parsed.error().message));
  // A bare array names no workspace, so there is nothing to compare with the tenant. Since arrays
  // leave here, the record reader below cannot take one for the object's fields by position.
  if (parsed->is_array()) {
    auto rows = read_roster_rows(*parsed);
    if (!rows) return std::unexpected(malformed(rows.error().message));
    return std::move(*rows);
  }
  auto reply = runtime::read_wire_record<RosterReply>(*parsed, "RuntimeRosterResponse", reply_fields());
  if (!reply) return std::unexpected(malformed(reply.error().message));
  // The same test as on the direct path, and both must stay alike, or the outcome would depend on
  // which reader took the text. A missing or null tenant_id passes.
  if (reply->tenant_id && *reply->tenant_id != tenant)
    return std::unexpected(malformed("the roster belongs to a different workspace"));
  return std::move(reply->members);
}

Expected<std::int64_t, RuntimeError> read_member_count(std::string_view text) {
  static const std::vector<WireField<MemberReply>> fields{
      {"member_count", WireField<MemberReply>::Presence::Required,
       wire_member(&MemberReply::member_count, auth::personal_wire::read_wire_i64)},
  };
  auto parsed = runtime::parse_wire_json(text);
  if (!parsed) return std::unexpected(malformed(parsed.error().message));
  auto reply = runtime::read_wire_record<MemberReply>(*parsed, "RuntimeMemberResponse", fields);
  if (!reply) return std::unexpected(malformed(reply.error().message));
  return reply->member_count;
}

WireResult<WireMySeat> read_my_seat(std::string_view text) {
  using P = WireField<WireMySeat>::Presence;
  static const std::vector<WireField<WireMySeat>> fields{
      {"tenant_id", P::Required, wire_member(&WireMySeat::tenant_id, runtime::read_wire_string)},
      {"teammates", P::Defaulted, wire_member(&WireMySeat::teammates, optional_strings)},
  };
  // A parse failure is passed on as it is, without becoming Malformed. Comparing tenant_id with
  // the requested workspace is left to the caller.
  auto parsed = TRY(runtime::parse_wire_json(text));
  return runtime::read_wire_record<WireMySeat>(parsed, "WireMySeat", fields);
}

RuntimeError translate_roster_error(std::uint16_t status, std::string_view body) {
  // The status in decimal is the starting value, kept unless one clear code is found. A 403 whose
  // body is {"detail":{"error":"last_admin_protected"}} gives last_admin_protected; a 503 with a
  // body that is not JSON gives 503.
  std::string detail = std::to_string(status);
  if (auto parsed = runtime::parse_wire_json(body); parsed && parsed->is_object()) {
    const WireValue* found = nullptr;
    int seen = 0;
    for (const auto& member : parsed->members)
      if (member.name == "detail") found = &member.value, ++seen;
    // A repeated detail names no one code: the status stands in for it.
    if (seen == 1 && found->is_string()) {
      detail = found->text;
    } else if (seen == 1 && found->is_object()) {
      const WireValue* error = nullptr;
      int errors = 0;
      for (const auto& member : found->members)
        if (member.name == "error") error = &member.value, ++errors;
      if (errors == 1 && error->is_string()) detail = error->text;
    }
  }
  // The cut counts characters and not bytes, so it does not split a multi-byte character.
  return RuntimeError(RuntimeError::Status{status, std::string(text::utf8_prefix_chars(detail, 400))});
}

IpcError member_runtime_to_ipc(const RuntimeError& error, std::string_view fallback) {
  // The detail only matters for 403, where three exact codes have their own sentence and any other
  // gets the same answer as 401. A status not listed, such as 500, gives the fallback.
  if (const auto* refused = error.as<RuntimeError::Status>()) {
    switch (refused->status) {
      case 400:
      case 422: return IpcError::sentence(IpcError::Kind::Runtime, "The workspace did not accept that change.");
      case 401: return IpcError::runtime("admin access required for team members");
      case 403:
        if (refused->detail == "last_admin_protected")
          return IpcError::sentence(IpcError::Kind::Runtime, "A workspace needs at least one admin. Make someone else an admin first.");
        if (refused->detail == "email_keyed_membership_denied")
          return IpcError::sentence(IpcError::Kind::Runtime, "To add someone new, send them an invitation. Their seat is created when they accept.");
        if (refused->detail == "personal_child_membership_denied")
          return IpcError::sentence(IpcError::Kind::Runtime, "A private brain cannot have members.");
        return IpcError::runtime("admin access required for team members");
      case 404: return IpcError::sentence(IpcError::Kind::Runtime, "That person or workspace was not found.");
      case 429: return IpcError::sentence(IpcError::Kind::Runtime, "Too many requests. Try again later.");
      default: return IpcError::runtime(std::string(fallback));
    }
  }
  // The parser's message is replaced by the fallback, as it would tell a member nothing useful.
  // What is left, such as a lost connection, keeps its own text.
  if (error.is<RuntimeError::Malformed>()) return IpcError::runtime(std::string(fallback));
  return team_admin::runtime_to_ipc(error);
}

IpcError runtime_to_ipc(const RuntimeError& error) { return IpcError::runtime(error.display()); }

}  // namespace velmoria::commands::team_admin
