/*
 * Reads a workspace's knowledge counts and recovery flags from the runtime and records two
 * classifications in the tenants index. The blocking function gets the workspace's token and the
 * base URL, fetches and parses the reply, and compares the workspace it names with the one
 * requested before anything is recorded or returned. Parsing is split from fetching, so a status
 * and body can be judged without a network call.
 */
#include "commands/tenants/tenant_facts.h"

#include <fmt/format.h>

#include "auth/scope_http.h"
#include "auth/services.h"
#include "auth/tenant_json.h"
#include "auth/tenants_index.h"
#include "commands/tenants/tenants.h"
#include "runtime/client.h"

namespace velmoria::commands {
namespace {

// Of these fields tenant_id alone must be present, as the caller compares it with its request.
// Missing counts become 0, and a field that TRY finds ill-typed fails the whole reply.
Expected<TenantFactSummary, JsonReadError> read_wire_me(const Json& j) {
  if (!j.is_object()) return std::unexpected(invalid_type(j, "struct WireMe"));
  TenantFactSummary s;
  s.tenant_id = TRY(auth::required_string(j, "tenant_id"));
  s.fact_count = TRY(auth::u64_or(j, "fact_count", 0));
  s.chunk_count = TRY(auth::u64_or(j, "chunk_count", 0));
  s.has_personal_recovery = TRY(auth::optional_bool(j, "has_personal_recovery"));
  s.personal_key_backup_confirmed = TRY(auth::optional_bool(j, "personal_key_backup_confirmed"));
  s.has_passkey_recovery = TRY(auth::optional_bool(j, "has_passkey_recovery"));
  // Leaving readiness_detail out is fine, but when present it must be an object, so an explicit
  // null is an error.
  if (auto detail = j.find("readiness_detail"); detail != j.end()) {
    if (!detail->is_object()) return std::unexpected(auth::field_type_error("readiness_detail", *detail, "struct WireReadinessDetail"));
    s.inference_path_resolvable = TRY(auth::optional_bool(*detail, "inference_path_resolvable"));
    // Read more leniently than its neighbour: a value that is not a boolean is passed over and
    // leaves the summary's member untouched.
    if (auto floor = detail->find("corpus_at_floor"); floor != detail->end() && floor->is_boolean())
      s.corpus_at_floor = floor->get<bool>();
  }
  return s;
}

IpcError other_tenant(std::string_view requested, std::string_view answered) {
  return IpcError::runtime(fmt::format("the runtime answered for workspace {} instead of {}", answered, requested));
}

}  // namespace

Expected<TenantFactSummary, IpcError> parse_tenant_me(std::uint16_t status, std::string_view body) {
  if (status == 401 || status == 403) return std::unexpected(IpcError::runtime("not authorized for this scope"));
  if (status == 404) return std::unexpected(IpcError::runtime("tenant not found"));
  // Exactly 200 goes on to the parser; even a 204 ends here, as "runtime returned status 204".
  if (status != 200) return std::unexpected(IpcError::runtime(fmt::format("runtime returned status {}", status)));
  auto doc = auth::parse_json_strict(body);
  if (!doc) return std::unexpected(IpcError::runtime("malformed /tenants/me response: " + doc.error().message));
  auto summary = read_wire_me(*doc);
  if (!summary) return std::unexpected(IpcError::runtime("malformed /tenants/me response: " + summary.error().message));
  return std::move(*summary);
}

Expected<TenantMeRead, IpcError> fetch_tenant_me(std::string_view base_url, std::string_view bearer) {
  runtime::HttpRequest request;
  request.url = auth::without_trailing_slashes(base_url) + "/tenants/me";
  request.set_header(runtime::kAuthorizationHeader, "Bearer " + std::string(bearer));
  auto reply = auth::send_scope_request(std::move(request));
  if (!reply) return std::unexpected(IpcError::runtime("runtime unreachable: " + reply.error()));
  TenantMeRead read;
  read.summary = TRY(parse_tenant_me(reply->status, reply->body));
  // The body is parsed a second time because the classifiers need the raw object, which the
  // summary does not keep. Should this parse fail, the flags keep their defaults and the summary
  // is still answered.
  if (auto raw = parse_json(reply->body); raw && raw->is_object()) {
    read.requires_personal_credential = classified_requires_credential(*raw);
    read.is_default_personal = classified_default_personal(*raw);
    read.personal_standalone = is_personal_standalone_signal(*raw);
  }
  return read;
}

// Must run on a blocking worker, since it reads the keychain and waits for the network. Each step
// returns its own error, so the message tells which one failed.
Expected<TenantFactSummary, IpcError> tenant_fact_summary_blocking(const std::string& tenant_id) {
  auto bearer = auth::get_token(auth::keyring(), tenant_id);
  if (!bearer) return std::unexpected(IpcError::runtime(auth::shown_keychain_failure(bearer.error())));
  // Two layers: the Expected above reports a keychain failure, while an empty optional here means
  // the keychain answered but holds no token.
  if (!*bearer)
    return std::unexpected(IpcError::runtime(fmt::format("active tenant {} has no token in keychain (was it deleted?)", tenant_id)));
  auto base = runtime::runtime_base_url(auth::sign_in_context());
  if (!base) return std::unexpected(runtime::to_ipc_error(base.error()));
  auto read = fetch_tenant_me(*base, **bearer);
  // Wiped before the result is examined, so a failed fetch clears it too.
  runtime::wipe(**bearer);
  if (!read) return std::unexpected(std::move(read).error());
  // A reply for another workspace is never shown under the one asked for, nor recorded for it.
  if (read->summary.tenant_id != tenant_id) return std::unexpected(other_tenant(tenant_id, read->summary.tenant_id));
  // Reached only after the workspace ids matched. The results of both backfills are dropped on
  // purpose: an index that cannot be updated does not cost the caller the summary.
  auto index = auth::tenants_index();
  (void)index->backfill_requires_personal_credential(tenant_id, read->requires_personal_credential);
  (void)index->backfill_is_default_personal(tenant_id, read->is_default_personal);
  return std::move(read->summary);
}

// The id is moved into the lambda, so the worker does not depend on the caller's string.
Async<Expected<TenantFactSummary, IpcError>> tenant_fact_summary(std::string tenant_id) {
  return run_blocking("tenant fact summary",
                      [tenant_id = std::move(tenant_id)] { return tenant_fact_summary_blocking(tenant_id); });
}

void declare_tenant_fact_commands(CommandTable& table) {
  table.add("tenant_fact_summary", &tenant_fact_summary, {"tenant_id"})
      .owner(5)
      .doc(" The member-visible knowledge size of `tenant_id`, read with that workspace's own bearer from\n"
           " the runtime's member-level route, so a member gets real numbers where the administrator\n"
           " statistics are refused.");
}

}  // namespace velmoria::commands
