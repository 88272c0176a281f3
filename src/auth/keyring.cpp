/*
 * Stores sign-in credentials and MCP secrets in a keyring behind a replaceable store, and words
 * its failures. Calls go from the token functions, which check their input, through Keyring, which
 * adds the channel suffix to the service name, to the store. On the way back a BackendError
 * becomes a KeychainError. Disposable credentials that the keyring refuses to hand over are
 * deleted and read as absent, while MCP secrets are never cleared that way. MemorySecretStore
 * keeps items in a map and can be told to fail.
 */
#include "auth/keyring.h"

#include <atomic>

#include <fmt/format.h>

#include "auth/instrument.h"
#include "core/channel.h"
#include "core/text/utf8.h"
#include "runtime/token_store.h"

namespace velmoria::auth {
namespace {

// The fixed wording for one backend code; clearing_hint marks the refusals for which display adds
// how to clear the stored item.
struct CodeText {
  std::string_view name;
  std::string_view meaning;
  bool clearing_hint;
};

CodeText code_text(BackendCode code) {
  switch (code) {
    case BackendCode::NoEntry: return {"", "", false};
    case BackendCode::ItemNotFound: return {"NoSuchObject", "no such keyring item", false};
    case BackendCode::DuplicateItem: return {"AlreadyExists", "duplicate keyring item", false};
    case BackendCode::NoKeyring: return {"NoDefaultCollection", "no default keyring collection", false};
    case BackendCode::NoService: return {"ServiceUnknown", "no Secret Service available on the session bus", false};
    case BackendCode::PromptDismissed: return {"PromptDismissed", "the user dismissed the keyring prompt", false};
    case BackendCode::AccessDenied:
      return {"AccessDenied", "access refused: the Secret Service denied this process access to the item", true};
    case BackendCode::NeedsUnlock:
      return {"IsLocked", "the operation required a keyring unlock prompt, which this process disables", true};
    // Falls to the generic text with an empty name, which display fills with the backend's own
    // name for the error.
    case BackendCode::Other: break;
  }
  return {"", "unmapped Secret Service error", false};
}

bool valid_tenant_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

}  // namespace

std::string BackendError::display() const {
  if (code == BackendCode::NoEntry) return "no entry for the requested tenant";
  if (code == BackendCode::NoService && !other.empty()) return other;  // its libraries' own sentence
  CodeText text = code_text(code);
  // Only Other takes its name from the error itself; the mapped codes use the table's fixed name.
  std::string_view name = code == BackendCode::Other ? std::string_view(other) : text.name;
  std::string meaning(text.meaning);
  if (text.clearing_hint) {
    // The same suffix that tagged_service applies, so the command shown names the item this
    // channel really uses.
    std::string_view suffix = channel::suffix();
    meaning = fmt::format(
        "{}. The stored sign-in cannot be read and must be cleared, then sign in again: `secret-tool clear service "
        "velmoria-studio-workos-session{} account <tenant>` (leave `velmoria-studio-personal-credential{}` alone — it "
        "holds crypto authority, not a session)",
        meaning, suffix, suffix);
  }
  return fmt::format("Secret Service error: {} — {}", name, meaning);
}

std::string shown_keychain_failure(const KeychainError& error) {
  // Only a backend error is asked whether the keyring is unavailable; an index, tenant id or token
  // error passes false.
  return runtime::TokenStoreError{{}, error.kind == KeychainError::Kind::Backend && error.backend.keyring_unavailable()}
      .shown();
}

// ---- memory double --------------------------------------------------------------------------------

Expected<std::optional<std::string>, BackendError> MemorySecretStore::read(std::string_view service,
                                                                           std::string_view account) {
  std::lock_guard lock(mutex_);
  // A total failure comes before the per-item refusals and the stored items, so nothing else is
  // consulted while it is set.
  if (everything_) return std::unexpected(BackendError::of(*everything_));
  auto key = std::pair{std::string(service), std::string(account)};
  // Checked before the items, so a refused key fails whether or not something is stored under it.
  if (auto refused = refused_.find(key); refused != refused_.end())
    return std::unexpected(BackendError::of(refused->second));
  auto it = items_.find(key);
  if (it == items_.end()) return std::optional<std::string>{};
  return std::optional<std::string>(it->second);
}

Expected<void, BackendError> MemorySecretStore::write(std::string_view service, std::string_view account,
                                                      std::string_view value) {
  std::lock_guard lock(mutex_);
  if (everything_) return std::unexpected(BackendError::of(*everything_));
  // Counts down with each refused write: after fail_writes(2, code) two writes fail and the third
  // is stored. A failed write leaves the item, its refusal and the write count as they were.
  if (failing_writes_ > 0) {
    --failing_writes_;
    return std::unexpected(BackendError::of(write_failure_));
  }
  auto key = std::pair{std::string(service), std::string(account)};
  // A new value lifts the refusal, as the item written now replaces the one that could not be
  // read.
  refused_.erase(key);
  items_[key] = std::string(value);
  ++writes_;
  return {};
}

Expected<void, BackendError> MemorySecretStore::erase(std::string_view service, std::string_view account) {
  std::lock_guard lock(mutex_);
  if (everything_) return std::unexpected(BackendError::of(*everything_));
  auto key = std::pair{std::string(service), std::string(account)};
  // Erasing lifts the refusal too, so the next read finds the key absent. Erasing a key that holds
  // nothing still succeeds.
  refused_.erase(key);
  items_.erase(key);
  return {};
}

void MemorySecretStore::refuse_reads(std::string service, std::string account, BackendCode code) {
  std::lock_guard lock(mutex_);
  // Affects reads only and lasts until the same key is written or erased.
  refused_[{std::move(service), std::move(account)}] = code;
}

void MemorySecretStore::fail_everything(std::optional<BackendCode> code) {
  std::lock_guard lock(mutex_);
  // None ends the total failure; items and single refusals set earlier are still there afterwards.
  everything_ = code;
}

void MemorySecretStore::fail_writes(int count, BackendCode code) {
  std::lock_guard lock(mutex_);
  failing_writes_ = count;
  write_failure_ = code;
}

std::map<std::pair<std::string, std::string>, std::string> MemorySecretStore::items() const {
  std::lock_guard lock(mutex_);
  // A copy made under the lock, so the caller can look through it while other threads go on
  // writing. Its keys are the service names as the store received them, suffix included when they
  // came through Keyring.
  return {items_.begin(), items_.end()};
}

int MemorySecretStore::writes() const {
  std::lock_guard lock(mutex_);
  // Counts only the writes that stored a value.
  return writes_;
}

// ---- backend ------------------------------------------------------------------------------------

std::string_view kind_name(DisposableKind kind) {
  switch (kind) {
    case DisposableKind::RuntimeBearer: return "runtime_bearer";
    case DisposableKind::TeamSession: return "team_session";
    case DisposableKind::PersonalSession: return "personal_session";
  }
  return "runtime_bearer";
}

std::string_view kind_service(DisposableKind kind) {
  switch (kind) {
    case DisposableKind::RuntimeBearer: return kBearerService;
    case DisposableKind::TeamSession: return kTeamSessionService;
    case DisposableKind::PersonalSession: return kPersonalSessionService;
  }
  return kBearerService;
}

// Keyring's get, set and remove all name the service through this, so what one writes the others
// find.
std::string tagged_service(std::string_view service) { return channel::tagged(service, channel::suffix()); }

Expected<std::optional<std::string>, BackendError> Keyring::get(std::string_view service,
                                                                std::string_view account) const {
  auto value = TRY(store_->read(tagged_service(service), account));
  // Bytes that are not UTF-8 come back as a NoEntry error, while an item that is simply missing is
  // an empty optional without an error.
  if (value && !text::is_valid_utf8(*value)) return std::unexpected(BackendError::of(BackendCode::NoEntry));
  return value;
}

Expected<void, BackendError> Keyring::set(std::string_view service, std::string_view account,
                                          std::string_view value) const {
  return store_->write(tagged_service(service), account, value);
}

Expected<void, BackendError> Keyring::remove(std::string_view service, std::string_view account) const {
  auto removed = store_->erase(tagged_service(service), account);
  // Removing what is already gone counts as success, so callers may repeat a removal.
  if (!removed && removed.error().code == BackendCode::ItemNotFound) return {};
  return removed;
}

Expected<std::optional<std::string>, BackendError> Keyring::peek_disposable(DisposableKind kind,
                                                                            std::string_view account) const {
  // Reads the same item as get_disposable but never deletes it; a refusal comes back as an error.
  return get(kind_service(kind), account);
}

Expected<std::optional<std::string>, BackendError> Keyring::get_disposable(DisposableKind kind,
                                                                           std::string_view account) const {
  auto read = get(kind_service(kind), account);
  // A value, an absent item and any error that is not a refusal are returned unchanged; only a
  // refusal goes on to the deletion.
  if (read || !read.error().is_refusal()) return read;
  // The item cannot be read without a prompt this process never shows. It is a credential that a
  // new sign-in writes again, so it is cleared and reads as absent; a refusal to delete it too
  // (a locked collection) leaves everything in place and is reported.
  auto removed = remove(kind_service(kind), account);
  if (!removed) return std::unexpected(std::move(removed).error());
  // The row tells which kind of credential was cleared but not whose: the account is left out.
  Json payload = Json::object();
  payload["credential_kind"] = std::string(kind_name(kind));
  payload["outcome"] = "acl_item_cleared";
  payload["automatic_keychain_ui"] = "disabled";
  record("session_self_heal", std::move(payload));
  // Absent rather than an error, so the caller treats the tenant as not signed in.
  return std::optional<std::string>{};
}

// ---- token store --------------------------------------------------------------------------------

std::string KeychainError::display() const {
  switch (kind) {
    // A keyring that cannot be reached at all is the keyring's one sentence, for every read and write.
    case Kind::Backend:
      // The backend's detailed text is left out here; BackendError::display gives it.
      return backend.keyring_unavailable() ? std::string(runtime::kKeyringUnavailable) : "keychain backend error";
    case Kind::Index: return "tenants index error";
    case Kind::InvalidTenantId: return "tenant id must be non-empty ascii [a-z0-9_-]";
    case Kind::InvalidToken: return "token must be non-empty and shorter than 8 KiB";
  }
  return "keychain backend error";
}

Expected<void, KeychainError> validate_tenant_id(std::string_view tenant_id) {
  // The length is bounded at 128 bytes, and an empty id is refused because it would name no
  // account.
  if (tenant_id.empty() || tenant_id.size() > 128) return std::unexpected(KeychainError::invalid_tenant_id());
  for (char c : tenant_id)
    if (!valid_tenant_char(c)) return std::unexpected(KeychainError::invalid_tenant_id());
  return {};
}

namespace {

// Runs before the keyring is touched, so an empty or oversized value never replaces a stored one.
Expected<void, KeychainError> check_secret_size(std::string_view value) {
  if (value.empty() || value.size() > kMaxSecretBytes) return std::unexpected(KeychainError::invalid_token());
  return {};
}

// Moves a backend result into the error type callers see, keeping the value or the whole
// BackendError.
template <class T>
Expected<T, KeychainError> backend_result(Expected<T, BackendError> result) {
  if (!result) return std::unexpected(KeychainError::of_backend(std::move(result).error()));
  // A void result has no value to move out, so it needs its own branch, chosen at compile time.
  if constexpr (std::is_void_v<T>) return {};
  else return std::move(*result);
}

}  // namespace

Expected<std::optional<std::string>, KeychainError> get_token(const Keyring& keyring, std::string_view tenant_id) {
  TRY_VOID(validate_tenant_id(tenant_id));
  // This read can delete: a bearer the keyring refuses to hand over is cleared and reported as
  // absent. Use peek_token where the item must stay.
  return backend_result(keyring.get_disposable(DisposableKind::RuntimeBearer, tenant_id));
}

Expected<std::optional<std::string>, KeychainError> peek_token(const Keyring& keyring, std::string_view tenant_id) {
  TRY_VOID(validate_tenant_id(tenant_id));
  // Leaves a refused bearer in place and returns the refusal as an error.
  return backend_result(keyring.peek_disposable(DisposableKind::RuntimeBearer, tenant_id));
}

Expected<void, KeychainError> store_token(const Keyring& keyring, TenantsIndex& index, std::string_view tenant_id,
                                          const LabelUpdate& label, std::string_view token) {
  TRY_VOID(validate_tenant_id(tenant_id));
  TRY_VOID(check_secret_size(token));
  // The bearer is written before its index row, so a keyring failure returns here with the index
  // untouched.
  TRY_VOID(backend_result(keyring.set(kBearerService, tenant_id, token)));
  auto recorded = index.upsert_inner(tenant_id, label, true);
  if (!recorded) {
    // Never a bearer without its row; the rollback's own failure is not reported.
    (void)keyring.remove(kBearerService, tenant_id);
    return std::unexpected(KeychainError::of_index(recorded.error().display()));
  }
  return {};
}

std::string mcp_secret_account(std::string_view server, std::string_view name) {
  // The server's length keeps accounts apart when names contain colons: server "a:b" with name "c"
  // gives "mcp:v1:3:a:b:c", while "a" with "b:c" gives "mcp:v1:1:a:b:c". These accounts share the
  // bearer service, but a tenant id cannot contain a colon, so the two never meet.
  return fmt::format("mcp:v1:{}:{}:{}", server.size(), server, name);
}

Expected<std::optional<std::string>, KeychainError> get_mcp_secret(const Keyring& keyring, std::string_view server,
                                                                   std::string_view name) {
  // Uses the plain get: a secret the keyring refuses to hand over is reported and kept, as a new
  // sign-in would not write it again.
  return backend_result(keyring.get(kBearerService, mcp_secret_account(server, name)));
}

Expected<void, KeychainError> store_mcp_secret(const Keyring& keyring, std::string_view server, std::string_view name,
                                               std::string_view value) {
  // Only the value is checked; server and name go into the account text as they are.
  TRY_VOID(check_secret_size(value));
  return backend_result(keyring.set(kBearerService, mcp_secret_account(server, name), value));
}

Expected<void, KeychainError> delete_mcp_secret(const Keyring& keyring, std::string_view server,
                                                std::string_view name) {
  // Succeeds when no such secret is stored, because Keyring::remove accepts a missing item.
  return backend_result(keyring.remove(kBearerService, mcp_secret_account(server, name)));
}

}  // namespace velmoria::auth
