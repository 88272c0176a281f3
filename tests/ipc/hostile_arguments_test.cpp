// Hostile payloads against every argument kind: the reader answers with a text and the body never
// runs; nothing crashes, and every reply is one valid JSON document.
#include <gtest/gtest.h>

#include <future>

#include "ipc/dispatcher.h"
#include "support/every_kind_command.h"

namespace velmoria {
namespace {

using testing::every_kind_runs;

// Sends damaged and unusual payloads to the single command every_kind and checks that it is
// refused, or run, as it should be. Most tests take the valid payload, replace some keys and pass
// it to call(), which dispatches it and checks for one reply that parses as JSON. The shared
// counter every_kind_runs tells whether the body ran, so each test zeroes it before calling.
// nested() wraps the number 1 in arrays, so nested(2) is [[1]].
Json nested(int depth) {
  Json j = 1;
  for (int i = 0; i < depth; ++i) j = Json::array({std::move(j)});
  return j;
}

class HostileArguments : public ::testing::Test {
 protected:
  HostileArguments() : pools_(2, 2), app_(Context::process(), pools_, nullptr) {
    testing::declare_every_kind(table_);
  }

  Reply call(Payload payload) {
    // The callback captures these locals by reference, which works because get() below blocks
    // until the reply has arrived.
    std::promise<Reply> promise;
    std::atomic<int> replies{0};
    Dispatcher(table_, app_).dispatch(Invocation{"every_kind", std::move(payload), {}, [&](Reply r) {
                                                   // Only the first reply sets the promise, since
                                                   // setting it twice would throw; any reply is still
                                                   // counted for the check below.
                                                   if (replies++ == 0) promise.set_value(std::move(r));
                                                 }});
    auto reply = promise.get_future().get();
    EXPECT_EQ(replies.load(), 1);
    EXPECT_TRUE(parse_json(reply.json).has_value()) << reply.json;
    return reply;
  }

  Pools pools_;
  AppHandle app_;
  CommandTable table_;
};

// The baseline for the tests below: a refusal after one key is changed proves something only if
// the unchanged payload runs.
TEST_F(HostileArguments, ValidPayloadRuns) {
  every_kind_runs = 0;
  auto reply = call(testing::every_kind_valid_payload());
  EXPECT_TRUE(reply.ok) << reply.json;
  EXPECT_EQ(every_kind_runs, 1);
}

TEST_F(HostileArguments, EachBadValueIsRefusedWithItsKey) {
  struct Case {
    const char* key;
    Json value;
    const char* message_part;
  };
  // Many numbers sit one step outside their range: 4294967296 is 2^32, and 2147483648 is one more
  // than the largest i32. The lowest 64-bit value is written as a subtraction because its digits
  // alone do not fit a signed literal. nested(200) passes as a list, but its first element is
  // again an array, so the refusal is about the struct.
  const Case cases[] = {
      {"text", 12, "expected a string"},
      {"text", Json::object(), "expected a string"},
      {"flag", "true", "expected a boolean"},
      {"flag", 1, "expected a boolean"},
      {"small", 4294967296ull, "expected u32"},
      {"small", -1, "expected u32"},
      {"small", 1e300, "floating point"},
      {"big", Json::parse("18446744073709551616"), "floating point"},  // past u64: the parser makes it a float
      {"big", -9223372036854775807ll - 1, "expected u64"},
      {"signed", 2147483648ll, "expected i32"},
      {"signed", -2147483649ll, "expected i32"},
      {"real", "1.5", "expected f64"},
      {"list", Json::array({"a", 1}), "expected a string"},
      {"list", "a", "expected a sequence"},
      {"map", Json{{"k", 1}}, "expected a string"},
      {"nullableMap", Json{{"k", 2}}, "expected a string"},
      {"item", Json::array(), "expected struct EveryKindItem"},
      {"item", Json{{"name", "n"}, {"count", -5}}, "expected u32"},
      {"items", Json::array({Json{{"count", 1}}}), "missing field `name`"},
      {"items", nested(200), "expected struct EveryKindItem"},
      {"mode", "On", "unknown variant `On`"},
      {"mode", "", "unknown variant ``"},
      {"mode", nullptr, "expected enum Mode"},
      {"maybe", "3", "expected u32"},
  };
  for (const auto& c : cases) {
    every_kind_runs = 0;
    // A fresh copy each round keeps exactly one key bad, so the key named in the reply must be the
    // one just replaced.
    Json payload = testing::every_kind_valid_payload();
    payload[c.key] = c.value;
    auto reply = call(payload);
    EXPECT_FALSE(reply.ok) << c.key;
    // Parsing the reply first removes the JSON quotes and escapes, so the checks compare the plain
    // sentence.
    auto text = Json::parse(reply.json).get<std::string>();
    EXPECT_TRUE(text.starts_with(fmt::format("invalid args `{}` for command `every_kind`: ", c.key))) << text;
    EXPECT_NE(text.find(c.message_part), std::string::npos) << text;
    EXPECT_EQ(every_kind_runs, 0) << c.key;
  }
}

TEST_F(HostileArguments, StrangeButReadablePayloads) {
  every_kind_runs = 0;
  Json payload = testing::every_kind_valid_payload();
  payload["any"] = nested(400);                       // any JSON passes through unchanged
  payload["text"] = std::string(1 << 20, 'x');         // a megabyte of text
  payload["maybe"] = nullptr;                          // optional null = absent
  // The key is set on the value in memory, without going through the parser, so the invalid byte
  // does reach the dispatcher.
  payload["unknown\xff"] = 1;                          // extra keys (even odd ones) are ignored
  auto reply = call(payload);
  // Cut to 200 characters so that a failure does not print a huge reply.
  EXPECT_TRUE(reply.ok) << reply.json.substr(0, 200);
  EXPECT_EQ(every_kind_runs, 1);
}

TEST_F(HostileArguments, InvalidUtf8InAnErrorTextStillRepliesWithValidJson) {
  every_kind_runs = 0;
  Json payload = testing::every_kind_valid_payload();
  // The unknown variant text quotes the value it was given, so these bytes would end up in the
  // reply; call() checks that it still parses as JSON.
  payload["mode"] = "\xff\xfe";
  auto reply = call(payload);
  EXPECT_FALSE(reply.ok);
  EXPECT_EQ(every_kind_runs, 0);
}

TEST_F(HostileArguments, BytesPayloadIsRefusedAtTheFirstJsonArgument) {
  every_kind_runs = 0;
  auto reply = call(Bytes(1 << 16, 0xff));
  EXPECT_FALSE(reply.ok);
  // text is the key named because reading stops at the first argument that cannot be read.
  EXPECT_NE(reply.json.find("for key text but the IPC call used a bytes payload"), std::string::npos);
  EXPECT_EQ(every_kind_runs, 0);
}

TEST(JsonInput, DeepNestingIsRefusedBeforeParsing) {
  // The brackets are never closed, so this is also a syntax error; expecting the depth message
  // shows that the depth check answers first.
  std::string deep(100000, '[');
  auto parsed = parse_json(deep);
  ASSERT_FALSE(parsed.has_value());
  EXPECT_NE(parsed.error().message.find("nested deeper"), std::string::npos);
  // Brackets inside strings do not count.
  auto fine = parse_json("[\"" + std::string(10000, '[') + "\"]");
  // The real depth is one array, however many brackets its string holds.
  EXPECT_TRUE(fine.has_value());
}

}  // namespace
}  // namespace velmoria
