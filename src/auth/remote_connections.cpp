/*
 * Reads, checks and rewrites the keyring items of linked accounts. Each composite operation takes
 * the process-wide lock, checks its input, derives the owner hash and loads the index; credential
 * operations then find the account there before touching its item. Writes and deletes are read
 * back, and a failed step is undone from the previous text kept in memory. The building blocks
 * take no lock, and the mutex is not recursive, so code already holding it must use them and not
 * the composite operations.
 */
#include "auth/remote_connections.h"

#include <openssl/crypto.h>

#include "auth/remote_wire.h"
#include "core/text/sha256.h"
#include "core/text/unicode_text.h"
#include "core/text/utf8.h"
#include "core/text/uuid.h"
#include "runtime/wire_json.h"

namespace velmoria::auth {
namespace {

using E = ConnectionStoreError;
using runtime::WireValue;
namespace wire = remote_wire;

// Converts to a StoreResult of whatever value type the calling function returns.
std::unexpected<E> fail(E e) { return std::unexpected(e); }

// The time taken does not show where two texts of equal length first differ; a difference in
// length is not hidden. Two empty texts are equal without passing their pointers on.
bool constant_time_same(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  return a.empty() || CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

// Upper-case digits are refused, so a fingerprint has one spelling and can be compared as plain
// text.
bool lower_hex_64(std::string_view text) {
  if (text.size() != 64) return false;
  for (char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

// Decodes the next code point of valid UTF-8 (checked beforehand by the caller).
char32_t next_code_point(std::string_view text, std::size_t& i) {
  // The lead byte tells how many continuation bytes follow, and each adds six bits. For C3 A9,
  // extra is 1, C3 gives 3, and 3 * 64 + 0x29 is U+00E9; i moves on by 2. The continuation bytes
  // are read without a bounds check, which is why the text must be valid beforehand.
  auto byte = static_cast<unsigned char>(text[i]);
  int extra = byte < 0x80 ? 0 : byte < 0xE0 ? 1 : byte < 0xF0 ? 2 : 3;
  char32_t c = extra == 0 ? byte : extra == 1 ? (byte & 0x1F) : extra == 2 ? (byte & 0x0F) : (byte & 0x07);
  for (int k = 1; k <= extra; ++k) c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
  i += 1 + extra;
  return c;
}

// ASCII letters, digits, hyphen and underscore only, at most 128 of them.
bool valid_tenant(std::string_view id) {
  if (id.empty() || id.size() > 128) return false;
  for (char c : id)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_'))
      return false;
  return true;
}

bool valid_user(std::string_view id) {
  // The limit counts bytes, not characters. The UTF-8 check must come before the loop, because
  // next_code_point relies on it.
  if (id.empty() || id.size() > 256 || !text::is_valid_utf8(id)) return false;
  for (std::size_t i = 0; i < id.size();) {
    char32_t c = next_code_point(id, i);
    // Below 0x21 covers the C0 controls and the space, 0x7F to 0x9F covers DEL and the C1
    // controls, and the last test catches whitespace beyond ASCII.
    if (c < 0x21 || (c >= 0x7F && c <= 0x9F) || text::is_unicode_whitespace(c)) return false;
  }
  return true;
}

bool valid_label(std::string_view label) {
  if (label.empty() || label.size() > 256 || !text::is_valid_utf8(label)) return false;
  // Spaces are fine within a label, unlike in a user id, but a label of nothing but whitespace is
  // refused.
  if (text::trim_unicode_whitespace(label).empty()) return false;
  for (std::size_t i = 0; i < label.size();) {
    char32_t c = next_code_point(label, i);
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return false;
  }
  return true;
}

// A backend failure of any kind: the store never tells the caller more.
template <class T>
StoreResult<T> from_backend(Expected<T, BackendError> result) {
  if (!result) return fail(E::StorageUnavailable);
  if constexpr (std::is_void_v<T>) return {};
  else return std::move(*result);
}

// The stored text of a credential item, wiped when it goes.
struct WipedText {
  // Empty when the item did not exist. Wiping in the destructor covers the early returns of the
  // functions that hold one.
  std::optional<std::string> text;
  ~WipedText() {
    if (text) wipe_text(*text);
  }
};

// The pointer leads into the index's own vector, so it holds only while that index lives and its
// accounts are not changed.
const RemoteAccount* find_account(const RemoteIndex& index, std::string_view id) {
  for (const auto& candidate : index.accounts)
    if (candidate.id == id) return &candidate;
  return nullptr;
}

}  // namespace

std::string_view connection_store_error_name(ConnectionStoreError error) {
  switch (error) {
    case E::InvalidOwner: return "InvalidOwner";
    case E::InvalidAccount: return "InvalidAccount";
    case E::UnknownAccount: return "UnknownAccount";
    case E::DuplicateAccount: return "DuplicateAccount";
    case E::LimitExceeded: return "LimitExceeded";
    case E::StorageUnavailable: return "StorageUnavailable";
    case E::Corrupt: return "Corrupt";
    case E::RollbackFailed: return "RollbackFailed";
  }
  // Reached only by a value outside the enumeration.
  return "StorageUnavailable";
}

StoreResult<std::optional<std::string>> NativeConnectionStore::get(std::string_view service, std::string_view account) {
  return from_backend(keyring_.get(service, account));
}

StoreResult<void> NativeConnectionStore::set(std::string_view service, std::string_view account,
                                             std::string_view text) {
  return from_backend(keyring_.set(service, account, text));
}

StoreResult<void> NativeConnectionStore::remove(std::string_view service, std::string_view account) {
  return from_backend(keyring_.remove(service, account));
}

std::mutex& remote_connections_mutation() {
  // Created on first use, which the language makes safe between threads, and shared by all
  // callers.
  static std::mutex mutation;
  return mutation;
}

// ---- building blocks ------------------------------------------------------------------------------

StoreResult<std::string> owner_hash(const RemoteOwner& owner) {
  if (!valid_tenant(owner.tenant_id) || !valid_user(owner.user_id)) return fail(E::InvalidOwner);
  // Eight bytes, highest first: 258 becomes six zero bytes, then 01 and 02.
  auto length = [](std::uint64_t n) {
    std::string out(8, '\0');
    for (int i = 7; i >= 0; --i, n >>= 8) out[static_cast<std::size_t>(i)] = static_cast<char>(n & 0xFF);
    return out;
  };
  text::Sha256 hash;
  // The length before each part keeps the boundary in the hash; without it, tenant "ab" with user
  // "c" would hash like tenant "a" with user "bc". Items are stored under this hash, so a change
  // to its layout would leave existing items unfound.
  hash.update(length(owner.tenant_id.size())).update(owner.tenant_id);
  hash.update(length(owner.user_id.size())).update(owner.user_id);
  return hash.finish_hex();
}

StoreResult<void> validate_id(std::string_view id) {
  // The canonical spelling, version 4; the variant bits are not this store's business.
  if (id.size() != 36) return fail(E::InvalidAccount);
  for (std::size_t i = 0; i < id.size(); ++i) {
    char c = id[i];
    bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
    // Hyphens must stand at exactly these four places, and everything else must be a lower-case
    // hex digit.
    if (hyphen ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return fail(E::InvalidAccount);
  }
  // Index 14 opens the third group, just after the second hyphen, and holds the version digit.
  if (id[14] != '4') return fail(E::InvalidAccount);
  return {};
}

StoreResult<void> validate_account(const RemoteAccount& account) {
  TRY_VOID(validate_id(account.id));
  // A missing label is valid, an empty one is not.
  if (account.label && !valid_label(*account.label)) return fail(E::InvalidAccount);
  if (!lower_hex_64(account.context_fingerprint)) return fail(E::InvalidAccount);
  return {};
}

std::string credential_account_name(std::string_view hash, std::string_view account_id) {
  // With a 64-digit hash and a 36-character id this gives 101 characters. Neither part can contain
  // a colon once validated, so names of different accounts cannot collide.
  std::string out(hash);
  out += ':';
  out += account_id;
  return out;
}

StoreResult<RemoteIndex> parse_index(std::string_view text, std::string_view hash) {
  // Tested before parsing, so an oversized item is reported as LimitExceeded, not Corrupt, and
  // costs no parse.
  if (text.size() > kMaxRemoteItemBytes) return fail(E::LimitExceeded);
  auto parsed = runtime::parse_wire_json(text);
  if (!parsed) return fail(E::Corrupt);
  RemoteIndex index;
  // Read at full width and compared below, so that a stored 257 is not cut down to 1 by the
  // index's 8-bit field. That field keeps its default of 1, the one version accepted.
  std::uint64_t version = 0;
  auto read_account = [](const WireValue& v, RemoteAccount& out) {
    return wire::read_object(
        v,
        {{"id", true, [&](const WireValue& x) { return wire::read_text(x, out.id); }},
         {"label", false,
          [&](const WireValue& x) {
            // An explicit null means the same as a missing member; index_json writes null for an
            // account without a label.
            if (x.kind == WireValue::Kind::Null) return true;
            std::string label;
            if (!wire::read_text(x, label)) return false;
            out.label = std::move(label);
            return true;
          }},
         {"context_fingerprint", true, [&](const WireValue& x) { return wire::read_text(x, out.context_fingerprint); }},
         {"notes_enabled", true, [&](const WireValue& x) { return wire::read_bool(x, out.notes_enabled); }},
         {"transcripts_enabled", true,
          [&](const WireValue& x) { return wire::read_bool(x, out.transcripts_enabled); }}},
        wire::Unknown::Refuse);
  };
  bool read = wire::read_object(
      *parsed,
      {{"version", true, [&](const WireValue& v) { return wire::read_u64(v, version); }},
       {"owner_hash", true, [&](const WireValue& v) { return wire::read_text(v, index.owner_hash); }},
       {"accounts", true,
        [&](const WireValue& v) {
          if (!v.is_array()) return false;
          for (const auto& item : v.items) {
            RemoteAccount account;
            if (!read_account(item, account)) return false;
            index.accounts.push_back(std::move(account));
          }
          return true;
        }}},
      wire::Unknown::Refuse);
  // The hash inside the text must match the name it was looked up under, so an index copied from
  // another owner is refused.
  if (!read || version != 1 || index.owner_hash != hash || index.accounts.size() > kMaxRemoteAccounts)
    return fail(E::Corrupt);
  for (std::size_t i = 0; i < index.accounts.size(); ++i) {
    // An invalid account found in storage is Corrupt, whatever error the check itself gave.
    if (!validate_account(index.accounts[i])) return fail(E::Corrupt);
    // Compares each pair once, at most 120 comparisons for 16 accounts. Unique ids let later
    // lookups stop caring which match they take.
    for (std::size_t j = 0; j < i; ++j)
      if (index.accounts[j].id == index.accounts[i].id) return fail(E::Corrupt);
  }
  return index;
}

StoreResult<ReadIndex> read_index(ConnectionStore& store, std::string_view hash) {
  auto text = TRY(store.get(kRemoteIndexService, hash));
  ReadIndex out;
  // No item means an owner without accounts. previous stays empty, which tells restore to delete
  // the item instead of writing it.
  if (!text) {
    out.index.owner_hash = std::string(hash);
    return out;
  }
  // Moved in before parsing, so the text is wiped with out even when the parse fails.
  out.previous = std::move(text);
  out.index = TRY(parse_index(*out.previous, hash));
  return out;
}

// Checks count, UTF-8 and size, but not the form of ids, labels or fingerprints. A caller that
// adds or edits an account runs validate_account first, or parse_index will refuse the whole index
// later.
StoreResult<std::string> index_json(const RemoteIndex& index) {
  if (index.accounts.size() > kMaxRemoteAccounts) return fail(E::LimitExceeded);
  if (!text::is_valid_utf8(index.owner_hash)) return fail(E::Corrupt);
  // The version is fixed text here and must stay in step with the one parse_index accepts.
  std::string out = R"({"version":1,"owner_hash":)";
  wire::append_string(out, index.owner_hash);
  out += R"(,"accounts":[)";
  bool first = true;
  for (const auto& account : index.accounts) {
    if (!text::is_valid_utf8(account.id) || !text::is_valid_utf8(account.context_fingerprint) ||
        (account.label && !text::is_valid_utf8(*account.label)))
      return fail(E::Corrupt);
    if (!first) out += ',';
    first = false;
    out += R"({"id":)";
    wire::append_string(out, account.id);
    out += R"(,"label":)";
    if (account.label) wire::append_string(out, *account.label);
    else out += "null";
    out += R"(,"context_fingerprint":)";
    wire::append_string(out, account.context_fingerprint);
    out += account.notes_enabled ? R"(,"notes_enabled":true)" : R"(,"notes_enabled":false)";
    out += account.transcripts_enabled ? R"(,"transcripts_enabled":true})" : R"(,"transcripts_enabled":false})";
  }
  out += "]}";
  // Measured on the finished text, escapes included, against the same limit the reader applies.
  if (out.size() > kMaxRemoteItemBytes) return fail(E::LimitExceeded);
  return out;
}

StoreResult<OAuthCredential> decode_secret(std::string_view text, std::string_view hash, const RemoteAccount& account,
                                           const Clock& clock) {
  if (text.size() > kMaxRemoteItemBytes) return fail(E::LimitExceeded);
  auto parsed = runtime::parse_wire_json(text);
  if (!parsed) return fail(E::Corrupt);
  std::uint64_t version = 0;
  std::string stored_hash, account_id, fingerprint, credential_text;
  bool read = wire::read_object(
      *parsed,
      {{"version", true, [&](const WireValue& v) { return wire::read_u64(v, version); }},
       {"owner_hash", true, [&](const WireValue& v) { return wire::read_text(v, stored_hash); }},
       {"account_id", true, [&](const WireValue& v) { return wire::read_text(v, account_id); }},
       {"context_fingerprint", true, [&](const WireValue& v) { return wire::read_text(v, fingerprint); }},
       {"credential_json", true, [&](const WireValue& v) { return wire::read_text(v, credential_text); }}},
      wire::Unknown::Refuse);
  // The parsed tree holds its own copy of the credential, so it is wiped whether or not the
  // members were read.
  wire::wipe(*parsed);
  std::optional<OAuthCredential> credential;
  // All three bindings must match: an envelope moved under another account's name, or left from
  // before a fingerprint change, is refused.
  if (read && version == 1 && stored_hash == hash && account_id == account.id &&
      fingerprint == account.context_fingerprint) {
    auto checked = OAuthCredential::from_keychain_json(credential_text, clock);
    if (checked) credential = std::move(*checked);
  }
  // The result waits in an optional so that this wipe runs on success and on failure alike.
  wipe_text(credential_text);
  if (!credential) return fail(E::Corrupt);
  return std::move(*credential);
}

StoreResult<std::string> secret_json(std::string_view hash, const RemoteAccount& account,
                                     const OAuthCredential& credential) {
  // These checks come before the credential is serialised, so a refusal here leaves no secret text
  // to wipe.
  if (!text::is_valid_utf8(hash) || !text::is_valid_utf8(account.id) ||
      !text::is_valid_utf8(account.context_fingerprint) || !text::is_valid_utf8(credential.client_id) ||
      !text::is_valid_utf8(credential.access_token.view()) ||
      (credential.refresh_token && !text::is_valid_utf8(credential.refresh_token->view())))
    return fail(E::Corrupt);
  std::string inner = credential.to_keychain_json();
  std::string out = R"({"version":1,"owner_hash":)";
  wire::append_string(out, hash);
  out += R"(,"account_id":)";
  wire::append_string(out, account.id);
  out += R"(,"context_fingerprint":)";
  wire::append_string(out, account.context_fingerprint);
  out += R"(,"credential_json":)";
  // The credential goes in as a JSON string, not as a nested object: {"a":1} is stored as
  // "{\"a\":1}". decode_secret undoes the two layers in turn.
  wire::append_string(out, inner);
  out += '}';
  wipe_text(inner);
  if (out.size() > kMaxRemoteItemBytes) {
    // On this path the caller gets no envelope to wipe, so it is done here.
    wipe_text(out);
    return fail(E::LimitExceeded);
  }
  return out;
}

StoreResult<void> write_verified(ConnectionStore& store, std::string_view service, std::string_view account,
                                 std::string_view text) {
  // After any failure from here on, the item may hold the old text, the new text or nothing, so
  // the caller has to restore it.
  if (!store.set(service, account, text)) return fail(E::StorageUnavailable);
  auto back = store.get(service, account);
  if (!back || !*back) return fail(E::StorageUnavailable);
  WipedText read_back{std::move(*back)};
  // A write counts only when the same bytes come back; a shortened or altered value is a storage
  // failure.
  if (!constant_time_same(*read_back.text, text)) return fail(E::StorageUnavailable);
  return {};
}

StoreResult<void> delete_verified(ConnectionStore& store, std::string_view service, std::string_view account) {
  if (!store.remove(service, account)) return fail(E::StorageUnavailable);
  auto back = store.get(service, account);
  if (!back) return fail(E::StorageUnavailable);
  WipedText still{std::move(*back)};
  // An item still present after a reported removal makes the delete fail.
  if (still.text) return fail(E::StorageUnavailable);
  return {};
}

StoreResult<void> restore(ConnectionStore& store, std::string_view service, std::string_view account,
                          const std::optional<std::string>& previous) {
  if (!previous) return delete_verified(store, service, account);
  return write_verified(store, service, account, *previous);
}

// ---- composite operations -------------------------------------------------------------------------

StoreResult<std::vector<RemoteAccount>> list_with_store(ConnectionStore& store, const RemoteOwner& owner) {
  // Taken for a plain read too, so the list cannot show an index halfway through a change or its
  // rollback.
  std::lock_guard lock(remote_connections_mutation());
  std::string hash = TRY(owner_hash(owner));
  auto read = TRY(read_index(store, hash));
  return std::move(read.index.accounts);
}

StoreResult<OAuthCredential> read_credential_with_store(ConnectionStore& store, const RemoteOwner& owner,
                                                        std::string_view account_id, const Clock& clock) {
  std::lock_guard lock(remote_connections_mutation());
  TRY_VOID(validate_id(account_id));
  std::string hash = TRY(owner_hash(owner));
  auto read = TRY(read_index(store, hash));
  const RemoteAccount* account = find_account(read.index, account_id);
  if (!account) return fail(E::UnknownAccount);
  WipedText stored{TRY(store.get(kRemoteCredentialService, credential_account_name(hash, account_id)))};
  // The index lists the account, so a missing credential item is damage, not an unknown account.
  if (!stored.text) return fail(E::Corrupt);
  return decode_secret(*stored.text, hash, *account, clock);
}

StoreResult<void> replace_credential_with_store(ConnectionStore& store, const RemoteOwner& owner,
                                                std::string_view account_id, const OAuthCredential& credential,
                                                const Clock& clock) {
  std::lock_guard lock(remote_connections_mutation());
  TRY_VOID(validate_id(account_id));
  std::string hash = TRY(owner_hash(owner));
  auto read = TRY(read_index(store, hash));
  const RemoteAccount* account = find_account(read.index, account_id);
  if (!account) return fail(E::UnknownAccount);
  std::string item = credential_account_name(hash, account_id);
  WipedText stored{TRY(store.get(kRemoteCredentialService, item))};
  if (!stored.text) return fail(E::Corrupt);
  // The decoded value is dropped; the call is here for its checks. A credential is replaced only
  // if the stored one is intact and belongs to this account.
  TRY(decode_secret(*stored.text, hash, *account, clock));
  // Built before anything is written, so a credential that is too large or not UTF-8 leaves the
  // stored one untouched.
  WipedText envelope{TRY(secret_json(hash, *account, credential))};
  auto written = write_verified(store, kRemoteCredentialService, item, *envelope.text);
  if (written) return {};
  // If the old envelope goes back, the caller gets the original write error and the old credential
  // is still in place. RollbackFailed means the item's content is uncertain.
  if (!write_verified(store, kRemoteCredentialService, item, *stored.text)) return fail(E::RollbackFailed);
  return written;
}

StoreResult<void> remove_with_store(ConnectionStore& store, const RemoteOwner& owner, std::string_view account_id) {
  std::lock_guard lock(remote_connections_mutation());
  TRY_VOID(validate_id(account_id));
  std::string hash = TRY(owner_hash(owner));
  auto read = TRY(read_index(store, hash));
  auto& accounts = read.index.accounts;
  auto position = accounts.end();
  for (auto it = accounts.begin(); it != accounts.end(); ++it)
    if (it->id == account_id) position = it;
  if (position == accounts.end()) return fail(E::UnknownAccount);
  std::string item = credential_account_name(hash, account_id);
  // Kept for the rollback and not decoded, so an account whose credential is missing or damaged
  // can still be removed. A failed read ends the call before any change.
  WipedText previous_credential{TRY(store.get(kRemoteCredentialService, item))};
  accounts.erase(position);
  std::string new_index = TRY(index_json(read.index));

  // The index goes first: if the process stops between the two steps, a credential is left that no
  // index lists, rather than a listed account that reads as Corrupt.
  auto written = write_verified(store, kRemoteIndexService, hash, new_index);
  if (!written) {
    // The account was found in a stored index, so previous holds text and this writes it back.
    if (!restore(store, kRemoteIndexService, hash, read.previous)) return fail(E::RollbackFailed);
    return written;
  }
  auto deleted = delete_verified(store, kRemoteCredentialService, item);
  if (deleted) return {};
  // Both rollbacks run whatever the other's outcome: credential first, then the index.
  bool credential_back = restore(store, kRemoteCredentialService, item, previous_credential.text).has_value();
  bool index_back = restore(store, kRemoteIndexService, hash, read.previous).has_value();
  // Either failure may leave the index and the credential out of step, so it outranks the error of
  // the delete.
  if (!credential_back || !index_back) return fail(E::RollbackFailed);
  // With both items back, the account is still listed and the removal can be tried again.
  return deleted;
}

}  // namespace velmoria::auth
