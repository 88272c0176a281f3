// The connector frame's pieces that no single command shows whole: the detail reader's window,
// the label rule's byte and character limits, the id checks, and a body that throws on the
// worker.
#include <gtest/gtest.h>

#include <future>

#include "commands/connectors/connectors.h"
#include "core/pools.h"

namespace velmoria::commands::connectors {
namespace {

// Helpers of the connector frame are called directly, with no back end running. The first three
// tests feed plain values to functions that return at once, and look at the value or the error
// text. The last one hands work to real thread pools and waits on a promise for the answer. Each
// test builds its own inputs, so their order does not matter.
TEST(ConnectorFrame, ErrorDetailIsReadFromTheFirst4096BytesOnly) {
  // Valid JSON as a whole, but longer than 5000 bytes: cutting it at 4096 leaves the pad string
  // open, so parsing fails and the detail is lost even though it stands at the front.
  const std::string padded = R"({"detail":"late","pad":")" + std::string(5000, 'x') + R"("})";
  struct Row {
    const char* name;
    std::string body;
    std::optional<std::string> detail;
  };
  // The white space row is cut as well, but its 17 bytes of JSON lie inside the window and only
  // spaces follow, so it still parses. A detail that is not a string yields nothing instead of
  // being turned into text.
  const Row rows[] = {
      {"a text detail", R"({"detail":"google_claim_expired"})", "google_claim_expired"},
      {"a number detail", R"({"detail":409})", std::nullopt},
      {"plain text", "google_claim_expired", std::nullopt},
      {"an object cut by the window", padded, std::nullopt},
      {"white space after the window's JSON", R"({"detail":"kept"})" + std::string(5000, ' '), "kept"},
      {"not UTF-8", std::string(R"({"detail":"a)") + "\xff" + R"("})", std::nullopt},
      {"an array", R"([{"detail":"x"}])", std::nullopt},
  };
  for (const auto& row : rows) {
    runtime::HttpResponse reply;
    reply.status = 409;
    reply.body = row.body;
    EXPECT_EQ(runtime_error_detail(reply), row.detail) << row.name;
  }
}

TEST(ConnectorFrame, LabelsTrimUnicodeWhiteSpaceAndCountBytes) {
  const std::string e_acute = "\xc3\xa9";  // two bytes
  const std::string three = "\xe2\x82\xac";  // the euro sign, three bytes
  auto repeat = [](const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
  };
  struct Row {
    const char* name;
    std::optional<std::string> label;
    // Two layers: an empty outer value means refused, while an empty inner one means accepted as
    // no label.
    std::optional<std::optional<std::string>> answer;  // none: refused
  };
  // The limit counts bytes: 64 two-byte characters make 128 and pass, while 43 three-byte ones
  // make 129 and fail. Trimming comes before the control character check, so a line feed at the
  // end is removed but a tab inside is refused.
  const Row rows[] = {
      {"absent", std::nullopt, std::optional<std::string>{}},
      {"spaces only", "   ", std::optional<std::string>{}},
      {"em spaces and a line feed", "\xe2\x80\x83Work\n", std::optional<std::string>("Work")},
      {"128 bytes", repeat(e_acute, 64), std::optional<std::string>(repeat(e_acute, 64))},
      {"129 bytes in 43 characters", repeat(three, 43), std::nullopt},
      {"a tab inside", "Work\tMail", std::nullopt},
      {"DEL inside", "Work\x7fMail", std::nullopt},
      {"U+009F inside", "Work\xc2\x9fMail", std::nullopt},
      {"U+00A0 is trimmed, not refused", "\xc2\xa0Home\xc2\xa0", std::optional<std::string>("Home")},
  };
  for (const auto& row : rows) {
    auto got = normalized_account_label(row.label);
    if (!row.answer) {
      ASSERT_FALSE(got.has_value()) << row.name;
      EXPECT_EQ(got.error().display(), "tenant error: invalid account label") << row.name;
    } else {
      ASSERT_TRUE(got.has_value()) << row.name << ": " << got.error().display();
      EXPECT_EQ(*got, *row.answer) << row.name;
    }
  }
}

TEST(ConnectorFrame, WorkspaceIdsAndAccountIds) {
  EXPECT_TRUE(document_source_tenant(std::string(128, 'a')).has_value());
  // 129 characters is one past the longest id accepted above.
  for (std::string bad : {std::string(), std::string(129, 'a'), std::string("team.one"), std::string("a:b")})
    EXPECT_EQ(document_source_tenant(bad).error().display(), "tenant error: invalid workspace id") << bad;
  EXPECT_TRUE(connector_account_id(std::string(32, '0')).has_value());
  // The last two ids have the right length of 32, so only the upper-case "A" and the non-hex "g"
  // can get them refused.
  for (std::string bad : {std::string(31, '0'), std::string(33, '0'), std::string(31, '0') + "A", std::string(31, '0') + "g"})
    EXPECT_EQ(connector_account_id(bad).error().display(), "tenant error: invalid connected account id") << bad;
}

TEST(ConnectorFrame, ABodyThatThrowsAnswersTheWorkerFailure) {
  Pools pools(1, 1);
  // A promise can be set only once, so a second answer would throw.
  std::promise<Expected<int, IpcError>> answered;
  // The return type is spelled out because a body that only throws would deduce void.
  run_connector_network([]() -> Expected<int, IpcError> { throw std::runtime_error("boom"); })
      .start(pools, [&](Expected<int, IpcError> r) { answered.set_value(std::move(r)); });
  // Blocks until the callback runs; if the exception were swallowed without an answer, the test
  // would hang here.
  auto result = answered.get_future().get();
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().display(), "tenant error: document source network worker failed");
}

}  // namespace
}  // namespace velmoria::commands::connectors
