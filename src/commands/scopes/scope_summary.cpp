/*
 * Fetches one scope's summary from the runtime with that scope's own bearer and turns the reply
 * into a ScopeSummary. The command checks the id and moves to a worker, where
 * scope_summary_blocking reads the bearer, sends the request and has parse_scope_summary judge the
 * status and read the legs. Only a reply that parses and names the requested tenant goes on to the
 * last step, which records two hints about personal scopes in the tenants index. Those hints are a
 * side effect: failing to find or store them does not change the answer.
 */
#include "commands/scopes/scope_summary.h"

#include <fmt/format.h>

#include "auth/scope_http.h"
#include "auth/scope_ids.h"
#include "auth/services.h"
#include "auth/tenant_json.h"
#include "auth/tenants_index.h"
#include "commands/tenants/tenants.h"
#include "runtime/client.h"
#include "runtime/refusals.h"

namespace velmoria::commands {
namespace {

// Takes the tenant id from the summary around it, because the facts leg is not asked for one. The
// three flags stay optional, so a flag the runtime did not send is not mistaken for false.
Expected<TenantFactSummary, JsonReadError> read_wire_facts(const std::string& tenant_id, const Json& j) {
  if (!j.is_object()) return std::unexpected(invalid_type(j, "struct WireFacts"));
  TenantFactSummary f;
  f.tenant_id = tenant_id;
  f.fact_count = TRY(auth::u64_or(j, "fact_count", 0));
  f.chunk_count = TRY(auth::u64_or(j, "chunk_count", 0));
  f.has_personal_recovery = TRY(auth::optional_bool(j, "has_personal_recovery"));
  f.personal_key_backup_confirmed = TRY(auth::optional_bool(j, "personal_key_backup_confirmed"));
  f.has_passkey_recovery = TRY(auth::optional_bool(j, "has_passkey_recovery"));
  return f;  // readiness is not part of the summary's facts: both stay null
}

// Advisory: any shape but the expected one reads as no health at all.
std::optional<PersonalBrainHealth> lenient_brain_health(const Json& j) {
  if (!j.is_object()) return std::nullopt;
  auto state = j.find("state");
  if (state == j.end() || !state->is_string()) return std::nullopt;
  PersonalBrainHealth health{state->get<std::string>(), std::nullopt};
  // A missing or null time is accepted and left empty; a time of another type discards the state
  // as well.
  if (auto updated = j.find("last_updated_at"); updated != j.end() && !updated->is_null()) {
    if (!updated->is_string()) return std::nullopt;
    health.last_updated_at = updated->get<std::string>();
  }
  return health;
}

// The reply after its shape check, before the legs are converted. The Json pointers point into the
// parsed document and own nothing, so that document must outlive this struct; parse_scope_summary
// keeps both as locals.
struct WireSummary {
  std::string tenant_id, authority;
  const Json* stats = nullptr;
  const Json* recent_activity = nullptr;
  std::optional<TenantFactSummary> facts;
  const Json* brain_health = nullptr;
  std::vector<std::string> redactions;
};

// Treats an absent key and an explicit null alike, as nullptr. The pointer leads into j, so j must
// stay alive and unchanged while it is used. Call it on objects only; the callers here check that
// first.
const Json* present(const Json& j, std::string_view key) {
  auto it = j.find(key);
  return it == j.end() || it->is_null() ? nullptr : &*it;
}

// Only tenant_id and authority are required. Facts are read at once, so a bad facts leg fails the
// summary, while the other legs are only located here and judged later by their own readers.
Expected<WireSummary, JsonReadError> read_wire_summary(const Json& j) {
  if (!j.is_object()) return std::unexpected(invalid_type(j, "struct WireScopeSummary"));
  WireSummary w;
  w.tenant_id = TRY(auth::required_string(j, "tenant_id"));
  w.authority = TRY(auth::required_string(j, "authority"));
  w.stats = present(j, "stats");
  w.recent_activity = present(j, "recent_activity");
  w.brain_health = present(j, "brain_health");
  if (const Json* facts = present(j, "facts")) {
    auto read = read_wire_facts(w.tenant_id, *facts);
    if (!read) return std::unexpected(JsonReadError{"field `facts`: " + read.error().message});
    w.facts = std::move(*read);
  }
  // Looked up with find rather than present, so a missing list is empty but an explicit null is an
  // error.
  if (auto it = j.find("redactions"); it != j.end()) {
    if (!it->is_array()) return std::unexpected(JsonReadError{"field `redactions`: " + invalid_type(*it, "a sequence").message});
    for (const auto& name : *it) {
      if (!name.is_string()) return std::unexpected(JsonReadError{"field `redactions`: " + invalid_type(name, "a string").message});
      w.redactions.push_back(name.get<std::string>());
    }
  }
  return w;
}

// Reads the type of has_personal_recovery, not its value. A null gives false, and true or false
// both give true, since a boolean of either value shows that the question applies to this scope.
// An absent key or another type gives no hint, so nothing is concluded from it.
std::optional<bool> requires_credential_hint(const Json& reply) {
  const Json* facts = reply.is_object() ? present(reply, "facts") : nullptr;
  if (!facts || !facts->is_object()) return std::nullopt;
  auto recovery = facts->find("has_personal_recovery");
  if (recovery == facts->end()) return std::nullopt;
  if (recovery->is_null()) return false;
  if (recovery->is_boolean()) return true;
  return std::nullopt;
}

// Can answer true or nothing, but not false: a null or missing flag leaves the question open for
// second_opinion.
std::optional<bool> default_personal_hint(const Json& reply) {
  const Json* facts = reply.is_object() ? present(reply, "facts") : nullptr;
  if (!facts || !facts->is_object()) return std::nullopt;
  auto recovery = facts->find("has_personal_recovery");
  if (recovery != facts->end() && recovery->is_boolean()) return true;
  return std::nullopt;
}

// The tenant facts read settles a default-personal question the summary left open, for a row that
// is still unknown; every failure leaves it unknown.
std::optional<bool> second_opinion(const std::string& tenant_id) {
  auto rows = auth::tenants_index()->load();
  if (!rows) return std::nullopt;
  const auth::TenantRow* row = rows->find(tenant_id);
  // A row that already has an answer, true or false, ends here, which saves the keyring read and
  // the extra request.
  if (!row || row->is_default_personal) return std::nullopt;
  auto bearer = auth::get_token(auth::keyring(), tenant_id);
  if (!bearer || !*bearer) return std::nullopt;
  auto base = runtime::runtime_base_url(auth::sign_in_context());
  if (!base) return std::nullopt;
  auto read = fetch_tenant_me(*base, **bearer);
  // Wiped before the result is examined, so the early returns below cannot skip it.
  runtime::wipe(**bearer);
  if (!read || read->summary.tenant_id != tenant_id) return std::nullopt;
  // A true is passed on as it is. A false counts only when personal_standalone is also set; a
  // false without it gives no answer, and the row stays unknown.
  if (read->is_default_personal == true || read->personal_standalone) return read->is_default_personal;
  return std::nullopt;
}

}  // namespace

std::uint32_t clamp_activity_limit(std::uint32_t limit) { return std::clamp<std::uint32_t>(limit, 1, kMaxActivityLimit); }

Expected<ScopeSummary, IpcError> parse_scope_summary(std::uint16_t status, std::string_view body) {
  if (status == 401 || status == 403) {
    // The body decides between three refusals: a bearer that needs reconnecting, access that has
    // ended, and a plain denial when neither test matches. The reconnect test comes first and wins
    // if both would match.
    if (runtime::scope_bearer_reconnect(status, body, runtime::RefusalRoute::ScopeSummary))
      return std::unexpected(IpcError::scope_access());
    if (runtime::scope_bearer_access_ended(status, body))
      return std::unexpected(IpcError::personal_access(PersonalAccessFailure::AccessEnded));
    return std::unexpected(IpcError::runtime("runtime denied scope summary access"));
  }
  if (status == 404) return std::unexpected(IpcError::runtime("tenant not found"));
  if (status != 200) return std::unexpected(IpcError::runtime(fmt::format("runtime returned status {}", status)));
  auto doc = auth::parse_json_strict(body);
  if (!doc) return std::unexpected(IpcError::runtime("malformed scope-summary response: " + doc.error().message));
  auto wire = read_wire_summary(*doc);
  if (!wire) return std::unexpected(IpcError::runtime("malformed scope-summary response: " + wire.error().message));
  ScopeSummary summary;
  summary.tenant_id = std::move(wire->tenant_id);
  summary.authority = std::move(wire->authority);
  // The leg is written back to text and read as if it were a 200 reply of its own, so the
  // company-only and isolation rules of parse_admin_stats hold here too. An error in this leg or
  // in recent_activity fails the whole summary; brain_health below cannot.
  if (wire->stats) summary.stats = TRY(parse_admin_stats(200, wire->stats->dump()));
  if (wire->recent_activity) summary.recent_activity = TRY(parse_audit_log(200, wire->recent_activity->dump()));
  summary.facts = std::move(wire->facts);
  if (wire->brain_health) summary.brain_health = lenient_brain_health(*wire->brain_health);
  summary.redactions = std::move(wire->redactions);
  return summary;
}

Expected<ScopeSummary, IpcError> scope_summary_blocking(const std::string& tenant_id, std::uint32_t activity_limit) {
  auto bearer = auth::get_token(auth::keyring(), tenant_id);
  if (!bearer) return std::unexpected(IpcError::runtime(auth::shown_keychain_failure(bearer.error())));
  // The keyring answered but holds no bearer for this scope. That is reported as a scope access
  // error, unlike the failed keyring read above, which is a runtime error.
  if (!*bearer) return std::unexpected(IpcError::scope_access());
  auto base = runtime::runtime_base_url(auth::sign_in_context());
  if (!base) return std::unexpected(runtime::to_ipc_error(base.error()));
  runtime::HttpRequest request;
  request.url = fmt::format("{}/admin/scope-summary/{}?activity_limit={}", auth::without_trailing_slashes(*base), tenant_id,
                            clamp_activity_limit(activity_limit));
  request.set_header(runtime::kAuthorizationHeader, "Bearer " + **bearer);
  // The header has its own copy by now, so the string from the keyring can be wiped before the
  // request is sent.
  runtime::wipe(**bearer);
  auto reply = auth::send_scope_request(std::move(request));
  if (!reply) return std::unexpected(IpcError::runtime("runtime unreachable: " + reply.error()));
  auto summary = TRY(parse_scope_summary(reply->status, reply->body));
  // A summary of another workspace is never shown under the one asked for, nor recorded for it.
  if (summary.tenant_id != tenant_id)
    return std::unexpected(
        IpcError::runtime(fmt::format("the runtime answered for workspace {} instead of {}", summary.tenant_id, tenant_id)));

  // The body is parsed a second time because the hints need to tell a null flag from an absent
  // one, and the optional in the finished summary no longer shows that difference.
  auto raw = parse_json(reply->body);
  std::optional<bool> requires_credential = raw ? requires_credential_hint(*raw) : std::nullopt;
  std::optional<bool> default_personal = raw ? default_personal_hint(*raw) : std::nullopt;
  // Makes a further request only if the reply gave no hint. A boolean has_personal_recovery
  // therefore settles the question without one.
  if (!default_personal) default_personal = second_opinion(tenant_id);
  auto index = auth::tenants_index();
  (void)index->backfill_requires_personal_credential(tenant_id, requires_credential);
  (void)index->backfill_is_default_personal(tenant_id, default_personal);
  return summary;
}

Async<Expected<ScopeSummary, IpcError>> scope_summary(std::string tenant_id, std::uint32_t activity_limit) {
  using R = Expected<ScopeSummary, IpcError>;
  // The id becomes part of the request path as it stands, so it is checked before any work starts.
  if (!auth::scope_id_characters_only(tenant_id)) return Async<R>::ready(std::unexpected(IpcError::runtime("invalid tenant id")));
  return run_blocking("scope summary", [tenant_id = std::move(tenant_id), activity_limit] {
    return scope_summary_blocking(tenant_id, activity_limit);
  });
}

void declare_scope_summary_commands(CommandTable& table) {
  table.add("scope_summary", &scope_summary, {"tenant_id", "activity_limit"})
      .owner(5)
      .doc(" The batched Master summary of one scope, authorised by that scope's own bearer; `activity_limit`\n"
           " is clamped to 1 to 200. One call replaces the statistics, knowledge-count and recent-activity\n"
           " reads the Master view would otherwise make per scope.");
}

}  // namespace velmoria::commands
