// The input scans behind the gates: hard blocks, identifier words, notification and recipient tests.
#include <gtest/gtest.h>

#include "agent/loop/gate_words.h"

namespace velmoria::agent {
namespace {

Json js(const char* text) { return Json::parse(text); }

TEST(HardBlocks, ScanTable) {
  struct Case {
    const char* input;
    // The entry is the list's own lower-case spelling, not the input's: `0XA9FEA9FE` is reported
    // as `0xa9fea9fe`. An empty optional means the scan found nothing.
    std::optional<std::string> found;  // "class:entry"
  };
  // String values count, other things do not: the bare number 2852039166 passes while the same
  // digits in quotes are blocked, and `/v1/payouts` passes as an object key. Entries match inside
  // a longer text, so `instance-data.ec2.internal` hits `instance-data`, but the plain word
  // `metadata` is not enough.
  const Case cases[] = {
      {R"({"cmd":"curl http://169.254.169.254/latest"})", "cloud_metadata:169.254.169.254"},
      {R"({"cmd":"curl 0XA9FEA9FE"})", "cloud_metadata:0xa9fea9fe"},
      {R"({"n": 2852039166})", std::nullopt},
      {R"({"n": "2852039166"})", "cloud_metadata:2852039166"},
      {R"({"/v1/payouts": "x"})", std::nullopt},
      {R"({"url": "https://api.example.com/v1/payouts", "b": "169.254.170.2"})", "cloud_metadata:169.254.170.2"},
      {R"(["POST /V1/Refunds"])", "financial_exec:/v1/refunds"},
      {R"({"cmd":"curl -H 'Metadata-Flavor: Google' http://METADATA.google.internal/x"})",
       "cloud_metadata:metadata.google.internal"},
      {R"({"cmd":"curl http://metadata/computeMetadata/v1/"})", "cloud_metadata:metadata/computemetadata"},
      {R"({"cmd":"curl http://instance-data.ec2.internal/latest"})", "cloud_metadata:instance-data"},
      {R"({"path":"docs/metadata.md","content":"update the metadata table"})", std::nullopt},
      {R"({"method":"eth_sendRawTransaction"})", "financial_exec:eth_sendrawtransaction"},
      // Lower-casing text in other scripts (longer or shorter in bytes) never shifts what is found.
      {R"({"cmd":"ΣΤΕΊΛΕ İİİ ETH_SENDTRANSACTION"})", "financial_exec:eth_sendtransaction"},
      {"null", std::nullopt},
      {"42", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto block = hard_block_in(js(c.input));
    std::optional<std::string> got;
    if (block) got = std::string(hard_block_name(block->block)) + ":" + std::string(block->entry);
    EXPECT_EQ(got, c.found) << c.input;
  }
  const auto metadata = hard_block_in(js(R"("169.254.169.254")"));
  ASSERT_TRUE(metadata);
  EXPECT_EQ(metadata->reason,
            "hard-block[cloud_metadata]: input references the instance-metadata endpoint `169.254.169.254`. Instance "
            "metadata is never a legitimate agent target (SSRF / cloud-credential theft); refused regardless of the "
            "run's grant.");
  const auto money = hard_block_in(js(R"("/api/v3/order")"));
  ASSERT_TRUE(money);
  EXPECT_EQ(money->reason,
            "hard-block[financial_exec]: input references a money-movement endpoint (`/api/v3/order`). Financial "
            "execution is refused regardless of the run's grant; a human must perform it.");
}

TEST(HardBlocks, CollectsValuesInKeyOrder) {
  std::string out;
  // Keys are visited in sorted order, so `a` gives 1 and x before `b` gives 2, although `b` is
  // written first. Numbers, null and booleans add nothing. The newline after each value keeps two
  // neighbours from running together into a text that neither holds.
  tripwire::collect_strings(js(R"({"b":"2","a":["1",3,null,{"k":"x"}],"c":true})"), out);
  EXPECT_EQ(out, "1\nx\n2\n");
}

TEST(GateWords, NameWords) {
  // A capital after a lower-case letter starts a new word; one after a capital or a digit does
  // not, so `XMLParser` and `v2Notify` stay whole. Runs of `_` and `-` leave no empty words.
  const std::pair<const char*, std::vector<std::string>> cases[] = {
      {"sendNotification", {"send", "notification"}},
      {"notify_users", {"notify", "users"}},
      {"XMLParser", {"xmlparser"}},
      {"v2Notify", {"v2notify"}},
      {"__a--b__", {"a", "b"}},
      {"", {}},
  };
  for (const auto& [name, words] : cases) EXPECT_EQ(name_words(name), words) << name;
}

TEST(GateWords, Notifies) {
  // These defaults decide when the input leaves the field out: `notify` then counts as on, and
  // `sendEmail` as off because its default is the word no.
  const Json declared = js(R"({"notify":{"type":"boolean","default":true},"sendEmail":{"default":"no"}})");
  struct Case {
    const char* name;
    const char* input;
    bool expected;
  };
  // Off can be spelled in several ways: false, the integer 0, an empty list, or a word such as
  // none or off, here even in capitals and padded. The float 0.0 still counts as on. `sender` is a
  // different word from `send`, so even true does not make it notify.
  const Case cases[] = {
      {"sendUpdates", R"({"sendUpdates":"none"})", false},
      {"sendUpdates", R"({"sendUpdates":"all"})", true},
      {"notify", R"({})", true},
      {"notify", R"({"notify":null})", true},
      {"notify", R"({"notify":false})", false},
      {"send_email", R"({"send_email":0.0})", true},
      {"send_email", R"({"send_email":0})", false},
      {"send_email", R"({"send_email":" OFF "})", false},
      {"send_email", R"({"send_email":[]})", false},
      {"send_email", R"({"send_email":{"a":1}})", true},
      {"sendEmail", R"({})", false},
      {"sender", R"({"sender":true})", false},
      {"notifyOnSave", R"({"notifyOnSave":1e30})", true},
  };
  for (const auto& c : cases) {
    const Json input = js(c.input);
    EXPECT_EQ(notifies(c.name, &input, &declared), c.expected) << c.name << " " << c.input;
  }
  EXPECT_FALSE(notifies("notify", nullptr, nullptr));
}

TEST(GateWords, HoldsAddress) {
  // A phone number does not count inside a sentence: ten digits with brackets and a dash pass, but
  // ten digits after `call` do not. A bare JSON number passes with ten digits and fails with nine.
  // Nested values are searched, object keys are not.
  const std::pair<const char*, bool> cases[] = {
      {R"("write to ann@example.com please")", true},
      {R"("<ann@example.com>")", true},
      {R"("@example.com")", false},
      {R"("ann@localhost")", false},
      {R"("(555) 123-4567")", true},
      {R"(" +49 30 1234")", true},
      {R"("30 12345")", false},
      {R"("call 5551234567")", false},
      {R"(5551234567)", true},
      {R"(555123456)", false},
      {R"({"ann@example.com": 1})", false},
      {R"([1, {"to": ["x", "bo@ex.org"]}])", true},
      {"true", false},
      {"null", false},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(names_a_recipient::holds_address(js(text)), expected) << text;
}

}  // namespace
}  // namespace velmoria::agent
