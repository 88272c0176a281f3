// The key a confirmed decision is written under: the runtime keys its replays on this exact form,
// so a key of any other form would store the same decision twice.
#include <gtest/gtest.h>

#include "commands/chief_of_staff/cos_reader.h"

namespace velmoria::commands::chief_of_staff {
namespace {

TEST(DecisionKey, IsTheFnv1aOfTheDecisionAsEightLowercaseHexDigits) {
  const std::pair<std::string, std::string> cases[] = {
      {"", "360d869b"},
      {"a", "114b7b8e"},
      {"Ship the beta\n\nGrounding: three customers asked", "df499ddc"},
      {"Decision 208", "004b2e43"},  // leading zeros are kept
      {"Caf\xC3\xA9 \xE2\x98\x95", "79f2bb6e"},  // UTF-8 bytes as they are
  };
  for (const auto& [text, key] : cases) EXPECT_EQ(decision_key(text), key) << text;
  // The whole text counts, and white space around title and rationale is trimmed before it.
  EXPECT_NE(decision_key("Ship the beta\n\nGrounding: one"), decision_key("Ship the beta\n\nGrounding: two"));
  EXPECT_EQ(decision_key(*decision_text("  Ship the beta\n", " why ")), decision_key(*decision_text("Ship the beta", "why")));
}

}  // namespace
}  // namespace velmoria::commands::chief_of_staff
