// The direct reader against the event parser it stands in for: every text either reads to the
// same value (kinds, exact numbers, decoded escapes, members in order with repeats) or is left to
// the event parser, whose refusal parse_wire_json then answers unchanged.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <bit>
#include <string>

#include "runtime/wire_json_paths.h"

namespace velmoria::runtime {
namespace {

std::string quoted(const std::string& text) {
  std::string out = "s'";
  for (unsigned char c : text) out += (c >= 0x20 && c < 0x7F) ? std::string(1, static_cast<char>(c)) : fmt::format("<{:02x}>", c);
  return out + "'";
}

// Every distinction a reader can see, numbers by their bits.
std::string shape(const WireValue& v) {
  switch (v.kind) {
    case WireValue::Kind::Null: return "null";
    case WireValue::Kind::Bool: return v.boolean ? "true" : "false";
    case WireValue::Kind::Integer: return fmt::format("i{}", v.integer);
    case WireValue::Kind::Unsigned: return fmt::format("u{}", v.unsigned_integer);
    case WireValue::Kind::Float: return fmt::format("f{:x}", std::bit_cast<std::uint64_t>(v.number));
    case WireValue::Kind::String: return quoted(v.text);
    case WireValue::Kind::Array: {
      std::string out = "[";
      for (const auto& item : v.items) out += shape(item) + ",";
      return out + "]";
    }
    case WireValue::Kind::Object: {
      std::string out = "{";
      for (const auto& m : v.members) out += quoted(m.name) + ":" + shape(m.value) + ",";
      return out + "}";
    }
  }
  return "?";
}

std::string outcome(const WireResult<WireValue>& r) {
  if (r) return shape(*r);
  return "refused: " + r.error().message + (r.error().offset ? fmt::format(" @{}", *r.error().offset) : "");
}

std::string nested(int depth, const char* open, const char* inside, const char* close) {
  std::string out;
  for (int i = 0; i < depth; ++i) out += open;
  out += inside;
  for (int i = 0; i < depth; ++i) out += close;
  return out;
}

TEST(WireDirectReader, ReadsAsTheEventParserOrLeavesTheTextToIt) {
  struct Case {
    std::string text;
    bool direct;       // read without the event parser
    std::string want;  // the value's shape, or "refused" for any refusal
  };
  const Case cases[] = {
      // Numbers at the edges of their kinds.
      {"0", true, "u0"},
      {"-0", true, "i0"},
      {"18446744073709551615", true, "u18446744073709551615"},
      {"18446744073709551616", true, "f43f0000000000000"},
      {"-9223372036854775808", true, "i-9223372036854775808"},
      {"-9223372036854775809", true, "fc3e0000000000000"},
      {"1.5", true, "f3ff8000000000000"},
      {"-2.5e-3", true, fmt::format("f{:x}", std::bit_cast<std::uint64_t>(-2.5e-3))},
      {"1E2", true, "f4059000000000000"},
      {"1e+2", true, "f4059000000000000"},
      {"0.1", true, fmt::format("f{:x}", std::bit_cast<std::uint64_t>(0.1))},
      {"1e400", false, "refused"},
      {"-1e400", false, "refused"},
      {"1e-400", false, "f0"},
      {"01", false, "refused"},
      {"1.", false, "refused"},
      {".5", false, "refused"},
      {"+1", false, "refused"},
      {"-", false, "refused"},
      {"1e", false, "refused"},
      {"0x10", false, "refused"},
      // Strings: escapes, surrogate pairs, raw UTF-8 and what JSON refuses in them.
      {R"("a\"b\\c\/d\b\f\n\r\t")", true, "s'a\"b\\c/d<08><0c><0a><0d><09>'"},
      {R"("\u0041\u00e9\u20AC")", true, "s'A<c3><a9><e2><82><ac>'"},
      {R"("\ud83d\ude00")", true, "s'<f0><9f><98><80>'"},
      {R"("\u0000")", true, "s'<00>'"},
      {"\"caf\xC3\xA9 \xF0\x9F\x98\x80\"", true, "s'caf<c3><a9> <f0><9f><98><80>'"},
      {R"("\ud83d")", false, "refused"},
      {R"("\ud83dx")", false, "refused"},
      {R"("\ude00")", false, "refused"},
      {R"("\ud83d\u0041")", false, "refused"},
      {R"("\u12")", false, "refused"},
      {R"("\x")", false, "refused"},
      {"\"a\x01\"", false, "refused"},
      {"\"a\nb\"", false, "refused"},
      {"\"\xC3\"", false, "refused"},
      {"\"\xC0\xAF\"", false, "refused"},
      {"\"\xED\xA0\x80\"", false, "refused"},
      {"\"\xF4\x90\x80\x80\"", false, "refused"},
      {"\"\xFF\"", false, "refused"},
      {"\"open", false, "refused"},
      // Containers: order and repeats kept, white space, trailing and missing parts.
      {R"({"b":1,"a":[true,false,null],"b":"again"})", true, "{s'b':u1,s'a':[true,false,null,],s'b':s'again',}"},
      {" \t\r\n{ \"k\" :\t[ ] , \"o\" : { } }\n ", true, "{s'k':[],s'o':{},}"},
      {R"([[1,[2]],{"x":[{"y":-1}]}])", true, "[[u1,[u2,],],{s'x':[{s'y':i-1,},],},]"},
      {R"({"a":1,})", false, "refused"},
      {"[1,]", false, "refused"},
      {R"({"a" 1})", false, "refused"},
      {"{a:1}", false, "refused"},
      {"[1 2]", false, "refused"},
      {"[1", false, "refused"},
      {"{}x", false, "refused"},
      {"{} {}", false, "refused"},
      {"tru", false, "refused"},
      {"truex", false, "refused"},
      {"nul", false, "refused"},
      {"", false, "refused"},
      {"   ", false, "refused"},
      {"\xEF\xBB\xBF{}", false, "refused"},
      {std::string("{}\0x", 4), false, "refused"},
      {"{} \f", false, "refused"},
      {"// c\n{}", false, "refused"},
      // Depth: 128 containers are taken, the 129th is refused.
      {nested(128, "[", "", "]"), true, "keep"},
      {nested(129, "[", "", "]"), false, "refused"},
      {nested(128, "{\"a\":", "1", "}"), true, "keep"},
      {nested(129, "{\"a\":", "1", "}"), false, "refused"},
  };
  for (const auto& c : cases) {
    const auto events = parse_wire_json_events(c.text);
    const auto direct = parse_wire_json_direct(c.text);
    const auto combined = parse_wire_json(c.text);
    SCOPED_TRACE(c.text.substr(0, 60));
    EXPECT_EQ(direct.has_value(), c.direct);
    if (c.want == "refused") {
      EXPECT_FALSE(events.has_value()) << outcome(events);
    } else if (c.want != "keep") {
      EXPECT_EQ(outcome(events), c.want);
    }
    if (direct) {
      EXPECT_EQ(shape(*direct), outcome(events));
    }
    EXPECT_EQ(outcome(combined), outcome(events));
  }
}

// A record list as the desks receive it: the same value member for member, and every refusal
// with the event parser's message and offset.
TEST(WireDirectReader, ARecordListAndItsDamagedFormsAnswerAsBefore) {
  std::string list = "[";
  for (int i = 0; i < 50; ++i)
    list += fmt::format(R"({}{{"id":"w-{}","tenant_id":"velmoria-dev","raw_text":"Wish \u00e9 {}\n","demand_count":{},"score":{}.25,"tags":["a","b"],"closed_at":null}})",
                        i ? "," : "", i, i, i, i);
  list += "]";
  ASSERT_TRUE(parse_wire_json_direct(list).has_value());
  EXPECT_EQ(outcome(parse_wire_json(list)), outcome(parse_wire_json_events(list)));
  const std::string damaged[] = {
      list.substr(0, list.size() - 1),
      list.substr(0, list.size() / 2),
      list + ",",
      std::string(list).replace(list.find("\"demand_count\":7"), 16, "\"demand_count\":07"),
      std::string(list).replace(list.find("\\u00e9"), 6, "\\udc00"),
      std::string(list).replace(list.find("null"), 4, "nil"),
  };
  for (const auto& text : damaged) {
    const auto combined = parse_wire_json(text);
    ASSERT_FALSE(combined.has_value());
    EXPECT_EQ(outcome(combined), outcome(parse_wire_json_events(text)));
    EXPECT_TRUE(combined.error().offset.has_value());
  }
}

}  // namespace
}  // namespace velmoria::runtime
