// Finding the reply's JSON block, reading it, and the texts of replies that cannot be read.
#include <gtest/gtest.h>

#include <chrono>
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
      // Fences open and close only on a line of their own: back-quotes inside a JSON string (whose
      // line breaks are written \n) or inline in prose are text.
      {"```json\n{\"final\": \"Run:\\n```sh\\nls -la\\n```\\nDone.\"}\n```",
       "{\"final\": \"Run:\\n```sh\\nls -la\\n```\\nDone.\"}"},
      {"{\"final\": \"Run:\\n```sh\\nls\\n```\"}", "{\"final\": \"Run:\\n```sh\\nls\\n```\"}"},
      {"Use ``` for code.\n```json\n{\"n\": 1}\n```", "{\"n\": 1}"},
      {"  ```json\n  {\"indented\": 1}\n  ```\n", "{\"indented\": 1}"},
      {"```json\r\n{\"crlf\": 1}\r\n```\r\n", "{\"crlf\": 1}"},
      {"Here:\n```sh\necho {x}\n```\n```json\n{\"n\": 3}\n```\nThat is all.", "{\"n\": 3}"},
      // Each place an object may open is read on its own: a stray quote in the prose before it
      // does not swallow it.
      {"The 12\" ruler fits. {\"final\": \"It fits.\"}", "{\"final\": \"It fits.\"}"},
      {"He wrote \"{\"final\": \"a\"} and left.", "{\"final\": \"a\"}"},
      // Braces of prose and of another language's code open no object.
      {"Use this:\n```c\nint main(void) { return 0; }\n```\nThat is all.", std::nullopt},
      {"In JavaScript:\n```js\nconst o = {\"a\": 1};\n```\nThat is all.", std::nullopt},
      {"Write {braces} around it.", std::nullopt},
      {"```c\nint f() { return 1; }\n```\n{\"final\": \"after the code\"}", "{\"final\": \"after the code\"}"},
      {"{ \"spaced\": {} }", "{ \"spaced\": {} }"},
  };
  for (const auto& c : cases) {
    const auto got = protocol::last_json_candidate(c.reply);
    EXPECT_EQ(got ? std::optional<std::string>(std::string(*got)) : std::nullopt, c.expected) << c.reply;
  }
}

// Answers that carry code: whatever the blocks inside the "final" string, the member gets that
// string back unchanged.
TEST(ReplyProtocol, FinalAnswersWithCodeBlocksReadWhole) {
  struct Case {
    std::string what;
    std::string answer;  // the final answer as the member should read it
    std::string before = "";
    std::string open = "```json\n";  // around the object
    std::string close = "\n```";
    std::string after = "";
  };
  const Case cases[] = {
      {"shell", "List it:\n```sh\nls -la\n```\nThat shows hidden files too."},
      {"python and c++", "In Python:\n```python\nprint(\"hi\")\n```\nIn C++:\n```cpp\nint main() { return 0; }\n```"},
      {"a json example in a block", "Send this body:\n```json\n{\"name\": \"x\", \"tags\": [\"a\"]}\n```"},
      {"a block at the very end", "The fix:\n```diff\n-old\n+new\n```"},
      {"prose before and after", "Run ```make``` first.\n```\nmake test\n```\nthen read the log.",
       "I looked at the repository.\n", "```json\n", "\n```", "\nAsk if you need more."},
      {"no fence around the object", "Run:\n```sh\nls\n```", "Here is my answer: ", "", ""},
      {"closing fence on the object's line", "Use:\n```sh\npwd\n```", "", "```json\n", "```"},
      {"fence left open", "Use:\n```sh\npwd\n```", "", "```json\n", ""},
      {"crlf around the block", "Type:\r\n```sh\r\ncd /tmp\r\n```", "ok\r\n", "```json\r\n", "\r\n```\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Json object = Json::object();
    object["thought"] = "answering";
    object["final"] = c.answer;
    const std::string reply = c.before + c.open + object.dump() + c.close + c.after;
    const auto parsed = protocol::parse_reply(reply);
    ASSERT_TRUE(parsed.has_value()) << reply << "\n" << parsed.error().display();
    const auto* final_reply = std::get_if<FinalReply>(&parsed->body);
    ASSERT_NE(final_reply, nullptr) << reply;
    EXPECT_EQ(final_reply->answer, c.answer);
    EXPECT_EQ(parsed->thought, "answering");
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
      // The fenced candidate does not parse; the scan of the whole reply finds the object.
      {"```json\n{\"thought\":\"s\",\"final\":\"ok\"}```", "final:ok:0", "s"},
      {"```json\n{\"action\":{\"tool\":\"glob\",\"input\":{\"p\":\"*\"}}}\n", "action:glob:{\"p\":\"*\"}", ""},
      {"```json\n{\"final\": \"cut", "parse", ""},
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

// A reply cut off inside an object (a model's token limit), or one that writes the protocol's keys
// with no object to read, is unreadable: never no block at all, which would make its text the
// answer. Prose around a block, or code of another language, stays readable.
TEST(ReplyProtocol, CutAndKeyOnlyRepliesAreUnreadable) {
  struct Case {
    std::string what;
    std::string reply;
    std::string outcome;  // "parse", "none" (no block) or "final:<answer>"
  };
  const std::string cut_write =
      "{\"thought\": \"saving\", \"action\": {\"tool\": \"write_file\", \"input\": {\"path\": \"notes/x.md\", "
      "\"content\": \"hello wor";
  const Case cases[] = {
      {"a cut tool call", cut_write, "parse"},
      {"a cut tool call in an open fence", "```json\n" + cut_write, "parse"},
      {"a cut final answer", "{\"thought\": \"t\", \"final\": \"The summary is", "parse"},
      {"a cut final answer after its first key", "Here it is: {\"final\"", "parse"},
      {"a complete answer, then a cut call", "{\"final\": \"a\"} {\"action\": {\"tool\": \"bash\", \"input\": {\"cmd\": \"ls",
       "parse"},
      {"a complete fenced block, then a cut one",
       "```json\n{\"final\": \"a\"}\n```\n```json\n{\"action\": {\"tool\": \"bash\", \"input\": {\"cmd\": \"ls", "parse"},
      {"the final key with no object", "\"final\": \"done\"", "parse"},
      {"the action key in single quotes", "'action' : {'tool': 'bash'}", "parse"},
      {"single-quoted keys in braces", "{'final': 'done'}", "parse"},
      {"a stray quote before the block", "The 12\" ruler fits. {\"final\": \"It fits.\"}", "final:It fits."},
      {"a cut object inside a string of the block", "{\"final\": \"type {\\\"a\\\": to start\"}",
       "final:type {\"a\": to start"},
      {"prose with a C example", "Use this:\n```c\nint main(void) { return 0; }\n```\nThat is all.", "none"},
      {"prose with a JavaScript object", "Like so:\n```javascript\nlet o = {\"final\": 1};\n```", "none"},
      {"the word final in prose", "The final answer is 42.", "none"},
      {"an unbalanced brace in prose", "start { never closed", "none"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto parsed = protocol::parse_reply(c.reply);
    std::string outcome;
    if (!parsed)
      outcome = parsed.error().kind == ProtocolError::Kind::Parse         ? "parse"
                : parsed.error().kind == ProtocolError::Kind::NoJsonBlock ? "none"
                                                                          : parsed.error().display();
    else if (const auto* final_reply = std::get_if<FinalReply>(&parsed->body))
      outcome = "final:" + final_reply->answer;
    else
      outcome = "action:" + std::get<ActionReply>(parsed->body).tool;
    EXPECT_EQ(outcome, c.outcome) << c.reply;
  }
}

// Replies built to make a scan go back over the text for each brace, quote or angle bracket are
// read in one pass each, so a reply at the size cap cannot hold a core.
TEST(ReplyProtocol, HostileShapesAreReadInBoundedTime) {
  auto repeat = [](std::string_view unit, std::size_t bytes) {
    std::string out;
    out.reserve(bytes + unit.size());
    while (out.size() < bytes) out += unit;
    return out;
  };
  const std::string shapes[] = {
      repeat("{\"", 600000),
      repeat("{\"a\":", 600000),
      repeat("{\"a\":\"{\",", 600000),
      repeat("<a>", 600000) + "{\"final\": \"x\"}",
      repeat("\"", 600000) + "{\"final\": \"x\"}",
      repeat("```c\n{\n```\n", 600000),
      repeat("{ ", 600000),
  };
  for (const auto& reply : shapes) {
    const auto started = std::chrono::steady_clock::now();
    (void)protocol::parse_reply(reply);
    (void)protocol::last_json_candidate(reply);
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_LT(took, std::chrono::seconds(3)) << reply.substr(0, 24);
  }
  EXPECT_EQ(protocol::parse_reply(repeat("{\"", 600000)).error().kind, ProtocolError::Kind::Parse);
  // A reply cut inside a long string: the parser's message, which quotes that string, stays short.
  const auto cut = protocol::parse_reply("{\"final\": \"" + std::string(600000, 'x'));
  ASSERT_FALSE(cut.has_value());
  EXPECT_EQ(cut.error().kind, ProtocolError::Kind::Parse);
  EXPECT_LT(cut.error().display().size(), 1024u);
}

// An object holding none of the protocol's members is an example in the words, not a block; an
// object beside the protocol's keys, or holding one of its members, is still read as a block.
TEST(ReplyProtocol, JsonExamplesWithoutTheProtocolsKeysAreWords) {
  const std::string words[] = {
      "Set it like this: {\"port\": 8080} in config.json.",
      "Like this:\n```json\n{\"port\": 8080, \"host\": \"localhost\"}\n```\nthen restart.",
      "Either {\"a\": 1} or {\"b\": {\"c\": [1, 2]}} works.",
      "{\"name\": \"read_file\", \"arguments\": {\"path\": \"a\"}}",
      "{}",
      "Keys \"finally\": and \"actions\": are other words: {\"finally\": 1, \"actions\": 2}",
  };
  for (const auto& reply : words) {
    const auto parsed = protocol::parse_reply(reply);
    ASSERT_FALSE(parsed.has_value()) << reply;
    EXPECT_EQ(parsed.error(), ProtocolError::no_json_block()) << reply;
  }

  struct Case {
    std::string reply;
    ProtocolError::Kind kind;
  };
  const Case blocks[] = {
      {"{\"thought\": \"x\"}", ProtocolError::Kind::MissingField},
      {"{\"needs_fact\": true}", ProtocolError::Kind::MissingField},
      {"{\"port\": 8080} and then \"final\": \"done\"", ProtocolError::Kind::MissingField},
      {"{\"config\": {\"action\": {\"tool\": \"bash\"}}}", ProtocolError::Kind::MissingField},
      {"```json\n{\"port\": 8080}\n```\n{\"final\": \"cut", ProtocolError::Kind::MissingField},
  };
  for (const auto& c : blocks) {
    const auto parsed = protocol::parse_reply(c.reply);
    ASSERT_FALSE(parsed.has_value()) << c.reply;
    EXPECT_EQ(parsed.error().kind, c.kind) << c.reply << ": " << parsed.error().display();
  }
  const auto action = protocol::parse_reply("Example: {\"port\": 1}\n```json\n{\"action\": {\"tool\": \"bash\"}}\n```");
  ASSERT_TRUE(action.has_value());
  EXPECT_EQ(std::get<ActionReply>(action->body).tool, "bash");
}

TEST(ReplyProtocol, FinishReasonsOfACutReply) {
  for (std::string_view reason : {"max_tokens", "MAX_TOKENS", "length", "Length", "max_output_tokens", " max_tokens "})
    EXPECT_TRUE(protocol::cut_at_length_limit(reason)) << reason;
  for (std::string_view reason : {"end_turn", "stop", "STOP", "completed", "stop_sequence", "tool_use", "",
                                  "max_tokens_soon", "lengthy", "content_filter"})
    EXPECT_FALSE(protocol::cut_at_length_limit(reason)) << reason;
}

TEST(ReplyProtocol, OutsideFencesBlanksWhatBlocksHold) {
  struct Case {
    std::string reply;
    std::string outside;
  };
  const Case cases[] = {
      {"a\n```xml\n<x>\n```\nb", "a\n```   \n   \n```\nb"},
      {"no fence", "no fence"},
      {"inline ```<x>``` stays", "inline ```<x>``` stays"},
      {"open\n```\n<x>", "open\n```\n   "},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(protocol::outside_fences(c.reply), c.outside) << c.reply;
}

// What a reply says beside the block that was read: the block cut out, everything else kept (a
// call written before or after it, an earlier block of its own).
TEST(ReplyProtocol, AroundTheBlockIsTheRestOfTheReply) {
  struct Case {
    std::string reply;
    std::string around;
  };
  const Case cases[] = {
      {"<x>\n```json\n{\"final\": \"a\"}\n```", "<x>\n```json\n \n```"},
      {"Here: {\"final\": \"a\"} <x>", "Here:   <x>"},
      {"{\"action\": {\"tool\": \"t\"}}\n```json\n{\"final\": \"a\"}\n```",
       "{\"action\": {\"tool\": \"t\"}}\n```json\n \n```"},
      {"```json\n{\"final\": \"a\"}```\nafter", "```json\n ```\nafter"},
      {"{\"final\": \"a\"}", " "},
  };
  for (const auto& c : cases) {
    const auto parsed = protocol::parse_reply(c.reply);
    ASSERT_TRUE(parsed) << c.reply;
    EXPECT_EQ(protocol::around_block(c.reply, *parsed), c.around) << c.reply;
  }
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
