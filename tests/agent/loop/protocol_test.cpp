// Finding the reply's JSON block, reading it, and the texts of replies that cannot be read.
#include <gtest/gtest.h>

#include <string>

#include "agent/loop/protocol.h"

namespace velmoria::agent {
namespace {

TEST(ReplyProtocol, LastJsonCandidate) {
  struct Case {
    std::string reply;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"Sure.\n```json\n{\"final\": \"a\"}\n```", "{\"final\": \"a\"}"},
      {"```json\n{\"n\": 1}\n```\ntext\n```json\n{\"n\": 2}\n```", "{\"n\": 2}"},
      {"```\n{\"first\": true,\n\"x\": 1}\n```", "{\"first\": true,\n\"x\": 1}"},
      {"```json5\n{\"v\": 5}\n```", "{\"v\": 5}"},
      {"```json\n{\"a\": 1}\n```\n```json:\n{\"v\": 5}\n```", "{\"a\": 1}"},
      {"```json:\n{\"v\": 5}\n```", "{\"v\": 5}"},  // no fenced candidate: the whole reply is scanned
      {"```json\n{\"open\": 1", "{\"open\": 1"},
      {"{\"a\": \"}\"} then {\"b\": 2}", "{\"b\": 2}"},
      {"{\"a\": \"\\\"}\"} tail", "{\"a\": \"\\\"}\"}"},
      {"start { never closed", std::nullopt},
      {"}} {\"x\": {\"y\": 1}} }", "{\"x\": {\"y\": 1}}"},
      {"no json at all", std::nullopt},
      {"```python\nprint(1)\n``` and {\"late\": 1}", "{\"late\": 1}"},
  };
  for (const auto& c : cases) {
    const auto got = protocol::last_json_candidate(c.reply);
    EXPECT_EQ(got ? std::optional<std::string>(std::string(*got)) : std::nullopt, c.expected) << c.reply;
  }
}

TEST(ReplyProtocol, ParsesActionsFinalsAndFailures) {
  struct Case {
    std::string reply;
    std::string outcome;  // "action:<tool>:<input>", "final:<answer>:<needs_fact>" or the error text
    std::string thought;
  };
  const Case cases[] = {
      {"```json\n{\"thought\":\"t\",\"action\":{\"tool\":\"read_file\",\"input\":{\"path\":\"a\"}}}\n```",
       "action:read_file:{\"path\":\"a\"}", "t"},
      {"{\"action\":{\"tool\":\"list_dir\"}}", "action:list_dir:null", ""},
      {"{\"thought\":\"\",\"final\":\"done\"}", "final:done:0", ""},
      {"{\"final\":\"x\",\"action\":{\"tool\":\"bash\"}}", "final:x:0", ""},
      {"{\"final\":\"q\",\"needs_fact\":\" TRUE \"}", "final:q:1", ""},
      {"{\"final\":\"q\",\"needs_fact\":\"yes\"}", "final:q:0", ""},
      {"{\"final\":\"q\",\"needs_fact\":true}", "final:q:1", ""},
      {"{\"final\":\"q\",\"needs_fact\":1}", "final:q:0", ""},
      {"{\"final\": 3}", "JSON block present but missing required field: final (must be a string)", ""},
      {"{\"action\": {\"input\": {}}}", "JSON block present but missing required field: action.tool", ""},
      {"{\"action\": \"bash\"}", "JSON block present but missing required field: action.tool", ""},
      {"{\"thought\": \"x\"}", "JSON block present but missing required field: action or final", ""},
      {"```json\n[1, 2]\n```", "no actionable JSON block found in model output", ""},
      {"```json\n{\"a\": }\n```", "parse", ""},
      {"nothing here", "no actionable JSON block found in model output", ""},
  };
  for (const auto& c : cases) {
    const auto parsed = protocol::parse_reply(c.reply);
    std::string outcome;
    std::string thought;
    if (!parsed) {
      outcome = parsed.error().kind == ProtocolError::Kind::Parse ? "parse" : parsed.error().display();
    } else {
      thought = parsed->thought.value_or("");
      if (const auto* action = std::get_if<ActionReply>(&parsed->body))
        outcome = "action:" + action->tool + ":" + action->input.dump();
      else {
        const auto& final_reply = std::get<FinalReply>(parsed->body);
        outcome = "final:" + final_reply.answer + ":" + (final_reply.needs_fact ? "1" : "0");
      }
    }
    EXPECT_EQ(outcome, c.outcome) << c.reply;
    EXPECT_EQ(thought, c.thought) << c.reply;
  }
  const auto parse_error = protocol::parse_reply("{\"a\": }");
  ASSERT_FALSE(parse_error);
  EXPECT_TRUE(parse_error.error().display().starts_with("JSON parse error: ")) << parse_error.error().display();
}

TEST(ReplyProtocol, HostileRepliesFailCleanly) {
  const std::string deep = "```json\n" + std::string(100000, '[') + "\n```";
  EXPECT_FALSE(protocol::parse_reply(deep).has_value());
  const std::string deep_object = std::string(5000, '{') + std::string(5000, '}');
  EXPECT_FALSE(protocol::parse_reply(deep_object).has_value());
  const std::string bad_utf8 = "{\"final\": \"\xff\xfe\"}";
  EXPECT_FALSE(protocol::parse_reply(bad_utf8).has_value());
  // The NUL splits nothing: the last balanced object is read on its own.
  const std::string nul = std::string("{\"final\": \"a\"}\0{\"x\":1}", 22);
  const auto with_nul = protocol::parse_reply(nul);
  ASSERT_FALSE(with_nul.has_value());
  EXPECT_EQ(with_nul.error(), ProtocolError::missing_field("action or final"));
}

}  // namespace
}  // namespace velmoria::agent
