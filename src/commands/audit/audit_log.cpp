/*
 * Fetches a workspace's recent audit rows over HTTP with that workspace's own bearer and turns the
 * reply into the command's result. The command clamps the limit and moves to a blocking worker,
 * where fetch checks the id, loads the token, builds the request and sends it. An answer and a
 * refusal that carries a status both end in parse_audit_log, which judges the status first and
 * decodes the JSON only for 200.
 */
#include "commands/audit/audit_log.h"

#include "auth/keyring_token_store.h"
#include "auth/scope_ids.h"
#include "auth/services.h"
#include "runtime/client.h"
#include "runtime/wire_json.h"

namespace velmoria::commands {
namespace {

using runtime::WireField;
using runtime::WireReadError;
using runtime::WireValue;

constexpr std::uint64_t kTimeoutSeconds = 30;
// Ten thousand rows fit well inside this; a reply cut here reads as malformed.
constexpr std::size_t kMaxReplyBytes = 32u << 20;

// Presence is lenient and shape is strict. A missing key leaves its string empty, which the filter
// at the end of the loop relies on, while an entry that cannot be read fails the whole list.
Expected<std::vector<AuditLogEntry>, WireReadError> read_records(const WireValue& v) {
  if (!v.is_array()) return std::unexpected(WireReadError{"expected a sequence"});
  using F = WireField<AuditLogEntry>;
  using P = F::Presence;
  static const std::vector<F> fields{
      {"ts", P::Defaulted, runtime::wire_member(&AuditLogEntry::ts, runtime::read_wire_string)},
      {"operation", P::Defaulted, runtime::wire_member(&AuditLogEntry::operation, runtime::read_wire_string)},
      {"target_path", P::Defaulted, runtime::wire_member(&AuditLogEntry::target_path, runtime::read_wire_string)},
      {"status", P::Defaulted, runtime::wire_member(&AuditLogEntry::status, runtime::read_wire_string)},
  };
  std::vector<AuditLogEntry> out;
  out.reserve(v.items.size());
  for (const auto& item : v.items) {
    // A list of three objects of which one has no ts gives two entries, but a list holding a bare
    // number gives an error and no entries at all.
    if (!item.is_object()) return std::unexpected(WireReadError{"expected struct WireRecord"});
    auto record = TRY(runtime::read_wire_record(item, "WireRecord", fields));
    // A row without its time or its operation cannot be placed or named; it is left out.
    if (!record.ts.empty() && !record.operation.empty()) out.push_back(std::move(record));
  }
  return out;
}

// Errors leave here as bare text, because parse_audit_log puts its own prefix before them.
Expected<AuditLogRecent, std::string> read_reply(std::string_view body) {
  auto value = runtime::parse_wire_json(body);
  if (!value) return std::unexpected(value.error().message);
  if (!value->is_object()) return std::unexpected(std::string("expected struct WireAuditLog"));
  using F = WireField<AuditLogRecent>;
  // A reply without tenant_id is refused; one without records reads as a workspace with no rows.
  static const std::vector<F> fields{
      {"tenant_id", F::Presence::Required, runtime::wire_member(&AuditLogRecent::tenant_id, runtime::read_wire_string)},
      {"records", F::Presence::Defaulted, runtime::wire_member(&AuditLogRecent::entries, read_records)},
  };
  auto reply = runtime::read_wire_record(*value, "WireAuditLog", fields);
  if (!reply) return std::unexpected(reply.error().message);
  return std::move(*reply);
}

Expected<AuditLogRecent, IpcError> fetch(const std::string& tenant_id, std::uint32_t limit) {
  // The id goes into the URL path, so it is checked before anything else is touched.
  auto segment = auth::runtime_path_segment("workspace id", tenant_id);
  if (!segment) return std::unexpected(std::move(segment).error());
  auto tokens = auth::keyring_token_store();
  auto bearer = tokens->get(tenant_id);
  // The outer error means that the keychain could not be read; an empty optional, tested next,
  // means that it was read and holds no token for this workspace. Each gets its own message.
  if (!bearer) return std::unexpected(IpcError::runtime(
                   runtime::RuntimeError(runtime::RuntimeError::Keychain{bearer.error()}).display()));
  if (!bearer->has_value())
    return std::unexpected(
        IpcError::runtime(runtime::RuntimeError(runtime::RuntimeError::MissingToken{tenant_id}).display()));
  std::string token = std::move(**bearer);
  auto base = runtime::runtime_base_url(auth::sign_in_context());
  if (!base) {
    runtime::wipe(token);
    return std::unexpected(runtime::to_ipc_error(base.error()));
  }
  auto request = runtime::bearer_request("GET", fmt::format("{}/admin/audit-log/{}?limit={}", *base, tenant_id, limit),
                                         token, std::nullopt, kTimeoutSeconds);
  // Wiped before the build result is looked at, so a failed build does not leave the token in this
  // local. The early return above needs its own wipe for the same reason.
  runtime::wipe(token);
  if (!request) return std::unexpected(runtime::to_ipc_error(request.error()));
  request->body_limit = kMaxReplyBytes;
  auto reply = request->send();
  if (!reply) {
    if (reply.error().is_transport())
      return std::unexpected(IpcError::runtime("runtime unreachable: " + reply.error().transport_text()));
    // Past the transport check the error has to carry a reply, and its status then gives the same
    // messages as an answered one.
    const auto* refused = reply.error().reply();
    return parse_audit_log(refused->status, refused->body);
  }
  return parse_audit_log(reply->status, reply->body);
}

}  // namespace

std::uint32_t clamp_audit_log_limit(std::uint32_t limit) { return std::clamp<std::uint32_t>(limit, 1, kMaxAuditLogLimit); }

// The status is judged before the body, so the body of a refusal is never parsed. Only 200 counts
// as success: a 204 ends as "runtime returned status 204".
Expected<AuditLogRecent, IpcError> parse_audit_log(std::uint16_t status, std::string_view body) {
  if (status == 401 || status == 403) return std::unexpected(IpcError::runtime("admin access required for audit log"));
  if (status == 404) return std::unexpected(IpcError::runtime("tenant not found"));
  if (status != 200) return std::unexpected(IpcError::runtime(fmt::format("runtime returned status {}", status)));
  auto reply = read_reply(body);
  if (!reply) return std::unexpected(IpcError::runtime("malformed audit-log response: " + reply.error()));
  return std::move(*reply);
}

// The limit is clamped while the lambda is being built, so fetch only sees 1 to 10000. The id is
// moved into the lambda because the worker may run after this call has returned.
Async<Expected<AuditLogRecent, IpcError>> audit_log_recent(std::string tenant_id, std::uint32_t limit) {
  return run_blocking("audit log recent", [tenant_id = std::move(tenant_id), limit = clamp_audit_log_limit(limit)] {
    return fetch(tenant_id, limit);
  });
}

void declare_audit_log_commands(CommandTable& table) {
  table.add("audit_log_recent", &audit_log_recent, {"tenant_id", "limit"})
      .owner(3)
      .doc(" The most recent rows of the runtime's audit trail of `tenant_id` (when, what operation, on which\n"
           " path, with which outcome), read with that workspace's own bearer; `limit` is clamped to 1 to\n"
           " 10000. Newest last; the interface merges several workspaces itself.");
}

}  // namespace velmoria::commands
