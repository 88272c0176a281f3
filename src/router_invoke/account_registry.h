// The linked-account registry: one JSON file per provider listing the member's account slots in
// rotation order, the workspaces each slot may serve (with a revision, so every grant change is a
// compare-and-set), the machine owner's digest and the identity changes not yet acknowledged.
// The same code and file format serve Claude and Codex; texts that name the provider take the
// registry's own name (`provider`, "Claude" or "Codex").
//
// A change is always: RegistryLock::acquire, load, change, save, release. Nothing is cached: every
// operation sees the file as it is under the lock.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/lock_file.h"

namespace velmoria::accounts {

// An I/O failure of the account files, with the kind callers branch on and the text shown.
struct AccountError {
  enum class Kind { os, invalid_data, invalid_input, timed_out, would_block, not_found, permission_denied };
  Kind kind = Kind::os;
  std::string message;

  static AccountError invalid_data(std::string message) { return {Kind::invalid_data, std::move(message)}; }
  static AccountError from_io(const IoError& io) { return {Kind::os, io.display()}; }
  const std::string& display() const { return message; }
};

template <class T>
using AccountResult = Expected<T, AccountError>;

struct CliAccount {
  std::string id;
  std::string label;
  std::optional<std::filesystem::path> config_dir;  // absent only for "default", the ambient login
  std::optional<std::string> email;
  std::optional<std::string> account_uuid;
  bool operator==(const CliAccount&) const = default;
};

struct IdentityDrift {
  std::string id;
  std::optional<std::string> was_email, now_email, was_uuid, now_uuid;
  bool operator==(const IdentityDrift&) const = default;
  // "{id} login changed: {was} → {now}", an absent e-mail written "(not signed in)".
  std::string notice() const;
};

// A slot's grant: the workspaces it may serve, or nullopt for every workspace.
using Grant = std::optional<std::vector<std::string>>;

// What a slot's files say about its login at one moment.
struct LiveIdentity {
  enum class State { known, signed_out, unreadable };
  State state = State::signed_out;
  std::optional<std::string> email;
  std::optional<std::string> account_uuid;
  std::string message;  // unreadable: why

  static LiveIdentity known(std::optional<std::string> email, std::optional<std::string> uuid) {
    return {State::known, std::move(email), std::move(uuid), {}};
  }
  static LiveIdentity signed_out() { return {}; }
  static LiveIdentity unreadable(std::string why) { return {State::unreadable, {}, {}, std::move(why)}; }
};
using LiveIdentitySnapshot = std::map<std::string, LiveIdentity>;

struct IdentityReadIssue {
  std::string id;
  std::string message;
};
std::vector<IdentityReadIssue> snapshot_issues(const LiveIdentitySnapshot& snapshot);

// The slot that holds the same provider account, or one that could not be checked.
struct DuplicateCheck {
  std::optional<CliAccount> duplicate;
  std::optional<IdentityReadIssue> unverifiable;
};

struct CliAccountRegistry {
  std::vector<CliAccount> accounts;
  std::optional<std::uint32_t> grant_schema_version;
  std::optional<std::uint64_t> grant_revision;
  std::optional<std::string> owner_principal;
  std::map<std::string, Grant> account_grants;
  std::vector<IdentityDrift> pending_identity_drifts;

  bool operator==(const CliAccountRegistry&) const = default;

  // A missing file is the empty registry. Parse and validation failures are invalid data.
  static AccountResult<CliAccountRegistry> load(const std::filesystem::path& path, std::string_view provider);
  // Validates, then writes atomically (0600, parent folder created 0700). Nothing is written when
  // validation fails.
  AccountResult<void> save(const std::filesystem::path& path, std::string_view provider) const;
  AccountResult<void> validate(std::string_view provider) const;
  // The file's bytes for this registry (validated by the caller).
  AccountResult<std::string> serialize() const;
  static AccountResult<CliAccountRegistry> parse(std::string_view text, std::string_view provider);

  const CliAccount* get(std::string_view id) const;

  // Identity drift.
  std::vector<IdentityDrift> reconcile_identities(const LiveIdentitySnapshot& snapshot);
  void acknowledge_identity_drift(std::string_view id);

  // Edits.
  Expected<void, std::string> reorder(const std::vector<std::string>& ids);
  void upsert(CliAccount account);
  bool remove(std::string_view id);
  Expected<DuplicateCheck, std::string> duplicate_of(std::string_view recording_id,
                                                     const std::optional<std::string>& email,
                                                     const std::optional<std::string>& account_uuid,
                                                     const LiveIdentitySnapshot& snapshot) const;

  // Grants.
  AccountResult<Grant> grants_of(std::string_view id, std::string_view provider) const;
  AccountResult<std::vector<CliAccount>> accounts_granted_to(std::string_view workspace_id,
                                                             std::string_view provider) const;
  // Workspace ids are trimmed before they are checked and stored, so the id that was authorised
  // is the one that later matches.
  AccountResult<void> replace_account_grants(std::string_view id, const std::vector<std::string>& workspace_ids,
                                             std::uint64_t expected_revision, std::string_view provider);
  AccountResult<void> restore_account_grants_unrestricted(std::string_view id, std::uint64_t expected_revision,
                                                          std::string_view provider);
  static AccountResult<std::uint64_t> locked_grant_revision(std::optional<std::uint64_t> recorded,
                                                            std::uint64_t expected, std::string_view provider);
  static AccountResult<void> require_linked_slot(const std::vector<CliAccount>& accounts, std::string_view id,
                                                 std::string_view provider);
  bool grants_are_untouched_legacy_seed() const;
};

bool grant_allows(const Grant& grant, std::string_view workspace_id);
std::vector<CliAccount> prefer_first(std::vector<CliAccount> accounts, const std::optional<std::string>& preferred);

// "sha256:" and the 64 lower-case hex digits of the SHA-256 of `text`.
std::string owner_digest(std::string_view text);

struct MachinePrincipalOwner {
  std::string primary;               // digest of "workos-user:" + id
  std::vector<std::string> aliases;  // digests of "org-user:" + id and "personal-sub:" + id
  // None for an id that is empty or only white space; the id is used untrimmed.
  static std::optional<MachinePrincipalOwner> for_workos_user(std::string_view user_id);
};

struct BindOwnerError {
  enum class Kind { io, different_owner };
  Kind kind = Kind::io;
  AccountError io;
  std::string display() const { return kind == Kind::different_owner ? "registry is owned by another person" : io.message; }
};

// Binds the owner, migrates legacy grants and re-keys alias owners. True when it changed anything.
Expected<bool, BindOwnerError> bind_legacy_grants(CliAccountRegistry& registry, const MachinePrincipalOwner& owner,
                                                  std::string_view provider);

// The registry's lock: "<registry>.lock", 0600, waited for at most `wait` (10 s by default).
class RegistryLock {
 public:
  static constexpr std::chrono::milliseconds kDefaultWait{10'000};
  static AccountResult<RegistryLock> acquire(const std::filesystem::path& registry_path,
                                             std::chrono::milliseconds wait = kDefaultWait);

 private:
  explicit RegistryLock(LockFile lock) : lock_(std::move(lock)) {}
  LockFile lock_;
};

// Creates `folder` and its missing ancestors, each new one with mode 0700.
AccountResult<void> ensure_private_folder(const std::filesystem::path& folder);

// Replaces `path` with `bytes` atomically, 0600, after creating the parent folder.
AccountResult<void> persist_bytes_atomically(const std::filesystem::path& path, std::string_view bytes);

// Takes an advisory lock "<path>.lock" (parent created first), turning contention past `wait` into
// `timed_out_text` followed by the lock path.
AccountResult<LockFile> acquire_account_lock(const std::filesystem::path& path, std::chrono::milliseconds wait,
                                             std::string_view timed_out_text);

// "invalid JSON at line L column C: <what>"; never quotes the bytes read.
std::string json_syntax_message(std::string_view text, std::size_t offset, std::string_view what);

}  // namespace velmoria::accounts
