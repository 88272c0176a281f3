// Session records in the keyring: their JSON, the stores, the retried write and the summary.
#include <gtest/gtest.h>

#include "auth/session.h"
#include "sign_in_fixture.h"

namespace velmoria::auth {
namespace {

using namespace testing;

// Exercises the session functions against the in-memory store that SignInWorld installs, checking
// both what they return and the raw item left behind. These functions take no keyring, so a world
// must exist before they are called; it is built with false because no identity provider is
// needed. Writing raw JSON under these service and account pairs feeds the readers records that
// the typed writers would not produce.
const std::pair<std::string, std::string> kTeamItem{"velmoria-studio-workos-session.dev", "acme"};
const std::pair<std::string, std::string> kPersonalItem{"velmoria-studio-workos-personal-session.dev", "brain"};

// The empty organisation and the missing first name are deliberate: the first is stored as "" and
// the second as null.
SessionRecord team_record() {
  return SessionRecord{"access", "refresh", "user_1", "a@b.test", "", 1700000000, std::nullopt};
}

TEST(SessionRecords, ATeamRecordRoundTripsThroughTheKeyringAsCompactJson) {
  SignInWorld world(false);
  ASSERT_TRUE(store_session("acme", team_record()));
  // Compared as text, so key order and the lack of spaces are fixed too, not just the values.
  EXPECT_EQ(world.secrets().items().at(kTeamItem),
            R"({"access_token":"access","refresh_token":"refresh","user_id":"user_1","email":"a@b.test",)"
            R"("organization_id":"","expires_at":1700000000,"first_name":null})");
  EXPECT_EQ(get_session("acme").value(), team_record());
  EXPECT_EQ(peek_session("other").value(), std::nullopt);
}

TEST(SessionRecords, ReadingNeedsTheSixKeysAndToleratesAMissingFirstName) {
  SignInWorld world(false);
  // Leaves out first_name and adds an unknown key; neither may stop the read.
  world.secrets().write(kTeamItem.first, kTeamItem.second,
                        R"({"access_token":"a","refresh_token":"r","user_id":"u","email":"e","organization_id":"o",)"
                        R"("expires_at":5,"extra":true})");
  auto read = get_session("acme");
  ASSERT_TRUE(read);
  EXPECT_EQ((*read)->first_name, std::nullopt);

  // Here `email` is gone, and the error must name that field.
  world.secrets().write(kTeamItem.first, kTeamItem.second,
                        R"({"access_token":"a","refresh_token":"r","user_id":"u","organization_id":"o","expires_at":5})");
  auto broken = get_session("acme");
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().display(), "session serialization error: missing field `email`");
  EXPECT_EQ(world.secrets().items().count(kTeamItem), 1u) << "a damaged record is never deleted by a read";
}

TEST(SessionRecords, APersonalRecordWithoutCredUserIdReadsItAsEmpty) {
  SignInWorld world(false);
  world.secrets().write(kPersonalItem.first, kPersonalItem.second,
                        R"({"access_token":"a","refresh_token":"r","expires_at":9,"sub":"user_1"})");
  auto read = get_personal_session("brain").value();
  ASSERT_TRUE(read);
  EXPECT_EQ(read->cred_user_id, "");
  // The fields are given in the order they are stored: both tokens, expiry, sub, cred_user_id.
  PersonalSessionRecord full{"a", "r", 9, "user_1", "brain"};
  ASSERT_TRUE(store_personal_session("brain", full));
  EXPECT_EQ(world.secrets().items().at(kPersonalItem),
            R"({"access_token":"a","refresh_token":"r","expires_at":9,"sub":"user_1","cred_user_id":"brain"})");
  EXPECT_EQ(peek_personal_session("brain").value(), full);
  ASSERT_TRUE(delete_personal_session("brain"));
  EXPECT_TRUE(delete_personal_session("brain")) << "deleting an absent session succeeds";
}

TEST(SessionRecords, AnUnreadableItemIsHealedByGetButReportedByPeek) {
  SignInWorld world(false);
  ASSERT_TRUE(store_session("acme", team_record()));
  world.secrets().refuse_reads(kTeamItem.first, kTeamItem.second, BackendCode::AccessDenied);
  // Peek has to come before get, because get removes the item and would leave nothing to report.
  auto peeked = peek_session("acme");
  ASSERT_FALSE(peeked);
  EXPECT_TRUE(peeked.error().display().starts_with("keychain backend error: Secret Service error: AccessDenied"));
  // Get turns the refused read into "no session", deletes the item and records one audit row for
  // it. The row is read back without waiting, so it must be written before get returns.
  EXPECT_EQ(get_session("acme").value(), std::nullopt);
  EXPECT_EQ(world.secrets().items().count(kTeamItem), 0u);
  auto rows = world.auth_rows("session_self_heal");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]["credential_kind"], "team_session");
}

TEST(SessionSummary, CarriesNoTokenAndANullFirstName) {
  Json summary = write_json(SessionSummary::from_record(team_record()));
  EXPECT_EQ(summary, (Json{{"user_id", "user_1"},
                           {"email", "a@b.test"},
                           {"organization_id", ""},
                           {"expires_at", 1700000000},
                           {"first_name", nullptr}}));
  // The sample token is itself "access", so this one search rules out both the access_token key
  // and its value.
  EXPECT_EQ(summary.dump().find("access"), std::string::npos);
}

TEST(PersistEphemeral, RetriesTwiceWithGrowingWaitsThenGivesTheLastError) {
  SignInWorld world(false);
  // Two refusals, then success: the third attempt stores the record, and the two waits before it
  // must add up to at least 200 ms.
  world.secrets().fail_writes(2, BackendCode::NoService);
  auto started = std::chrono::steady_clock::now();
  EXPECT_TRUE(persist_ephemeral_blocking([] { return store_session("acme", team_record()); }));
  EXPECT_GE(std::chrono::steady_clock::now() - started, 200ms);
  // Refused writes are not counted, so three attempts show as one.
  EXPECT_EQ(world.secrets().writes(), 1);

  // Three refusals use up the first attempt and both retries, so the caller receives the store's
  // error.
  world.secrets().fail_writes(3, BackendCode::NeedsUnlock);
  int attempts = 0;
  auto failed = persist_ephemeral_blocking([&] {
    ++attempts;
    return store_session("acme", team_record());
  });
  ASSERT_FALSE(failed);
  EXPECT_EQ(attempts, 3);
  EXPECT_TRUE(failed.error().display().starts_with("keychain backend error: Secret Service error: IsLocked"));
}

TEST(PinnableOrg, OnlyAnOrganisationShapedIdPins) {
  // An empty id is what a record without an organisation carries, as in team_record, and it must
  // not pin.
  EXPECT_EQ(pinnable_org(""), std::nullopt);
  EXPECT_EQ(pinnable_org("client_01ABC"), std::nullopt);
  EXPECT_EQ(pinnable_org("org_01ABC"), "org_01ABC");
}

}  // namespace
}  // namespace velmoria::auth
