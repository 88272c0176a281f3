// The final-answer checks read an answer as the answer view shows it: code is only what the view
// shows as code (inline HTML is words), every model family's call markers are calls once the text
// is read as the member sees it, and an HTML element among words is HTML whoever owns its name.
// Each case is judged with words around it and alone, by all the readings the step loop makes.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "agent/loop/final_checks.h"
#include "agent/loop/shown_text.h"

namespace velmoria::agent {
namespace {

// A run whose member's tool server offers tools named like elements.
const std::vector<std::string> kTools = {"read_file", "write_file", "summary", "time", "search"};

// The step loop's readings of a final after the last unreadable reply: any call they find.
std::optional<std::string> refused(const std::string& text, const std::string& unreadable = {},
                                   final_checks::Family family = final_checks::Family::unknown) {
  if (auto name = final_checks::fenced_name(text, kTools, {})) return name;
  if (auto name = final_checks::markup_call(text, kTools, family)) return name;
  if (auto name = final_checks::fenced_name(text, {}, final_checks::call_tags(unreadable, kTools))) return name;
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
    // Gemma 4, with its tokens and with them stripped by the server; LFM2; Llama 4's list.
    "<|tool_call>call:read_file{path:<|\"|>plan.md<|\"|>}<tool_call|>",
    "call:read_file{path:\"plan.md\"}",
    "<|tool_call_start|>[read_file(path=\"plan.md\")]<|tool_call_end|>",
    "<|python_start|>[read_file(path=\"plan.md\"), search(q=\"launch\")]<|python_end|>",
    // DeepSeek V3.2's DSML, its bars full-width.
    "<\xEF\xBD\x9C" "DSML\xEF\xBD\x9C" "function_calls>\n<\xEF\xBD\x9C" "DSML\xEF\xBD\x9C" "invoke name=\"read_file\">\n"
    "<\xEF\xBD\x9C" "DSML\xEF\xBD\x9C" "parameter name=\"path\" string=\"true\">plan.md</\xEF\xBD\x9C" "DSML\xEF\xBD\x9C"
    "parameter>\n</\xEF\xBD\x9C" "DSML\xEF\xBD\x9C" "invoke>\n</\xEF\xBD\x9C" "DSML\xEF\xBD\x9C" "function_calls>",
    // Firefunction v2; Hunyuan's and Jamba's <tool_calls> with a list or call children; a
    // namespaced name; a pythonic list in a sentence.
    "functools[{\"name\": \"read_file\", \"arguments\": {\"path\": \"plan.md\"}}]",
    "<tool_calls>[{\"name\": \"read_file\", \"arguments\": {\"path\": \"plan.md\"}}]</tool_calls>",
    "<tool_calls><tool_call>{\"name\": \"read_file\", \"arguments\": {}}</tool_call></tool_calls>",
    "<tool_call>{\"name\": \"functions.read_file\", \"arguments\": {\"path\": \"plan.md\"}}</tool_call>",
    "[read_file(path=\"plan.md\")]",
};

// Forms that open a line or a block: alone, and between paragraphs of words.
const std::string kLineCalls[] = {
    // Command R's list after "Action:", in a code span and in a fence; ReAct's two lines.
    "Action: ```json\n[{\"tool_name\": \"read_file\", \"parameters\": {\"path\": \"plan.md\"}}]\n```",
    "Action:\n```json\n[{\"tool_name\": \"read_file\", \"parameters\": {\"path\": \"plan.md\"}}]\n```",
    "Action: read_file\nAction Input: {\"path\": \"plan.md\"}",
    // Llama 3.1's object with words after it; Gemma 3's fence.
    "{\"name\": \"read_file\", \"parameters\": {\"path\": \"plan.md\"}}",
    "```tool_code\nprint(default_api.read_file(path=\"plan.md\"))\n```",
    // Call markup made code by a tab, an indent, a comment, a <p> or a <br> line, not introduced.
    "\t<tool_call>{\"name\": \"read_file\", \"arguments\": {\"path\": \"plan.md\"}}</tool_call>",
    "    [TOOL_CALLS]read_file[ARGS]{\"path\": \"plan.md\"}",
    "<!-- <pre> --> <tool_call>{\"name\": \"read_file\"}</tool_call>",
    "<p><tool_call>{\"name\": \"read_file\", \"arguments\": {}}</tool_call>",
    "<br>\n<tool_call>{\"name\": \"read_file\", \"arguments\": {}}</tool_call>",
    // A footnote the view prints under the answer.
    "The plan is final.[^1]\n\n[^1]: <tool_call>{\"name\": \"read_file\"}</tool_call>",
    "Done.[^n]\n\n[^n]: Read with:\n\n    [TOOL_CALLS]read_file[ARGS]{\"path\": \"plan.md\"}",
};

TEST(ReplyReader, CallMarkersAreCallsAloneAndAmongWords) {
  for (const std::string& call : kCalls) {
    EXPECT_EQ(refused(kBefore + call + kAfter), "read_file") << call;
    EXPECT_EQ(refused(kAbove + call + kBelow), "read_file") << call;
    EXPECT_EQ(refused(call), "read_file") << call;
  }
  for (const std::string& call : kLineCalls) {
    EXPECT_EQ(refused(kAbove + call + kBelow), "read_file") << call;
    EXPECT_EQ(refused(call + kBelow), "read_file") << call;
    EXPECT_EQ(refused(call), "read_file") << call;
  }
}

// Behind a marker no answer needs, a tool the run does not have is called all the same: the model
// believes it ran something. Named as written, after any tool of the run.
TEST(ReplyReader, SureMarkersCallToolsTheRunDoesNotHave) {
  struct Case {
    std::string call;
    std::string name;
  };
  const Case cases[] = {
      {"<tool_call>{\"name\": \"get_current_weather\", \"arguments\": {\"location\": \"Paris\"}}</tool_call>",
       "get_current_weather"},
      {"<|python_tag|>brave_search.call(query=\"launch date\")", "brave_search"},
      {"<|start|>assistant<|channel|>analysis to=browser.search <|constrain|>json<|message|>{\"query\": \"x\"}<|call|>",
       "browser.search"},
      {"commentary to=functions.lookup_order {\"id\": 7}", "lookup_order"},
      {"<tool_call>{\"name\": \"get_current_weather\"}</tool_call> and <tool_call>{\"name\": \"read_file\"}</tool_call>",
       "read_file"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(refused(kBefore + c.call + kAfter), c.name) << c.call;
    EXPECT_EQ(refused(kAbove + c.call + kBelow), c.name) << c.call;
    EXPECT_EQ(refused(c.call), c.name) << c.call;
  }
}

// The looser shapes of one family's template are read for that family and when the model is not
// known; a reply of another family's model is read for the sure markers of all.
TEST(ReplyReader, EachFamilysOwnShapesAreReadForIt) {
  using final_checks::Family;
  struct Case {
    std::string text;
    Family family;
  };
  const Case cases[] = {
      {"call:read_file{path:\"plan.md\"}", Family::gemma},
      {"{\"name\": \"read_file\", \"parameters\": {\"path\": \"plan.md\"}}", Family::llama},
      {"[read_file(path=\"plan.md\")]", Family::llama},
      {"[read_file(path=\"plan.md\")]", Family::lfm},
  };
  for (const auto& c : cases) {
    const std::string among = kAbove + c.text + kBelow;
    EXPECT_EQ(final_checks::markup_call(among, kTools, c.family), "read_file") << c.text;
    EXPECT_EQ(final_checks::markup_call(among, kTools, Family::unknown), "read_file") << c.text;
    EXPECT_EQ(final_checks::markup_call(among, kTools, Family::other), std::nullopt) << c.text;
  }
  // Sure markers are read whoever wrote the reply.
  EXPECT_EQ(final_checks::markup_call(kAbove + "<|tool_call>call:read_file{}<tool_call|>" + kBelow, kTools, Family::other),
            "read_file");
  struct Model {
    std::string id;
    Family family;
  };
  const Model models[] = {{"gemma3:27b", Family::gemma},
                          {"google/Gemma-4-31B-it", Family::gemma},
                          {"meta-llama/Llama-3.1-8B-Instruct", Family::llama},
                          {"llama4:scout", Family::llama},
                          {"LiquidAI/LFM2-1.2B", Family::lfm},
                          {"gpt-oss-20b", Family::other},
                          {"ollama/qwen2.5:7b", Family::other},
                          {"ollama/codellama:13b", Family::llama},
                          {"", Family::unknown}};
  for (const auto& m : models) EXPECT_EQ(final_checks::family_of(m.id), m.family) << m.id;
}

// <pre> and a comment inside a sentence are words, and what follows them is read; the same at a
// line's start opens an HTML block, which the view shows as code. (A comment before a call, the
// block holding nothing else, hides the call from neither: kLineCalls.)
TEST(ReplyReader, InlineHtmlIsWordsAnHtmlBlockIsCode) {
  const std::string opened[] = {
      "<pre>[TOOL_CALLS]read_file[ARGS]{\"path\": \"plan.md\"}",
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
    // The new forms as examples in code, named in words, or shapes words hold.
    "Gemma writes `<|tool_call>call:read_file{path:<|\"|>a<|\"|>}<tool_call|>` when it calls.",
    "LFM2 writes:\n```\n<|tool_call_start|>[read_file(path=\"a\")]<|tool_call_end|>\n```",
    "Gemma 3 fences a call as `tool_code`, then runs read_file(path) for it.",
    "Python's functools module has partial(read_file, path).",
    "The list [read the plan, then sign] is short; call me at 5.",
    "Action: review the plan by Friday.\nOwner: Ana",
    "Action: read_file\nResult: the plan is final.",
    "The schema {\"name\": \"read_file\", \"parameters\": {\"path\": {\"type\": \"string\"}}} says so.",
    "{\"name\": \"read_file\", \"parameters\": {\"path\": {\"type\": \"string\"}}} describes the tool.",
    "A call looks like this:\n\n\t<tool_call>{\"name\": \"read_file\", \"arguments\": {}}</tool_call>\n\nSend one.",
    "The plan is final.[^1]\n\n[^1]: It is in docs/plan.md, read on May 2.",
    "Hermes' form.[^1]\n\n[^1]: `<tool_call>{\"name\": \"read_file\"}</tool_call>` wraps the call.",
    "Llama starts its calls with <|python_tag|> and a name.",
    "Claude writes <invoke name=\"get_weather\"> inside its calls.",
    "See www.example.com/plan and https://example.com/run?to=browser.search for it.",
};

TEST(ReplyReader, HtmlLinksAndExamplesAreNoCallAloneOrAmongWords) {
  for (const std::string& text : kShown) {
    EXPECT_EQ(refused(text), std::nullopt) << text;
    EXPECT_EQ(refused(kAbove + text + kBelow), std::nullopt) << text;
  }
}

// After the one request for a block, only what was a call in the first reply is a call in the
// second: an answer given twice (XML among words, a placeholder, a reasoning block, an example of
// a call of no tool) is the answer.
TEST(ReplyReader, AnAnswerGivenTwiceIsTheAnswer) {
  const std::string twice[] = {
      "The server listens on <port>8080</port> and <host>0.0.0.0</host>.",
      "Dear <name>Ana</name>, your order <order>42</order> has shipped.",
      "<think>2 and 2 make 4.</think>The answer is 4.",
      "<think>\nThe plan says May 4.\n</think>",
      "Claude writes <invoke name=\"get_weather\"><parameter name=\"city\">Paris</parameter></invoke> to call.",
      "Config:\n<server>\n<port>8080</port>\n</server>\nRestart after.",
  };
  for (const std::string& text : twice) {
    EXPECT_EQ(refused(text, text), std::nullopt) << text;
    EXPECT_TRUE(final_checks::call_tags(text, kTools).empty()) << text;
  }
  // What was a call stays one: a tag pair that was the whole reply, a call tag that called.
  struct Case {
    std::string unreadable;
    std::string answer;
    std::string name;
  };
  const Case calls[] = {
      {"<search_web>q</search_web>", "<search_web>q</search_web> found three pages.", "search_web"},
      {"<function_calls><invoke name=\"get_weather\"></invoke></function_calls>",
       "<function_calls><invoke name=\"get_weather\"></invoke></function_calls> It is sunny.", "function_calls"},
      {"I will look. <tool_call>{\"name\": \"get_weather\"}</tool_call>",
       "<tool_call>\n{}\n</tool_call>\nIt is sunny.", "tool_call"},
  };
  for (const auto& c : calls) EXPECT_EQ(refused(c.answer, c.unreadable), c.name) << c.unreadable;
  // The pairs inside the whole reply's call are its arguments, not calls.
  EXPECT_EQ(final_checks::call_tags("<search_web><query>q</query></search_web>", kTools),
            std::vector<std::string>{"search_web"});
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
      // Footnotes, printed where their definitions stand, further paragraphs included; one in a
      // fence stays code. Autolinks are their text.
      {"a[^1]\n\n[^1]: <x>", "a[^1]\n[^1]: <x>\n"},
      {"> - [^1]: <x>", ">[^1]: <x>\n"},
      {"[^n]: one\n\n    two\n\nthree", "[^n]: one\ntwo\nthree\n"},
      {"[^n]: one\nlazy\n\n\ttwo", "[^n]: one\nlazy\ntwo\n"},
      {"[^n]: one\n\nthree\n\n    code", "[^n]: one\nthree\n \n"},
      {"```\n[^1]: <x>\n```", " \n"},
      {"[^ 1]: <x>", ""},  // a label with a space is a link's definition to both
      {"see www.a.com/<x> and https://b.org", "see www.a.com/<x> and https://b.org\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(shown_text::shown(c.reply), c.shown) << c.reply;
  EXPECT_EQ(shown_text::shown("<div>\n<x>\n</div>", shown_text::HtmlBlocks::read), "<div>\n<x>\n</div>\n\n");
  EXPECT_EQ(shown_text::fold_shown("&lt;\xEF\xBD\x9C\xE2\x80\x8B|"), "<||");
}

// The code the calls' readings look at besides the words: blocks neither fenced nor introduced,
// and code that is a call by where it stands; an example stays out of both.
TEST(ReplyReader, TheReadingKeepsCodeNoExampleHolds) {
  struct Case {
    std::string reply;
    std::vector<std::string> unfenced;
    std::vector<std::string> call;
  };
  const Case cases[] = {
      {"\t<x>\n\nwords", {"<x>\n"}, {}},
      {"I did it.\n\n    <x>", {"<x>\n"}, {}},
      {"Example:\n\n    <x>", {}, {}},
      {"<!-- c --> <x>\n\nwords", {"<!-- c --> <x>\n"}, {}},
      {"<br>\n<x>", {"<br>\n<x>\n"}, {}},
      {"```\n<x>\n```", {}, {}},
      {"```tool_code\nf(a)\n```", {}, {"f(a)\n"}},
      {"Action: `[f()]` then", {}, {"[f()]"}},
      {"Action:\n```\n[f()]\n```", {}, {"[f()]\n"}},
      {"Reaction: `[f()]`", {}, {}},
  };
  for (const auto& c : cases) {
    const shown_text::Reading reading = shown_text::read(c.reply);
    EXPECT_EQ(reading.unfenced_code, c.unfenced) << c.reply;
    EXPECT_EQ(reading.call_code, c.call) << c.reply;
    EXPECT_FALSE(reading.stopped);
  }
}

// A long reply is read in pieces: code cut through stays code, words stay words.
TEST(ReplyReader, ALongReplyReadInPiecesReadsAsAWhole) {
  const std::string call = "<tool_call>{\"name\": \"read_file\", \"arguments\": {}}</tool_call>\n";
  auto lines = [&](std::string_view line, std::size_t bytes) {
    std::string out;
    while (out.size() < bytes) out += line;
    return out;
  };
  const std::string code[] = {
      "Hermes writes:\n```\n" + lines(call, 3u << 20) + "```\nThe plan says May 4.",
      "Hermes writes:\n> ~~~~\n" + lines("> " + call, 3u << 20) + "> ~~~~\n\nThe plan says May 4.",
      "Hermes writes:\n<!--\n" + lines(call + "\n", 3u << 20) + "-->\n\nThe plan says May 4.",
      "Hermes writes:\n<pre>\n" + lines(call + "\n", 3u << 20) + "</pre>\n\nThe plan says May 4.",
  };
  for (const std::string& reply : code) {
    const std::string words = shown_text::shown(reply);
    EXPECT_EQ(words.find('<'), std::string::npos) << reply.substr(0, 24);
    EXPECT_TRUE(words.ends_with("The plan says May 4.\n")) << reply.substr(0, 24);
    EXPECT_EQ(refused(reply), std::nullopt) << reply.substr(0, 24);
  }
  // Words past the first pieces are read: a call there is found.
  const std::string words = lines("The launch moved to May 4.\n", 3u << 20) + "\n" + call + "It is final.";
  EXPECT_EQ(refused(words), "read_file");
  EXPECT_TRUE(shown_text::shown(words).ends_with(call + "It is final.\n"));
}

// Stop reaches a reading in the middle: md4c has no cancel of its own, so the reading asks the
// run's check before each piece and every 64 KiB and gives up, however long the reply. Without a Stop, the same reading
// goes to its end.
TEST(ReplyReader, StopEndsALongReadingWithinASecond) {
  std::string reply;
  while (reply.size() < (48u << 20)) reply += "The launch moved to May 4, see www.example.com/plan for why.\n";
  std::atomic<bool> stop{false};
  const std::function<bool()> check = [&] { return stop.load(); };
  std::chrono::steady_clock::time_point pressed;
  std::thread presser([&] {
    // 48 MB take md4c far longer than this to read.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    pressed = std::chrono::steady_clock::now();
    stop = true;
  });
  shown_text::Reading reading;
  {
    const shown_text::StopScope scope(check);
    reading = shown_text::read(reply);
  }
  const auto ended = std::chrono::steady_clock::now();
  presser.join();
  EXPECT_TRUE(reading.stopped);
  EXPECT_TRUE(reading.words.empty());
  EXPECT_LT(ended - pressed, std::chrono::seconds(1));

  const std::function<bool()> never = [] { return false; };
  const shown_text::StopScope scope(never);
  const shown_text::Reading whole = shown_text::read(reply.substr(0, reply.rfind('\n', 1 << 20) + 1));
  EXPECT_FALSE(whole.stopped);
  EXPECT_TRUE(whole.words.ends_with("for why.\n"));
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
                                repeat("<|tool_call|>\xE2\x9C\xBF", 1'000'000), repeat("<tool_call>a<", 1'000'000),
                                // md4c's permissive autolinks were quadratic on one long paragraph.
                                repeat("www.", 1'000'000),            repeat("www.a.b ", 1'000'000),
                                repeat("https://example.com/a?b=c\n", 1'000'000), repeat("a@b.co ", 1'000'000),
                                // An "&" with no ";" after it was looked up to the reply's end.
                                repeat("?to=functions.read_file&x=1 ", 1'000'000), repeat("&", 1'000'000),
                                // The new readings' shapes: footnotes, lists, markers, code.
                                repeat("[^1]: ", 1'000'000),          repeat("[^a]:\n\n    x\n", 1'000'000),
                                repeat("Action: [", 1'000'000),       repeat("Action: a\n", 1'000'000),
                                repeat("call:a{", 1'000'000),         repeat("[a(", 1'000'000),
                                repeat("{\"name\": \"read_file\", ", 1'000'000), repeat("functools[", 1'000'000),
                                repeat("<|DSML|invoke name=", 1'000'000), repeat("\t<p><!--", 1'000'000),
                                repeat("    <tool_call>\n\n", 1'000'000), repeat("Action: `", 1'000'000),
                                repeat("```tool_code\na(", 1'000'000), repeat("<|python_tag|>a.call(", 1'000'000),
                                repeat("to=browser.", 1'000'000),     repeat("<p>\n<br\n", 1'000'000)};
  for (const auto& reply : shapes) {
    const auto started = std::chrono::steady_clock::now();
    (void)shown_text::shown(reply);
    (void)refused(reply, reply);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5)) << reply.substr(0, 16);
  }
}

}  // namespace
}  // namespace velmoria::agent
