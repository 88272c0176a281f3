/*
 * Stores a granted sign-in once a tool server has shown which account it belongs to. The server
 * starts before anything is written, because the fingerprint it returns goes into the record and
 * decides between a new account and one already linked. save_connection holds the operations lock
 * throughout and takes the attempt table's lock twice, for an early check and for the commit.
 * commit_attempt then adds the store's lock and picks commit_new or commit_update, which write the
 * credential first and the index second and undo both if a write fails.
 */
#include "commands/granola/granola_link_save.h"

#include <algorithm>

#include "core/text/uuid.h"

namespace velmoria::commands::granola_link {
namespace {

constexpr std::size_t kDefaultLabels = 17;

std::string numbered(std::size_t n) { return n == 1 ? std::string("Granola") : "Granola " + std::to_string(n); }

// Trims surrounding whitespace and lowers A to Z only, so "  GRANOLA 2 " becomes "granola 2" while
// bytes outside ASCII pass unchanged, whatever the locale. Text that is all whitespace gives an
// empty string.
std::string folded(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n\f\v");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n\f\v");
  std::string out(text.substr(first, last - first + 1));
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) {
    return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  });
  return out;
}

const auth::RemoteAccount* find(const std::vector<auth::RemoteAccount>& accounts, std::string_view id) {
  const auto it = std::find_if(accounts.begin(), accounts.end(), [&](const auto& a) { return a.id == id; });
  return it == accounts.end() ? nullptr : &*it;
}

using E = auth::ConnectionStoreError;
template <class T>
using StoreResult = auth::StoreResult<T>;

// A buffer holding a credential envelope or a stored item, wiped when it goes.
struct Wiped {
  std::optional<std::string> text;
  // Runs on early returns too, so a failed check or write also wipes the buffer.
  ~Wiped() {
    if (text) auth::wipe_text(*text);
  }
};

// Replaces the record and credential of an account the index already lists. The checks and
// encoding come before the first write, so a failure among them needs no rollback.
StoreResult<void> commit_update(auth::ConnectionStore& store, const CommitInput& input, const Clock& clock) {
  TRY_VOID(auth::validate_account(input.record));
  const std::string hash = TRY(auth::owner_hash(store_owner(input.owner)));
  // Besides the parsed index this keeps the earlier stored value in read.previous, which the
  // rollback puts back.
  auto read = TRY(auth::read_index(store, hash));
  auto& accounts = read.index.accounts;
  const auto entry = std::find_if(accounts.begin(), accounts.end(), [&](const auto& a) { return a.id == input.record.id; });
  if (entry == accounts.end()) return std::unexpected(E::UnknownAccount);
  const std::string item = auth::credential_account_name(hash, input.record.id);
  Wiped previous{TRY(store.get(auth::kRemoteCredentialService, item))};
  // An account listed in the index must have a credential item, as the two are written as a pair.
  if (!previous.text) return std::unexpected(E::Corrupt);
  // Decoded only as a check, with the result dropped: an item that does not match its record is
  // refused, not overwritten. This must come before the entry is replaced, since the old item is
  // checked against the old record.
  TRY(auth::decode_secret(*previous.text, hash, *entry, clock));
  Wiped envelope{TRY(auth::secret_json(hash, input.record, input.credential))};
  *entry = input.record;
  const std::string index = TRY(auth::index_json(read.index));

  if (auto written = auth::write_verified(store, auth::kRemoteCredentialService, item, *envelope.text); !written) {
    // When the old item cannot be put back, RollbackFailed replaces the write error, because the
    // store may now hold a mix of old and new.
    if (!auth::restore(store, auth::kRemoteCredentialService, item, previous.text)) return std::unexpected(E::RollbackFailed);
    return written;
  }
  if (auto written = auth::write_verified(store, auth::kRemoteIndexService, hash, index); !written) {
    // Both results are taken before either is tested, so a failed credential restore does not skip
    // the index restore.
    const bool credential_back = auth::restore(store, auth::kRemoteCredentialService, item, previous.text).has_value();
    const bool index_back = auth::restore(store, auth::kRemoteIndexService, hash, read.previous).has_value();
    if (!credential_back || !index_back) return std::unexpected(E::RollbackFailed);
    return written;
  }
  return {};
}

// Adds an account whose id is in neither the index nor the credential store, within the account
// limit. As in commit_update, the checks and encoding precede the writes.
StoreResult<void> commit_new(auth::ConnectionStore& store, const CommitInput& input) {
  TRY_VOID(auth::validate_account(input.record));
  const std::string hash = TRY(auth::owner_hash(store_owner(input.owner)));
  auto read = TRY(auth::read_index(store, hash));
  auto& accounts = read.index.accounts;
  if (find(accounts, input.record.id)) return std::unexpected(E::DuplicateAccount);
  if (accounts.size() >= auth::kMaxRemoteAccounts) return std::unexpected(E::LimitExceeded);
  const std::string item = auth::credential_account_name(hash, input.record.id);
  Wiped existing{TRY(store.get(auth::kRemoteCredentialService, item))};
  // A credential item without an index entry also counts as a duplicate. The rollback below relies
  // on this: it deletes the item, knowing there was no earlier value to restore.
  if (existing.text) return std::unexpected(E::DuplicateAccount);
  Wiped envelope{TRY(auth::secret_json(hash, input.record, input.credential))};
  read.index.owner_hash = hash;
  accounts.push_back(input.record);
  const std::string index = TRY(auth::index_json(read.index));

  if (auto written = auth::write_verified(store, auth::kRemoteCredentialService, item, *envelope.text); !written) {
    if (!auth::delete_verified(store, auth::kRemoteCredentialService, item)) return std::unexpected(E::RollbackFailed);
    return written;
  }
  if (auto written = auth::write_verified(store, auth::kRemoteIndexService, hash, index); !written) {
    // Undone in the reverse order of the writes, the index first, so the account is unlisted
    // before its credential goes. The deletion is tried even if the index could not be restored.
    const bool index_back = auth::restore(store, auth::kRemoteIndexService, hash, read.previous).has_value();
    const bool credential_gone = auth::delete_verified(store, auth::kRemoteCredentialService, item).has_value();
    if (!index_back || !credential_gone) return std::unexpected(E::RollbackFailed);
    return written;
  }
  return {};
}

}  // namespace

// The position counts from 1, so an unlabelled account third in the list shows as "Granola 3".
std::string display_label(const auth::RemoteAccount& account, std::size_t position) {
  if (account.label) return *account.label;
  return numbered(position);
}

// Compares each candidate with the labels as shown, ignoring case and outer spaces. With a first
// account labelled "granola" and an unlabelled second one, "Granola" and "Granola 2" are taken and
// the result is "Granola 3".
std::string default_label(const std::vector<auth::RemoteAccount>& accounts) {
  for (std::size_t n = 1; n <= kDefaultLabels; ++n) {
    const std::string candidate = numbered(n);
    const std::string wanted = folded(candidate);
    bool taken = false;
    for (std::size_t i = 0; i < accounts.size() && !taken; ++i) taken = folded(display_label(accounts[i], i + 1)) == wanted;
    if (!taken) return candidate;
  }
  return "Granola account";
}

// The result points into accounts and is valid only while that vector is unchanged. A reconnect
// passes its own id as except, since matching its own stored fingerprint is no conflict.
const auth::RemoteAccount* duplicate_context(const std::vector<auth::RemoteAccount>& accounts,
                                             std::string_view fingerprint, const std::optional<std::string>& except) {
  for (const auto& account : accounts)
    if (account.context_fingerprint == fingerprint && (!except || account.id != *except)) return &account;
  return nullptr;
}

// Checks the attempt and writes the store without letting go of the table's lock, so a cancel made
// under that lock comes either before the check, and is seen, or after the commit.
Expected<void, IpcError> commit_attempt(const LinkServices& link, const std::string& attempt_id,
                                        const std::atomic<bool>& listener_cancelled, const CommitInput& input) {
  PendingTable& table = *link.pending;
  prune_pending(table, std::chrono::steady_clock::now());
  TRY_VOID(require_live_attempt(table, input.owner, attempt_id, listener_cancelled));
  StoreResult<void> committed;
  {
    std::lock_guard lock(auth::remote_connections_mutation());
    // The listing was read earlier, so it only chooses the branch. Each branch reads the index
    // again under the store's lock and fails if the account has since vanished or appeared.
    committed = find(input.listed, input.record.id) ? commit_update(*link.store, input, *link.oauth.clock)
                                                    : commit_new(*link.store, input);
  }
  if (!committed) return std::unexpected(refused(kStorageUnavailable));
  // Reached only after a successful commit, which uses the attempt up; a storage failure leaves it
  // in the table.
  table.attempts.erase(attempt_id);
  return {};
}

Expected<void, IpcError> save_connection(const LinkServices& link, const GranolaOwner& owner,
                                         const std::optional<std::string>& account_id, const std::string& attempt_id,
                                         const std::atomic<bool>& listener_cancelled,
                                         const auth::OAuthCredential& credential) {
  std::lock_guard operations(*link.operations);
  TRY_VOID(check_owner(link, owner));
  {
    // The table's lock covers only this early check and is released before the server starts, so
    // other attempts can be added or cancelled meanwhile. commit_attempt repeats the check.
    std::lock_guard lock(link.pending->mutex);
    prune_pending(*link.pending, std::chrono::steady_clock::now());
    TRY_VOID(require_live_attempt(*link.pending, owner, attempt_id, listener_cancelled));
  }
  const auto listed = TRY(stored_accounts(link, owner));

  auth::RemoteAccount record;
  if (account_id) {
    const auth::RemoteAccount* stored = find(listed, *account_id);
    if (!stored) return std::unexpected(refused(kConnectionUnavailable));
    // A reconnect keeps the stored id, label and permissions; only the fingerprint is set anew
    // below.
    record = *stored;
  } else {
    record.id = text::uuid_v4();
    record.label = default_label(listed);
    // A new account copies the permissions of the first listed account; the very first account
    // gets both switched on.
    record.notes_enabled = listed.empty() || listed.front().notes_enabled;
    record.transcripts_enabled = listed.empty() || listed.front().transcripts_enabled;
  }
  const std::string token(credential.access_token.view());
  // No fingerprint is expected yet, for a reconnect either: this start is what reports it.
  auto started = TRY(link.servers->start(token, binding(owner, record), std::nullopt));
  record.context_fingerprint = started.context_fingerprint;

  // If a reconnect of account A turns out to be listed account B, it is refused. The same sign-in
  // without an account id renews B.
  if (const auth::RemoteAccount* twin = duplicate_context(listed, record.context_fingerprint, account_id)) {
    (void)link.servers->stop(binding(owner, record));
    if (account_id) return std::unexpected(refused(kAlreadyConnected));
    // The same Granola account signed in again: renew the stored one instead of adding a copy.
    record = *twin;
    // The server under the provisional id is stopped by now. This one runs under the stored id and
    // must match the stored fingerprint.
    TRY(link.servers->start(token, binding(owner, record), record.context_fingerprint));
  }

  // Decided after the record may have been swapped for its twin, so a renewal is not new and the
  // clean-up below cannot delete an account that existed before this sign-in.
  const bool is_new = !find(listed, record.id);
  auto finished = [&]() -> Expected<void, IpcError> {
    if (listener_cancelled.load(std::memory_order_acquire)) return std::unexpected(refused(kCancelled));
    TRY_VOID(check_owner(link, owner));
    {
      std::lock_guard lock(link.pending->mutex);
      TRY_VOID(commit_attempt(link, attempt_id, listener_cancelled, CommitInput{listed, record, owner, credential}));
    }
    if (auto after = check_owner(link, owner); !after) {
      // Written for a member who is no longer signed in: a new account goes again.
      if (is_new) (void)auth::remove_with_store(*link.store, store_owner(owner), record.id);
      return after;
    }
    return {};
  }();
  // Covers cancellation, a changed member and a failed commit alike: the server started above must
  // not outlive a sign-in that was refused.
  if (!finished) (void)link.servers->stop(binding(owner, record));
  return finished;
}

}  // namespace velmoria::commands::granola_link
