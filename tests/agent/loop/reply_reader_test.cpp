// The final-answer checks read an answer as the answer view shows it: code is only what the view
// shows as code (inline HTML is words), every model family's call markers are calls once the text
// is read as the member sees it, and an HTML element among words is HTML whoever owns its name.
// Each case is judged with words around it and alone, by all the readings the step loop makes.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "agent/loop/final_checks.h"
#include "agent/loop/shown_text.h"

namespace velmoria::agent {
namespace {

// A run whose member's tool server offers tools named like elements.
const std::vector<std::string> kTools = {"read_file", "write_file", "summary", "time", "search"};

// The step loop's readings of a final after the last unreadable reply: any call they find.
std::optional<std::string> refused(const std::string& text, const std::string& unreadable = {}) {
  if (auto name = final_checks::fenced_name(text, kTools, {})) return name;
  if (auto name = final_checks::markup_call(text, kTools)) return name;
  if (auto name = final_checks::fenced_name(text, {}, final_checks::fence_tags(unreadable))) return name;
  return final_checks::bare_call(text, kTools);
}

// Words in the same sentence, and in paragraphs of their own.
const std::string kBefore = "I checked the plan. ";
const std::string kAfter = " It says the launch is on May 4.";
const std::string kAbove = "I checked the plan.\n\n";
const std::string kBelow = "\n\nIt says the launch is on May 4.";

// Markers and call markup as the model families' published chat templates write them, and their
// smaller spellings: each a call of read_file, alone and among words.
const std::string kCalls[] = {
    // Inline HTML is words in the view: what an inline <code> or <pre> holds is read.
    "<code><tool_call>{\"name\": \"read_file\", \"arguments\": {\"path\": \"plan.md\"}}</tool_call></code>",
    "<span title=\"<code>\">plan</span> <tool_call>{\"name\": \"read_file\"}</tool_call>",
    // DeepSeek V3 / R1 and V3.1, with their full-width bars.
    "<\xEF\xBD\x9Ctool\xE2\x96\x81" "calls\xE2\x96\x81" "begin\xEF\xBD\x9C><\xEF\xBD\x9Ctool\xE2\x96\x81" "call"
    "\xE2\x96\x81" "begin\xEF\xBD\x9C>function<\xEF\xBD\x9Ctool\xE2\x96\x81" "sep\xEF\xBD\x9C>read_file\n```json\n"
    "{\"path\": \"plan.md\"}\n```<\xEF\xBD\x9Ctool\xE2\x96\x81" "call\xE2\x96\x81" "end\xEF\xBD\x9C>",
    "<\xEF\xBD\x9Ctool\xE2\x96\x81" "call\xE2\x96\x81" "begin\xEF\xBD\x9C>read_file<\xEF\xBD\x9Ctool\xE2\x96\x81"
    "sep\xEF\xBD\x9C>{\"path\": \"plan.md\"}<\xEF\xBD\x9Ctool\xE2\x96\x81" "call\xE2\x96\x81" "end\xEF\xBD\x9C>",
    // Kimi K2.
    "<|tool_calls_section_begin|><|tool_call_begin|>functions.read_file:0<|tool_call_argument_begin|>"
    "{\"path\": \"plan.md\"}<|tool_call_end|><|tool_calls_section_end|>",
    // Granite and Phi-4-mini; Command R7B; InternLM2; Llama 4.
    "<|tool_call|>[{\"name\": \"read_file\", \"arguments\": {\"path\": \"plan.md\"}}]",
    "<|START_ACTION|>[{\"tool_call_id\": \"0\", \"tool_name\": \"read_file\", \"parameters\": {}}]<|END_ACTION|>",
    "<|action_start|><|plugin|>\n{\"name\": \"read_file\", \"parameters\": {\"path\": \"plan.md\"}}<|action_end|>",
    "<|python_start|>read_file(path=\"plan.md\")<|python_end|>",
    // Entities the view decodes.
    "&lt;tool_call&gt;{\"name\": \"read_file\", \"arguments\": {\"path\": \"plan.md\"}}&lt;/tool_call&gt;",
    "&#60;|tool_call|&#62;[{\"name\": \"read_file\"}]",
    // Functionary v2 and v3.2, Qwen-Agent, FunctionGemma, GLM.
    "<|recipient|>read_file\n<|content|>{\"path\": \"plan.md\"}",
    "\n\n>>>read_file\n{\"path\": \"plan.md\"}\n\n",
    "\n\xE2\x9C\xBF" "FUNCTION\xE2\x9C\xBF: read_file\n\xE2\x9C\xBF" "ARGS\xE2\x9C\xBF: {\"path\": \"plan.md\"}\n",
    "<start_function_call>call:read_file{path:<escape>plan.md<escape>}<end_function_call>",
    "<tool_call>read_file\n<arg_key>path</arg_key>\n<arg_value>plan.md</arg_value>\n</tool_call>",
    // Harmony's recipient, spaced; Mistral's name emphasised, its brackets full-width, a zero-width
    // space inside the marker.
    "<|channel|>commentary to= functions.read_file <|constrain|>json<|message|>{\"path\": \"plan.md\"}<|call|>",
    "[TOOL_CALLS]*read_file*[ARGS]{\"path\": \"plan.md\"}",
    "\xEF\xBC\xBBTOOL_CALLS\xEF\xBC\xBDread_file\xEF\xBC\xBB" "ARGS\xEF\xBC\xBD{\"path\": \"plan.md\"}",
    "[TOOL\xE2\x80\x8B_CALLS]read_file[ARGS]{\"path\": \"plan.md\"}",
};

TEST(ReplyReader, CallMarkersAreCallsAloneAndAmongWords) {
  for (const std::string& call : kCalls) {
    EXPECT_EQ(refused(kBefore + call + kAfter), "read_file") << call;
    EXPECT_EQ(refused(kAbove + call + kBelow), "read_file") << call;
    EXPECT_EQ(refused(call), "read_file") << call;
  }
}

// <pre> and a comment inside a sentence are words, and what follows them is read; the same at a
// line's start opens an HTML block, which the view shows as code.
TEST(ReplyReader, InlineHtmlIsWordsAnHtmlBlockIsCode) {
  const std::string opened[] = {
      "<pre>[TOOL_CALLS]read_file[ARGS]{\"path\": \"plan.md\"}",
      "<!-- <pre> --> <tool_call>{\"name\": \"read_file\"}</tool_call>",
      "<pre>inline</pre> then <tool_call>{\"name\": \"read_file\"}</tool_call>",
  };
  for (const std::string& text : opened) {
    EXPECT_EQ(refused(kBefore + text + kAfter), "read_file") << text;
    EXPECT_EQ(refused(kAbove + text + kBelow), std::nullopt) << text;
  }
}

// What the member reads as HTML, a link, an example in code or words of its own: no call, alone or
// among words.
const std::string kShown[] = {
    // Elements among words, a member's tool named like each.
    "Here is the plan.\n\n<details><summary>Steps</summary>Read it, then sign.</details>",
    "The meeting is on <time datetime=\"2027-01-04\">Monday</time>.",
    "Wrap the form in <search><form>…</form></search> so screen readers announce it.",
    "I summarised it: <summary>The launch is on May 4.</summary>",
    // A link's query and a bare address.
    "The run is at [the page](https://example.com/run?to=functions.read_file&x=1).",
    "Open https://example.com/?a=1&to=functions.read_file to see it.",
    // Examples the view shows as code: a fence, a span, an HTML block of an element.
    "Kimi writes:\n```\n<|tool_call_begin|>functions.read_file:0<|tool_call_argument_begin|>{}\n```",
    "Qwen-Agent writes `\xE2\x9C\xBF" "FUNCTION\xE2\x9C\xBF: read_file` before its arguments.",
    "<pre>\n&lt;tool_call&gt;{\"name\": \"read_file\"}&lt;/tool_call&gt;\n</pre>",
    "<div>\n<tool_call>{\"name\": \"read_file\"}</tool_call>\n</div>",
    // Markers named in words, with nothing called after them.
    "Granite's marker is <|tool_call|> and a list follows it.",
    "Use &lt;summary&gt; inside &lt;details&gt; to title it.",
    "In Python, >>> read_file(\"a\") is the prompt, not a call.",
    "\xE4\xBC\x9A\xE8\xAD\xB0\xEF\xBC\x9A\xEF\xBC\xAF\xEF\xBC\xAB\xE3\x80\x80[TOOL_CALLS] names no tool here: search_web.",
    "Send it to= functions of the team.",
};

TEST(ReplyReader, HtmlLinksAndExamplesAreNoCallAloneOrAmongWords) {
  for (const std::string& text : kShown) {
    EXPECT_EQ(refused(text), std::nullopt) << text;
    EXPECT_EQ(refused(kAbove + text + kBelow), std::nullopt) << text;
  }
}

// Only the last unreadable reply's own tags make an element's pair among words a call.
TEST(ReplyReader, AnUnreadableReplysOwnElementTagsAreCalls) {
  EXPECT_EQ(refused("Here: <summary>plan.md</summary> The plan says May 4.", "<summary>plan.md</summary>"),
            "summary");
  EXPECT_EQ(refused("<details>\n<summary>plan.md</summary>\n</details>\n\nMay 4.", "<summary>plan.md</summary>"),
            "summary");
  EXPECT_EQ(refused("Here: <summary>plan.md</summary> The plan says May 4.", "I will summarise <summary>x</summary>"),
            std::nullopt);
  EXPECT_EQ(refused("Here: <summary>plan.md</summary> The plan says May 4."), std::nullopt);
}

TEST(ReplyReader, ShownTextIsWhatTheViewShows) {
  struct Case {
    std::string reply;
    std::string shown;
  };
  const Case cases[] = {
      {"a *b* **c** [d](http://x/?to=functions.e)", "a b c d\n"},
      {"&lt;x&gt; &amp;lt; &#x7C;&verbar;", "<x> &lt; ||\n"},
      {"\xEF\xBC\xBB\xEF\xBD\x81\xEF\xBC\xBD\xE3\x80\x80" "b", "[a] b\n"},
      {"a\xE2\x80\x8B" "b\xC2\xAD" "c\xEF\xBB\xBF", "abc\n"},
      {"run `<x>` now", "run  now\n"},
      {"```\n<x>\n```\nafter", " \nafter\n"},
      {"<code>x</code> <pre>y", "<code>x</code> <pre>y\n"},
      {"<div>\n<x>\n</div>", " \n"},
      {"<tool_call>\n{}\n</tool_call>", "<tool_call>\n{}\n</tool_call>\n"},
      {"> > q", ">>q\n"},
      {"| a | `b` |\n|---|---|\n| c | d |", "a \nc d \n"},
      // Fences of either mark and any length, one left open, indented ones; an indented block after
      // a blank line, not a list item's continuation or a paragraph's.
      {"a\n~~~\n<x>\n~~~\nb", "a\n \nb\n"},
      {"````\n```\n<x>\n```\n````\n<y>", " \n<y>\n\n"},  // <y> opens a block of no element
      {"open\n```\n<x>", "open\n \n"},
      {"say:\n\n    <x>\n    <y>\nz", "say:\n \nz\n"},
      {"- item\n\n    <x>", "item\n  <x>\n\n\n"},
      {"text\n    <x>", "text\n<x>\n"},
      // Spans: closed by a run of the same length in their paragraph, never across paragraphs.
      {"``a ` b`` c", "  c\n"},
      {"one ` alone <x>", "one ` alone <x>\n"},
      {"`a\n\nb` <x>", "`a\nb` <x>\n"},
      {"\\`<x>`", "`<x>`\n"},
      {"> ```\n> <x>\n> ```", "> \n"},
  };
  for (const auto& c : cases) EXPECT_EQ(shown_text::shown(c.reply), c.shown) << c.reply;
  EXPECT_EQ(shown_text::shown("<div>\n<x>\n</div>", shown_text::HtmlBlocks::read), "<div>\n<x>\n</div>\n\n");
  EXPECT_EQ(shown_text::fold_shown("&lt;\xEF\xBD\x9C\xE2\x80\x8B|"), "<||");
}

// Hostile shapes are read, and checked, in linear time: 1 MB of fences left open, deep lists and
// quotes, long HTML, entities and full-width forms to fold, markers with nothing after them.
TEST(ReplyReader, HostileRepliesAreReadInLinearTime) {
  auto repeat = [](std::string_view unit, std::size_t bytes) {
    std::string out;
    while (out.size() < bytes) out += unit;
    return out;
  };
  std::string deep_list;
  for (std::size_t depth = 0; deep_list.size() < 1'000'000; ++depth)
    deep_list += std::string(2 * (depth % 2000), ' ') + "- a\n";
  const std::string shapes[] = {repeat("```\n~~~~\n", 1'000'000),     repeat("`` ` ", 1'000'000),
                                repeat("- ", 1'000'000),              repeat("> ", 1'000'000),
                                repeat("<pre><code>", 1'000'000),     repeat("<div\n", 1'000'000),
                                repeat("[a](", 1'000'000),            repeat("*_", 1'000'000),
                                deep_list,                            repeat("| a |\n|---|\n", 1'000'000),
                                repeat("&lt;&#x3C;&verbar;", 1'000'000), repeat("\xEF\xBC\xBB\xE2\x80\x8B", 1'000'000),
                                repeat("[TOOL_CALLS]>>>", 1'000'000), repeat("to= to= functions.", 1'000'000),
                                repeat("<|tool_call|>\xE2\x9C\xBF", 1'000'000), repeat("<tool_call>a<", 1'000'000)};
  for (const auto& reply : shapes) {
    const auto started = std::chrono::steady_clock::now();
    (void)shown_text::shown(reply);
    (void)refused(reply, reply);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5)) << reply.substr(0, 16);
  }
}

}  // namespace
}  // namespace velmoria::agent
