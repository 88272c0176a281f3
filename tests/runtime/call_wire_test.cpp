// The call wire over real loopback HTTP: URL joining, query pairs, bodies, the reply cap, and the
// identifier check.
#include <gtest/gtest.h>

#include "runtime/call_wire.h"
#include "runtime_fixture.h"

namespace velmoria::runtime::call_wire {
namespace {

using namespace velmoria::testing;

class CallWire : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure here keeps the test body from running, so the tests use the pointer without
    // checking it again.
    standin_ = start_standin();
    ASSERT_NE(standin_, nullptr);
  }
  std::unique_ptr<standin::RuntimeStandin> standin_;
};

TEST_F(CallWire, JoinsBaseAndPathWithOneSlashAndKeepsQueryOrder) {
  standin_->script({.method = "GET", .path = "/calls", .status = 200, .body = "[]"});
  // Two slashes on the base and one on the path must still give "/calls", not "///calls". The one
  // scripted rule answers both sends.
  auto reply = send(standin_->base_url() + "//", "tok", "GET", "/calls", {}, std::nullopt);
  ASSERT_TRUE(reply) << reply.error().display();
  reply = send(standin_->base_url(), "tok", "GET", "/calls", {{"since", "2026-01-01 10:00"}, {"a&b", "x=y/z"}},
               std::nullopt);
  ASSERT_TRUE(reply) << reply.error().display();
  auto seen = standin_->requests_to("/calls");
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].target, "/calls");
  // Names and values are form-encoded: a space becomes +, and ":", "&", "=" and "/" become %3A,
  // %26, %3D and %2F. Unencoded, the name "a&b" would split into two pairs.
  EXPECT_EQ(seen[1].target, "/calls?since=2026-01-01+10%3A00&a%26b=x%3Dy%2Fz");
  EXPECT_EQ(seen[1].header("Authorization"), "Bearer tok");
}

TEST_F(CallWire, BodyIsJsonOnlyWhenGiven) {
  standin_->script({.method = "POST", .path = "/calls", .status = 200, .body = "{}"});
  ASSERT_TRUE(send(standin_->base_url(), "tok", "POST", "/calls", {}, std::nullopt));
  ASSERT_TRUE(send(standin_->base_url(), "tok", "POST", "/calls", {}, Json{{"id", 1}}));
  auto seen = standin_->requests_to("/calls");
  ASSERT_EQ(seen.size(), 2u);
  // With no body given, the Content-Type header must be absent as well, not just the text.
  EXPECT_EQ(seen[0].body, "");
  EXPECT_EQ(seen[0].header_count("Content-Type"), 0u);
  EXPECT_EQ(seen[1].body, R"({"id":1})");
  EXPECT_EQ(seen[1].header("Content-Type"), "application/json");
}

TEST_F(CallWire, RefusalCarriesTheReplyAndItsBodyReads) {
  standin_->script({.method = "GET", .path = "/calls/x", .status = 409, .body = R"({"detail":"busy"})"});
  auto reply = send(standin_->base_url(), "tok", "GET", "/calls/x", {}, std::nullopt);
  ASSERT_FALSE(reply);
  // A refusal by status is an error that still holds the reply, so callers can read its detail
  // with the same read_json.
  ASSERT_NE(reply.error().reply(), nullptr);
  EXPECT_EQ(reply.error().reply()->status, 409);
  auto body = read_json<Json>(*reply.error().reply());
  ASSERT_TRUE(body);
  EXPECT_EQ((*body)["detail"], "busy");
}

// A JSON string padded to exactly `size` bytes.
std::string json_of_size(std::size_t size) {
  // The two quotes count towards the size, so size must be at least 2; a smaller value would wrap
  // around in size - 2.
  std::string s = "\"" + std::string(size - 2, 'a') + "\"";
  return s;
}

TEST_F(CallWire, ReplyCapIsExactAndRefusesTheWholeBody) {
  struct Case {
    std::string name;
    std::string body;
    bool readable;
  };
  const std::vector<Case> cases = {
      {"at the cap", json_of_size(kReplyCap), true},
      {"one past the cap", json_of_size(kReplyCap + 1), false},
      {"far past the cap", json_of_size(4 * kReplyCap), false},
      {"empty", "", false},
      {"not JSON", "<html/>", false},
  };
  for (const auto& c : cases) {
    // The cases share one path, so the previous rule is removed before the next is scripted.
    standin_->clear_scripts();
    standin_->script({.method = "GET", .path = "/big", .status = 200, .body = c.body});
    auto reply = send(standin_->base_url(), "tok", "GET", "/big", {}, std::nullopt);
    ASSERT_TRUE(reply) << c.name << ": " << reply.error().display();
    // At most one byte past the cap is kept. That byte is enough to tell a reply that just fits
    // from a longer one, which must be refused whole and not parsed from its first part.
    EXPECT_LE(reply->body.size(), kReplyCap + 1) << c.name;
    EXPECT_EQ(read_json<Json>(*reply).has_value(), c.readable) << c.name;
  }
}

// A small record with a plain and an optional member, for reading replies into a declared type.
struct CallRecord {
  std::string id;
  std::optional<std::string> note;
  VELMORIA_RECORD(CallRecord, "")
  static constexpr auto fields() {
    return std::tuple{field("id", &CallRecord::id), field("note", &CallRecord::note)};
  }
};

TEST_F(CallWire, ReadsTypedRecordsAndRefusesMismatches) {
  standin_->script({.method = "GET", .path = "/one", .status = 200, .body = R"({"id":"c1","note":null})"});
  standin_->script({.method = "GET", .path = "/bad", .status = 200, .body = R"({"id":7})"});
  auto one = read_json<CallRecord>(*send(standin_->base_url(), "t", "GET", "/one", {}, std::nullopt));
  ASSERT_TRUE(one);
  EXPECT_EQ(one->id, "c1");
  // A JSON null becomes an empty optional.
  EXPECT_FALSE(one->note);
  EXPECT_FALSE(read_json<CallRecord>(*send(standin_->base_url(), "t", "GET", "/bad", {}, std::nullopt)));
}

TEST(CanonicalUuid4, OnlyTheLowerCaseHyphenatedVersion4Form) {
  struct Case {
    std::string text;
    bool ok;
  };
  // Accepted text has 36 characters, lower-case hex with hyphens in the usual places, and a third
  // group starting with 4: "41d3" passes and "11d3" does not. Other spellings of the same
  // identifier are refused, not converted, so one identifier has one accepted text.
  const std::vector<Case> cases = {
      {"3f2504e0-4f89-41d3-9a0c-0305e82c3301", true},
      {"3F2504E0-4F89-41D3-9A0C-0305E82C3301", false},
      {"{3f2504e0-4f89-41d3-9a0c-0305e82c3301}", false},
      {"urn:uuid:3f2504e0-4f89-41d3-9a0c-0305e82c3301", false},
      {"3f2504e04f8941d39a0c0305e82c3301", false},
      {"3f2504e0-4f89-11d3-9a0c-0305e82c3301", false},  // version 1
      {"3f2504e0-4f89-41d3-1a0c-0305e82c3301", true},   // variant bits not examined
      {"3f2504e0-4f89-41d3-9a0c-0305e82c330", false},
      {"3f2504e0-4f89-41d3-9a0c-0305e82c33011", false},
      {"3f2504e0_4f89-41d3-9a0c-0305e82c3301", false},
      {"3f2504e0-4f89-41d3-9a0c-0305e82c330g", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_canonical_uuid4(c.text), c.ok) << c.text;
}

}  // namespace
}  // namespace velmoria::runtime::call_wire
