// Every secret the application keeps on this machine lives as an item of the desktop keyring (the
// Secret Service), found by two attributes: `service` and `account`. Two layers:
//  - the backend (Keyring): read, write and delete one item, with the channel suffix on the
//    service, never an unlock prompt, and the self-healing read of the three disposable kinds;
//  - the token store (get_token, store_token, the tool-server secrets): one runtime bearer per
//    tenant id, kept in step with the tenants index.
// All operations block on the keyring daemon: call them from a worker, never the interface thread.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "auth/tenants_index.h"
#include "core/error.h"

namespace velmoria::auth {

// Service names as on the release channel; the backend adds ".dev" on the development channel.
inline constexpr std::string_view kBearerService = "velmoria-studio";
inline constexpr std::string_view kTeamSessionService = "velmoria-studio-workos-session";
inline constexpr std::string_view kPersonalSessionService = "velmoria-studio-workos-personal-session";
inline constexpr std::string_view kPersonalCredentialService = "velmoria-studio-personal-credential";
// The key the local audit log's head is sealed with.
inline constexpr std::string_view kAuditHeadKeyService = "velmoria-studio-audit";
inline constexpr std::string_view kAuditHeadKeyAccount = "head-key";
// Followed by the log's path: the newest sealed head of that log.
inline constexpr std::string_view kAuditHeadAccountPrefix = "head-of:";

// Bearers and tool-server secrets: 1 to 8,191 bytes.
inline constexpr std::size_t kMaxSecretBytes = 8191;

// What went wrong talking to the keyring. The classes are the Secret Service's failures that the
// rest of the application tells apart; `NoEntry` is ours: a stored value that is not UTF-8.
enum class BackendCode : std::uint8_t {
  NoEntry,
  ItemNotFound,
  DuplicateItem,
  NoKeyring,       // no default collection to read or write
  NoService,       // no Secret Service on the session bus
  PromptDismissed,
  AccessDenied,    // the service refused this process the item
  NeedsUnlock,     // the item or its collection is locked; unlocking would need a prompt
  Other,
};

struct BackendError {
  BackendCode code = BackendCode::Other;
  std::string other;  // for Other: the failure's own name (domain and code), never a value; for NoService,
                      // when its libraries could not be loaded: their sentence

  static BackendError of(BackendCode code) { return BackendError{code, {}}; }
  // "no entry for the requested tenant" for NoEntry; otherwise
  // "Secret Service error: <name> — <meaning>", with the clearing hint for the two refusals.
  std::string display() const;
  // A refusal the self-heal of disposable kinds may clear by deleting the item.
  bool is_refusal() const { return code == BackendCode::AccessDenied || code == BackendCode::NeedsUnlock; }
  // No keyring could be reached at all: no Secret Service on the bus (or its libraries did not
  // load), or no collection to keep items in.
  bool keyring_unavailable() const { return code == BackendCode::NoService || code == BackendCode::NoKeyring; }
  bool operator==(const BackendError&) const = default;
};

// The raw items, with the service already tagged. Implementations never raise a prompt.
class SecretStore {
 public:
  virtual ~SecretStore() = default;
  virtual Expected<std::optional<std::string>, BackendError> read(std::string_view service, std::string_view account) = 0;
  // Creates the item or replaces its value.
  virtual Expected<void, BackendError> write(std::string_view service, std::string_view account,
                                             std::string_view value) = 0;
  // An item that does not exist counts as removed.
  virtual Expected<void, BackendError> erase(std::string_view service, std::string_view account) = 0;
};

// The in-memory double: holds items in process memory only, and can be told to refuse.
class MemorySecretStore final : public SecretStore {
 public:
  Expected<std::optional<std::string>, BackendError> read(std::string_view service, std::string_view account) override;
  Expected<void, BackendError> write(std::string_view service, std::string_view account,
                                     std::string_view value) override;
  Expected<void, BackendError> erase(std::string_view service, std::string_view account) override;

  // Reads of this one item fail with `code` until the item is erased or rewritten.
  void refuse_reads(std::string service, std::string account, BackendCode code);
  // Every operation fails with `code` (a locked or absent keyring); nullopt ends it.
  void fail_everything(std::optional<BackendCode> code);
  // The next `count` writes fail with `code`.
  void fail_writes(int count, BackendCode code);
  // The whole content, keyed by (tagged service, account).
  std::map<std::pair<std::string, std::string>, std::string> items() const;
  int writes() const;

 private:
  mutable std::mutex mutex_;
  std::map<std::pair<std::string, std::string>, std::string, std::less<>> items_;
  std::map<std::pair<std::string, std::string>, BackendCode, std::less<>> refused_;
  std::optional<BackendCode> everything_;
  int failing_writes_ = 0;
  BackendCode write_failure_ = BackendCode::Other;
  int writes_ = 0;
};

// The credential kinds that signing in again always gives back: only these may be self-healed.
enum class DisposableKind : std::uint8_t { RuntimeBearer, TeamSession, PersonalSession };
std::string_view kind_name(DisposableKind kind);     // "runtime_bearer", ...
std::string_view kind_service(DisposableKind kind);  // release service name

// The backend over a store. Callers pass release service names; the suffix is added here.
class Keyring {
 public:
  explicit Keyring(std::shared_ptr<SecretStore> store) : store_(std::move(store)) {}

  // Plain read, no self-heal. A value that is not UTF-8 is the NoEntry error.
  Expected<std::optional<std::string>, BackendError> get(std::string_view service, std::string_view account) const;
  Expected<void, BackendError> set(std::string_view service, std::string_view account, std::string_view value) const;
  Expected<void, BackendError> remove(std::string_view service, std::string_view account) const;
  // Read of a disposable kind: a refused item is deleted, recorded, and reads as absent.
  Expected<std::optional<std::string>, BackendError> get_disposable(DisposableKind kind, std::string_view account) const;
  // The same read without the self-heal: never changes the keyring.
  Expected<std::optional<std::string>, BackendError> peek_disposable(DisposableKind kind,
                                                                     std::string_view account) const;

 private:
  std::shared_ptr<SecretStore> store_;
};

// The service name on this build's channel.
std::string tagged_service(std::string_view service);

// ---- token store ---------------------------------------------------------------------------------

struct KeychainError {
  enum class Kind : std::uint8_t { Backend, Index, InvalidTenantId, InvalidToken };
  Kind kind = Kind::Backend;
  BackendError backend;   // Backend
  std::string index;      // Index: the index error's display text

  static KeychainError of_backend(BackendError e) { return {Kind::Backend, std::move(e), {}}; }
  static KeychainError of_index(std::string text) { return {Kind::Index, {}, std::move(text)}; }
  static KeychainError invalid_tenant_id() { return {Kind::InvalidTenantId, {}, {}}; }
  static KeychainError invalid_token() { return {Kind::InvalidToken, {}, {}}; }
  // The case's fixed sentence; the carried error is not part of it, except that a keyring that
  // cannot be reached at all reads as its one sentence (runtime::kKeyringUnavailable).
  std::string display() const;
  bool operator==(const KeychainError&) const = default;
};

// What the member reads for a failed read of the keychain: the keyring's sentence when no keyring
// can be reached (runtime::kKeyringUnavailable), otherwise "keychain access failed".
std::string shown_keychain_failure(const KeychainError& error);

// 1 to 128 bytes of ASCII letters, digits, "-" and "_".
Expected<void, KeychainError> validate_tenant_id(std::string_view tenant_id);

// The tenant's runtime bearer, none, or the failure; reads through the self-heal.
Expected<std::optional<std::string>, KeychainError> get_token(const Keyring& keyring, std::string_view tenant_id);
// The same without the self-heal.
Expected<std::optional<std::string>, KeychainError> peek_token(const Keyring& keyring, std::string_view tenant_id);

// Stores the bearer, then records the tenant in the index (its awaiting-first-credential mark
// cleared); a failed index write takes the bearer back out, so a bearer is never kept without its row.
Expected<void, KeychainError> store_token(const Keyring& keyring, TenantsIndex& index, std::string_view tenant_id,
                                          const LabelUpdate& label, std::string_view token);

// "mcp:v1:<byte length of server>:<server>:<name>".
std::string mcp_secret_account(std::string_view server, std::string_view name);
Expected<std::optional<std::string>, KeychainError> get_mcp_secret(const Keyring& keyring, std::string_view server,
                                                                   std::string_view name);
Expected<void, KeychainError> store_mcp_secret(const Keyring& keyring, std::string_view server, std::string_view name,
                                               std::string_view value);
Expected<void, KeychainError> delete_mcp_secret(const Keyring& keyring, std::string_view server,
                                                std::string_view name);

}  // namespace velmoria::auth
