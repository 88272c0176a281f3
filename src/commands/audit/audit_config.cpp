/*
 * Reads and changes a workspace's audit posture on the runtime. Each command resolves the
 * workspace id and, where it takes limited input, checks that first; a refusal is answered without
 * starting a worker. Otherwise `run` moves the id and an optional write to a worker, where
 * posture_work obtains the bearer, posts the write if there is one and fetches the posture. Every
 * successful command therefore answers what the runtime reports afterwards, not what was asked
 * for.
 */
#include "commands/audit/audit_config.h"

#include "auth/keyring_token_store.h"
#include "auth/scope_ids.h"
#include "auth/services.h"
#include "core/text/unicode_text.h"
#include "core/text/utf8.h"
#include "runtime/client.h"
#include "runtime/refusals.h"
#include "runtime/wire_json.h"

namespace velmoria::commands {
namespace {

using runtime::RuntimeError;
using runtime::WireField;
using runtime::WireReadError;
using runtime::WireValue;

// Applies to each request separately, so a command that writes and then reads may wait for two of
// these.
constexpr std::uint64_t kTimeoutSeconds = 30;

// A number may arrive as either integer kind. The bound is tested before the cast, so
// 9223372036854775807 is accepted and 9223372036854775808 is an error instead of a negative
// number.
Expected<std::int64_t, WireReadError> read_i64(const WireValue& v) {
  if (v.kind == WireValue::Kind::Integer) return v.integer;
  if (v.kind == WireValue::Kind::Unsigned && v.unsigned_integer <= static_cast<std::uint64_t>(INT64_MAX))
    return static_cast<std::int64_t>(v.unsigned_integer);
  return std::unexpected(WireReadError{"expected i64"});
}

// Null is a valid answer here and gives an empty optional, distinct from false. Any other value
// must pass the plain bool reader, whose error is handed on.
Expected<std::optional<bool>, WireReadError> read_optional_bool(const WireValue& v) {
  if (v.kind == WireValue::Kind::Null) return std::optional<bool>{};
  return std::optional<bool>(TRY(runtime::read_wire_bool(v)));
}

// A write (or the read) with the workspace's bearer; refusals carry the runtime's status and detail.
Expected<runtime::HttpResponse, RuntimeError> send(std::string_view method, const std::string& url,
                                                   const std::string& bearer, std::optional<Json> body) {
  auto request = TRY(runtime::bearer_request(method, url, bearer, std::nullopt, kTimeoutSeconds));
  request.body_limit = 1 << 20;
  // A POST without JSON, as audit_resume makes, still gets an empty body set; a GET gets none.
  if (body) request.json_body(*body);
  else if (method == "POST") request.body = std::string();
  auto reply = request.send();
  if (!reply) return std::unexpected(runtime::translate_ureq_error(std::move(reply).error()));
  return std::move(*reply);
}

// The path names no workspace, so the bearer alone says whose posture is read. It must be the same
// bearer that the write used.
Expected<AuditPosture, RuntimeError> fetch_posture(const std::string& base, const std::string& bearer) {
  auto reply = TRY(send("GET", base + "/tenants/me", bearer, std::nullopt));
  auto posture = read_audit_posture(reply.body);
  if (!posture) return std::unexpected(RuntimeError(RuntimeError::Malformed{std::move(posture).error()}));
  return std::move(*posture);
}

// The path must begin with "/", because it is joined to the base URL without a separator. An empty
// `body` means a POST with no content, not that there is no write; that is said by leaving out the
// whole Write.
struct Write {
  std::string path;  // after the base URL
  std::optional<Json> body;
};

// The runtime work of every posture command: the base URL, the workspace's bearer, the write (if
// any), then the posture as re-read.
Expected<AuditPosture, IpcError> posture_work(const std::string& tenant_id, std::optional<Write> write) {
  // The base URL is settled before the token store is opened, so a refusal there needs no keyring.
  auto base = runtime::runtime_base_url(auth::sign_in_context());
  if (!base) return std::unexpected(runtime::to_ipc_error(base.error()));
  auto tokens = auth::keyring_token_store();
  auto posture = runtime::with_bearer_for(
      *tokens, tenant_id, [&](const std::string& bearer) -> Expected<AuditPosture, RuntimeError> {
        // A failed write leaves the callback here and no posture is read. The reply to a
        // successful write is dropped. If the read after it fails, the command answers an error
        // although the runtime accepted the write.
        if (write) TRY(send("POST", *base + write->path, bearer, write->body));
        return fetch_posture(*base, bearer);
      });
  if (!posture) return std::unexpected(IpcError::runtime(posture.error().display()));
  return std::move(*posture);
}

// The id and the write are moved into the job, which runs after the calling command has returned
// and its locals are gone.
Async<Expected<AuditPosture, IpcError>> run(std::string_view label, std::string tenant_id,
                                            std::optional<Write> write) {
  return run_blocking(label, [tenant_id = std::move(tenant_id), write = std::move(write)] {
    return posture_work(tenant_id, write);
  });
}

// Wraps an error as an already finished result, so a failed check has the same return type as the
// real work.
Async<Expected<AuditPosture, IpcError>> refused(IpcError error) {
  return Async<Expected<AuditPosture, IpcError>>::ready(std::unexpected(std::move(error)));
}

}  // namespace

// Turns a reply body into a posture, or into a message that fetch_posture reports as a malformed
// reply. The table ties each wire name to a member and its reader; it is static, so it is built on
// the first call and shared by later ones. A new posture field needs a line here as well as its
// member.
Expected<AuditPosture, std::string> read_audit_posture(std::string_view body) {
  auto value = runtime::parse_wire_json(body);
  if (!value) return std::unexpected(value.error().message);
  using F = WireField<AuditPosture>;
  using P = F::Presence;
  static const std::vector<F> fields{
      {"tenant_id", P::Defaulted, runtime::wire_member(&AuditPosture::tenant_id, runtime::read_wire_string)},
      {"label", P::Defaulted, runtime::wire_member(&AuditPosture::label, runtime::read_wire_string)},
      {"tier", P::Defaulted, runtime::wire_member(&AuditPosture::tier, runtime::read_wire_string)},
      {"audit_get_requests", P::Defaulted, runtime::wire_member(&AuditPosture::audit_get_requests, read_optional_bool)},
      {"audit_get_requests_effective", P::Defaulted,
       runtime::wire_member(&AuditPosture::audit_get_requests_effective, runtime::read_wire_bool)},
      {"audit_paused", P::Defaulted, runtime::wire_member(&AuditPosture::audit_paused, runtime::read_wire_bool)},
      {"audit_paused_until", P::Defaulted,
       runtime::wire_member(&AuditPosture::audit_paused_until, runtime::read_wire_optional_string)},
      {"audit_pause_reason", P::Defaulted,
       runtime::wire_member(&AuditPosture::audit_pause_reason, runtime::read_wire_optional_string)},
      {"audit_redaction_policy_version", P::Defaulted,
       runtime::wire_member(&AuditPosture::audit_redaction_policy_version, read_i64)},
  };
  // Valid JSON that is not an object, such as an array or null, is turned away before the record
  // reader runs.
  if (!value->is_object()) return std::unexpected(std::string("expected AuditPosture"));
  auto posture = runtime::read_wire_record(*value, "AuditPosture", fields);
  if (!posture) return std::unexpected(posture.error().message);
  return std::move(*posture);
}

// Both limits are themselves allowed. The words in brackets in the message are fixed text, so they
// must be edited by hand if the constants change.
Expected<std::uint32_t, IpcError> check_pause_duration(std::uint32_t seconds) {
  if (seconds < kMinPauseSeconds || seconds > kMaxPauseSeconds)
    return std::unexpected(IpcError::runtime(fmt::format("pause duration must be {}-{} seconds (1 minute to 7 days)",
                                                         kMinPauseSeconds, kMaxPauseSeconds)));
  return seconds;
}

namespace {

// C0 and C1 controls (NUL, ESC, line breaks included) and the characters that turn the direction
// of text, which could make the recorded reason read other than it was written.
bool control_or_direction(char32_t c) {
  // Examples: ESC (0x1b) falls in the first range and the right-to-left override (0x202e) in a
  // later one. An ordinary space (0x20) passes, and so does the zero-width joiner (0x200d), which
  // sits just below the two marks 0x200e and 0x200f.
  return c < 0x20 || (c >= 0x7f && c <= 0x9f) || c == 0x061c || c == 0x200e || c == 0x200f ||
         (c >= 0x202a && c <= 0x202e) || (c >= 0x2066 && c <= 0x2069);
}

}  // namespace

// Answers the trimmed text, which is what gets recorded, so the length limit is measured without
// the outer white space.
Expected<std::string, IpcError> check_pause_reason(const std::string& reason) {
  std::string_view trimmed = text::trim_unicode_whitespace(reason);
  if (trimmed.empty())
    return std::unexpected(IpcError::runtime("pause reason is required (it is recorded in the tamper-evident audit row)"));
  // The limit counts characters, not bytes: the prefix holding the allowed number of characters is
  // shorter than the text only when something is left over. A reason written in two-byte letters
  // may thus take twice as many bytes as the limit.
  if (text::utf8_prefix_chars(trimmed, kMaxPauseReasonChars).size() < trimmed.size())
    return std::unexpected(IpcError::runtime(fmt::format("pause reason must be {} characters or fewer", kMaxPauseReasonChars)));
  for (std::size_t at = 0; at < trimmed.size();) {
    const auto unit = text::decode_utf8_at(trimmed, at);
    if (unit.valid && control_or_direction(unit.code_point))
      return std::unexpected(IpcError::runtime(
          "pause reason must not contain control characters or text-direction marks; write it as plain text"));
    // Moves at least one byte on, so the loop ends even if a unit reports length 0.
    at += std::max<std::size_t>(unit.length, 1);
  }
  return std::string(trimmed);
}

Async<Expected<AuditPosture, IpcError>> audit_config_get(std::string tenant_id) {
  auto id = auth::resolve_personal_scope(std::move(tenant_id));
  if (!id) return refused(std::move(id).error());
  return run("audit config get", std::move(*id), std::nullopt);
}

Async<Expected<AuditPosture, IpcError>> audit_config_set(std::string tenant_id, std::optional<bool> audit_get_requests) {
  auto id = auth::resolve_personal_scope(std::move(tenant_id));
  if (!id) return refused(std::move(id).error());
  // The key is always sent: null returns the workspace to its tier's default.
  Json body = {{"audit_get_requests", audit_get_requests ? Json(*audit_get_requests) : Json(nullptr)}};
  // Built before the next line moves the id away; joining the two statements could read an id
  // already moved from.
  std::string path = "/admin/v1/tenants/" + *id + "/audit-config";
  return run("audit config set", std::move(*id), Write{std::move(path), std::move(body)});
}

// The first failing check decides the answer: with a bad duration and an empty reason, only the
// duration is reported. The body carries the trimmed reason, not the text as received.
Async<Expected<AuditPosture, IpcError>> audit_pause(std::string tenant_id, std::uint32_t duration_seconds,
                                                    std::string reason) {
  auto duration = check_pause_duration(duration_seconds);
  if (!duration) return refused(std::move(duration).error());
  auto trimmed = check_pause_reason(reason);
  if (!trimmed) return refused(std::move(trimmed).error());
  auto id = auth::resolve_personal_scope(std::move(tenant_id));
  if (!id) return refused(std::move(id).error());
  Json body = {{"duration_seconds", *duration}, {"reason", *trimmed}};
  std::string path = "/admin/v1/audit/pause/" + *id;
  return run("audit pause", std::move(*id), Write{std::move(path), std::move(body)});
}

// Takes no body, since the id in the path says everything. It still goes through the same
// write-then-read route as the other changes.
Async<Expected<AuditPosture, IpcError>> audit_resume(std::string tenant_id) {
  auto id = auth::resolve_personal_scope(std::move(tenant_id));
  if (!id) return refused(std::move(id).error());
  std::string path = "/admin/v1/audit/resume/" + *id;
  return run("audit resume", std::move(*id), Write{std::move(path), std::nullopt});
}

// The names in braces stand in the order of each handler's parameters; keep the two in step when a
// parameter is added or moved.
void declare_audit_config_commands(CommandTable& table) {
  table.add("audit_resume", &audit_resume, {"tenant_id"})
      .owner(3)
      .doc(" Resumes read-request auditing of `tenant_id` at once and answers the posture as re-read. Only an\n"
           " administrator may; without a pause in force the runtime refuses with a conflict\n"
           " (audit_not_paused), which reaches the interface as the error.");
  table.add("audit_pause", &audit_pause, {"tenant_id", "duration_seconds", "reason"})
      .owner(3)
      .doc(" Pauses read-request auditing of `tenant_id` for `duration_seconds` (one minute to seven days) with\n"
           " the recorded `reason` (required, at most 500 characters). Only an administrator may; answers the\n"
           " posture as re-read.");
  table.add("audit_config_set", &audit_config_set, {"tenant_id", "audit_get_requests"})
      .owner(3)
      .doc(" Sets read-request auditing of `tenant_id`: true or false overrides, null returns the workspace to\n"
           " its tier's default (the key is always sent). Only an administrator may; answers the posture as\n"
           " re-read. The workspace is always named, never inferred.");
  table.add("audit_config_get", &audit_config_get, {"tenant_id"})
      .owner(3)
      .doc(" Reads the audit posture of `tenant_id` for read requests on the runtime, with that workspace's\n"
           " own bearer. No administrator role is needed.");
}

}  // namespace velmoria::commands
