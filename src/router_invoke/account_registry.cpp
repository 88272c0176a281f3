#include "router_invoke/account_registry.h"

#include <sys/stat.h>

#include <algorithm>
#include <limits>
#include <set>

#include <fmt/format.h>

#include "core/atomic_file.h"
#include "core/json.h"
#include "core/state_file.h"
#include "core/text/sha256.h"
#include "core/text/unicode_text.h"
#include "core/text/utf8.h"
#include "runtime/wire_json.h"

namespace velmoria::accounts {
namespace {

namespace fs = std::filesystem;
using runtime::WireValue;

AccountError invalid_data(std::string message) { return AccountError::invalid_data(std::move(message)); }

// A JSON string literal of `text`, as the messages quote slot ids.
std::string json_quoted(std::string_view text) {
  return Json(std::string(text)).dump(-1, ' ', false, Json::error_handler_t::replace);
}

bool is_blank(std::string_view text) { return text::trim_unicode_whitespace(text).empty(); }

bool valid_slot_id(std::string_view id) {
  if (id.empty()) return false;
  return std::all_of(id.begin(), id.end(),
                     [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; });
}

// ---- reading -------------------------------------------------------------------------------

// One object's members, each name at most once; `where` names the object in messages.
class Members {
 public:
  static AccountResult<Members> of(const WireValue& v, std::string_view where) {
    if (!v.is_object()) return std::unexpected(invalid_data(fmt::format("invalid type: expected an object for {}", where)));
    Members m;
    for (const auto& [name, value] : v.members) {
      if (m.by_name_.contains(name))
        return std::unexpected(invalid_data(fmt::format("duplicate field `{}` in {}", name, where)));
      m.by_name_.emplace(name, &value);
    }
    m.where_ = std::string(where);
    return m;
  }
  // Absent and null read the same for optional keys.
  const WireValue* optional(std::string_view name) const {
    auto it = by_name_.find(std::string(name));
    if (it == by_name_.end() || it->second->kind == WireValue::Kind::Null) return nullptr;
    return it->second;
  }
  AccountResult<const WireValue*> required(std::string_view name) const {
    auto it = by_name_.find(std::string(name));
    if (it == by_name_.end()) return std::unexpected(invalid_data(fmt::format("missing field `{}` in {}", name, where_)));
    return it->second;
  }
  AccountError mistyped(std::string_view name, std::string_view expected) const {
    return invalid_data(fmt::format("invalid type for `{}` in {}: expected {}", name, where_, expected));
  }
  AccountResult<std::string> string(std::string_view name) const {
    const WireValue* v = TRY(required(name));
    if (!v->is_string()) return std::unexpected(mistyped(name, "a string"));
    return v->text;
  }
  AccountResult<std::optional<std::string>> optional_string(std::string_view name) const {
    const WireValue* v = optional(name);
    if (!v) return std::optional<std::string>{};
    if (!v->is_string()) return std::unexpected(mistyped(name, "a string or null"));
    return std::optional<std::string>(v->text);
  }
  AccountResult<std::optional<std::uint64_t>> optional_unsigned(std::string_view name, std::uint64_t max,
                                                                std::string_view expected) const {
    const WireValue* v = optional(name);
    if (!v) return std::optional<std::uint64_t>{};
    std::optional<std::uint64_t> value;
    if (v->kind == WireValue::Kind::Unsigned) value = v->unsigned_integer;
    if (v->kind == WireValue::Kind::Integer && v->integer >= 0) value = static_cast<std::uint64_t>(v->integer);
    if (!value || *value > max) return std::unexpected(mistyped(name, expected));
    return value;
  }

 private:
  std::map<std::string, const WireValue*, std::less<>> by_name_;
  std::string where_;
};

AccountResult<CliAccount> read_account(const WireValue& v, std::size_t index) {
  Members m = TRY(Members::of(v, fmt::format("accounts[{}]", index)));
  CliAccount account;
  account.id = TRY(m.string("id"));
  account.label = TRY(m.string("label"));
  auto dir = TRY(m.optional_string("config_dir"));
  if (dir) account.config_dir = fs::path(*dir);
  account.email = TRY(m.optional_string("email"));
  account.account_uuid = TRY(m.optional_string("account_uuid"));
  return account;
}

AccountResult<IdentityDrift> read_drift(const WireValue& v, std::size_t index) {
  Members m = TRY(Members::of(v, fmt::format("pending_identity_drifts[{}]", index)));
  IdentityDrift drift;
  drift.id = TRY(m.string("id"));
  drift.was_email = TRY(m.optional_string("was_email"));
  drift.now_email = TRY(m.optional_string("now_email"));
  drift.was_uuid = TRY(m.optional_string("was_uuid"));
  drift.now_uuid = TRY(m.optional_string("now_uuid"));
  return drift;
}

AccountResult<std::map<std::string, Grant>> read_grants(const WireValue& v) {
  if (!v.is_object())
    return std::unexpected(invalid_data("invalid type for `account_grants`: expected an object"));
  std::map<std::string, Grant> grants;
  for (const auto& [slot, value] : v.members) {
    if (grants.contains(slot))
      return std::unexpected(invalid_data(fmt::format("duplicate field `{}` in account_grants", slot)));
    if (value.kind == WireValue::Kind::Null) {
      grants.emplace(slot, std::nullopt);
      continue;
    }
    auto list = runtime::read_wire_strings(value);
    if (!list)
      return std::unexpected(invalid_data(
          fmt::format("invalid type for `{}` in account_grants: expected a list of strings or null", slot)));
    grants.emplace(slot, std::move(*list));
  }
  return grants;
}

// ---- writing -------------------------------------------------------------------------------

Json optional_text(const std::optional<std::string>& value) { return value ? Json(*value) : Json(nullptr); }

// ---- lock ----------------------------------------------------------------------------------

AccountError lock_failure(const LockError& error, std::string_view timed_out_text) {
  if (error.timed_out())
    return {AccountError::Kind::timed_out, fmt::format("{} {}", timed_out_text, error.lock_path.string())};
  return AccountError::from_io(error.io);
}

}  // namespace

std::string json_syntax_message(std::string_view text, std::size_t offset, std::string_view what) {
  return fmt::format("{} at {}", what, parse_position(text, offset));
}

std::string IdentityDrift::notice() const {
  auto shown = [](const std::optional<std::string>& email) { return email ? *email : std::string("(not signed in)"); };
  return fmt::format("{} login changed: {} \u2192 {}", id, shown(was_email), shown(now_email));
}

std::vector<IdentityReadIssue> snapshot_issues(const LiveIdentitySnapshot& snapshot) {
  std::vector<IdentityReadIssue> issues;
  for (const auto& [id, identity] : snapshot)
    if (identity.state == LiveIdentity::State::unreadable) issues.push_back({id, identity.message});
  return issues;
}

AccountResult<CliAccountRegistry> CliAccountRegistry::parse(std::string_view text, std::string_view provider) {
  auto parsed = runtime::parse_wire_json(text);
  if (!parsed)
    return std::unexpected(invalid_data(parsed.error().offset
                                            ? json_syntax_message(text, *parsed.error().offset, "invalid JSON")
                                            : parsed.error().message));
  Members top = TRY(Members::of(*parsed, "the registry"));
  CliAccountRegistry registry;
  const WireValue* accounts = TRY(top.required("accounts"));
  if (!accounts->is_array()) return std::unexpected(top.mistyped("accounts", "a list"));
  for (std::size_t i = 0; i < accounts->items.size(); ++i)
    registry.accounts.push_back(TRY(read_account(accounts->items[i], i)));
  auto version = TRY(top.optional_unsigned("grant_schema_version", std::numeric_limits<std::uint32_t>::max(),
                                           "an unsigned 32-bit integer"));
  if (version) registry.grant_schema_version = static_cast<std::uint32_t>(*version);
  registry.grant_revision = TRY(top.optional_unsigned("grant_revision", std::numeric_limits<std::uint64_t>::max(),
                                                      "an unsigned 64-bit integer"));
  registry.owner_principal = TRY(top.optional_string("owner_principal"));
  if (const WireValue* grants = top.optional("account_grants")) registry.account_grants = TRY(read_grants(*grants));
  if (const WireValue* drifts = top.optional("pending_identity_drifts")) {
    if (!drifts->is_array()) return std::unexpected(top.mistyped("pending_identity_drifts", "a list"));
    for (std::size_t i = 0; i < drifts->items.size(); ++i)
      registry.pending_identity_drifts.push_back(TRY(read_drift(drifts->items[i], i)));
  }
  TRY_VOID(registry.validate(provider));
  return registry;
}

AccountResult<CliAccountRegistry> CliAccountRegistry::load(const fs::path& path, std::string_view provider) {
  auto text = read_state_bytes(path);
  if (!text) {
    if (text.error().code == ENOENT) return CliAccountRegistry{};
    return std::unexpected(AccountError::from_io(text.error()));
  }
  return parse(*text, provider);
}

AccountResult<std::string> CliAccountRegistry::serialize() const {
  Json out = Json::object();
  Json list = Json::array();
  for (const auto& account : accounts) {
    Json row = Json::object();
    row["id"] = account.id;
    row["label"] = account.label;
    if (account.config_dir) {
      const std::string& dir = account.config_dir->native();
      if (!text::is_valid_utf8(dir)) return std::unexpected(invalid_data("path contains invalid UTF-8 characters"));
      row["config_dir"] = dir;
    } else {
      row["config_dir"] = nullptr;
    }
    row["email"] = optional_text(account.email);
    row["account_uuid"] = optional_text(account.account_uuid);
    list.push_back(std::move(row));
  }
  out["accounts"] = std::move(list);
  if (grant_schema_version) out["grant_schema_version"] = *grant_schema_version;
  if (grant_revision) out["grant_revision"] = *grant_revision;
  if (owner_principal) out["owner_principal"] = *owner_principal;
  if (!account_grants.empty()) {
    Json grants = Json::object();
    for (const auto& [slot, grant] : account_grants) grants[slot] = grant ? Json(*grant) : Json(nullptr);
    out["account_grants"] = std::move(grants);
  }
  if (!pending_identity_drifts.empty()) {
    Json drifts = Json::array();
    for (const auto& d : pending_identity_drifts)
      drifts.push_back(Json{{"id", d.id},
                            {"was_email", optional_text(d.was_email)},
                            {"now_email", optional_text(d.now_email)},
                            {"was_uuid", optional_text(d.was_uuid)},
                            {"now_uuid", optional_text(d.now_uuid)}});
    out["pending_identity_drifts"] = std::move(drifts);
  }
  try {
    return out.dump(2, ' ', false, Json::error_handler_t::strict);
  } catch (const nlohmann::json::exception&) {
    return std::unexpected(invalid_data("registry text contains invalid UTF-8 characters"));
  }
}

AccountResult<void> CliAccountRegistry::save(const fs::path& path, std::string_view provider) const {
  TRY_VOID(validate(provider));
  std::string bytes = TRY(serialize());
  return persist_bytes_atomically(path, bytes);
}

AccountResult<void> CliAccountRegistry::validate(std::string_view provider) const {
  std::set<std::string_view> ids;
  std::set<std::string_view> folders;
  for (const auto& account : accounts) {
    if (!valid_slot_id(account.id))
      return std::unexpected(invalid_data("account registry contains invalid slot id " + json_quoted(account.id)));
    if (!ids.insert(account.id).second)
      return std::unexpected(invalid_data("account registry contains duplicate slot id " + json_quoted(account.id)));
    if (is_blank(account.label))
      return std::unexpected(invalid_data(fmt::format("account registry slot {} has a blank label", json_quoted(account.id))));
    if (account.id == "default") {
      if (account.config_dir)
        return std::unexpected(invalid_data(fmt::format("the default account must use the ambient {} login", provider)));
      continue;
    }
    if (!account.config_dir)
      return std::unexpected(invalid_data(
          fmt::format("only the default account may use the ambient {} login (slot {})", provider, json_quoted(account.id))));
    if (account.config_dir->empty())
      return std::unexpected(
          invalid_data(fmt::format("account registry slot {} has an empty config directory", json_quoted(account.id))));
    if (!folders.insert(account.config_dir->native()).second)
      return std::unexpected(
          invalid_data(fmt::format("multiple account slots share config directory {}", account.config_dir->string())));
  }
  std::set<std::string_view> drifted;
  for (const auto& drift : pending_identity_drifts) {
    if (!ids.contains(drift.id))
      return std::unexpected(invalid_data("identity drift references missing slot " + json_quoted(drift.id)));
    if (!drifted.insert(drift.id).second)
      return std::unexpected(invalid_data("identity drift is duplicated for slot " + json_quoted(drift.id)));
  }
  const AccountError partial = invalid_data("account grant metadata is partial or uses an unsupported version");
  if (!grant_schema_version) {
    if (grant_revision || owner_principal || !account_grants.empty()) return std::unexpected(partial);
    return {};
  }
  if (!owner_principal || !grant_revision || (*grant_schema_version != 1 && *grant_schema_version != 2) ||
      is_blank(*owner_principal))
    return std::unexpected(partial);
  std::set<std::string_view> live = ids;
  if (accounts.empty()) live.insert("default");
  bool keys_match = live.size() == account_grants.size() &&
                    std::all_of(account_grants.begin(), account_grants.end(),
                                [&](const auto& entry) { return live.contains(entry.first); });
  if (!keys_match) return std::unexpected(invalid_data("account grant keys do not exactly match the live account registry"));
  for (const auto& [slot, grant] : account_grants) {
    if (!grant) {
      if (*grant_schema_version == 1)
        return std::unexpected(invalid_data(fmt::format("account grant for slot {} claims unrestricted access at schema version {}",
                                                        json_quoted(slot), *grant_schema_version)));
      continue;
    }
    std::set<std::string_view> seen;
    for (const auto& workspace : *grant)
      if (is_blank(workspace) || !seen.insert(workspace).second)
        return std::unexpected(invalid_data("account grants contain blank or duplicate workspace ids"));
  }
  return {};
}

const CliAccount* CliAccountRegistry::get(std::string_view id) const {
  for (const auto& account : accounts)
    if (account.id == id) return &account;
  return nullptr;
}

// ---- identity drift --------------------------------------------------------------------------

std::vector<IdentityDrift> CliAccountRegistry::reconcile_identities(const LiveIdentitySnapshot& snapshot) {
  std::vector<IdentityDrift> found;
  for (auto& account : accounts) {
    auto it = snapshot.find(account.id);
    if (it == snapshot.end() || it->second.state == LiveIdentity::State::unreadable) continue;
    std::optional<std::string> email, uuid;
    if (it->second.state == LiveIdentity::State::known) {
      email = it->second.email;
      uuid = it->second.account_uuid;
    }
    if (account.email == email && account.account_uuid == uuid) continue;
    found.push_back({account.id, account.email, email, account.account_uuid, uuid});
    account.email = email;
    account.account_uuid = uuid;
  }
  for (const auto& drift : found) {
    std::erase_if(pending_identity_drifts, [&](const IdentityDrift& d) { return d.id == drift.id; });
    pending_identity_drifts.push_back(drift);
  }
  return found;
}

void CliAccountRegistry::acknowledge_identity_drift(std::string_view id) {
  std::erase_if(pending_identity_drifts, [&](const IdentityDrift& d) { return d.id == id; });
}

// ---- edits -----------------------------------------------------------------------------------

Expected<void, std::string> CliAccountRegistry::reorder(const std::vector<std::string>& ids) {
  std::set<std::string> given(ids.begin(), ids.end());
  if (given.size() != ids.size()) return std::unexpected("reorder list contains duplicate ids");
  std::set<std::string> have;
  for (const auto& account : accounts) have.insert(account.id);
  if (have != given) {
    auto set_text = [](const std::set<std::string>& s) {
      std::string out = "{";
      for (const auto& id : s) out += (out.size() > 1 ? ", " : "") + json_quoted(id);
      return out + "}";
    };
    return std::unexpected(fmt::format("reorder list must be a permutation of existing accounts (have {}, got {})",
                                       set_text(have), set_text(given)));
  }
  std::vector<CliAccount> ordered;
  ordered.reserve(accounts.size());
  for (const auto& id : ids) ordered.push_back(std::move(*std::find_if(accounts.begin(), accounts.end(),
                                                                       [&](const CliAccount& a) { return a.id == id; })));
  accounts = std::move(ordered);
  return {};
}

void CliAccountRegistry::upsert(CliAccount account) {
  std::string id = account.id;
  auto it = std::find_if(accounts.begin(), accounts.end(), [&](const CliAccount& a) { return a.id == id; });
  if (it != accounts.end())
    *it = std::move(account);
  else
    accounts.push_back(std::move(account));
  if (grant_schema_version && !account_grants.contains(id)) account_grants.emplace(id, std::nullopt);
}

bool CliAccountRegistry::remove(std::string_view id) {
  auto removed = std::erase_if(accounts, [&](const CliAccount& a) { return a.id == id; });
  if (removed == 0) return false;
  acknowledge_identity_drift(id);
  account_grants.erase(std::string(id));
  return true;
}

Expected<DuplicateCheck, std::string> CliAccountRegistry::duplicate_of(std::string_view recording_id,
                                                                      const std::optional<std::string>& email,
                                                                      const std::optional<std::string>& account_uuid,
                                                                      const LiveIdentitySnapshot& snapshot) const {
  auto present = [](const std::optional<std::string>& v) { return v && !v->empty(); };
  if (!present(email) && !present(account_uuid)) return DuplicateCheck{};
  for (const auto& account : accounts) {
    if (account.id == recording_id) continue;
    auto it = snapshot.find(account.id);
    if (it == snapshot.end())
      return DuplicateCheck{std::nullopt, IdentityReadIssue{account.id, "slot was missing from the live-identity snapshot"}};
    const LiveIdentity& live = it->second;
    if (live.state == LiveIdentity::State::unreadable)
      return DuplicateCheck{std::nullopt, IdentityReadIssue{account.id, live.message}};
    if (live.state == LiveIdentity::State::signed_out) continue;
    bool same = present(live.account_uuid) && present(account_uuid)
                    ? *live.account_uuid == *account_uuid
                    : present(live.email) && present(email) && *live.email == *email;
    if (same) return DuplicateCheck{account, std::nullopt};
  }
  return DuplicateCheck{};
}

// ---- grants ----------------------------------------------------------------------------------

bool grant_allows(const Grant& grant, std::string_view workspace_id) {
  if (!grant) return true;
  return std::find(grant->begin(), grant->end(), workspace_id) != grant->end();
}

AccountResult<Grant> CliAccountRegistry::grants_of(std::string_view id, std::string_view provider) const {
  TRY_VOID(validate(provider));
  auto it = account_grants.find(std::string(id));
  if (it == account_grants.end()) return std::unexpected(invalid_data("account is missing versioned workspace grants"));
  return it->second;
}

AccountResult<std::vector<CliAccount>> CliAccountRegistry::accounts_granted_to(std::string_view workspace_id,
                                                                               std::string_view provider) const {
  TRY_VOID(validate(provider));
  const AccountError denied{AccountError::Kind::permission_denied, "no Claude Max account is granted to this workspace"};
  if (is_blank(workspace_id)) return std::unexpected(denied);
  if (accounts.empty()) {
    Grant grant = TRY(grants_of("default", provider));
    if (!grant_allows(grant, workspace_id)) return std::unexpected(denied);
    return std::vector<CliAccount>{};
  }
  std::vector<CliAccount> kept;
  for (const auto& account : accounts) {
    auto it = account_grants.find(account.id);
    if (it != account_grants.end() && grant_allows(it->second, workspace_id)) kept.push_back(account);
  }
  if (kept.empty()) return std::unexpected(denied);
  return kept;
}

std::vector<CliAccount> prefer_first(std::vector<CliAccount> accounts, const std::optional<std::string>& preferred) {
  if (!preferred) return accounts;
  auto it = std::find_if(accounts.begin(), accounts.end(), [&](const CliAccount& a) { return a.id == *preferred; });
  if (it != accounts.end()) std::rotate(accounts.begin(), it, it + 1);
  return accounts;
}

AccountResult<std::uint64_t> CliAccountRegistry::locked_grant_revision(std::optional<std::uint64_t> recorded,
                                                                       std::uint64_t expected,
                                                                       std::string_view provider) {
  if (!recorded) return std::unexpected(invalid_data("account grant revision is missing"));
  if (*recorded != expected)
    return std::unexpected(AccountError{AccountError::Kind::would_block,
                                        fmt::format("{} account grants changed; reload before saving", provider)});
  return *recorded;
}

AccountResult<void> CliAccountRegistry::require_linked_slot(const std::vector<CliAccount>& accounts, std::string_view id,
                                                            std::string_view provider) {
  bool linked = std::any_of(accounts.begin(), accounts.end(), [&](const CliAccount& a) { return a.id == id; }) ||
                (accounts.empty() && id == "default");
  if (!linked)
    return std::unexpected(
        AccountError{AccountError::Kind::not_found, fmt::format("{} account {} is not linked", provider, json_quoted(id))});
  return {};
}

namespace {

AccountResult<std::uint64_t> raised(std::uint64_t revision) {
  if (revision == std::numeric_limits<std::uint64_t>::max())
    return std::unexpected(invalid_data("account grant revision exhausted"));
  return revision + 1;
}

}  // namespace

AccountResult<void> CliAccountRegistry::replace_account_grants(std::string_view id,
                                                               const std::vector<std::string>& workspace_ids,
                                                               std::uint64_t expected_revision,
                                                               std::string_view provider) {
  TRY_VOID(validate(provider));
  std::uint64_t revision = TRY(locked_grant_revision(grant_revision, expected_revision, provider));
  TRY_VOID(require_linked_slot(accounts, id, provider));
  // Blankness is judged trimmed; repeats and the stored list are the ids exactly as given.
  std::set<std::string_view> seen;
  for (const auto& workspace : workspace_ids)
    if (is_blank(workspace) || !seen.insert(workspace).second)
      return std::unexpected(AccountError{AccountError::Kind::invalid_input, "workspace grants must be non-empty and unique"});
  std::uint64_t next = TRY(raised(revision));
  account_grants[std::string(id)] = workspace_ids;
  grant_revision = next;
  return {};
}

AccountResult<void> CliAccountRegistry::restore_account_grants_unrestricted(std::string_view id,
                                                                            std::uint64_t expected_revision,
                                                                            std::string_view provider) {
  TRY_VOID(validate(provider));
  if (grant_schema_version != 2u)
    return std::unexpected(invalid_data("unrestricted access requires a migrated account grant schema"));
  std::uint64_t revision = TRY(locked_grant_revision(grant_revision, expected_revision, provider));
  TRY_VOID(require_linked_slot(accounts, id, provider));
  std::uint64_t next = TRY(raised(revision));
  account_grants[std::string(id)] = std::nullopt;
  grant_revision = next;
  return {};
}

bool CliAccountRegistry::grants_are_untouched_legacy_seed() const {
  if (grant_revision != 0u || account_grants.empty()) return false;
  const std::string* first = nullptr;
  for (const auto& [slot, grant] : account_grants) {
    if (!grant || grant->size() != 1) return false;
    if (first && (*grant)[0] != *first) return false;
    first = &(*grant)[0];
  }
  return true;
}

// ---- owner -----------------------------------------------------------------------------------

std::string owner_digest(std::string_view text) { return "sha256:" + text::sha256_hex(text); }

std::optional<MachinePrincipalOwner> MachinePrincipalOwner::for_workos_user(std::string_view user_id) {
  if (is_blank(user_id)) return std::nullopt;
  std::string id(user_id);
  return MachinePrincipalOwner{owner_digest("workos-user:" + id),
                               {owner_digest("org-user:" + id), owner_digest("personal-sub:" + id)}};
}

Expected<bool, BindOwnerError> bind_legacy_grants(CliAccountRegistry& registry, const MachinePrincipalOwner& owner,
                                                  std::string_view provider) {
  auto io = [](AccountError e) { return std::unexpected(BindOwnerError{BindOwnerError::Kind::io, std::move(e)}); };
  if (auto valid = registry.validate(provider); !valid) return io(valid.error());
  if (!registry.owner_principal) {
    if (registry.grant_schema_version)
      return io(invalid_data("account grant metadata is partial or uses an unsupported version"));
    registry.grant_schema_version = 2;
    registry.grant_revision = 0;
    registry.owner_principal = owner.primary;
    registry.account_grants.clear();
    if (registry.accounts.empty()) registry.account_grants.emplace("default", std::nullopt);
    for (const auto& account : registry.accounts) registry.account_grants.emplace(account.id, std::nullopt);
    return true;
  }
  if (!registry.grant_schema_version)
    return io(invalid_data("account grant metadata is partial or uses an unsupported version"));
  if (!registry.grant_revision) return io(invalid_data("account grant revision is missing"));
  const std::string& recorded = *registry.owner_principal;
  bool primary = recorded == owner.primary;
  bool alias = std::find(owner.aliases.begin(), owner.aliases.end(), recorded) != owner.aliases.end();
  if (!primary && !alias)
    return std::unexpected(BindOwnerError{BindOwnerError::Kind::different_owner, {}});
  if (*registry.grant_schema_version == 1) {
    if (registry.grants_are_untouched_legacy_seed()) {
      auto next = raised(*registry.grant_revision);
      if (!next) return io(next.error());
      for (auto& [slot, grant] : registry.account_grants) grant = std::nullopt;
      registry.grant_revision = *next;
    }
    registry.owner_principal = owner.primary;
    registry.grant_schema_version = 2;
    return true;
  }
  if (alias) {
    registry.owner_principal = owner.primary;
    return true;
  }
  return false;
}

// ---- files and locks -------------------------------------------------------------------------

AccountResult<void> ensure_private_folder(const fs::path& folder) {
  if (folder.empty()) return {};
  std::vector<fs::path> missing;
  for (fs::path at = folder; !at.empty(); at = at.parent_path()) {
    struct stat st {};
    if (::stat(at.c_str(), &st) == 0) break;
    if (errno != ENOENT) return std::unexpected(AccountError::from_io(IoError::from_errno("stat " + at.string())));
    missing.push_back(at);
    if (at == at.parent_path()) break;
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it)
    if (::mkdir(it->c_str(), 0700) != 0 && errno != EEXIST)
      return std::unexpected(AccountError::from_io(IoError::from_errno("create folder " + it->string())));
  return {};
}

AccountResult<void> persist_bytes_atomically(const fs::path& path, std::string_view bytes) {
  TRY_VOID(ensure_private_folder(path.parent_path()));
  auto written = write_file_atomic(path, bytes, 0600);
  if (!written) return std::unexpected(AccountError::from_io(written.error()));
  return {};
}

AccountResult<LockFile> acquire_account_lock(const fs::path& path, std::chrono::milliseconds wait,
                                             std::string_view timed_out_text) {
  TRY_VOID(ensure_private_folder(path.parent_path()));
  auto lock = LockFile::acquire(path, wait);
  if (!lock) return std::unexpected(lock_failure(lock.error(), timed_out_text));
  return std::move(*lock);
}

AccountResult<RegistryLock> RegistryLock::acquire(const fs::path& registry_path, std::chrono::milliseconds wait) {
  return RegistryLock(TRY(acquire_account_lock(registry_path, wait, "timed out waiting for account-registry lock")));
}

}  // namespace velmoria::accounts
