/*
 * Turns the runtime's creation and connector replies into plain values, and checks a new
 * workspace's roster. Both readers parse the text as JSON, decode it through a table of fields and
 * turn any failure into a Malformed error, so a caller handles bad JSON and a bad field alike. The
 * tables are function-local statics, built on first use and shared by later calls. The connector
 * names and roster checks keep no state and work on what they are passed.
 */
#include "commands/team_admin/setup_wire.h"

#include <algorithm>

#include "auth/personal_wire.h"
#include "commands/team_admin/team_values.h"
#include "core/text/unicode_text.h"
#include "runtime/wire_json.h"

namespace velmoria::commands::team_admin {
namespace {

using runtime::RuntimeError;
using runtime::WireField;
using runtime::WireResult;
using runtime::WireValue;
using runtime::wire_member;

RuntimeError malformed(std::string message) { return RuntimeError(RuntimeError::Malformed{std::move(message)}); }

// The record reader decodes into a struct, so even a single string needs a holder.
struct EchoedSource {
  std::string source;
};

const std::vector<WireField<EchoedSource>>& source_fields() {
  static const std::vector<WireField<EchoedSource>> fields{
      {"source", WireField<EchoedSource>::Presence::Required, wire_member(&EchoedSource::source, runtime::read_wire_string)}};
  return fields;
}

// Gives a list for either shape: {"source":"slack"} becomes one entry, and an array becomes one
// entry per record, in reply order with repeats kept. Names come back as echoed, without passing
// through canonical_source.
WireResult<std::vector<std::string>> echoed_sources(const WireValue& v) {
  std::vector<std::string> out;
  // Arrays are tested first because a record may itself be written as a list of its values, so an
  // array handed to the single-record reader could be mistaken for one permission.
  if (v.is_array()) {
    for (auto& echoed : TRY(runtime::wire_records(source_fields(), "RuntimeConnectorPermission")(v)))
      out.push_back(std::move(echoed.source));
    return out;
  }
  out.push_back(TRY(runtime::read_wire_record<EchoedSource>(v, "RuntimeConnectorPermission", source_fields())).source);
  return out;
}

struct ConnectorReply {
  std::vector<std::string> sources;
};

}  // namespace

Expected<RuntimeTenantCreateResponse, RuntimeError> read_create_reply(std::string_view text) {
  using C = RuntimeTenantCreateResponse;
  using P = WireField<C>::Presence;
  // The order of this table matters: a reply written as a list is matched to the fields by
  // position.
  static const std::vector<WireField<C>> fields{
      {"tenant_id", P::Required, wire_member(&C::tenant_id, runtime::read_wire_string)},
      {"tenant_name", P::Required, wire_member(&C::tenant_name, runtime::read_wire_string)},
      {"roles", P::Required, wire_member(&C::roles, runtime::read_wire_strings)},
      {"token", P::Required, wire_member(&C::token, runtime::read_wire_string)},
      {"ttl_seconds", P::Required, wire_member(&C::ttl_seconds, auth::personal_wire::read_wire_i64)},
      {"owner_user_id", P::Optional, wire_member(&C::owner_user_id, runtime::read_wire_optional_string)},
  };
  auto parsed = runtime::parse_wire_json(text);
  if (!parsed) return std::unexpected(malformed(parsed.error().message));
  auto reply = runtime::read_wire_record<C>(*parsed, "RuntimeTenantCreateResponse", fields);
  if (!reply) return std::unexpected(malformed(reply.error().message));
  // Wiped straight after decoding and ahead of the id check, so the decoded token is gone whether
  // the reply is then refused or returned.
  runtime::wipe(reply->token);
  auto normalised = normalize_tenant_id(reply->tenant_id);
  // An id that would need correcting is refused, not corrected: "Acme" normalises to "acme", which
  // differs, so the reply is malformed.
  if (!normalised || *normalised != reply->tenant_id)
    return std::unexpected(malformed("the created workspace id is not a valid tenant id"));
  return std::move(*reply);
}

Expected<std::vector<std::string>, RuntimeError> read_connector_reply(std::string_view text) {
  static const std::vector<WireField<ConnectorReply>> fields{
      {"connector_permissions", WireField<ConnectorReply>::Presence::Required,
       wire_member(&ConnectorReply::sources, echoed_sources)}};
  auto parsed = runtime::parse_wire_json(text);
  if (!parsed) return std::unexpected(malformed(parsed.error().message));
  // A bare list goes straight to echoed_sources; an object goes through the table, whose one field
  // ends in the same function.
  if (parsed->is_array()) {
    auto sources = echoed_sources(*parsed);
    if (!sources) return std::unexpected(malformed(sources.error().message));
    return std::move(*sources);
  }
  auto reply = runtime::read_wire_record<ConnectorReply>(*parsed, "RuntimeConnectorPermissionResponse", fields);
  if (!reply) return std::unexpected(malformed(reply.error().message));
  return std::move(reply->sources);
}

std::optional<std::string> canonical_source(std::string_view source) {
  std::string name = text::ascii_lower(text::trim_unicode_whitespace(source));
  // Has to run before the alias tests, which are spelled with underscores: " Google-Calendar "
  // becomes "google_calendar" and then "calendar".
  std::replace(name.begin(), name.end(), '-', '_');
  if (name == "google_drive") return "drive";
  if (name == "google_calendar") return "calendar";
  for (std::string_view known : {"slack", "drive", "gmail", "calendar", "notion", "github"})
    if (name == known) return name;
  return std::nullopt;
}

// Looks for one row that meets all three conditions at once, so an admin row and a separate active
// row do not add up. The subject is compared exactly, case included, and an empty roster fails.
Expected<void, IpcError> assert_owner_seat(const std::vector<TeamMemberRow>& roster, std::string_view subject) {
  for (const auto& row : roster)
    if (row.user_id == subject && row.role == "admin" && row.status == "active") return {};
  return std::unexpected(IpcError::runtime(
      "the new workspace's roster does not list its creator as an active admin \u2014 refusing to report it as set up"));
}

// Counts active rows of any role, the founder's included.
std::int64_t active_seat_count(const std::vector<TeamMemberRow>& roster) {
  return std::count_if(roster.begin(), roster.end(), [](const TeamMemberRow& row) { return row.status == "active"; });
}

}  // namespace velmoria::commands::team_admin
