// The keyring store of linked meeting-notes accounts, over an in-memory keyring that can also lose a
// write (answer success and keep the old value) or keep an item it was told to delete.
#include <gtest/gtest.h>

#include <set>

#include "auth/remote_connections.h"
#include "core/text/hex.h"
#include "core/text/sha256.h"

namespace velmoria::auth {
namespace {

using E = ConnectionStoreError;
// The fixed Unix time in seconds behind both the fake clock and the credentials' expiry, so kNow +
// 60 stays one minute ahead however long a run takes.
constexpr std::uint64_t kNow = 1'700'000'000;

// The in-memory keyring with two silent faults, and a log of what reached it, in order.
class FaultyStore final : public SecretStore {
 public:
  // Reads are passed on without a log entry, so an empty log proves that nothing was written or
  // deleted, not that the keyring was left unread.
  Expected<std::optional<std::string>, BackendError> read(std::string_view service, std::string_view account) override {
    return inner.read(service, account);
  }
  // The entry is logged before the faults are looked at, so a write that is lost or fails still
  // shows up in the log. An account in both sets counts as lost, because that set is checked
  // first.
  Expected<void, BackendError> write(std::string_view service, std::string_view account,
                                     std::string_view value) override {
    log.push_back("write " + std::string(account));
    // The caller gets success while the old value stays, so only reading the item back can reveal
    // the loss.
    if (lost_writes.contains(std::string(account))) return {};
    if (failing_writes.contains(std::string(account))) return std::unexpected(BackendError::of(BackendCode::Other));
    return inner.write(service, account, value);
  }
  // Works like write: the attempt is logged first, and a kept item answers success although it can
  // still be read afterwards.
  Expected<void, BackendError> erase(std::string_view service, std::string_view account) override {
    log.push_back("erase " + std::string(account));
    if (kept_items.contains(std::string(account))) return {};
    return inner.erase(service, account);
  }

  // Open to the tests so that they can arrange and inspect items without passing through the
  // faults or leaving entries in the log.
  MemorySecretStore inner;
  std::set<std::string> lost_writes;     // writes that answer success and change nothing
  std::set<std::string> failing_writes;  // writes that fail
  std::set<std::string> kept_items;      // deletes that answer success and keep the item
  // Entries read "write <account>" or "erase <account>", without service or value. Index and
  // credential items can still be told apart, because an index item's account is the bare owner
  // hash and a credential's is credential_account_name.
  std::vector<std::string> log;
};

// One owner's keyring for a single test. The members initialise each other in declaration order:
// store needs raw and hash needs owner, so they can't be reordered freely. Changing owner later
// does not recompute hash.
struct StoreWorld {
  std::shared_ptr<FaultyStore> raw = std::make_shared<FaultyStore>();
  // The store works on the same FaultyStore that raw points to, so a fault added to raw in the
  // middle of a test takes effect on the next call.
  NativeConnectionStore store{Keyring(raw)};
  FakeClock clock{std::chrono::system_clock::time_point(std::chrono::seconds(kNow))};
  RemoteOwner owner{"acme", "user_01"};
  std::string hash = owner_hash(owner).value();

  // Reads the inner store directly and answers nullopt for an item that does not exist, which lets
  // a test tell a deleted item from an empty one.
  std::optional<std::string> item(std::string_view service, std::string_view account) {
    return raw->inner.read(tagged_service(service), account).value();
  }
  std::optional<std::string> index_text() { return item(kRemoteIndexService, hash); }
  std::optional<std::string> credential_text(std::string_view id) {
    return item(kRemoteCredentialService, credential_account_name(hash, id));
  }
  // ASSERT_TRUE works here because the helper returns void. A failure leaves only this helper, and
  // the calling test runs on.
  void put_index(std::string_view text) { ASSERT_TRUE(raw->inner.write(tagged_service(kRemoteIndexService), hash, text)); }
  void put_credential(std::string_view id, std::string_view text) {
    ASSERT_TRUE(raw->inner.write(tagged_service(kRemoteCredentialService), credential_account_name(hash, id), text));
  }
  // Stores the accounts with one credential each, as a caller adding them would.
  void seed(const std::vector<RemoteAccount>& accounts) {
    // The index carries the same owner hash that it is stored under, which is what the store later
    // checks when it reads it.
    RemoteIndex index{1, hash, accounts};
    put_index(index_json(index).value());
    // The access token takes the first four characters of the id, so kA gets "access-1111" and kB
    // "access-2222", and two accounts' envelopes are never alike by accident.
    for (const auto& account : accounts) put_credential(account.id, secret_json(hash, account, credential("access-" + account.id.substr(0, 4))).value());
    // From here on the log holds only what the code under test sends.
    raw->log.clear();
  }
  // Static, so a test can build a credential without a world. Only the access token varies;
  // client, refresh token and expiry are fixed, so a changed envelope can be traced to the token.
  static OAuthCredential credential(std::string access) {
    OAuthCredential c;
    c.client_id = "client-1";
    c.access_token = Secret(std::move(access));
    c.refresh_token = Secret("refresh-1");
    c.expires_at = kNow + 60;
    return c;
  }
};

// A valid account unless the caller passes a bad id or label: the fingerprint is 64 lower-case hex
// digits. Passing nullopt means no label, which is different from an empty one.
RemoteAccount account(std::string id, std::optional<std::string> label = "Work") {
  return RemoteAccount{std::move(id), std::move(label), std::string(64, 'a'), true, false};
}

// Three valid lower-case version 4 ids, with 8, 9 and a as the variant digit. Their first
// characters differ, which seed uses to give them different tokens.
const std::string kA = "11111111-1111-4111-8111-111111111111";
const std::string kB = "22222222-2222-4222-9222-222222222222";
const std::string kC = "33333333-3333-4333-a333-333333333333";

// ---- owners, ids and accounts ----------------------------------------------------------------------

TEST(RemoteConnectionOwner, HashesTheLengthPrefixedParts) {
  // Builds the expected hash on its own rather than through owner_hash, so a change in the hashed
  // layout fails here. For "acme" and "user_01" the input is the length 4, "acme", the length 7,
  // "user_01".
  auto prefixed = [](std::string_view tenant, std::string_view user) {
    // Writes a length as eight bytes, big-endian: the lowest byte goes to the last place and n
    // shifts right for the next. 7 becomes seven zero bytes and then 0x07.
    auto be = [](std::uint64_t n) {
      std::string out(8, '\0');
      for (int i = 7; i >= 0; --i, n >>= 8) out[static_cast<std::size_t>(i)] = static_cast<char>(n & 0xFF);
      return out;
    };
    return text::sha256_hex(be(tenant.size()) + std::string(tenant) + be(user.size()) + std::string(user));
  };
  EXPECT_EQ(owner_hash({"acme", "user_01"}).value(), prefixed("acme", "user_01"));
  EXPECT_NE(owner_hash({"acme", "user_01"}).value(), owner_hash({"user_01", "acme"}).value());
  // Both pairs join to "acmeuser_01". Only the lengths, 4 and 7 against 5 and 6, keep the two
  // owners apart.
  EXPECT_NE(owner_hash({"acme", "user_01"}).value(), owner_hash({"acmeu", "ser_01"}).value());
}

TEST(RemoteConnectionOwner, RefusesBrokenPairs) {
  // A tenant may have 128 bytes but not 129, and no dot. In the user, blanks and controls are
  // refused beyond ASCII too, such as U+0085 and U+3000, while a letter like U+00FC passes. The
  // byte 0xff is refused as it is not UTF-8. Some literals are split because a following "b" would
  // be read as part of the hex escape.
  struct Case {
    std::string tenant, user;
    bool valid;
  } cases[] = {
      {std::string(128, 't'), "u", true},
      {std::string(129, 't'), "u", false},
      {"acme.dev", "u", false},
      {"", "u", false},
      {"acme", "", false},
      {"acme", "a b", false},
      {"acme", "a\tb", false},
      {"acme", "a\xc2\x85" "b", false},
      {"acme", "a\xe3\x80\x80" "b", false},
      {"acme", "a\x7f", false},
      {"acme", "J\xc3\xbcrgen", true},
      {"acme", std::string(257, 'u'), false},
      {"acme", "\xff", false},
  };
  for (const auto& c : cases) {
    auto hash = owner_hash({c.tenant, c.user});
    EXPECT_EQ(hash.has_value(), c.valid) << c.tenant.substr(0, 20) << " / " << c.user;
    // error() may only be read when there is no value, so the check is limited to refused pairs.
    if (!hash) { EXPECT_EQ(hash.error(), E::InvalidOwner); }
  }
}

TEST(RemoteConnectionAccount, IdsLabelsAndFingerprintsFollowTheirRules) {
  // An id has one accepted spelling: lower case, with hyphens, without braces or a urn prefix, and
  // with 4 as the version digit. Other spellings of the same UUID are refused, so one account
  // can't appear under two names.
  struct IdCase {
    std::string id;
    bool valid;
  } ids[] = {
      {kA, true},
      {"11111111-1111-4111-0111-111111111111", true},  // unusual variant, version 4
      {"11111111-1111-4111-8111-11111111111A", false},
      {"{11111111-1111-4111-8111-111111111111}", false},
      {"urn:uuid:11111111-1111-4111-8111-111111111111", false},
      {"11111111111141118111111111111111", false},
      {"11111111-1111-1111-8111-111111111111", false},
      {"", false},
  };
  for (const auto& c : ids) EXPECT_EQ(validate_id(c.id).has_value(), c.valid) << c.id;

  // The label limit counts bytes, and 256 is still allowed. A missing label is valid but an empty
  // or blank one is not, so "no label" has a single form. The fingerprint rows have no label,
  // which leaves the fingerprint as the only thing that can be refused.
  struct AccountCase {
    std::string name;
    RemoteAccount account;
    bool valid;
  } accounts[] = {
      {"no label", account(kA, std::nullopt), true},
      {"a label of 256 bytes", account(kA, std::string(256, 'l')), true},
      {"a label of 257 bytes", account(kA, std::string(257, 'l')), false},
      {"a label of spaces only", account(kA, "   "), false},
      {"an empty label", account(kA, ""), false},
      {"a label with a line break", account(kA, "a\nb"), false},
      {"a label with a C1 control", account(kA, "a\xc2\x90"), false},
      {"an upper-case fingerprint", RemoteAccount{kA, std::nullopt, std::string(64, 'A'), true, true}, false},
      {"a short fingerprint", RemoteAccount{kA, std::nullopt, std::string(63, 'a'), true, true}, false},
  };
  for (const auto& c : accounts) EXPECT_EQ(validate_account(c.account).has_value(), c.valid) << c.name;
}

// ---- list ---------------------------------------------------------------------------------------

TEST(RemoteConnectionList, AnOwnerWithoutAnIndexHasNoAccountsAndNothingIsWritten) {
  StoreWorld w;
  auto listed = list_with_store(w.store, w.owner);
  ASSERT_TRUE(listed);
  EXPECT_TRUE(listed->empty());
  // Listing does not create an empty index as a side effect; the owner's first index has to come
  // from a write.
  EXPECT_TRUE(w.raw->log.empty());
  EXPECT_FALSE(w.index_text());
}

TEST(RemoteConnectionList, ListsInIndexOrderAndAMissingLabelComesBackAsNull) {
  StoreWorld w;
  // kB comes before kA, so a list that sorted by id would fail the comparison below.
  w.seed({account(kB), account(kA, std::nullopt)});
  auto listed = list_with_store(w.store, w.owner);
  ASSERT_TRUE(listed);
  EXPECT_EQ(*listed, (std::vector<RemoteAccount>{account(kB), account(kA, std::nullopt)}));
  // The missing label is stored as an explicit null and not left out of the entry.
  EXPECT_NE(w.index_text()->find(R"("label":null)"), std::string::npos);
  // Serialising the listed accounts again gives the stored text byte for byte, so reading and
  // writing an unchanged index alters nothing.
  EXPECT_EQ(*w.index_text(), index_json(RemoteIndex{1, w.hash, *listed}).value());
}

TEST(RemoteConnectionList, ABadIndexBlocksListReplaceAndRemove) {
  StoreWorld other;
  std::string fp(64, 'a');
  // The JSON is put together by hand because these tests need entries that break the rules, such
  // as an upper-case fingerprint.
  auto entry = [&](const std::string& id, const std::string& fingerprint = std::string(64, 'a')) {
    return R"({"id":")" + id + R"(","label":null,"context_fingerprint":")" + fingerprint +
           R"(","notes_enabled":true,"transcripts_enabled":true})";
  };
  // With its defaults this gives a valid index around the given entries. extra goes inside the
  // object after the accounts, so it has to start with a comma.
  auto index = [&](const std::string& hash, const std::string& accounts, int version = 1, std::string extra = "") {
    return R"({"version":)" + std::to_string(version) + R"(,"owner_hash":")" + hash + R"(","accounts":[)" + accounts +
           "]" + extra + "}";
  };
  std::string seventeen;
  for (int i = 0; i < 17; ++i) {
    if (i) seventeen += ',';
    // The counter fills the first eight hex digits, from 00000000 to 00000010, so all 17 ids are
    // valid and different and only their number is wrong.
    seventeen += entry(fmt::format("{:08x}-1111-4111-8111-111111111111", i));
  }
  // Lends its owner hash to the table. Each world below has the same default owner, so the hash
  // fits them too.
  StoreWorld probe;
  // Each text has one defect. The last is a valid index followed by spaces, so its size alone
  // refuses it, and it is the one case that answers LimitExceeded instead of Corrupt.
  struct Case {
    std::string name;
    std::string text;
    E error;
  } cases[] = {
      {"another owner's hash", index(owner_hash({"beta", "user_01"}).value(), entry(kA)), E::Corrupt},
      {"version 2", index(probe.hash, entry(kA), 2), E::Corrupt},
      {"17 accounts", index(probe.hash, seventeen), E::Corrupt},
      {"a repeated id", index(probe.hash, entry(kA) + "," + entry(kA)), E::Corrupt},
      {"an extra member", index(probe.hash, entry(kA), 1, R"(,"extra":1)"), E::Corrupt},
      {"an upper-case fingerprint", index(probe.hash, entry(kA, std::string(64, 'A'))), E::Corrupt},
      {"a repeated member", index(probe.hash, entry(kA), 1, R"(,"version":1)"), E::Corrupt},
      {"not JSON", "{", E::Corrupt},
      {"over the size cap", index(probe.hash, entry(kA)) + std::string(kMaxRemoteItemBytes, ' '), E::LimitExceeded},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StoreWorld w;
    w.put_index(c.text);
    w.put_credential(kA, "{}");
    w.raw->log.clear();
    auto listed = list_with_store(w.store, w.owner);
    ASSERT_FALSE(listed);
    // List, replace and remove must all give the same error, because each has to read the index
    // before it does anything else.
    EXPECT_EQ(listed.error(), c.error);
    auto replaced = replace_credential_with_store(w.store, w.owner, kA, StoreWorld::credential("x"), w.clock);
    EXPECT_EQ(replaced.error(), c.error);
    auto removed = remove_with_store(w.store, w.owner, kA);
    EXPECT_EQ(removed.error(), c.error);
    EXPECT_TRUE(w.raw->log.empty()) << "a bad index is never rewritten";
    EXPECT_EQ(*w.index_text(), c.text);
  }
}

TEST(RemoteConnectionList, AnIndexOfExactlyTheCapIsReadAndOneByteMoreIsTooLarge) {
  StoreWorld w;
  std::string text = index_json(RemoteIndex{1, w.hash, {account(kA)}}).value();
  // Trailing spaces are allowed in JSON, so the padding changes the size and not the content. The
  // text is now exactly kMaxRemoteItemBytes long, and the limit includes that value.
  std::string padded = text + std::string(kMaxRemoteItemBytes - text.size(), ' ');
  w.put_index(padded);
  EXPECT_TRUE(list_with_store(w.store, w.owner));
  w.put_index(padded + " ");
  EXPECT_EQ(list_with_store(w.store, w.owner).error(), E::LimitExceeded);
}

TEST(RemoteConnectionList, AnUnreadableKeyringIsStorageUnavailable) {
  StoreWorld w;
  w.raw->inner.fail_everything(BackendCode::NeedsUnlock);
  EXPECT_EQ(list_with_store(w.store, w.owner).error(), E::StorageUnavailable);
  // Passing nullopt ends the failure, otherwise the write on the next line would fail as well.
  w.raw->inner.fail_everything(std::nullopt);
  // The bytes 0xff 0xfe are not UTF-8. Such a value counts as a storage failure, while readable
  // text with bad content is Corrupt.
  ASSERT_TRUE(w.raw->inner.write(tagged_service(kRemoteIndexService), w.hash, "\xff\xfe"));
  EXPECT_EQ(list_with_store(w.store, w.owner).error(), E::StorageUnavailable) << "a value that is not UTF-8";
}

// ---- envelopes ---------------------------------------------------------------------------------

TEST(RemoteConnectionEnvelope, BindsTheCredentialToOwnerAccountAndFingerprint) {
  StoreWorld w;
  RemoteAccount a = account(kA);
  std::string envelope = secret_json(w.hash, a, StoreWorld::credential("access-1")).value();
  // The prefix fixes the member order, and shows that the credential is nested as a JSON string
  // with escaped quotes and not as an object.
  EXPECT_TRUE(envelope.starts_with(R"({"version":1,"owner_hash":")" + w.hash + R"(","account_id":")" + kA +
                                   R"(","context_fingerprint":")" + a.context_fingerprint + R"(","credential_json":"{\"version\":1,\"provider\":\"granola\",)"));
  auto back = decode_secret(envelope, w.hash, a, w.clock);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->access_token.view(), "access-1");

  // Each variation below changes one of the bound values and leaves the envelope alone, so an
  // envelope copied to another owner, account or fingerprint does not decode.
  RemoteAccount moved = a;
  moved.context_fingerprint = std::string(64, 'b');
  RemoteAccount other_id = a;
  other_id.id = kB;
  StoreWorld elsewhere;
  elsewhere.owner = {"beta", "user_01"};
  EXPECT_EQ(decode_secret(envelope, owner_hash(elsewhere.owner).value(), a, w.clock).error(), E::Corrupt);
  EXPECT_EQ(decode_secret(envelope, w.hash, moved, w.clock).error(), E::Corrupt);
  EXPECT_EQ(decode_secret(envelope, w.hash, other_id, w.clock).error(), E::Corrupt);
  std::string other_provider = envelope;
  auto at = other_provider.find("granola");
  // The replacement has seven characters like the original, so nothing but the provider changes.
  // At this level the answer is Corrupt, not the provider error that the credential's own reader
  // gives.
  other_provider.replace(at, 7, "notion!");
  EXPECT_EQ(decode_secret(other_provider, w.hash, a, w.clock).error(), E::Corrupt);
  // Cuts the closing brace and adds a member before a new one: the JSON stays valid, but an
  // unknown member is refused.
  EXPECT_EQ(decode_secret(envelope.substr(0, envelope.size() - 1) + R"(,"x":1})", w.hash, a, w.clock).error(), E::Corrupt);
  EXPECT_EQ(decode_secret(envelope + std::string(kMaxRemoteItemBytes, ' '), w.hash, a, w.clock).error(),
            E::LimitExceeded);
  // The limit also holds for writing. The token alone fills kMaxRemoteItemBytes, so the envelope
  // around it is too large and is never produced.
  EXPECT_EQ(secret_json(w.hash, a, StoreWorld::credential(std::string(kMaxRemoteItemBytes, 'a'))).error(),
            E::LimitExceeded);
}

// ---- replace -------------------------------------------------------------------------------------

TEST(RemoteConnectionReplace, WritesTheNewEnvelopeAndNeverTheIndex) {
  StoreWorld w;
  w.seed({account(kA), account(kB)});
  std::string index_before = *w.index_text();
  ASSERT_TRUE(replace_credential_with_store(w.store, w.owner, kB, StoreWorld::credential("access-new"), w.clock));
  // One write to kB's item is all that may reach the keyring: no delete first, and nothing for kA
  // or the index.
  EXPECT_EQ(w.raw->log, (std::vector<std::string>{"write " + credential_account_name(w.hash, kB)}));
  EXPECT_EQ(*w.index_text(), index_before);
  auto read = read_credential_with_store(w.store, w.owner, kB, w.clock);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->access_token.view(), "access-new");
}

TEST(RemoteConnectionReplace, RefusesWithoutWritingAnything) {
  // setup damages a freshly seeded world that holds only kA. The upper-case id answers
  // InvalidAccount and not UnknownAccount, so its form is checked before it is looked up.
  struct Case {
    std::string name;
    std::function<void(StoreWorld&)> setup;
    std::string id;
    E error;
  } cases[] = {
      {"an account not in the index", [](StoreWorld&) {}, kC, E::UnknownAccount},
      {"an id in upper case", [](StoreWorld&) {}, "AAAAAAAA-1111-4111-8111-111111111111", E::InvalidAccount},
      {"a missing credential item",
       [](StoreWorld& w) { ASSERT_TRUE(w.raw->inner.erase(tagged_service(kRemoteCredentialService), credential_account_name(w.hash, kA))); },
       kA, E::Corrupt},
      {"an envelope of another fingerprint",
       [](StoreWorld& w) {
         // This envelope is well formed but bound to another fingerprint. Replacing needs an
         // existing envelope that matches the index entry, and does not simply overwrite whatever
         // is there.
         RemoteAccount moved = account(kA);
         moved.context_fingerprint = std::string(64, 'c');
         w.put_credential(kA, secret_json(w.hash, moved, StoreWorld::credential("old")).value());
       },
       kA, E::Corrupt},
      {"an unreadable envelope", [](StoreWorld& w) { w.put_credential(kA, "not json"); }, kA, E::Corrupt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StoreWorld w;
    w.seed({account(kA)});
    c.setup(w);
    w.raw->log.clear();
    auto result = replace_credential_with_store(w.store, w.owner, c.id, StoreWorld::credential("new"), w.clock);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), c.error);
    EXPECT_TRUE(w.raw->log.empty());
  }
  StoreWorld w;
  // Only the owner is changed, and the answer is InvalidOwner although the seeded hash would still
  // name a possible item.
  w.owner.user_id = "has space";
  EXPECT_EQ(replace_credential_with_store(w.store, w.owner, kA, StoreWorld::credential("new"), w.clock).error(),
            E::InvalidOwner);
}

TEST(RemoteConnectionReplace, ALostWriteIsCaughtAndTheOldEnvelopePutBack) {
  StoreWorld w;
  w.seed({account(kA)});
  std::string item = credential_account_name(w.hash, kA);
  std::string before = *w.credential_text(kA);
  // The put-back is lost as well, but the old text never left the item, so the result is
  // StorageUnavailable and not RollbackFailed.
  w.raw->lost_writes.insert(item);
  auto lost = replace_credential_with_store(w.store, w.owner, kA, StoreWorld::credential("new"), w.clock);
  ASSERT_FALSE(lost);
  EXPECT_EQ(lost.error(), E::StorageUnavailable) << "the read-back found the old text";
  EXPECT_EQ(*w.credential_text(kA), before);

  // The lost set has to be emptied first, because FaultyStore checks it before failing_writes and
  // would go on answering success.
  w.raw->lost_writes.clear();
  w.raw->failing_writes.insert(item);
  auto failed = replace_credential_with_store(w.store, w.owner, kA, StoreWorld::credential("new"), w.clock);
  EXPECT_EQ(failed.error(), E::RollbackFailed) << "the put-back failed too";
  EXPECT_EQ(*w.credential_text(kA), before);
}

// ---- remove --------------------------------------------------------------------------------------

TEST(RemoteConnectionRemove, RewritesTheIndexThenDeletesTheCredential) {
  StoreWorld w;
  w.seed({account(kA), account(kB), account(kC)});
  ASSERT_TRUE(remove_with_store(w.store, w.owner, kB));
  // The index is written before the delete. If the work stopped in between, a credential without
  // an entry would remain, and not an entry whose credential is gone.
  EXPECT_EQ(w.raw->log, (std::vector<std::string>{"write " + w.hash, "erase " + credential_account_name(w.hash, kB)}));
  EXPECT_EQ(*list_with_store(w.store, w.owner), (std::vector<RemoteAccount>{account(kA), account(kC)}));
  EXPECT_FALSE(w.credential_text(kB));
  EXPECT_TRUE(w.credential_text(kA) && w.credential_text(kC));
}

TEST(RemoteConnectionRemove, TheLastAccountLeavesAnEmptyIndexAndAMissingCredentialIsFine) {
  StoreWorld w;
  w.seed({account(kA)});
  // Deletes through the inner store, so the credential is gone before remove_with_store starts.
  ASSERT_TRUE(w.raw->inner.erase(tagged_service(kRemoteCredentialService), credential_account_name(w.hash, kA)));
  ASSERT_TRUE(remove_with_store(w.store, w.owner, kA));
  // The index item stays, with an empty list, instead of being deleted.
  EXPECT_EQ(*w.index_text(), R"({"version":1,"owner_hash":")" + w.hash + R"(","accounts":[]})");
  EXPECT_EQ(remove_with_store(w.store, w.owner, kA).error(), E::UnknownAccount);
}

TEST(RemoteConnectionRemove, ACorruptCredentialDoesNotBlockRemoval) {
  StoreWorld w;
  w.seed({account(kA)});
  // replace_credential_with_store refuses such an item as Corrupt. Removal must still work, or a
  // damaged account could never be unlinked.
  w.put_credential(kA, "garbage");
  EXPECT_TRUE(remove_with_store(w.store, w.owner, kA));
  EXPECT_FALSE(w.credential_text(kA));
}

TEST(RemoteConnectionRemove, ALostIndexWriteIsPutBack) {
  StoreWorld w;
  w.seed({account(kA), account(kB)});
  std::string index_before = *w.index_text();
  // The index item's account is the owner hash, so only index writes get lost and a credential
  // write or delete would work normally.
  w.raw->lost_writes.insert(w.hash);
  auto result = remove_with_store(w.store, w.owner, kA);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), E::StorageUnavailable);
  EXPECT_EQ(*w.index_text(), index_before);
  EXPECT_TRUE(w.credential_text(kA)) << "the credential was never touched";
  // No delete was even tried: the loss of the index write has to be noticed before the credential
  // is touched.
  for (const auto& entry : w.raw->log) EXPECT_FALSE(entry.starts_with("erase")) << entry;
}

TEST(RemoteConnectionRemove, AKeptCredentialRestoresCredentialThenIndex) {
  StoreWorld w;
  w.seed({account(kA), account(kB)});
  std::string index_before = *w.index_text(), credential_before = *w.credential_text(kA);
  std::string item = credential_account_name(w.hash, kA);
  w.raw->kept_items.insert(item);
  auto result = remove_with_store(w.store, w.owner, kA);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), E::StorageUnavailable);
  // The delete claims success but the item is still there, so both steps are undone in reverse
  // order: first the credential, then the index that refers to it.
  EXPECT_EQ(w.raw->log, (std::vector<std::string>{"write " + w.hash, "erase " + item, "write " + item, "write " + w.hash}));
  EXPECT_EQ(*w.index_text(), index_before);
  EXPECT_EQ(*w.credential_text(kA), credential_before);
  EXPECT_EQ(list_with_store(w.store, w.owner)->size(), 2u);
}

TEST(RemoteConnectionRemove, AFailedRollbackIsReportedAsSuch) {
  StoreWorld w;
  w.seed({account(kA)});
  std::string item = credential_account_name(w.hash, kA);
  // The kept delete starts the rollback, and the failing write then breaks the first half of it.
  w.raw->kept_items.insert(item);
  w.raw->failing_writes.insert(item);  // the credential's put-back fails; the index's still runs
  auto result = remove_with_store(w.store, w.owner, kA);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), E::RollbackFailed);
  EXPECT_EQ(w.raw->log.back(), "write " + w.hash) << "the index is restored even after the credential's put-back failed";
  EXPECT_EQ(list_with_store(w.store, w.owner)->size(), 1u);
}

TEST(RemoteConnectionRemove, OwnersNeverSeeEachOthersItems) {
  StoreWorld w;
  w.seed({account(kA)});
  // Same tenant, different user, so the two owners differ only in the second hashed part.
  RemoteOwner other{"acme", "user_02"};
  EXPECT_TRUE(list_with_store(w.store, other)->empty());
  EXPECT_EQ(remove_with_store(w.store, other, kA).error(), E::UnknownAccount);
  // The first owner's index copied under the second owner's hash fails the owner check.
  std::string other_hash = owner_hash(other).value();
  // The copied text still names the first owner's hash inside, while the item's account is the
  // second owner's.
  ASSERT_TRUE(w.raw->inner.write(tagged_service(kRemoteIndexService), other_hash, *w.index_text()));
  EXPECT_EQ(list_with_store(w.store, other).error(), E::Corrupt);
}

}  // namespace
}  // namespace velmoria::auth
