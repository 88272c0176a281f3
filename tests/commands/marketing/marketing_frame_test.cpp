/*
 * Checks the functions that turn runtime replies into messages, and the rule that ties packaging
 * options to their exemplars. A reply body is first reduced to a short detail, a 401 may then be
 * read as a lapsed sign-in, and idea errors have the bearer removed before they are cut and
 * wrapped. The functions are called directly on literal input, with no server or app, so the tests
 * share no state.
 */
#include <gtest/gtest.h>

#include <string>

#include "commands/marketing/marketing_frame.h"
#include "commands/marketing/marketing_readers.h"

namespace velmoria::commands::marketing {
namespace {

// `name` serves as the failure message; `body` goes in and `detail` is what has to come out.
struct DetailCase {
  const char* name;
  std::string body;
  std::string detail;
};

TEST(ExtractDetail, ReadsEachShapeTheRuntimeSends) {
  const std::string accented(400, 'x');
  std::string letters;
  // Each letter takes two bytes in UTF-8, so 301 letters are 602 bytes and the expected 300 are
  // 600. A cut that counted bytes would stop after 150 letters.
  for (int i = 0; i < 301; ++i) letters += "\xc3\xa9";  // é
  std::string three_hundred;
  for (int i = 0; i < 300; ++i) three_hundred += "\xc3\xa9";
  const DetailCase cases[] = {
      {"text", R"({"detail":"no such idea"})", "no such idea"},
      {"empty text stays empty", R"({"detail":""})", ""},
      {"list of messages", R"({"detail":[{"msg":"a"},{"loc":["x"]},{"msg":"b"}]})", "a; b"},
      {"empty list is the trimmed body", R"( {"detail":[]} )", R"({"detail":[]})"},
      {"object with message", R"({"detail":{"message":"m","error":"e"}})", "m"},
      {"object without message", R"({"detail":{"error":"e"}})", R"({"detail":{"error":"e"}})"},
      {"no detail", R"({"error":"e"})", R"({"error":"e"})"},
      {"plain text", "  boom \n", "boom"},
      {"a proxy's page is no detail", "\n<html><body><h1>502 Bad Gateway</h1></body></html>", "unavailable"},
      {"empty body", "", "unavailable"},
      {"white space only", " \t\n", "unavailable"},
      {"long detail cut at 300", "{\"detail\":\"" + accented + "\"}", std::string(300, 'x')},
      {"letters cut after 300 of them", "{\"detail\":\"" + letters + "\"}", three_hundred},
  };
  for (const auto& c : cases) EXPECT_EQ(extract_detail(c.body), c.detail) << c.name;
}

// Status and detail both have to match: the same body at 403 is no lapse, nor is another detail at
// 401. Further fields in the body do not matter.
TEST(SignInLapsed, OnlyARevokedBearerAt401) {
  EXPECT_TRUE(sign_in_lapsed(401, R"({"detail":"token revoked"})"));
  EXPECT_TRUE(sign_in_lapsed(401, R"({"detail":"token revoked","request_id":"r"})"));
  EXPECT_FALSE(sign_in_lapsed(403, R"({"detail":"token revoked"})"));
  EXPECT_FALSE(sign_in_lapsed(401, R"({"detail":"who are you"})"));
  EXPECT_EQ(sign_in_lapsed(401, R"({"detail":"token revoked"})")->display(),
            "runtime error: scope_bearer_reconnect_required: this workspace needs a new sign-in");
}

TEST(RedactIdeaError, ReplacesEveryBearerThenCuts) {
  EXPECT_EQ(redact_idea_error("a SECRET b SECRET", "SECRET"), "a [redacted bearer] b [redacted bearer]");
  EXPECT_EQ(redact_idea_error("nothing to hide", ""), "nothing to hide");
  EXPECT_EQ(redact_idea_error(std::string(301, 'y'), "").size(), 300u);
  // The cut follows the replacement, so the marker counts towards the 300 characters.
  EXPECT_EQ(redact_idea_error(std::string(290, 'y') + "SECRET", "SECRET"), std::string(290, 'y') + "[redacted ");
}

TEST(IdeaFailureFrame, PutsASecondPrefixInFront) {
  // The error passed in shows one prefix when displayed; wrapping that text in a new runtime error
  // gives two, with the bearer replaced on the way.
  auto wrapped = redacted_idea_failure(IpcError::runtime("content idea was not found: T0K"), "T0K");
  EXPECT_EQ(wrapped.display(), "runtime error: runtime error: content idea was not found: [redacted bearer]");
}

TEST(PackagingGrounding, EveryOptionCitesAListedExemplar) {
  YouTubePackaging p;
  YouTubePackagingOption cited;
  cited.learned_from = {"v1"};
  // Three titles, three thumbnail briefs and the description all cite v1, the one exemplar listed,
  // so the variants below can each spoil a single thing.
  p.titles = {cited, cited, cited};
  p.thumbnail_briefs = {cited, cited, cited};
  p.description = cited;
  p.exemplars = {YouTubePackagingExemplar{"v1", std::nullopt, std::nullopt, std::nullopt, std::nullopt}};
  EXPECT_TRUE(packaging_grounded(p));
  auto uncited = p;
  // One option without a citation is enough to fail the whole packaging.
  uncited.description.learned_from.clear();
  EXPECT_FALSE(packaging_grounded(uncited));
  auto spaced = p;
  // Ids are compared as they stand: " v1" in the list does not answer a citation of "v1".
  spaced.exemplars[0].video_id = " v1";
  EXPECT_FALSE(packaging_grounded(spaced));
  auto spaced_cited = spaced;
  // With the same leading space on both sides the ids match again, so the space itself is no
  // ground for refusal.
  for (auto* list : {&spaced_cited.titles, &spaced_cited.thumbnail_briefs})
    for (auto& option : *list) option.learned_from = {" v1"};
  spaced_cited.description.learned_from = {" v1"};
  EXPECT_TRUE(packaging_grounded(spaced_cited));
  auto blank = p;
  // Here citation and exemplar agree exactly, yet an id of white space alone does not count as a
  // source.
  blank.exemplars[0].video_id = "  ";
  for (auto* list : {&blank.titles, &blank.thumbnail_briefs})
    for (auto& option : *list) option.learned_from = {"  "};
  blank.description.learned_from = {"  "};
  EXPECT_FALSE(packaging_grounded(blank));
}

}  // namespace
}  // namespace velmoria::commands::marketing
