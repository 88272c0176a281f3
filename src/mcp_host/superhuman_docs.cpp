/*
 * Keeps one reserved registry row and its keychain token in step and turns them into a live remote
 * session. Connect writes the token before the row and takes the token back if the row cannot be
 * written. Connect and retry then go through restart into start_stored, which checks the row
 * again, audits, opens the transport, lists the tools and hands the filtered list to the host.
 * Status only reads the row and the host's live list. A stored row is compared with the caller's
 * workspace before a command uses it, and connect, retry and disconnect hold mutation_lock while
 * they change things.
 */
#include "mcp_host/superhuman_docs.h"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "auth/scope_ids.h"
#include "core/log.h"
#include "core/text/unicode_text.h"
#include "core/text/utf8.h"
#include "mcp_host/endpoints.h"
#include "mcp_host/secrets.h"

namespace velmoria::mcp_host {

namespace {

// Compared exactly and case-sensitively with the advertised names. The array size has to match the
// list: a size too large would add empty names, which the filter would accept.
constexpr std::array<std::string_view, 11> kReviewedTools{
    "search",          "url_convert",     "whoami",             "tool_guide",   "name_match",     "document_outline",
    "page_describe",   "table_rows_read", "table_columns_read", "content_read", "formula_execute"};

constexpr std::string_view kOtherWorkspaceText = "Superhuman Docs is connected in another Personal workspace";

IpcError refusal(std::string_view text) { return IpcError::mcp(std::string(text)); }

const std::string& token_key() {
  static const std::string key(kSuperhumanDocsTokenKey);
  return key;
}

std::string endpoint_of(const StoreContext& store) { return superhuman_docs_endpoint(store.host->context()); }

// Stops whatever runs under the reserved name and starts the stored row again.
McpServerEntry restart(const StoreContext& store, const StoredMcpConfig& row) {
  // A start that fails after this leaves the old session stopped too. The failure is handed to
  // entry_from_start, so connect and retry still return an entry rather than an error.
  store.host->stop_by_name(kSuperhumanDocsServerName);
  return entry_from_start(row, start_stored(store, row));
}

}  // namespace

Expected<void, IpcError> validate_superhuman_docs_tenant(std::string_view tenant_id) {
  if (!auth::valid_scope_id(tenant_id)) return std::unexpected(refusal("Superhuman Docs requires a valid Personal workspace binding"));
  return {};
}

Expected<std::string, IpcError> validated_superhuman_docs_token(std::string_view token) {
  const auto trimmed = text::trim_unicode_whitespace(token);
  // The limit counts bytes after trimming: 8192 pass, 8193 are refused, and a token of blanks
  // alone counts as empty.
  if (trimmed.empty() || trimmed.size() > kSuperhumanDocsTokenLimit)
    return std::unexpected(refusal("Superhuman Docs MCP token must be 1 to 8192 characters"));
  for (std::size_t i = 0; i < trimmed.size();) {
    const auto unit = text::decode_utf8_at(trimmed, i);
    const char32_t c = unit.code_point;
    // Refuses malformed UTF-8 and the control ranges 0x00-0x1f and 0x7f-0x9f, so a line break
    // inside the token (0x0a) fails while U+00A0 passes. Validity is tested first, so the length
    // of an invalid unit is not used to step on.
    if (!unit.valid || c <= 0x1f || (c >= 0x7f && c <= 0x9f))
      return std::unexpected(refusal("Superhuman Docs MCP token contains invalid characters"));
    i += unit.length;
  }
  return std::string(trimmed);
}

std::string superhuman_docs_endpoint(const Context& context) { return builtin_mcp_endpoints(context.env()).superhuman_docs; }

// Must produce exactly the shape validate_superhuman_docs_stored accepts; a field set here and not
// expected there would make the new row unusable at its first start.
StoredMcpConfig superhuman_docs_stored_config(const std::string& tenant_id, const std::string& endpoint) {
  StoredMcpConfig row;
  row.name = std::string(kSuperhumanDocsServerName);
  row.env_keys = {token_key()};
  row.transport = McpTransportKind::SuperhumanDocs;
  row.endpoint = endpoint;
  row.tenant_id = tenant_id;
  return row;
}

Expected<void, IpcError> validate_superhuman_docs_stored(const StoredMcpConfig& row, std::string_view endpoint) {
  // Everything is compared for equality, so one extra environment key fails the row, and so does
  // an endpoint stored while another one was in force. The tenant's presence is tested before it
  // is dereferenced.
  const bool valid = row.name == kSuperhumanDocsServerName && row.command.empty() && row.args.empty() && !row.cwd &&
                     row.endpoint == endpoint && row.env_keys == std::vector<std::string>{token_key()} &&
                     row.tenant_id && auth::valid_scope_id(*row.tenant_id);
  if (!valid) return std::unexpected(refusal("Superhuman Docs connector metadata failed validation"));
  return {};
}

Expected<std::optional<StoredMcpConfig>, IpcError> existing_superhuman_docs_config(const StoreContext& store) {
  auto registry = store.registry();
  if (!registry) return std::unexpected(registry.error().to_ipc());
  auto row = registry->get(kSuperhumanDocsServerName);
  if (!row) return std::unexpected(row.error().to_ipc());
  // The Expected holds an optional: the error was handled above, and an empty optional means that
  // no row is stored, which is not a failure.
  if (!*row) return std::optional<StoredMcpConfig>{};
  // Tested ahead of the general validation, so the member learns which row to remove instead of
  // only that metadata failed.
  if ((*row)->transport == McpTransportKind::Stdio)
    return std::unexpected(refusal(
        "A legacy custom server uses the reserved Superhuman Docs identity. Remove or rename that legacy row before "
        "connecting."));
  TRY(validate_superhuman_docs_stored(**row, endpoint_of(store)));
  return *row;
}

Expected<void, IpcError> ensure_superhuman_docs_tenant(const StoredMcpConfig& row, std::string_view tenant_id) {
  TRY(validate_superhuman_docs_tenant(tenant_id));
  // A row without a tenant is unequal to any given one and is refused as well.
  if (row.tenant_id != tenant_id) return std::unexpected(refusal(kOtherWorkspaceText));
  return {};
}

std::vector<McpToolDef> filter_superhuman_docs_tools(std::vector<McpToolDef> tools) {
  // Keeps the server's order and drops unknown names: search, page_delete, whoami becomes search,
  // whoami. A listed tool the server does not advertise is simply absent.
  std::erase_if(tools, [](const McpToolDef& tool) {
    return std::find(kReviewedTools.begin(), kReviewedTools.end(), tool.name) == kReviewedTools.end();
  });
  return tools;
}

// Each early return after the session exists destroys it with its transport, so a failed handshake
// or tool listing leaves nothing registered with the host.
Expected<McpHandle, IpcError> start_stored(const StoreContext& store, const StoredMcpConfig& row) {
  if (row.transport != McpTransportKind::SuperhumanDocs)
    return std::unexpected(refusal(
        "start_stored is the dedicated-connector start path and never spawns a generic stdio server; use the "
        "policy-gated spawn instead"));
  const auto endpoint = endpoint_of(store);
  TRY(validate_superhuman_docs_stored(row, endpoint));
  auto secrets = resolve_secrets(store.keyring, row.name, row.env_keys);
  auto token = secrets.find(token_key());
  if (token == secrets.end()) return std::unexpected(refusal("Superhuman Docs MCP token is missing from the OS keychain"));

  Json payload = Json::object();
  payload["name"] = kSuperhumanDocsServerName;
  payload["transport"] = "superhuman_docs";
  payload["endpoint"] = endpoint;
  // Records the name of the key, not the token's value.
  payload["env_keys"] = Json::array({token_key()});
  payload["tenant_id"] = *row.tenant_id;
  // Written before the transport is opened, so no connection is made without an audit record; a
  // failed write refuses the start.
  if (auto written = store.host->audit(audit::ActionType::McpStart, payload); !written)
    return std::unexpected(IpcError::audit("mcp start audit failed (refusing connect): " + written.error()));
  // A key that is present but empty gets this far: the attempt is audited, but nothing is opened.
  if (token->second.empty())
    return std::unexpected(IpcError::mcp(McpError::transport("Superhuman Docs MCP token is missing").display()));

  auto transport = store.host->open_remote(RemoteService::SuperhumanDocs, std::move(token->second));
  if (!transport) return std::unexpected(IpcError::mcp(transport.error().display()));
  auto session = std::make_unique<McpSession>(std::move(*transport), McpSessionOptions{});
  // The MCP handshake has to finish before tools may be requested.
  auto info = session->initialize();
  if (!info) return std::unexpected(IpcError::mcp(info.error().display()));
  log_line("[mcp_host] '{}' connected: server {} v{} (protocol {})", kSuperhumanDocsServerName, info->name,
           info->version, info->protocol_version);
  auto tools = session->list_tools();
  if (!tools) return std::unexpected(IpcError::mcp(tools.error().display()));
  auto kept = filter_superhuman_docs_tools(std::move(*tools));
  // A server offering none of the reviewed tools counts as a failed start rather than a connection
  // with an empty catalog.
  if (kept.empty())
    return std::unexpected(
        IpcError::sentence(IpcError::Kind::Mcp, "Superhuman Docs did not advertise any compatible reviewed read-only tools"));
  // The session's ownership passes to the host here, along with the tenant the row is bound to.
  return store.host->finish_start(std::string(kSuperhumanDocsServerName), std::nullopt, std::move(kept),
                                  std::move(session), {}, ServerPolicy::SuperhumanDocs, row.tenant_id,
                                  SessionKind::SuperhumanDocs);
}

Expected<McpServerEntry, IpcError> connect_superhuman_docs(const StoreContext& store, std::string_view given_token,
                                                           const std::string& tenant_id) {
  // Both checks need no stored state, so bad input is refused before the lock is taken.
  TRY(validate_superhuman_docs_tenant(tenant_id));
  auto token = TRY(validated_superhuman_docs_token(given_token));
  std::lock_guard changes(mutation_lock());
  auto existing = TRY(existing_superhuman_docs_config(store));
  // Checked before the keychain is touched, so a connect from another workspace cannot replace the
  // stored token.
  if (existing && existing->tenant_id != tenant_id) return std::unexpected(refusal(kOtherWorkspaceText));

  const auto previous_keys = existing ? existing->env_keys : std::vector<std::string>{};
  // The token in use until now, kept for the rollback. It stays empty when there is no row, or
  // when the row's key has no value in the keychain.
  std::optional<std::string> previous;
  if (existing) {
    auto values = resolve_secrets(store.keyring, kSuperhumanDocsServerName, previous_keys);
    if (auto it = values.find(token_key()); it != values.end()) previous = std::move(it->second);
  }
  // The token goes in before the row, so a newly written row does not refer to a token that failed
  // to store.
  auto applied = apply_plan(store.keyring, kSuperhumanDocsServerName, plan_env_changes({{token_key(), token}}, previous_keys));
  // Placed before the result check so that both outcomes pass through it.
  std::fill(token.begin(), token.end(), '\0');
  if (!applied) return std::unexpected(refusal(applied.error()));

  auto registry = store.registry();
  const auto row = superhuman_docs_stored_config(tenant_id, endpoint_of(store));
  // Failing to open the registry and failing to write the row become one result, so both take the
  // rollback below.
  Expected<void, RegistryError> written =
      registry ? registry->upsert(row) : Expected<void, RegistryError>(std::unexpected(registry.error()));
  if (!written) {
    // The token must not outlive a row that was never written, nor replace the one a stored row uses.
    Expected<void, std::string> rolled_back;
    // With T1 stored and T2 given, T1 is put back; on a first connect the key is removed again.
    if (previous) {
      auto restored = apply_plan(store.keyring, kSuperhumanDocsServerName, plan_env_changes({{token_key(), *previous}}, {}));
      if (!restored) rolled_back = std::unexpected(restored.error());
    } else {
      rolled_back = scrub_secrets(store.keyring, kSuperhumanDocsServerName, {token_key()});
    }
    if (previous) std::fill(previous->begin(), previous->end(), '\0');
    // Both errors are reported together, because the keychain may now disagree with the registry.
    if (!rolled_back)
      return std::unexpected(refusal("Superhuman Docs registry update failed and keychain rollback failed: " +
                                     written.error().display() + "; " + rolled_back.error()));
    return std::unexpected(written.error().to_ipc());
  }
  if (previous) std::fill(previous->begin(), previous->end(), '\0');
  // The lock is still held, so another connect, retry or disconnect waits until this start has
  // ended.
  return restart(store, row);
}

Expected<std::optional<McpServerEntry>, IpcError> superhuman_docs_status(const StoreContext& store,
                                                                         const std::string& tenant_id) {
  TRY(validate_superhuman_docs_tenant(tenant_id));
  auto row = TRY(existing_superhuman_docs_config(store));
  if (!row) return std::optional<McpServerEntry>{};
  TRY(ensure_superhuman_docs_tenant(*row, tenant_id));
  // A blank error stands in for a start result to get the entry of a server that is not running.
  // It is cleared next, because no start was attempted.
  auto entry = entry_from_start(*row, std::unexpected(IpcError::mcp({})));
  entry.error.reset();
  for (const auto& live : store.host->registered_server_tools()) {
    // A live entry that is not connected is passed over, leaving the stored row's entry as it is.
    if (live.name != kSuperhumanDocsServerName || !live.connected) continue;
    entry.connected = true;
    for (const auto& tool : live.tools) entry.tools.push_back(tool_info(tool));
    break;
  }
  return std::optional<McpServerEntry>(std::move(entry));
}

// Starts again with the token already in the keychain. A missing row is a refusal here, whereas
// status answers with nothing and disconnect succeeds.
Expected<McpServerEntry, IpcError> retry_superhuman_docs(const StoreContext& store, const std::string& tenant_id) {
  auto row = TRY(existing_superhuman_docs_config(store));
  if (!row) return std::unexpected(refusal("Superhuman Docs is not connected yet"));
  TRY(ensure_superhuman_docs_tenant(*row, tenant_id));
  std::lock_guard changes(mutation_lock());
  return restart(store, *row);
}

Expected<void, IpcError> disconnect_superhuman_docs(const StoreContext& store, const std::string& tenant_id) {
  std::lock_guard changes(mutation_lock());
  auto row = TRY(existing_superhuman_docs_config(store));
  if (!row) {
    // A token left behind by an earlier failure goes too.
    if (auto scrubbed = scrub_secrets(store.keyring, kSuperhumanDocsServerName, {token_key()}); !scrubbed)
      return std::unexpected(refusal(scrubbed.error()));
    return {};
  }
  TRY(ensure_superhuman_docs_tenant(*row, tenant_id));
  // The row is removed last: if scrubbing the token fails, the row is still there and disconnect
  // can be repeated.
  store.host->stop_by_name(kSuperhumanDocsServerName);
  if (auto scrubbed = scrub_secrets(store.keyring, kSuperhumanDocsServerName, row->env_keys); !scrubbed)
    return std::unexpected(refusal(scrubbed.error()));
  auto registry = store.registry();
  if (!registry) return std::unexpected(registry.error().to_ipc());
  if (auto removed = registry->remove(kSuperhumanDocsServerName); !removed) return std::unexpected(removed.error().to_ipc());
  return {};
}

}  // namespace velmoria::mcp_host
