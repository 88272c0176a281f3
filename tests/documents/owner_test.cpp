/*
 * Checks how the owner of document grants is worked out from a scope's bearer token and the
 * signed-in identity. The token yields a subject, the subject is compared with the other evidence
 * to form a principal, and principal and scope together give the owner id. Grant ids build on the
 * same principal and scope and add the identity of the folder. The refusals are checked by message
 * or kind, since their order tells the caller which step failed.
 */
#include <gtest/gtest.h>

#include "documents/owner.h"
#include "documents_world.h"

namespace velmoria::documents {
namespace {
using testing_world::token_for;
using testing_world::World;

// The tail carries its own dot, so "." produces a third segment that is present but empty.
std::string token_with_payload(std::string payload, std::string tail = ".sig") {
  return text::base64url_encode(R"({"alg":"none"})", text::Base64Padding::without) + "." +
         text::base64url_encode(payload, text::Base64Padding::without) + tail;
}

TEST(DocumentOwner, BearerSubject) {
  constexpr std::uint64_t now = 1000;
  struct Case {
    std::string name;
    std::string token;
    std::optional<std::string> subject;
  };
  // The expiry has to be later than now: with now at 1000, 1001 passes and 1000 does not. Base64
  // turns 3 bytes into 4 characters, so the 9000-byte pad alone takes 12,000 characters and puts
  // that token over 8192. A blank subject is refused, yet one with spaces around it is returned as
  // it stands.
  std::vector<Case> cases{
      {"valid", token_for("user_1", 1001), "user_1"},
      {"expiry equals now", token_for("user_1", 1000), std::nullopt},
      {"expired", token_for("user_1", 999), std::nullopt},
      {"four segments", token_for("user_1", 2000) + ".x", std::nullopt},
      {"empty signature", token_with_payload(R"({"sub":"u","exp":2000})", "."), std::nullopt},
      {"blank subject", token_with_payload(R"({"sub":"   ","exp":2000})"), std::nullopt},
      {"subject not a string", token_with_payload(R"({"sub":5,"exp":2000})"), std::nullopt},
      {"subject kept untrimmed", token_with_payload(R"({"sub":" u ","exp":2000})"), " u "},
      {"no expiry", token_with_payload(R"({"sub":"u"})"), std::nullopt},
      {"over 8192 bytes", token_with_payload(R"({"sub":"u","exp":2000,"pad":")" + std::string(9000, 'x') + "\"}"),
       std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(current_bearer_subject(c.token, now), c.subject) << c.name;
}

TEST(DocumentOwner, EvidenceDecidesThePrincipal) {
  EXPECT_EQ(*principal_from_evidence("u1", "u1", std::nullopt), "workos:u1");
  // One matching identity is enough, even when the other one disagrees.
  EXPECT_EQ(*principal_from_evidence("u1", "other", "u1"), "workos:u1");
  EXPECT_EQ(principal_from_evidence("u1", "other", std::nullopt).error().display(),
            "runtime error: scope bearer does not match the signed-in identity");
  EXPECT_EQ(principal_from_evidence("u1", std::nullopt, std::nullopt).error().kind(), IpcError::Kind::ScopeAccess);
  // Empty strings count as no evidence, giving the scope access error and not the mismatch.
  EXPECT_EQ(principal_from_evidence("u1", "", "").error().kind(), IpcError::Kind::ScopeAccess);
}

TEST(DocumentOwner, CurrentOwnerChecksScopeBearerAndSessionInOrder) {
  World world;
  auto env = world.env();
  EXPECT_EQ(current_document_owner(env.owner_sources, "MASTER").error().display(), "runtime error: invalid document scope");
  EXPECT_EQ(current_document_owner(env.owner_sources, "a b").error().display(), "runtime error: invalid document scope");
  // This name is well formed, so it passes the first check and fails because the scope is not
  // among the connected ones.
  EXPECT_EQ(current_document_owner(env.owner_sources, "ws-z").error().display(),
            "runtime error: document scope is not connected");
  auto owner = current_document_owner(env.owner_sources, "ws-a");
  ASSERT_TRUE(owner);
  EXPECT_EQ(owner->principal, "workos:user_1");
  EXPECT_EQ(owner->owner_id, owner_id_for("workos:user_1", "ws-a"));
  EXPECT_NE(owner_id_for("workos:user_1", "ws-a"), owner_id_for("workos:user_1", "ws-b"));

  // The environment was built earlier, so this change takes effect only because its sources read
  // the world at each call.
  world.personal = "someone_else";
  EXPECT_EQ(current_document_owner(env.owner_sources, "ws-a").error().display(),
            "runtime error: scope bearer does not match the signed-in identity");
  world.personal.reset();
  EXPECT_EQ(current_document_owner(env.owner_sources, "ws-a").error().kind(), IpcError::Kind::ScopeAccess);

  env.owner_sources.tenant_ids = []() -> Expected<std::vector<std::string>, OwnerSources::Unreadable> {
    return std::unexpected(OwnerSources::Unreadable{});
  };
  // The personal identity is still missing here, yet the scope error is reported, which shows that
  // the scope is checked first. A list that cannot be read is also kept apart from a scope that is
  // not connected.
  EXPECT_EQ(current_document_owner(env.owner_sources, "ws-a").error().display(),
            "runtime error: document scope could not be verified");
}

TEST(DocumentOwner, GrantIdFollowsTheFolderIdentityNotItsPathAlone) {
  World world;
  auto folder = world.folder("Work");
  auto first = *grant_id_for("workos:u", "ws-a", folder);
  EXPECT_EQ(*grant_id_for("workos:u", "ws-a", folder), first);
  EXPECT_NE(*grant_id_for("workos:u", "ws-b", folder), first);
  // Deleted and created again: a new inode, a new id. Keep a file alive so the inode is not reused.
  auto keep = world.home / "keep";
  std::filesystem::rename(folder, keep);
  // The path is the same as before, so an id made from the path alone would wrongly match the
  // earlier grant.
  std::filesystem::create_directory(folder);
  EXPECT_NE(*grant_id_for("workos:u", "ws-a", folder), first);
  EXPECT_EQ(grant_id_for("workos:u", "ws-a", world.home / "missing").error().display(),
            "runtime error: home identity could not be verified");
}

}  // namespace
}  // namespace velmoria::documents
