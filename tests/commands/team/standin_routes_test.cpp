// The team commands against the stand-in's own team routes (nothing scripted): the seeded admin
// seats, re-roles and removes members, the last admin is kept, and an invitation lives from sent to
// revoked with a second invite to the same address answered as reused.
#include <gtest/gtest.h>

#include "wishes/desk_world.h"

namespace velmoria::testing {
namespace {

// The steps share one world, so order matters: the new seat is added as a member, which leaves the
// seeded user as the sole admin when the demotion is tried.
TEST(TeamStandinRoutes, TheRosterKeepsItsLastAdminAndRemovedSeats) {
  DeskWorld world;
  const Json tenant{{"tenantId", world.tenant()}};
  auto seat = world.call("team_member_upsert", {{"tenantId", world.tenant()}, {"userId", "user_01BO"}, {"role", "member"},
                                                {"teammates", Json::array({"sales"})}});
  ASSERT_TRUE(seat.ok) << seat.value.dump();
  // The upsert answers with a seat count: the seeded admin plus user_01BO makes 2.
  EXPECT_EQ(seat.value, 2);
  auto last = world.call("team_member_upsert", {{"tenantId", world.tenant()}, {"userId", "user_01VELMORIADEV"}, {"role", "member"}});
  EXPECT_EQ(last.error(), "runtime error: A workspace needs at least one admin. Make someone else an admin first.");
  ASSERT_TRUE(world.call("team_member_remove", {{"tenantId", world.tenant()}, {"userId", "user_01BO"}}).ok);
  auto roster = world.call("team_members_list", tenant);
  ASSERT_TRUE(roster.ok) << roster.value.dump();
  // Removal marks the row instead of deleting it, so the roster still has 2 rows afterwards.
  ASSERT_EQ(roster.value.size(), 2u);
  EXPECT_EQ(roster.value[0]["role"], "admin");
  // The whole object is compared, so email and name must be present as nulls, and the teammates
  // given at seating must survive the removal.
  EXPECT_EQ(roster.value[1], (Json{{"user_id", "user_01BO"}, {"role", "member"}, {"status", "removed"}, {"email", nullptr},
                                   {"name", nullptr}, {"teammates", Json::array({"sales"})}}));
  // A member's own bearer is refused the roster.
  world.use_bearer(world.tenant(), world.member_bearer());
  EXPECT_EQ(world.call("team_members_list", tenant).error(), "runtime error: admin access required for team members");
}

// Each step uses the state left by the one before: two creates must leave one pending row, whose
// id is then resent, revoked, and refused on a second revoke.
TEST(TeamStandinRoutes, AnInvitationFromSentToRevoked) {
  DeskWorld world;
  const std::string t = world.tenant();
  auto sent = world.call("team_invitation_create", {{"tenantId", t}, {"email", "Cy@Norv.test"}, {"role", "member"},
                                                    {"teammates", Json::array({"norv"})}});
  ASSERT_TRUE(sent.ok) << sent.value.dump();
  EXPECT_EQ(sent.value["reused"], false);
  // The address differs from the first only in case, so reuse depends on the two spellings being
  // matched as one address.
  auto again = world.call("team_invitation_create", {{"tenantId", t}, {"email", "cy@norv.test"}, {"role", "member"},
                                                     {"teammates", Json::array({"norv"})}});
  ASSERT_TRUE(again.ok) << again.value.dump();
  EXPECT_EQ(again.value["reused"], true);
  auto pending = world.call("team_invitations_list", {{"tenantId", t}});
  ASSERT_TRUE(pending.ok) << pending.value.dump();
  // A single row shows that the reused reply did not add a second invitation beside the first.
  ASSERT_EQ(pending.value.size(), 1u);
  const std::string id = pending.value[0]["id"];
  EXPECT_TRUE(world.call("team_invitation_resend", {{"tenantId", t}, {"invitationId", id}}).ok);
  EXPECT_TRUE(world.call("team_invitation_revoke", {{"tenantId", t}, {"invitationId", id}}).ok);
  // Revoking is not idempotent: once the invitation has left the pending state, the same id gets
  // an error.
  EXPECT_EQ(world.call("team_invitation_revoke", {{"tenantId", t}, {"invitationId", id}}).error(),
            "runtime error: That invitation is no longer pending.");
  auto none = world.call("team_invitations_list", {{"tenantId", t}});
  ASSERT_TRUE(none.ok);
  EXPECT_TRUE(none.value.empty());
}

}  // namespace
}  // namespace velmoria::testing
