#include "router_invoke/account_descriptors.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "audit/audit_store.h"
#include "core/app_paths.h"
#include "core/atomic_file.h"
#include "core/json.h"
#include "core/log.h"
#include "core/text/base64.h"
#include "core/text/unicode_text.h"
#include "core/text/utf8.h"

namespace velmoria::accounts {
namespace {

namespace fs = std::filesystem;
using runtime::WireValue;

// A member of an object by name; null when absent (repeats were refused by the reader's caller).
const WireValue* member(const WireValue& object, std::string_view name) {
  const WireValue* found = nullptr;
  for (const auto& [key, value] : object.members)
    if (key == name) found = &value;
  return found;
}

// Missing, null or "" give none; a non-string is the shape error `what`.
Expected<std::optional<std::string>, std::string> optional_nonempty(const WireValue& object, std::string_view name,
                                                                    std::string_view what) {
  const WireValue* v = member(object, name);
  if (!v || v->kind == WireValue::Kind::Null) return std::optional<std::string>{};
  if (!v->is_string()) return std::unexpected(std::string(what));
  if (v->text.empty()) return std::optional<std::string>{};
  return std::optional<std::string>(v->text);
}

// An override variable counts when it is set, valid UTF-8 and not empty.
std::optional<fs::path> override_path(const Context& context, std::string_view name) {
  auto value = context.var(name);
  if (!value || value->empty() || !text::is_valid_utf8(*value)) return std::nullopt;
  return fs::path(*value);
}

AccountResult<fs::path> config_root(const Context& context) {
  auto root = resolve_member_config_folder(context);
  if (!root) return std::unexpected(AccountError::from_io(root.error()));
  return *root;
}

AccountResult<fs::path> in_config_root(const Context& context, std::string_view file) {
  return TRY(config_root(context)) / std::string(file);
}

bool is_plain_file(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

void log_registry_unreadable(const ProviderDescriptor& provider, const fs::path& path, const AccountError& error) {
  if (error.kind == AccountError::Kind::invalid_data)
    log_line("{}: account registry {} is unreadable and was left in place: {}", provider.audit_source, path.string(),
             error.message);
}

}  // namespace

Expected<ParsedIdentity, std::string> parse_claude_identity(const WireValue& value) {
  if (!value.is_object()) return std::unexpected("top-level .claude.json value is not an object");
  const WireValue* account = member(value, "oauthAccount");
  if (!account || account->kind == WireValue::Kind::Null) return ParsedIdentity{};
  if (!account->is_object()) return std::unexpected("oauthAccount is neither null nor an object");
  ParsedIdentity out;
  out.email = TRY(optional_nonempty(*account, "emailAddress", "oauthAccount.emailAddress is neither null nor a string"));
  out.account_uuid = TRY(optional_nonempty(*account, "accountUuid", "oauthAccount.accountUuid is neither null nor a string"));
  return out;
}

Expected<ParsedIdentity, std::string> parse_codex_identity(const WireValue& value) {
  if (!value.is_object()) return std::unexpected("top-level auth.json value is not an object");
  const WireValue* tokens = member(value, "tokens");
  if (!tokens || tokens->kind == WireValue::Kind::Null) return ParsedIdentity{};
  if (!tokens->is_object()) return std::unexpected("tokens is neither null nor an object");
  ParsedIdentity out;
  out.account_uuid = TRY(optional_nonempty(*tokens, "account_id", "tokens.account_id is neither null nor a string"));
  auto id_token = TRY(optional_nonempty(*tokens, "id_token", "tokens.id_token is neither null nor a string"));
  if (id_token) out.email = email_claim_from_jwt(*id_token);
  return out;
}

std::optional<std::string> email_claim_from_jwt(std::string_view token) {
  auto first = token.find('.');
  if (first == std::string_view::npos) return std::nullopt;
  std::string_view rest = token.substr(first + 1);
  std::string_view payload = rest.substr(0, rest.find('.'));
  if (payload.find('=') != std::string_view::npos) return std::nullopt;
  auto bytes = text::base64url_decode(payload, text::Base64Mode::lenient);
  if (!bytes) return std::nullopt;
  auto json = runtime::parse_wire_json(*bytes);
  if (!json || !json->is_object()) return std::nullopt;
  const WireValue* email = member(*json, "email");
  if (!email || !email->is_string() || email->text.empty()) return std::nullopt;
  return email->text;
}

std::optional<fs::path> user_home_dir(const Context& context) { return member_home_folder(context); }

AccountResult<fs::path> ProviderDescriptor::registry_path(const Context& context) const {
  if (auto path = override_path(context, registry_path_env)) return *path;
  return in_config_root(context, registry_file);
}

AccountResult<fs::path> ProviderDescriptor::health_path(const Context& context) const {
  if (auto path = override_path(context, health_path_env)) return *path;
  return in_config_root(context, health_file);
}

AccountResult<fs::path> ProviderDescriptor::slot_root(const Context& context) const {
  if (auto path = override_path(context, slot_root_env)) return *path;
  return in_config_root(context, slot_folder);
}

AccountResult<fs::path> ProviderDescriptor::slot_dir(const Context& context, std::string_view slot_id) const {
  return TRY(slot_root(context)) / std::string(slot_id);
}

AccountResult<fs::path> ProviderDescriptor::prepare_slot_dir(const Context& context, std::string_view slot_id) const {
  fs::path dir = TRY(slot_dir(context, slot_id));
  TRY_VOID(ensure_private_folder(dir));
  // A slot holds the account's tokens: nobody else may read it, whatever made it wider.
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0)
    return std::unexpected(AccountError::from_io(IoError::from_errno("stat " + dir.string())));
  if (!S_ISDIR(st.st_mode))
    return std::unexpected(AccountError{AccountError::Kind::invalid_data,
                                        fmt::format("account slot {} is not a folder", dir.string())});
  if ((st.st_mode & 07777) != 0700 && ::chmod(dir.c_str(), 0700) != 0)
    return std::unexpected(AccountError::from_io(IoError::from_errno("chmod " + dir.string())));
  return dir;
}

std::vector<std::string> ProviderDescriptor::isolated_env(const std::vector<std::string>& base,
                                                          const std::optional<fs::path>& slot) const {
  auto name_of = [](std::string_view entry) { return entry.substr(0, entry.find('=')); };
  std::vector<std::string> out;
  out.reserve(base.size() + 1);
  for (const auto& entry : base) {
    std::string_view name = name_of(entry);
    if (slot && name == isolation_env) continue;
    if (std::find(scrubbed_env.begin(), scrubbed_env.end(), name) != scrubbed_env.end()) continue;
    out.push_back(entry);
  }
  if (slot) out.push_back(fmt::format("{}={}", isolation_env, slot->string()));
  return out;
}

std::vector<std::pair<std::string, std::string>> ProviderDescriptor::account_env_pairs(const fs::path& slot) const {
  return {{std::string(isolation_env), text::repair_utf8(slot.native())}};
}

LiveIdentity ProviderDescriptor::resolve_live_identity(const Context& context, const std::optional<fs::path>& slot) const {
  fs::path file;
  if (slot) {
    file = *slot / std::string(identity_file);
  } else {
    auto home = user_home_dir(context);
    if (!home)
      return LiveIdentity::unreadable(
          fmt::format("the user home directory is unavailable for the ambient {} login", display_name));
    file = ambient_subdir ? *home / std::string(*ambient_subdir) / std::string(identity_file)
                          : *home / std::string(identity_file);
  }
  auto text = read_file(file);
  if (!text) {
    if (text.error().code == ENOENT) return LiveIdentity::signed_out();
    return LiveIdentity::unreadable(fmt::format("{} could not be read: {}", file.string(), text.error().os_text()));
  }
  auto json = runtime::parse_wire_json(*text);
  if (!json) {
    std::string why = json.error().offset ? json_syntax_message(*text, *json.error().offset, "syntax error")
                                          : std::string("syntax error");
    return LiveIdentity::unreadable(fmt::format("{} is not valid JSON: {}", file.string(), why));
  }
  auto parsed = parse_identity(*json);
  if (!parsed)
    return LiveIdentity::unreadable(fmt::format("{} has an invalid identity shape: {}", file.string(), parsed.error()));
  if (!parsed->email && !parsed->account_uuid) return LiveIdentity::signed_out();
  return LiveIdentity::known(std::move(parsed->email), std::move(parsed->account_uuid));
}

LiveIdentitySnapshot ProviderDescriptor::live_identity_snapshot(const Context& context,
                                                                const CliAccountRegistry& registry) const {
  LiveIdentitySnapshot snapshot;
  for (const auto& account : registry.accounts)
    snapshot.emplace(account.id, resolve_live_identity(context, account.config_dir));
  return snapshot;
}

Expected<ProviderDescriptor::Liveness, std::string> ProviderDescriptor::cheap_liveness(
    const Context& context, const std::optional<fs::path>& slot) const {
  LiveIdentity identity = resolve_live_identity(context, slot);
  if (identity.state == LiveIdentity::State::unreadable) return std::unexpected(identity.message);
  bool known = identity.state == LiveIdentity::State::known;
  if (!slot || !credential_file) return known ? Liveness::linked : Liveness::needs_login;
  fs::path credentials = *slot / std::string(*credential_file);
  if (!is_plain_file(credentials)) return known ? Liveness::linked : Liveness::needs_login;
  // Only the presence of the tokens is looked at; their values never leave this function.
  auto text = read_file(credentials);
  if (!text) return Liveness::linked;
  auto json = runtime::parse_wire_json(*text);
  if (!json || !json->is_object()) return Liveness::linked;
  const WireValue* oauth = member(*json, "claudeAiOauth");
  if (!oauth || !oauth->is_object()) return Liveness::linked;
  auto filled = [&](std::string_view name) {
    const WireValue* v = member(*oauth, name);
    return v && v->is_string() && !v->text.empty();
  };
  return filled("accessToken") && filled("refreshToken") ? Liveness::linked : Liveness::needs_login;
}

const ProviderDescriptor CLAUDE{
    .binary = "claude",
    .display_name = "Claude Code",
    .registry_noun = "Claude",
    .identity_file = ".claude.json",
    .ambient_subdir = std::nullopt,
    .credential_file = ".credentials.json",
    .isolation_env = "CLAUDE_CONFIG_DIR",
    .scrubbed_env = {"CLAUDE_CODE_OAUTH_TOKEN", "ANTHROPIC_API_KEY"},
    .registry_path_env = "VELMORIA_CLAUDE_ACCOUNTS_PATH",
    .registry_file = "claude_max_accounts.json",
    .slot_root_env = "VELMORIA_CLAUDE_ACCOUNTS_DIR",
    .slot_folder = "claude-accounts",
    .health_path_env = "VELMORIA_CLAUDE_ACCOUNT_HEALTH_PATH",
    .health_file = "claude_account_health.json",
    .default_label = "Default (~/.claude login)",
    .install_url = "https://code.claude.com/docs/en/setup",
    .audit_source = "claude_accounts",
    .audit_action = audit::ActionType::ClaudeAccountChange,
    .login_args = {"auth", "login"},
    .logout_args = {"auth", "logout"},
    .status_args = {"auth", "status"},
    .probe_args = {"-p", "Reply with exactly: OK"},
    .parse_identity = &parse_claude_identity,
};

const ProviderDescriptor CODEX{
    .binary = "codex",
    .display_name = "Codex",
    .registry_noun = "Codex",
    .identity_file = "auth.json",
    .ambient_subdir = ".codex",
    .credential_file = std::nullopt,
    .isolation_env = "CODEX_HOME",
    .scrubbed_env = {"OPENAI_API_KEY", "CODEX_ACCESS_TOKEN"},
    .registry_path_env = "VELMORIA_CODEX_ACCOUNTS_PATH",
    .registry_file = "codex_accounts.json",
    .slot_root_env = "VELMORIA_CODEX_ACCOUNTS_DIR",
    .slot_folder = "codex-accounts",
    .health_path_env = "VELMORIA_CODEX_ACCOUNT_HEALTH_PATH",
    .health_file = "codex_account_health.json",
    .default_label = "Default (~/.codex login)",
    .install_url = "https://developers.openai.com/codex/cli",
    .audit_source = "codex_accounts",
    .audit_action = audit::ActionType::CodexAccountChange,
    .login_args = {"login"},
    .logout_args = {"logout"},
    .status_args = {"login", "status"},
    .probe_args = {"exec", "--ignore-user-config", "Reply with exactly: OK"},
    .parse_identity = &parse_codex_identity,
};

void audit_identity_drifts(const ProviderDescriptor& provider, const Context& context,
                           const std::vector<IdentityDrift>& drifts) {
  auto text_or_null = [](const std::optional<std::string>& v) { return v ? Json(*v) : Json(nullptr); };
  for (const auto& drift : drifts) {
    // Members in alphabetical order.
    Json payload = Json::object();
    payload["action"] = "identity_drift";
    payload["id"] = drift.id;
    payload["now_account_uuid"] = text_or_null(drift.now_uuid);
    payload["now_email"] = text_or_null(drift.now_email);
    payload["provider"] = std::string(provider.binary);
    payload["was_account_uuid"] = text_or_null(drift.was_uuid);
    payload["was_email"] = text_or_null(drift.was_email);
    // A failed row does not undo the change the registry already holds.
    (void)audit::log_action(context, provider.audit_action, fmt::format("{}:identity_drift", provider.audit_source),
                            payload, false);
  }
}

namespace {

// The steps shared by the reconciled load and the transaction: lock, load, reconcile, body, save.
struct Cycle {
  CliAccountRegistry registry;
  std::vector<IdentityDrift> drifts;
  std::vector<IdentityReadIssue> issues;
};

AccountResult<Cycle> run_cycle(const ProviderDescriptor& provider, const Context& context, LockWaits waits,
                               const TransactionBody* body, std::optional<Expected<TransactionOutcome, AccountError>>& outcome) {
  fs::path path = TRY(provider.registry_path(context));
  auto lock = TRY(RegistryLock::acquire(path, waits.registry));
  auto loaded = CliAccountRegistry::load(path, provider.registry_noun);
  if (!loaded) {
    log_registry_unreadable(provider, path, loaded.error());
    return std::unexpected(loaded.error());
  }
  Cycle cycle{std::move(*loaded), {}, {}};
  LiveIdentitySnapshot snapshot = provider.live_identity_snapshot(context, cycle.registry);
  cycle.drifts = cycle.registry.reconcile_identities(snapshot);
  cycle.issues = snapshot_issues(snapshot);
  bool save = !cycle.drifts.empty();
  if (body) {
    // The body works on a copy so a failure cannot leave half an edit in what gets saved.
    CliAccountRegistry edited = cycle.registry;
    // Built in place, as everywhere an optional holds an Expected: see the grounding channel.
    outcome.emplace((*body)(edited, snapshot));
    if (*outcome && (*outcome)->changed) {
      cycle.registry = std::move(edited);
      save = true;
    }
  }
  if (save) TRY_VOID(cycle.registry.save(path, provider.registry_noun));
  return cycle;
}

}  // namespace

AccountResult<ReconciledRegistry> load_default(const ProviderDescriptor& provider, const Context& context,
                                               LockWaits waits) {
  std::optional<Expected<TransactionOutcome, AccountError>> none;
  Cycle cycle = TRY(run_cycle(provider, context, waits, nullptr, none));
  audit_identity_drifts(provider, context, cycle.drifts);
  return ReconciledRegistry{std::move(cycle.registry), std::move(cycle.drifts), std::move(cycle.issues)};
}

AccountResult<TransactionOutcome> transact_registry(const ProviderDescriptor& provider, const Context& context,
                                                    const TransactionBody& body, LockWaits waits) {
  std::optional<Expected<TransactionOutcome, AccountError>> outcome;
  Cycle cycle = TRY(run_cycle(provider, context, waits, &body, outcome));
  audit_identity_drifts(provider, context, cycle.drifts);
  return std::move(*outcome);
}

Expected<void, BindOwnerError> resolve_owner_at(const fs::path& registry_path, const MachinePrincipalOwner& owner,
                                                std::string_view provider, LockWaits waits) {
  auto io = [](AccountError e) { return std::unexpected(BindOwnerError{BindOwnerError::Kind::io, std::move(e)}); };
  auto lock = RegistryLock::acquire(registry_path, waits.registry);
  if (!lock) return io(lock.error());
  auto registry = CliAccountRegistry::load(registry_path, provider);
  if (!registry) {
    // The owner check's sentence hides the cause; the log keeps it, with the file.
    if (registry.error().kind == AccountError::Kind::invalid_data)
      log_line("{}_accounts: account registry {} is unreadable and was left in place: {}", text::ascii_lower(provider),
               registry_path.string(), registry.error().message);
    return io(registry.error());
  }
  bool changed = TRY(bind_legacy_grants(*registry, owner, provider));
  if (changed)
    if (auto saved = registry->save(registry_path, provider); !saved) return io(saved.error());
  return {};
}

Expected<void, BindOwnerError> bind_default_grants(const ProviderDescriptor& provider, const Context& context,
                                                   const MachinePrincipalOwner& owner, LockWaits waits) {
  auto io = [](AccountError e) { return std::unexpected(BindOwnerError{BindOwnerError::Kind::io, std::move(e)}); };
  auto path = provider.registry_path(context);
  if (!path) return io(path.error());
  TRY_VOID(resolve_owner_at(*path, owner, provider.registry_noun, waits));
  std::optional<BindOwnerError> refused;
  TransactionBody body = [&](CliAccountRegistry& registry,
                             const LiveIdentitySnapshot&) -> Expected<TransactionOutcome, AccountError> {
    auto bound = bind_legacy_grants(registry, owner, provider.registry_noun);
    if (!bound) {
      refused = bound.error();
      return std::unexpected(bound.error().io);
    }
    return TransactionOutcome{*bound};
  };
  auto done = transact_registry(provider, context, body, waits);
  if (done) return {};
  // A failed save wins over the refusal it followed.
  bool is_refusal = refused && done.error().kind == refused->io.kind && done.error().message == refused->io.message;
  if (is_refusal) return std::unexpected(*refused);
  return io(done.error());
}

}  // namespace velmoria::accounts
