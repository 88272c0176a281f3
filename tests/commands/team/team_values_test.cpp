// The value rules and the reply readers of the team commands, as tables.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "commands/team_admin/branding_wire.h"
#include "commands/team_admin/roster_wire.h"
#include "commands/team_admin/setup_wire.h"
#include "commands/team_admin/team_values.h"
#include "commands/team_invitations/invitation_wire.h"

namespace velmoria::commands {
namespace {

using namespace team_admin;

// Folds a refusal into nullopt so that one table column can hold both outcomes. The error is
// dropped here, so tests that care about its wording read it from the result itself.
std::optional<std::string> accepted(const Expected<std::string, IpcError>& r) {
  return r ? std::optional(*r) : std::nullopt;
}

// The length is judged after trimming, and trimming covers Unicode spaces: U+3000 and U+00A0
// around "abc" leave 3 characters, the shortest id allowed. 64 characters pass and 65 do not.
// Letters means ASCII letters, so an accented one is refused.
TEST(TeamValues, TenantIdsAreTrimmedLowerCasedAndBounded) {
  const std::string sentence = "runtime error: tenant id must be 3-64 chars: letters, numbers, dash, underscore";
  struct Case { std::string in; std::optional<std::string> out; };
  const Case cases[] = {
      {"  Acme-Team_1 ", "acme-team_1"}, {"\u3000abc\u00a0", "abc"}, {"abc", "abc"}, {std::string(64, 'a'), std::string(64, 'a')},
      {"ab", std::nullopt}, {std::string(65, 'a'), std::nullopt}, {"acme.team", std::nullopt}, {"ac me", std::nullopt},
      {"\u00e9cole", std::nullopt},
  };
  for (const auto& c : cases) {
    auto r = normalize_tenant_id(c.in);
    EXPECT_EQ(accepted(r), c.out) << c.in;
    if (!r) {
      // All refusals share one sentence, whether the length or a character was at fault.
      EXPECT_EQ(r.error().display(), sentence);
    }
  }
}

// The shape check sees the raw input while the principal is trimmed first, so a padded subject
// fails one and passes the other. The prefix is case-sensitive: "User_01abc" is refused, not
// folded. With the 5 characters of "user_", 251 more reach the limit of 256, and 252 exceed it.
TEST(TeamValues, SubjectsKeepTheirCaseAndAddressesAreLowerCased) {
  struct Case { std::string in; bool subject; std::optional<std::string> principal; };
  const Case cases[] = {
      {"user_01AbC", true, "user_01AbC"},
      {" user_01AbC ", false, "user_01AbC"},  // the principal is trimmed first
      {"user_", false, std::nullopt},
      {"User_01abc", false, std::nullopt},
      {"user_01-abc", false, std::nullopt},
      {"user_" + std::string(251, 'a'), true, "user_" + std::string(251, 'a')},
      {"user_" + std::string(252, 'a'), false, std::nullopt},
      {" Ana.B+x_y@Example.COM ", false, "ana.b+x_y@example.com"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_workos_subject_shape(c.in), c.subject) << c.in;
    EXPECT_EQ(accepted(normalize_member_principal(c.in)), c.principal) << c.in;
  }
}

// Two length limits meet here. The part before the @ may have 64 characters, not 65. The whole
// address may have 254: "a@" plus 249 letters plus ".co" is 2 + 249 + 3 = 254, and one more letter
// is refused. That case also shows that a single domain label has no shorter limit of its own.
TEST(TeamValues, AddressShapes) {
  const std::string local64(64, 'l');
  struct Case { std::string in; bool ok; };
  const Case cases[] = {
      {"a@b.co", true}, {local64 + "@b.co", true}, {local64 + "l@b.co", false}, {"ab.co", false}, {".a@b.co", false},
      {"a.@b.co", false}, {"a..b@b.co", false}, {"a@bco", false}, {"a@-b.co", false}, {"a@.b.co", false},
      {"a@b.co.", false}, {"a@b.co-", false}, {"a@b..co", false}, {"a@b c.co", false}, {"a@b@c.co", false},
      {"a@b.", false}, {"a@" + std::string(249, 'd') + ".co", true}, {"a@" + std::string(250, 'd') + ".co", false},
  };
  for (const auto& c : cases) {
    auto r = normalize_email_shape(c.in);
    EXPECT_EQ(r.has_value(), c.ok) << c.in;
    if (!r) {
      EXPECT_EQ(r.error().display(), "runtime error: enter an email address like ana@example.com");
    }
  }
}

TEST(TeamValues, RolesTeammatesAndInvitationIds) {
  EXPECT_EQ(accepted(normalize_role(" Viewer ")), "viewer");
  EXPECT_EQ(accepted(normalize_role("owner")), std::nullopt);
  using L = std::vector<std::string>;
  // Builds t0 to t31, distinct valid names, so that the 33rd entry fails on the count alone and
  // not on a duplicate or a bad name.
  std::vector<std::string> thirty_two;
  for (int i = 0; i < 32; ++i) thirty_two.push_back("t" + std::to_string(i));
  auto thirty_three = thirty_two;
  thirty_three.push_back("extra");
  struct TCase { L names; bool ok; };
  // A name starts with a lower-case letter, has at most 40 characters and may contain digits and
  // dashes but no underscore. Names are refused rather than lower-cased, and a repeated name
  // spoils the whole list.
  const TCase lists[] = {{{"sales", "norv-2"}, true}, {thirty_two, true}, {thirty_three, false}, {{}, false},
                         {{"Sales"}, false}, {{"1sales"}, false}, {{"-sales"}, false}, {{"sa_les"}, false},
                         {{std::string(40, 'a')}, true}, {{std::string(41, 'a')}, false}, {{"a", "a"}, false}};
  for (const auto& c : lists) EXPECT_EQ(teammates_list_ok(c.names), c.ok) << c.names.size();
  // An absent list is valid and stays absent, while a list that is present but empty is an error.
  // Callers must keep the two apart.
  EXPECT_EQ(validated_teammates(std::nullopt).value(), std::nullopt);
  EXPECT_EQ(validated_teammates(L{}).error().display(),
            "runtime error: Choose between 1 and 32 teammates, each only once.");
  struct ICase { std::string id; bool ok; };
  // The prefix "invitation_" has 11 characters, so 245 more give the longest id accepted, 256, and
  // 246 are one too many. At least one letter or digit must follow the prefix.
  const ICase ids[] = {{"invitation_", false}, {"invitation_aB3", true}, {"invitation_a-b", false},
                       {"invitation_a_b", false}, {"invitation_" + std::string(245, 'a'), true},
                       {"invitation_" + std::string(246, 'a'), false}, {"Invitation_ab", false}};
  for (const auto& c : ids) EXPECT_EQ(valid_invitation_id(c.id), c.ok) << c.id;
}

TEST(TeamValues, PathSegmentsArePercentEncodedByteByByte) {
  EXPECT_EQ(encode_path_segment("user_01AbC"), "user_01AbC");
  EXPECT_EQ(encode_path_segment("a b@c.d~e-f"), "a%20b%40c.d~e-f");
  // The accented letter becomes its two UTF-8 bytes, C3 and A9. The slash is escaped, so a value
  // cannot split into two path segments, while dots pass through unchanged.
  EXPECT_EQ(encode_path_segment("\u00e9/.."), "%C3%A9%2F..");
}

TEST(RosterReplies, RowsBareOrWrappedAndTheirRefusalDetail) {
  auto bare = read_roster(R"([{"user_id":"u","role":"admin"}])", "t-1");
  ASSERT_TRUE(bare);
  // A row without a status reads as active, whereas missing teammates stay absent instead of
  // becoming an empty list.
  EXPECT_EQ(bare->at(0).status, "active");
  EXPECT_EQ(bare->at(0).teammates, std::nullopt);
  EXPECT_TRUE(read_roster(R"({"members":[],"tenant_id":"t-1"})", "t-1"));
  // The workspace id is compared exactly: "T-1" does not match "t-1". A wrapped reply carries this
  // id, and a bare array has none to check.
  EXPECT_EQ(read_roster(R"({"members":[],"tenant_id":"T-1"})", "t-1").error().display(),
            "runtime response malformed: the roster belongs to a different workspace");
  // Duplicate keys are refused at both levels instead of letting the last one win. A second
  // document after the first, a missing role, a missing members list and a numeric user id are
  // refused too.
  for (std::string_view bad : {R"({"members":[],"members":[]})", R"([{"user_id":"u","role":"a","role":"b"}])",
                               R"([{"user_id":"u"}])", R"({"tenant_id":"t-1"})", R"([] [])", R"([{"user_id":1,"role":"a"}])"})
    EXPECT_FALSE(read_roster(bad, "t-1")) << bad;
  EXPECT_EQ(read_member_count("[5]").value(), 5);
  EXPECT_FALSE(read_member_count(R"({"member_count":1.5})"));

  struct Case { std::string body; std::string detail; };
  // The detail is taken from a string, or from the error string inside an object. Anything else, a
  // duplicate key included, falls back to the status number as text, "403". Long details are cut:
  // 500 characters come back as 400.
  const Case cases[] = {{R"({"detail":"last_admin_protected"})", "last_admin_protected"},
                        {R"({"detail":{"error":"last_admin_protected"}})", "last_admin_protected"},
                        {R"({"detail":{"error":5}})", "403"},
                        {R"({"detail":"a","detail":"b"})", "403"},
                        {"not json", "403"},
                        {"", "403"},
                        {R"({"detail":")" + std::string(500, 'x') + R"("})", std::string(400, 'x')}};
  for (const auto& c : cases) {
    auto e = translate_roster_error(403, c.body);
    ASSERT_TRUE(e.as<runtime::RuntimeError::Status>());
    EXPECT_EQ(e.as<runtime::RuntimeError::Status>()->detail, c.detail) << c.body;
  }
  // A transport failure keeps its own text, but a malformed reply is replaced by the fallback
  // sentence the caller passes in.
  EXPECT_EQ(member_runtime_to_ipc(runtime::RuntimeError::Http{"refused"}, kListFallback).display(),
            "runtime error: runtime HTTP error: refused");
  EXPECT_EQ(member_runtime_to_ipc(runtime::RuntimeError::Malformed{"x"}, kListFallback).display(),
            "runtime error: The member list could not be loaded. Try again.");
}

// Stricter than the roster's reader: a plain string detail gives no code here. Surrounding
// whitespace is accepted, but trailing text or a duplicate key at either level yields nullopt,
// even when both copies agree.
TEST(InvitationReplies, RefusalCodesOnlyFromAnObjectDetail) {
  using team_invitations::refusal_code;
  struct Case { std::string body; std::optional<std::string> code; };
  const Case cases[] = {{R"({"detail":{"error":"already_member"}})", "already_member"},
                        {R"( {"detail":{"error":"x","hint":1}} )", "x"},
                        {R"({"detail":"invalid_email"})", std::nullopt},
                        {R"({"detail":{"error":7}})", std::nullopt},
                        {R"({"detail":{}})", std::nullopt},
                        {R"({"detail":{"error":"a"}} x)", std::nullopt},
                        {R"({"detail":{"error":"a","error":"b"}})", std::nullopt},
                        {R"({"detail":{"error":"a"},"detail":{"error":"a"}})", std::nullopt},
                        {"", std::nullopt},
                        {"[]", std::nullopt}};
  for (const auto& c : cases) EXPECT_EQ(refusal_code(c.body), c.code) << c.body;
}

TEST(InvitationReplies, CheckedInvitationsAndTheAddressRule) {
  using team_invitations::WirePendingInvitation;
  // A valid baseline. Each variant below copies it and changes one field, so a refusal can only
  // come from that field.
  WirePendingInvitation good{"invitation_01", "cy@x.y", "pending", "viewer", std::nullopt, std::nullopt, std::nullopt};
  EXPECT_TRUE(good.checked());
  auto empty_list = good;
  empty_list.teammates = std::vector<std::string>{};
  EXPECT_FALSE(empty_list.checked());
  auto owner = good;
  owner.role = "owner";
  EXPECT_FALSE(owner.checked());
  auto sent = good;
  sent.state = "sent";
  EXPECT_FALSE(sent.checked());
  using team_invitations::invitation_address_ok;
  // Looser than normalize_email_shape: capitals are fine and the domain needs no dot.
  EXPECT_TRUE(invitation_address_ok("Cy@X"));
  // Exactly one @ with text on both sides is required. The spaces and control characters refused
  // include non-ASCII ones, such as U+2003 and U+0085.
  for (std::string_view bad : {"@x", "x@", "x@@y", "x@y@z", "x y@z", "x\u2003@z", "x\x7f@z", "x\u0085@z", "a@"})
    EXPECT_FALSE(invitation_address_ok(bad)) << bad;
}

TEST(SetupReplies, SourcesCreateRepliesAndTheOwnerSeat) {
  struct Case { std::string in; std::optional<std::string> out; };
  // Case, outer spaces and the choice of dash or underscore do not matter. The "google" prefix is
  // not enough by itself, so "google-mail" has no canonical source.
  const Case sources[] = {{"Google-Calendar", "calendar"}, {" google_drive ", "drive"}, {"DRIVE", "drive"},
                          {"github", "github"}, {"dropbox", std::nullopt}, {"google-mail", std::nullopt}};
  for (const auto& c : sources) EXPECT_EQ(canonical_source(c.in), c.out) << c.in;
  // The reply may also be a positional array in the order id, name, roles, token, lifetime, owner.
  // A null owner reads as absent.
  auto listed = read_create_reply(R"(["acme-1","Acme",["admin"],"tok",60,null])");
  ASSERT_TRUE(listed);
  EXPECT_EQ(listed->owner_user_id, std::nullopt);
  EXPECT_TRUE(listed->token.find_first_not_of('\0') == std::string::npos);  // wiped once read
  // The returned id must already be in normal form: "Acme" is refused, not lower-cased. A missing
  // lifetime is refused as well.
  for (std::string_view bad : {R"({"tenant_id":"Acme","tenant_name":"A","roles":[],"token":"t","ttl_seconds":1})",
                               R"({"tenant_id":"../x","tenant_name":"A","roles":[],"token":"t","ttl_seconds":1})",
                               R"({"tenant_id":"acme","tenant_name":"A","roles":[],"token":"t"})"})
    EXPECT_FALSE(read_create_reply(bad)) << bad;
  EXPECT_EQ(read_connector_reply(R"({"connector_permissions":[{"source":"a"},{"source":"b"}]})").value(),
            (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(read_connector_reply(R"([{"source":"a"}])").value(), std::vector<std::string>{"a"});
  EXPECT_FALSE(read_connector_reply(R"({"connector_permissions":{"source":"a"},"connector_permissions":{}})"));

  // user_1 has a removed admin row and an active member row. The owner check needs both properties
  // in one row, so it fails for user_1 and holds for user_2. Two rows are active, hence the count
  // of 2.
  std::vector<TeamMemberRow> roster{{"user_1", "admin", "removed", {}, {}, {}}, {"user_2", "admin", "active", {}, {}, {}},
                                    {"user_1", "member", "active", {}, {}, {}}};
  EXPECT_FALSE(assert_owner_seat(roster, "user_1"));
  EXPECT_TRUE(assert_owner_seat(roster, "user_2"));
  EXPECT_FALSE(assert_owner_seat(roster, "USER_2"));
  EXPECT_EQ(active_seat_count(roster), 2);
}

// True means refused. An absent image is accepted, and so is the bare prefix with no data after
// it.
TEST(BrandingImages, PngDataUrlsWithinTheirLimit) {
  const std::string png = "data:image/png;base64,";
  EXPECT_FALSE(invalid_image(std::nullopt, kMarkLimit));
  EXPECT_FALSE(invalid_image(png, kMarkLimit));
  // The limit covers the whole URL, prefix included: padding to exactly kLogoLimit passes, and one
  // more character fails.
  EXPECT_FALSE(invalid_image(png + std::string(kLogoLimit - png.size(), 'A'), kLogoLimit));
  EXPECT_TRUE(invalid_image(png + std::string(kLogoLimit - png.size() + 1, 'A'), kLogoLimit));
  // The prefix has 22 characters, so keeping 21 drops the final comma.
  EXPECT_TRUE(invalid_image(png.substr(0, 21), kMarkLimit));
  EXPECT_TRUE(invalid_image("DATA:IMAGE/PNG;BASE64,", kMarkLimit));
  EXPECT_TRUE(invalid_image("data:image/jpeg;base64,", kMarkLimit));
}

}  // namespace
}  // namespace velmoria::commands
