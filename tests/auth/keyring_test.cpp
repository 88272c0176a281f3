// The keyring backend and the token store over the in-memory double.
#include <gtest/gtest.h>

#include <fstream>

#include "auth/keyring.h"
#include "core/channel.h"
#include "runtime/token_store.h"
#include "sign_in_fixture.h"

namespace velmoria::auth {
namespace {

using testing::SignInWorld;

// Checks the wording of keyring errors and the storage rules for runtime bearers and tool-server
// secrets. Each storage test builds its own SignInWorld, calls the token store with that world's
// keyring and index, then looks directly into the in-memory items, the index rows or the audit
// rows to see what was left behind. This pair is the service and account under which the bearer of
// "acme" is expected. Failures are set on the double before the call that should meet them.
const std::pair<std::string, std::string> kDevBearer{"velmoria-studio.dev", "acme"};

TEST(BackendErrorText, EachClassReadsAsItsSentence) {
  // The channel is state of the whole process and decides the service names inside the unlock
  // hint, so it is reset before the texts are compared.
  channel::reset_for_tests();
  struct Case {
    BackendError error;
    std::string expected;
  } cases[] = {
      {BackendError::of(BackendCode::NoEntry), "no entry for the requested tenant"},
      {BackendError::of(BackendCode::ItemNotFound), "Secret Service error: NoSuchObject — no such keyring item"},
      {BackendError::of(BackendCode::NoService),
       "Secret Service error: ServiceUnknown — no Secret Service available on the session bus"},
      {BackendError{BackendCode::Other, "g-io-error-quark:24"},
       "Secret Service error: g-io-error-quark:24 — unmapped Secret Service error"},
      {BackendError::of(BackendCode::NeedsUnlock),
       "Secret Service error: IsLocked — the operation required a keyring unlock prompt, which this process disables. "
       "The stored sign-in cannot be read and must be cleared, then sign in again: `secret-tool clear service "
       "velmoria-studio-workos-session.dev account <tenant>` (leave `velmoria-studio-personal-credential.dev` alone — "
       "it holds crypto authority, not a session)"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.error.display(), c.expected);
}

TEST(BackendErrorText, TheReleaseChannelHintNamesUntaggedServices) {
  channel::reset_for_tests();
  channel::record_bundle_identity(channel::kReleaseBundleIdentifier);
  // A denied access gives the same kind of clearing hint as a keyring that needs unlocking.
  std::string text = BackendError::of(BackendCode::AccessDenied).display();
  // Reset before the checks, so that the release channel does not leak into later tests; the text
  // is already a string of its own and does not change with it.
  channel::reset_for_tests();
  EXPECT_NE(text.find("`secret-tool clear service velmoria-studio-workos-session account <tenant>`"), std::string::npos)
      << text;
  EXPECT_NE(text.find("`velmoria-studio-personal-credential` alone"), std::string::npos) << text;
  EXPECT_EQ(text.find(".dev"), std::string::npos) << text;
}

// The length limit is 128: an id of 128 letters passes and one of 129 does not. Empty ids, colons,
// spaces and non-ASCII bytes are refused, the last shown by an accented letter in two UTF-8 bytes.
TEST(TokenStore, TenantIdsOutsideTheRuleAreRefusedBeforeTheKeyring) {
  SignInWorld world(false);
  struct Case {
    std::string id;
    bool accepted;
  } cases[] = {
      {"Acme-1_x", true}, {std::string(128, 'a'), true}, {std::string(129, 'a'), false}, {"", false},
      {"acme:1", false},  {"caf\xc3\xa9", false},        {"a b", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(validate_tenant_id(c.id).has_value(), c.accepted) << c.id;
    auto read = get_token(world.keyring(), c.id);
    if (!c.accepted) {
      ASSERT_FALSE(read) << c.id;
      EXPECT_EQ(read.error().display(), "tenant id must be non-empty ascii [a-z0-9_-]");
      auto stored = store_token(world.keyring(), world.index(), c.id, LabelUpdate::keep_existing("x"), "bearer");
      ASSERT_FALSE(stored);
      EXPECT_EQ(stored.error().kind, KeychainError::Kind::InvalidTenantId);
    }
  }
  // The accepted ids are only read in the loop, so a write counted here could come only from a
  // refused id.
  EXPECT_EQ(world.secrets().writes(), 0);
}

TEST(TokenStore, BearerSizesAreBoundedAt8191Bytes) {
  SignInWorld world(false);
  auto keep = LabelUpdate::keep_existing("Acme");
  EXPECT_TRUE(store_token(world.keyring(), world.index(), "acme", keep, std::string(8191, 'b')));
  // The first value is one byte over the longest accepted bearer of 8191 bytes, and the second is
  // empty; both give the same error.
  for (const std::string& token : {std::string(8192, 'b'), std::string()}) {
    auto stored = store_token(world.keyring(), world.index(), "acme", keep, token);
    ASSERT_FALSE(stored);
    EXPECT_EQ(stored.error().display(), "token must be non-empty and shorter than 8 KiB");
  }
  // The refused stores left the earlier bearer in place.
  EXPECT_EQ(get_token(world.keyring(), "acme").value(), std::string(8191, 'b'));
}

TEST(TokenStore, ABearerIsStoredUnderTheTaggedServiceWithItsIndexRow) {
  SignInWorld world(false);
  ASSERT_TRUE(store_token(world.keyring(), world.index(), "acme", LabelUpdate::keep_existing("Acme"), "bearer-1"));
  // The lookup throws when the item is absent, so a wrong service or account name fails the test
  // here.
  EXPECT_EQ(world.secrets().items().at(kDevBearer), "bearer-1");
  auto rows = world.index().read().value();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].tenant_id, "acme");
  EXPECT_EQ(rows[0].label, "Acme");
  // Storing a bearer also marks the row as having its credential.
  EXPECT_FALSE(rows[0].awaiting_first_credential);
}

TEST(TokenStore, AFailedIndexWriteTakesTheBearerBackOut) {
  SignInWorld world(false);
  std::filesystem::create_directories(world.dir() / "index");
  // The temporary stream is closed at the end of this statement, so the broken JSON is on disk
  // before store_token reads the index.
  std::ofstream(world.dir() / "index" / "tenants.json") << "{ not json";
  auto stored = store_token(world.keyring(), world.index(), "acme", LabelUpdate::keep_existing("Acme"), "bearer-1");
  ASSERT_FALSE(stored);
  EXPECT_EQ(stored.error().display(), "tenants index error");
  // The displayed text stays general; the reason is kept in a separate field of the error.
  EXPECT_EQ(stored.error().index, "malformed tenants index");
  EXPECT_TRUE(world.secrets().items().empty()) << "no bearer may stay without its row";
}

TEST(TokenStore, ARefusedBearerIsClearedAndRecordedOnGetButKeptOnPeek) {
  SignInWorld world(false);
  world.secrets().write(kDevBearer.first, kDevBearer.second, "bearer-1");
  // The refusal covers reads of this one item. It can still be deleted, which is what the healing
  // in get_token relies on.
  world.secrets().refuse_reads(kDevBearer.first, kDevBearer.second, BackendCode::AccessDenied);

  // Peek has to come first, because get_token removes the item and would leave nothing to show
  // that peek kept it.
  auto peeked = peek_token(world.keyring(), "acme");
  ASSERT_FALSE(peeked);
  EXPECT_EQ(peeked.error().backend.code, BackendCode::AccessDenied);
  EXPECT_EQ(world.secrets().items().count(kDevBearer), 1u);
  EXPECT_TRUE(world.auth_rows("session_self_heal").empty());

  auto got = get_token(world.keyring(), "acme");
  ASSERT_TRUE(got);
  // The call succeeds with no value, so to the caller a cleared bearer looks like one that was not
  // stored.
  EXPECT_EQ(*got, std::nullopt);
  EXPECT_EQ(world.secrets().items().count(kDevBearer), 0u);
  auto rows = world.auth_rows("session_self_heal");
  ASSERT_EQ(rows.size(), 1u);
  // The whole row is compared, so an added field, such as the tenant or the bearer, would fail the
  // test.
  EXPECT_EQ(rows[0], (Json{{"automatic_keychain_ui", "disabled"},
                           {"credential_kind", "runtime_bearer"},
                           {"outcome", "acl_item_cleared"}}));
}

// AccessDenied is healed in the test above, where only reads were refused. Here every operation
// fails, and get_token reports the error and clears nothing.
TEST(TokenStore, ALockedKeyringIsReportedNotHealedAndOtherFailuresPassThrough) {
  SignInWorld world(false);
  world.secrets().write(kDevBearer.first, kDevBearer.second, "bearer-1");
  // A keyring that answers and refuses keeps the backend's words; one that cannot be reached at
  // all reads as the keyring's one sentence, for reads and writes alike.
  const std::pair<BackendCode, std::string_view> cases[] = {
      {BackendCode::NeedsUnlock, "keychain backend error"},
      {BackendCode::AccessDenied, "keychain backend error"},
      {BackendCode::Other, "keychain backend error"},
      {BackendCode::NoService, runtime::kKeyringUnavailable},
      {BackendCode::NoKeyring, runtime::kKeyringUnavailable},
  };
  for (const auto& [code, shown] : cases) {
    // Each pass replaces the failure set by the previous one, and it applies to the read, the
    // store and the delete that follow.
    world.secrets().fail_everything(code);
    auto got = get_token(world.keyring(), "acme");
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().display(), shown);
    // Several codes share one displayed sentence, so a caller that must tell them apart has to use
    // the code.
    EXPECT_EQ(got.error().backend.code, code);
    auto stored = store_mcp_secret(world.keyring(), "srv", "NAME", "value");
    ASSERT_FALSE(stored);
    EXPECT_EQ(stored.error().display(), shown);
    auto removed = delete_mcp_secret(world.keyring(), "srv", "NAME");
    ASSERT_FALSE(removed);
    EXPECT_EQ(removed.error().display(), shown);
  }
  // With the failure lifted, the bearer written at the start must still be readable, which shows
  // that none of the failed reads deleted it.
  world.secrets().fail_everything(std::nullopt);
  EXPECT_EQ(get_token(world.keyring(), "acme").value(), "bearer-1");
  EXPECT_TRUE(world.auth_rows("session_self_heal").empty());
}

TEST(TokenStore, AValueThatIsNotUtf8IsTheNoEntryError) {
  SignInWorld world(false);
  // The bytes 0xff and 0xfe cannot occur in UTF-8, so the item exists but has no readable text.
  world.secrets().write(kDevBearer.first, kDevBearer.second, "\xff\xfe");
  auto got = peek_token(world.keyring(), "acme");
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().backend.code, BackendCode::NoEntry);
}

TEST(ToolServerSecrets, AreKeptUnderALengthPrefixedAccount) {
  SignInWorld world(false);
  EXPECT_EQ(mcp_secret_account("acme", "ACME_ID"), "mcp:v1:4:acme:ACME_ID");
  // The number is the length of the server name, which keeps names with colons apart: server "a:b"
  // with name "c" gives 3:a:b:c, while server "a" with name "b:c" would give 1:a:b:c. Without it
  // both would end in a:b:c.
  EXPECT_EQ(mcp_secret_account("a:b", "c"), "mcp:v1:3:a:b:c");
  EXPECT_TRUE(delete_mcp_secret(world.keyring(), "never", "stored")) << "deleting what was never stored succeeds";
  ASSERT_TRUE(store_mcp_secret(world.keyring(), "acme", "ACME_ID", "s3cret"));
  EXPECT_EQ(world.secrets().items().at({"velmoria-studio.dev", "mcp:v1:4:acme:ACME_ID"}), "s3cret");
  EXPECT_EQ(get_mcp_secret(world.keyring(), "acme", "ACME_ID").value(), "s3cret");
  EXPECT_TRUE(world.index().read().value().empty()) << "tool-server secrets never touch the index";
  // Tool-server secrets have the same size limit as bearers, so 8192 bytes is one too many.
  auto too_long = store_mcp_secret(world.keyring(), "acme", "ACME_ID", std::string(8192, 'x'));
  ASSERT_FALSE(too_long);
  EXPECT_EQ(too_long.error().kind, KeychainError::Kind::InvalidToken);
  ASSERT_TRUE(delete_mcp_secret(world.keyring(), "acme", "ACME_ID"));
  // A deleted secret reads as a success without a value, not as an error.
  EXPECT_EQ(get_mcp_secret(world.keyring(), "acme", "ACME_ID").value(), std::nullopt);
}

}  // namespace
}  // namespace velmoria::auth
