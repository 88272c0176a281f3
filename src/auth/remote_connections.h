// The member's linked meeting-notes accounts in the keyring: one index item per owner (a member in
// one workspace) listing up to 16 accounts, and one credential item per account holding an envelope
// around its OAuth credential. Every item is bound to its owner by the owner hash, and every
// envelope to its account id and context fingerprint: an item that does not match reads as Corrupt
// and is never repaired. Changes that touch items are written with a read-back check and put back
// on failure. One process-wide lock (`remote_connections_mutation()`) serialises every
// read-modify-write, and callers composing their own changes from the building blocks hold it too.
// Everything blocks on the keyring: call from a worker.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "auth/keyring.h"
#include "auth/remote_oauth.h"
#include "core/context.h"
#include "core/error.h"

namespace velmoria::auth {

inline constexpr std::string_view kRemoteIndexService = "velmoria-studio-remote-oauth-metadata";
inline constexpr std::string_view kRemoteCredentialService = "velmoria-studio-remote-oauth-credential";
inline constexpr std::size_t kMaxRemoteAccounts = 16;
inline constexpr std::size_t kMaxRemoteItemBytes = 24576;

enum class ConnectionStoreError : std::uint8_t {
  InvalidOwner,
  InvalidAccount,
  UnknownAccount,
  DuplicateAccount,
  LimitExceeded,
  StorageUnavailable,
  Corrupt,
  RollbackFailed,
};

// The variant's name, for logs and tests.
std::string_view connection_store_error_name(ConnectionStoreError error);

template <class T>
using StoreResult = Expected<T, ConnectionStoreError>;

// A member in one workspace: the tenant id and the subject of that workspace's bearer.
struct RemoteOwner {
  std::string tenant_id;
  std::string user_id;
};

struct RemoteAccount {
  std::string id;  // lower-case hyphenated version-4 UUID
  std::optional<std::string> label;
  std::string context_fingerprint;  // 64 lower-case hex digits
  bool notes_enabled = false;
  bool transcripts_enabled = false;
  bool operator==(const RemoteAccount&) const = default;
};

struct RemoteIndex {
  std::uint8_t version = 1;
  std::string owner_hash;
  std::vector<RemoteAccount> accounts;
};

// The index as read, with the item's text (none when there was no item) for a rollback.
struct ReadIndex {
  RemoteIndex index;
  std::optional<std::string> previous;
  ReadIndex() = default;
  ReadIndex(ReadIndex&&) noexcept = default;
  ReadIndex& operator=(ReadIndex&&) noexcept = default;
  ~ReadIndex() {
    if (previous) wipe_text(*previous);
  }
};

// The items' storage. Service names are release names; the keyring adds the channel suffix.
class ConnectionStore {
 public:
  virtual ~ConnectionStore() = default;
  // The item's text, none when absent, StorageUnavailable on a backend failure (a value that is
  // not UTF-8 included).
  virtual StoreResult<std::optional<std::string>> get(std::string_view service, std::string_view account) = 0;
  virtual StoreResult<void> set(std::string_view service, std::string_view account, std::string_view text) = 0;
  // Success when the item did not exist.
  virtual StoreResult<void> remove(std::string_view service, std::string_view account) = 0;
};

// The store on the keyring backend.
class NativeConnectionStore final : public ConnectionStore {
 public:
  explicit NativeConnectionStore(Keyring keyring) : keyring_(std::move(keyring)) {}
  StoreResult<std::optional<std::string>> get(std::string_view service, std::string_view account) override;
  StoreResult<void> set(std::string_view service, std::string_view account, std::string_view text) override;
  StoreResult<void> remove(std::string_view service, std::string_view account) override;

 private:
  Keyring keyring_;
};

// The one lock of these items, process-wide.
std::mutex& remote_connections_mutation();

// ---- building blocks (no lock) --------------------------------------------------------------------

StoreResult<std::string> owner_hash(const RemoteOwner& owner);
StoreResult<void> validate_id(std::string_view id);
StoreResult<void> validate_account(const RemoteAccount& account);
// "<owner hash>:<account id>".
std::string credential_account_name(std::string_view owner_hash, std::string_view account_id);

StoreResult<ReadIndex> read_index(ConnectionStore& store, std::string_view owner_hash);
// The strict reader of an index item's text alone (what read_index applies to a stored item).
StoreResult<RemoteIndex> parse_index(std::string_view text, std::string_view owner_hash);
StoreResult<std::string> index_json(const RemoteIndex& index);
StoreResult<OAuthCredential> decode_secret(std::string_view text, std::string_view owner_hash,
                                           const RemoteAccount& account, const Clock& clock);
// The envelope; the caller wipes it.
StoreResult<std::string> secret_json(std::string_view owner_hash, const RemoteAccount& account,
                                     const OAuthCredential& credential);
StoreResult<void> write_verified(ConnectionStore& store, std::string_view service, std::string_view account,
                                 std::string_view text);
StoreResult<void> delete_verified(ConnectionStore& store, std::string_view service, std::string_view account);
// A verified write of the previous text, or a verified delete when there was none.
StoreResult<void> restore(ConnectionStore& store, std::string_view service, std::string_view account,
                          const std::optional<std::string>& previous);

// ---- composite operations (each takes the lock) --------------------------------------------------

StoreResult<std::vector<RemoteAccount>> list_with_store(ConnectionStore& store, const RemoteOwner& owner);
// The account's stored credential, checked against its owner, id and fingerprint: what a session
// uses as its bearer (after a refresh when it is close to expiry).
StoreResult<OAuthCredential> read_credential_with_store(ConnectionStore& store, const RemoteOwner& owner,
                                                        std::string_view account_id, const Clock& clock);
StoreResult<void> replace_credential_with_store(ConnectionStore& store, const RemoteOwner& owner,
                                                std::string_view account_id, const OAuthCredential& credential,
                                                const Clock& clock);
StoreResult<void> remove_with_store(ConnectionStore& store, const RemoteOwner& owner, std::string_view account_id);

}  // namespace velmoria::auth
