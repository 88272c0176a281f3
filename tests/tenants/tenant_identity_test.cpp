// Labels, machine-made label detection, UUID shapes, token expiry and the scope-id checks.
#include <gtest/gtest.h>

#include "auth/scope_ids.h"
#include "auth/tenant_identity.h"
#include "core/text/base64.h"

namespace velmoria::auth {
namespace {

// Table tests for small text helpers: UUID shape, display labels, detection of machine-made
// labels, token expiry and the checks on scope ids and path segments. Each test feeds literal
// inputs to a helper and compares the answer, so there is no shared state and no required order.
// The token tests build their inputs with token_with_payload.
TEST(TenantIdentity, UuidLike) {
  struct Case { std::string_view text; bool want; } cases[] = {
      {"3f2b8c1e-9a4d-4c2e-8b1f-0a9e8d7c6b5a", true},
      {"3F2B8C1E-9A4D-4C2E-8B1F-0A9E8D7C6B5A", true},
      {"3f2b8c1e-9a4d-4c2e-8b1f-0a9e8d7c6b5a0", false},
      {"3f2b8c1e9a4d4c2e8b1f0a9e8d7c6b5a", false},
      {"3f2b8c1e-9a4d-4c2e-8b1f-0a9e8d7c6b5a ", false},
      {"{3f2b8c1e-9a4d-4c2e-8b1f-0a9e8d7c6b5a}", false},
      {"3f2b8c1g-9a4d-4c2e-8b1f-0a9e8d7c6b5a", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_uuid_like(c.text), c.want) << c.text;
}

TEST(TenantIdentity, HumanLabel) {
  // The id is split at hyphens and underscores, empty parts are dropped and the first letter of
  // each part is raised, so "--a__b" gives "A B". When no part is left, as with "---", the id
  // comes back unchanged.
  struct Case { std::string_view id, want; } cases[] = {
      {"3f2b8c1e-9a4d-4c2e-8b1f-0a9e8d7c6b5a", "Team workspace"},
      {"acme-corp", "Acme Corp"},
      {"sales_team-eu-2", "Sales Team Eu 2"},
      {"ACME", "ACME"},
      {"---", "---"},
      {"", ""},
      {"--a__b", "A B"},
      {"\xc3\x9f" "chen", "SSchen"},  // full case mapping of the first letter
  };
  for (const auto& c : cases) EXPECT_EQ(human_label(c.id), c.want) << c.id;
}

TEST(TenantIdentity, MachineGeneratedLabels) {
  const std::string uuid = "3f2b8c1e-9a4d-4c2e-8b1f-0a9e8d7c6b5a";
  // Surrounding spaces are ignored, but case counts: "Personal brain" matches while "my brain"
  // does not. The "Workspace" form needs a UUID id and exactly its first eight characters, so
  // "3f2b8c" is too short.
  struct Case { std::string id, label; bool want; } cases[] = {
      {"acme", "   ", true},
      {"acme", "  Team workspace ", true},
      {"acme", "acme", true},
      {"acme", "My Brain", true},
      {"acme", "Personal Brain", true},
      {"acme", "Personal brain", true},
      {"acme", "my brain", false},
      {"acme", "Acme Sales", false},
      {uuid, "Workspace \u00b7 3f2b8c1e", true},
      {uuid, "Workspace \u00b7 3f2b8c", false},
      {"acme", "Workspace \u00b7 acme", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_machine_generated_label(c.id, c.label), c.want) << c.label;
}

// The outer segments are plain letters, not a real header or signature, so jwt_exp must take its
// answer from the middle segment alone. It reads the expiry and does not verify the token.
std::string token_with_payload(std::string_view payload, text::Base64Padding padding) {
  return "h." + text::base64url_encode(payload, padding) + ".s";
}

TEST(TenantIdentity, JwtExpiry) {
  using P = text::Base64Padding;
  EXPECT_EQ(jwt_exp(token_with_payload(R"({"exp":1700000000})", P::without)), 1700000000u);
  EXPECT_EQ(jwt_exp(token_with_payload(R"({"exp":1700000000,"x":1})", P::with)), 1700000000u);
  // This is the largest 64-bit unsigned value; going through a double would lose its last digits.
  EXPECT_EQ(jwt_exp(token_with_payload(R"({"exp":18446744073709551615})", P::without)), 18446744073709551615u);
  EXPECT_EQ(jwt_exp(".." ), std::nullopt);
  // The expiry must be a plain non-negative integer: text, fractions, 1e9 and negative numbers all
  // count as absent. A broken token and a missing exp give the same empty result.
  const std::string absent[] = {
      "h." + text::base64url_encode(R"({"exp":1})", P::without),                       // two segments
      token_with_payload(R"({"exp":1})", P::without) + ".extra",                         // four segments
      token_with_payload("not json", P::without),
      token_with_payload(R"({"exp":"1700000000"})", P::without),
      token_with_payload(R"({"exp":1.5})", P::without),
      token_with_payload(R"({"exp":1e9})", P::without),
      token_with_payload(R"({"exp":-1})", P::without),
      token_with_payload(R"({"iat":1})", P::without),
      token_with_payload(R"([1])", P::without),
      "h.!!!.s",
  };
  for (const auto& token : absent) EXPECT_EQ(jwt_exp(token), std::nullopt) << token;
}

TEST(ScopeIds, ValidScopeId) {
  EXPECT_FALSE(valid_scope_id(""));
  EXPECT_TRUE(valid_scope_id(std::string(128, 'a')));
  EXPECT_FALSE(valid_scope_id(std::string(129, 'a')));
  EXPECT_TRUE(valid_scope_id("Acme-team_01"));
  for (auto bad : {"a.b", "a b", "a/b", "caf\xc3\xa9", "a:b"}) EXPECT_FALSE(valid_scope_id(bad)) << bad;
  // This check looks at characters only, so 500 of them pass where valid_scope_id stops at 128.
  // Empty text fails both.
  EXPECT_TRUE(scope_id_characters_only(std::string(500, 'a')));
  EXPECT_FALSE(scope_id_characters_only(""));
}

TEST(ScopeIds, ResolvePersonalScope) {
  EXPECT_EQ(resolve_personal_scope("a b").error().display(), "runtime error: invalid scope id");
  EXPECT_EQ(resolve_personal_scope("brain-1").value(), "brain-1");
}

TEST(ScopeIds, RuntimePathSegment) {
  // A segment made only of dots is refused, while dots beside other characters are fine. Slash,
  // percent, question mark and hash would change how the path is read. The limit is 256
  // characters.
  struct Case { std::string value; bool ok; } cases[] = {
      {"claude-3.5-sonnet", true}, {"llama3:8b", true}, {".hidden", true}, {"a..b", true},
      {".", false},                {"...", false},      {"a/b", false},    {"a%2f", false},
      {"a b", false},              {"", false},         {std::string(256, 'x'), true},
      {std::string(257, 'x'), false}, {"a?b", false},   {"a#b", false},
  };
  for (const auto& c : cases) {
    // The first argument only names the value in the error text, as in "invalid workspace id".
    auto result = runtime_path_segment("workspace id", c.value);
    EXPECT_EQ(result.has_value(), c.ok) << c.value;
    // Because the result points into the caller's string, that string must outlive it.
    if (result) EXPECT_EQ(result->data(), c.value.data());  // the value itself, not a copy
    else EXPECT_EQ(result.error().display(), "runtime error: invalid workspace id");
  }
}

}  // namespace
}  // namespace velmoria::auth
