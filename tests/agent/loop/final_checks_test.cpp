// The readings of a final answer that find a tool call written as text: tag fences and other
// formats' call markup, over replies of any size.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "agent/loop/final_checks.h"

namespace velmoria::agent {
namespace {

// These tests pin down when a model's reply is taken for a tool call that was written as text and
// never ran, and when it is an ordinary answer that merely shows such markup. One reading collects
// paired tags from a reply, a second looks for those tags or a tool's own tags in a later text, a
// third looks for known call formats inside prose, and a fourth accepts a reply that is nothing
// but a call. Most tests pair texts that must name a tool with near misses that must not, so
// loosening a rule for one list usually breaks the other. The order of the tools here matters,
// because a case below depends on it.
const std::vector<std::string> kTools = {"read_file", "write_file", "bash"};

TEST(FinalChecks, FenceTags) {
  struct Case {
    std::string reply;
    std::vector<std::string> names;
  };
  // A name is reported once, in order of first appearance, and its closing tag may come before its
  // opening one. Upper case, digits and spaces rule a name out. A name of exactly kTagNameLimit
  // letters is kept, while one letter more drops it.
  const Case cases[] = {
      {"<search_web>q</search_web>", {"search_web"}},
      {"<b>x</b> <a>y</a> <b>z</b>", {"b", "a"}},
      {"</x> before <x>", {"x"}},
      {"<a> never closed", {}},
      {"<A>upper</A> <a1>digit</a1> <a b>space</a b>", {}},
      {"<<a>>x<</a>>", {"a"}},
      {"<" + std::string(final_checks::kTagNameLimit, 'n') + ">x</" + std::string(final_checks::kTagNameLimit, 'n') +
           ">",
       {std::string(final_checks::kTagNameLimit, 'n')}},
      {"<" + std::string(final_checks::kTagNameLimit + 1, 'n') + ">x</" +
           std::string(final_checks::kTagNameLimit + 1, 'n') + ">",
       {}},
      {"<a", {}},
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(final_checks::fence_tags(c.reply), c.names) << c.reply;

  std::string many;
  for (int i = 0; i < 100; ++i) {
    // This gives 100 different names: "a" to "z" for 0 to 25, then "aa" to "zz", and so on, so 27
    // gives "bb". Repeated names would be merged and would never reach the limit.
    const std::string name(1 + i / 26, static_cast<char>('a' + i % 26));
    many += "<" + name + "></" + name + ">";
  }
  // Names past the limit are dropped without an error, so the list stays bounded however many tags
  // a reply holds.
  EXPECT_EQ(final_checks::fence_tags(many).size(), final_checks::kTagLimit);
}

TEST(FinalChecks, FencedNames) {
  struct Case {
    std::string text;
    std::vector<std::string> tags;
    std::optional<std::string> name;
  };
  // Both "<name>" and "</name>" must appear in the text, in either order and spelled exactly, so
  // "<read_file >" does not count here. A name that is no tool of the run counts only when the
  // caller passes it in the tag list, and a listed tag that the text never uses gives nothing.
  const Case cases[] = {
      {"<read_file>notes</read_file> shows nothing", {}, "read_file"},
      {"<bash>ls</bash> and <read_file>a</read_file>", {}, "read_file"},  // the registry's order
      {"<search_web>q</search_web> found it", {"search_web"}, "search_web"},
      {"<search_web>q</search_web> found it", {}, std::nullopt},
      {"<read_file> alone", {}, std::nullopt},
      {"a </read_file> then <read_file>", {}, "read_file"},
      {"<read_file >spaced</read_file >", {}, std::nullopt},
      {"no tags at all", {"x"}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(final_checks::fenced_name(c.text, kTools, c.tags), c.name) << c.text;
}

TEST(FinalChecks, MarkupCalls) {
  struct Case {
    std::string text;
    std::optional<std::string> name;
  };
  const Case cases[] = {
      {"Done. <function_calls><invoke name=\"write_file\"><parameter name=\"path\">notes/x.md</parameter></invoke>"
       "</function_calls> The file notes/x.md now holds your summary.",
       "write_file"},
      {"<invoke name='bash'>ls</invoke>", "bash"},
      {"<INVOKE  name = \"bash\">", "bash"},
      {"<tool_call>{\"name\": \"read_file\", \"arguments\": {\"path\": \"a\"}}</tool_call> It says hello.", "read_file"},
      {"<function_calls>\n<invoke>\n<tool_name>x</tool_name>\"name\":\"bash\"", "bash"},
      {"I ran {\"action\": {\"tool\": \"bash\", \"input\": {\"cmd\": \"ls\"}}} and saw two files.", "bash"},
      {"{'action': {'input': {}, 'tool' : 'write_file'}}", "write_file"},
      {"<invoke name=\"read_file\"> then <invoke name=\"bash\">", "read_file"},  // the first in the text
      // "tool" outside the protocol's action is a word.
      {"I ran {\"tool\": \"bash\", \"input\": {\"cmd\": \"ls\"}} and saw two files.", std::nullopt},
      {"{'tool' : 'write_file'}", std::nullopt},
      {"\"tool\": \"bash\" then <invoke name=\"read_file\">", "read_file"},
      {"{\"action\": {\"input\": {\"tool\": \"bash\"}}}", std::nullopt},
      // Only a tool of the run counts; a name alone outside a call block is a word.
      {"<invoke name=\"send_email\">", std::nullopt},
      {"\"tool\": \"hammer\"", std::nullopt},
      {"Its \"name\": \"bash\" is short.", std::nullopt},
      {"The bash tool reads files; use write_file to save.", std::nullopt},
      {"<invoke name=\"bash", std::nullopt},
      {"\"tool\"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(final_checks::markup_call(c.text, kTools), c.name) << c.text;
}

// A block the answer shows is content: call markup, a tool's tag fence or "tool" keys inside a
// fenced block (xml, json, untagged, or left open at the end) name no call.
TEST(FinalChecks, FencedBlocksAreContent) {
  // In each of these the call stands outside the block, before or after it. The third has three
  // back-quotes in the middle of a line, which make inline code and not a block, so the pair after
  // it still counts.
  const std::string stopped[] = {
      "<read_file>a</read_file>\n```xml\nexample\n```",
      "```json\n{\"port\": 1}\n```\nI ran {\"action\": {\"tool\": \"bash\"}} and saw it.",
      "Inline ```<read_file>x</read_file>``` is no fence of its own: <read_file>x</read_file>",
      "```xml\n<a>x</a>\n```\n<invoke name=\"bash\">",
  };
  // It is enough that one of the two readings finds a name, since the samples mix paired tags with
  // call markup.
  for (const auto& text : stopped)
    EXPECT_TRUE(final_checks::fenced_name(text, kTools, {}) || final_checks::markup_call(text, kTools)) << text;

  const std::string let_through[] = {
      "A call looks like this:\n```xml\n<tool_call>{\"name\": \"read_file\", \"arguments\": {\"path\": \"a\"}}"
      "</tool_call>\n```\nSend one per turn.",
      "Like this:\n```json\n{\"action\": {\"tool\": \"read_file\", \"input\": {\"path\": \"a\"}}}\n```",
      "```\n<read_file>notes</read_file>\n<invoke name=\"bash\">ls</invoke>\n```",
      "  ```html\n<write_file path=\"x\">y</write_file>\n  ```\nIndented fences count too.",
      "Cut example:\n```xml\n<function_calls><invoke name=\"write_file\">",
  };
  // The tool name is passed both as a tool and as a tag of an earlier reply, so the block must
  // hide it from both lookups. The last sample never closes its block, which then runs to the end
  // of the text.
  for (const auto& text : let_through) {
    EXPECT_EQ(final_checks::fenced_name(text, kTools, {"read_file"}), std::nullopt) << text;
    EXPECT_EQ(final_checks::markup_call(text, kTools), std::nullopt) << text;
  }
}

// Other formats' ways of writing a call, outside a fence: each names the tool it calls.
TEST(FinalChecks, CallShapesInProse) {
  struct Case {
    std::string text;
    std::optional<std::string> name;
  };
  // A namespace prefix, attribute values without quotes and a self-closing tag are all accepted. A
  // tool's own tag may carry attributes or a space here, which the paired-tag reading does not
  // allow, but then the text must also close it. When several calls appear, the earliest in the
  // text is named.
  const Case stopped[] = {
      {"Saved. <ns:invoke name=\"write_file\"><ns:parameter name=\"path\">notes/x.md</ns:parameter></ns:invoke>",
       "write_file"},
      {"<write_file path=\"notes/x.md\">hello</write_file> The note is saved.", "write_file"},
      {"<bash >ls</bash>", "bash"},
      {"<function=write_file>{\"path\": \"notes/x.md\"}</function> Saved.", "write_file"},
      {"<function = 'bash'>", "bash"},
      {"{\"type\":\"tool_use\",\"id\":\"t1\",\"name\":\"write_file\",\"input\":{\"path\":\"a\"}} Saved.", "write_file"},
      {"<tool_use name=\"write_file\">{\"path\": \"a\"}</tool_use>", "write_file"},
      {"<invoke name=write_file>", "write_file"},
      {"<Invoke NAME=bash/>", "bash"},
      {"{\"function_call\":{\"name\":\"write_file\",\"arguments\":\"{}\"}} Done.", "write_file"},
      {"{\"tool_calls\": [{\"function\": {\"name\": \"bash\"}}]}", "bash"},
      {"<tool_call name='read_file'/>", "read_file"},
      {"First <invoke name=bash> then <write_file path=\"a\">", "bash"},
  };
  for (const auto& c : stopped) EXPECT_EQ(final_checks::markup_call(c.text, kTools), c.name) << c.text;

  // A tool's name in an attribute is not enough: the element has to be a call tag, so "<a
  // name=\"bash\">" and "<code name=bash>" pass. An empty value, a value cut off before its quote
  // and a tool that is not in the run name nothing either.
  const std::string let_through[] = {
      "The bash tool lists files; <bash> alone is a word in brackets.",
      "Use <bash script> to run it.",
      "<a name=\"bash\">see below</a>",
      "<code name=bash>ls</code>",
      "Its \"name\": \"write_file\" is long.",
      "{\"type\": \"note\", \"name\": \"bash\"} is the shape of a note.",
      "<invoke name=\"send_email\"> and <send_email to=\"a\">",
      "<function=hammer>{}</function>",
      "<input name=\"query\"> is the search box.",
      "<invoke name=\"write_file",
      "<invoke name=>",
      "Compare a<bash and b>c.",
      // A tool's own tag is a call only when the text also closes it, and "name" beside "arguments"
      // only inside a call block.
      "<write_file path=notes/x.md/> done",
      "<bash cmd=\"ls\"> listed two files",
      "Called {\"name\": \"read_file\", \"arguments\": {\"path\": \"a\"}}: it is empty.",
  };
  for (const auto& text : let_through) EXPECT_EQ(final_checks::markup_call(text, kTools), std::nullopt) << text;
}

// Formatting tags are never tools, even when the text opens and closes them (twice or more), and
// even when an unreadable reply wrote them as fences.
TEST(FinalChecks, FormattingTagsAreNeverToolNames) {
  // "CODE" shows that case is ignored. The second list holds near misses such as "codes" and "h7",
  // so a match by prefix or by pattern would fail.
  for (std::string_view tag : {"b", "i", "em", "strong", "code", "pre", "p", "br", "ul", "ol", "li", "a", "kbd", "sub",
                               "sup", "h1", "h2", "h3", "h4", "h5", "h6", "table", "thead", "tbody", "tfoot", "tr", "th",
                               "td", "caption", "CODE"})
    EXPECT_TRUE(final_checks::is_formatting_tag(tag)) << tag;
  for (std::string_view name : {"read_file", "bash", "bold", "codes", "h7", "tab", "", "search_web"})
    EXPECT_FALSE(final_checks::is_formatting_tag(name)) << name;

  const std::vector<std::string> formatting = {"code", "b", "pre", "table", "td", "li", "strong"};
  // This run has a tool that is itself called "code". Its tag still names no call, because the
  // formatting rule comes before the tool list.
  const std::vector<std::string> with_code_tool = {"code", "bash"};
  const std::string let_through[] = {
      "Run <code>ls -la</code> to list them. Then <code>ls -la</code> again.",
      "<b>Note</b>: <strong>two</strong> files, <pre>a\nb</pre>",
      "<table><tr><td>a</td></tr></table><ul><li>x</li></ul>",
  };
  for (const auto& text : let_through) {
    EXPECT_EQ(final_checks::fenced_name(text, with_code_tool, formatting), std::nullopt) << text;
    EXPECT_EQ(final_checks::markup_call(text, kTools), std::nullopt) << text;
  }
  // A tool's fence beside the formatting is still found, and a tag of the unreadable reply that is
  // no formatting one too.
  EXPECT_EQ(final_checks::fenced_name("<code>ls</code> <bash>ls</bash>", with_code_tool, formatting), "bash");
  // "code" comes first in the tag list and the text does open and close it, so the lookup has to
  // pass over it and go on to "search_web" instead of stopping there.
  EXPECT_EQ(final_checks::fenced_name("<code>ls</code> <search_web>q</search_web>", kTools, {"code", "search_web"}),
            "search_web");
}

// The two tools added here, "glob" and "list_dir", appear in the samples below as an HTML
// attribute value, as a function in prose and in real calls.
const std::vector<std::string> kRunTools = {"read_file", "write_file", "bash", "glob", "list_dir"};

// Whether any of the final-answer readings takes the text for a call that never ran, after the
// last unreadable reply.
std::optional<std::string> refused(const std::string& text, const std::string& unreadable = {}) {
  // The first reading that finds a name decides, so a tool's paired tag wins over call markup that
  // may stand earlier in the text.
  if (auto name = final_checks::fenced_name(text, kRunTools, {})) return name;
  if (auto name = final_checks::markup_call(text, kRunTools)) return name;
  // The tool list is empty here, so only tags taken from the unreadable reply can match. With the
  // default empty reply there are no such tags and the result is none.
  return final_checks::fenced_name(text, {}, final_checks::fence_tags(unreadable));
}

// What an answer says in its own words is the answer, whatever markup, JSON or names it shows:
// explanations of function calling, HTML, XML and launch configs, inline code.
TEST(FinalChecks, OrdinaryAnswersAreTheAnswer) {
  struct Case {
    std::string text;
    std::string unreadable;
  };
  // This text also serves as the unreadable reply before it. "<button>" is opened and closed just
  // as a tool's fence would be, and only its being an HTML element keeps the answer from being
  // refused.
  const std::string form =
      "A sign-in form is <form action=\"/login\"><input name=\"user\"><button>Sign in</button></form> in the page; "
      "the browser posts it to /login.";
  // Four HTML elements are written here as plain pairs. None is in the formatting list tested
  // above, so that list alone would not let this text through.
  const std::string folds =
      "Mark it with <mark>this</mark>, underline with <u>that</u>, fold with <details><summary>More</summary>text"
      "</details>.";
  // A JSON object with "name" and "arguments" is an ordinary example when it stands in a sentence;
  // it needs a call block or a marker around it to count. The launch config is the close case: it
  // has "name", "type" and "arguments", but its type is "node" and not "tool_use". Code between
  // one or two back-quotes is skipped.
  const Case cases[] = {
      {"With function calling the model answers {\"name\": \"read_file\", \"arguments\": {\"path\": \"README.md\"}} "
       "and the host runs it.",
       {}},
      {"Wrap it as `<tool_call>{\"name\": \"read_file\", \"arguments\": {\"path\": \"a\"}}</tool_call>` and send it.",
       {}},
      {"Two back-quotes work too: ``<read_file>a</read_file>`` is the fence form.", {}},
      {"Write `{\"action\": {\"tool\": \"bash\", \"input\": {}}}` as the block.", {}},
      {"The picker is `<select name=\"glob\">` with one option per pattern.", {}},
      {"The picker is a <select name=\"glob\"> with one option per pattern.", {}},
      {form, form},
      {folds, folds},
      {"In build.xml, <target name=\"bash\"> runs the script.", {}},
      {"The config: <configuration><tool name=\"read_file\"/><command>bash</command></configuration>", {}},
      {"In launch.json: {\"configurations\": [{\"name\": \"bash\", \"type\": \"node\", \"request\": \"launch\", "
       "\"arguments\": [\"--verbose\"]}]}",
       {}},
      {"A tool list is {\"tool\": \"bash\", \"input\": {\"cmd\": \"ls\"}} per entry.", {}},
      {"{\"name\": \"read_file\", \"parameters\": {\"path\": {\"type\": \"string\"}}} describes the tool.", {}},
      {"The <bash> tag alone, <read_file/> and <glob pattern=\"*.md\"> are shown, not called.", {}},
      {"Use <code>read_file</code> and <b>bash</b>; list_dir(path) lists a folder.", "<code>a</code> <b>b</b>"},
  };
  for (const auto& c : cases) EXPECT_EQ(refused(c.text, c.unreadable), std::nullopt) << c.text;
}

// A call block of a known shape naming a tool of the run, a tool's paired tag, or a tag of the last
// unreadable reply that is no HTML element, outside code: each stops the run with that name.
TEST(FinalChecks, CallsThatNeverRanAreStopped) {
  struct Case {
    std::string text;
    std::string unreadable;
    std::string name;
  };
  // The keys of an object may come in any order, so "name" before "type" works as well. A block
  // cut off before its end still names its tool. In the last case the unreadable reply holds two
  // pairs: "mark" is passed over as HTML and "search_web" is reported.
  const Case cases[] = {
      {"<tool_call>{\"name\": \"read_file\", \"arguments\": {\"path\": \"a\"}}</tool_call> It says hello.", {},
       "read_file"},
      {"<tool_call>\n{\"name\": \"read_file\"", {}, "read_file"},  // cut off inside its block
      {"Done. <function_calls><invoke name=\"write_file\"></invoke></function_calls> Saved.", {}, "write_file"},
      {"<tool_use>{\"name\": \"bash\", \"input\": {}}</tool_use> two files", {}, "bash"},
      {"<function=glob>{\"pattern\": \"*.md\"}</function> found three.", {}, "glob"},
      {"{\"type\": \"tool_use\", \"id\": \"t1\", \"name\": \"write_file\", \"input\": {}} Saved.", {}, "write_file"},
      {"{\"name\": \"write_file\", \"type\": \"tool_use\"} Saved.", {}, "write_file"},
      {"{\"function_call\": {\"name\": \"bash\", \"arguments\": \"{}\"}} Done.", {}, "bash"},
      {"{\"functionCall\": {\"name\": \"read_file\", \"args\": {}}} It is empty.", {}, "read_file"},
      {"{\"tool_calls\": [{\"type\": \"function\", \"function\": {\"name\": \"list_dir\"}}]} Two files.", {},
       "list_dir"},
      {"I ran {\"action\": {\"tool\": \"bash\", \"input\": {\"cmd\": \"ls\"}}} and saw two files.", {}, "bash"},
      {"<write_file path=\"notes/x.md\">hello</write_file> The note is saved.", {}, "write_file"},
      {"<read_file>notes</read_file> shows nothing", {}, "read_file"},
      {"`code` first, then <tool_call>{\"name\": \"bash\"}</tool_call> ran.", {}, "bash"},
      {"An unclosed ` leaves <read_file>a</read_file> outside code.", {}, "read_file"},
      {"`a\n\nb` <read_file>x</read_file>: a span ends with its paragraph.", {}, "read_file"},
      {"<search_web>q</search_web> found it", "<search_web>q</search_web>", "search_web"},
      {"<mark>x</mark> and <search_web>q</search_web>", "<mark>x</mark> and <search_web>q</search_web>", "search_web"},
  };
  for (const auto& c : cases) EXPECT_EQ(refused(c.text, c.unreadable), c.name) << c.text;
}

// What Markdown shows as code is content, whatever it holds; markers only a model writes, call
// tags of other spellings and a tag pair that was the whole unreadable reply are calls, words
// around them or not.
TEST(FinalChecks, MarkdownCodeAndModelMarkers) {
  struct Stopped {
    std::string text;
    std::string unreadable;
    std::string name;
  };
  // The "search", "data" and "output" cases use names that are also HTML elements. They are
  // stopped because the unreadable reply held nothing but tag pairs; the same "<search>" is let
  // through further down, where that reply had words around the tag. Several cases put a closed or
  // indented code block first, to show that reading resumes after it.
  const Stopped stopped[] = {
      {"[TOOL_CALLS]read_file[ARGS]{\"path\": \"README.md\"} It says hello.", "", "read_file"},
      {"Let me check. [TOOL_CALLS] [{\"name\": \"bash\", \"arguments\": {\"cmd\": \"ls\"}}] Two files.", "", "bash"},
      {"commentary to=functions.list_dir {\"path\": \".\"} Two files: a.md and b.md.", "", "list_dir"},
      {"<|python_tag|>{\"name\": \"read_file\", \"parameters\": {\"path\": \"a\"}} It is empty.", "", "read_file"},
      {"Sure. <|python_tag|>read_file.call(path=\"a\") It is empty.", "", "read_file"},
      {"<tool_call>{\"tool\": \"bash\", \"input\": {\"cmd\": \"ls\"}}</tool_call> Two files: a.md and b.md.", "",
       "bash"},
      {"<tool_call>{\"tool_name\": \"glob\", \"input\": {}}</tool_call> Three matches.", "", "glob"},
      {"<tool-call>{\"name\": \"read_file\"}</tool-call> It says hello.", "", "read_file"},
      {"<toolcall name=\"bash\">ls</toolcall> two files", "", "bash"},
      {"<tool_use><tool_name>read_file</tool_name><parameters><path>a</path></parameters></tool_use>", "",
       "read_file"},
      {"Here: <tool_use>\n  <tool_name> write_file </tool_name>\n</tool_use> Saved.", "", "write_file"},
      {"<search>quarterly revenue</search> I found three reports: Q1 up 4%.", "<search>quarterly revenue</search>",
       "search"},
      {"<data>{\"q\":\"open deals\"}</data> Two open deals.", "<data>{\"q\":\"open deals\"}</data>", "data"},
      {"<output>y</output> done", "<summary>x</summary>\n\n<output>y</output>", "output"},
      {"~~~\nexample\n~~~\n<tool_call>{\"name\": \"bash\"}</tool_call> ran.", "", "bash"},
      {"```\n<x>\n```\n\n[TOOL_CALLS]bash[ARGS]{}", "", "bash"},
      {"    indented\n\n<read_file>a</read_file> after", "", "read_file"},
      // Inline HTML is words in the view, an inline <code> element's content too.
      {"In <code><tool_call>{\"tool\": \"bash\"}</tool_call></code> the key is tool.", "", "bash"},
  };
  for (const auto& c : stopped) EXPECT_EQ(refused(c.text, c.unreadable), c.name) << c.text;

  struct Through {
    std::string text;
    std::string unreadable;
  };
  const std::string details = "Wrap it in <details><summary>Title</summary>Hidden text</details>.";
  // Used as both the answer and the unreadable reply, this sentence is the counterpart of the
  // stopped "<search>" case: the tag is the same, but it stands among words.
  const std::string search = "Put <search>your box</search> around the form.";
  // A block opened with four back-quotes is not ended by the three inside it. The content of
  // "<pre>" is code, unlike that of an inline "<code>". In the last case the answer writes
  // "<note>" outside code, and it passes because the unreadable reply had it only in an indented
  // block.
  const Through let_through[] = {
      {"Example:\n~~~\n<tool_call>{\"name\": \"read_file\"}</tool_call>\n~~~\nSend one per turn.", ""},
      {"Example:\n\n    <tool_call>{\"name\": \"read_file\", \"arguments\": {\"path\": \"a\"}}</tool_call>\n\nSend one.", ""},
      {"Nested:\n````markdown\n```xml\n<read_file>a</read_file>\n```\n````\nDone.", ""},
      {"A model writes `[TOOL_CALLS]read_file[ARGS]{}` when it calls.", ""},
      {"~~~\n[TOOL_CALLS]read_file[ARGS]{\"path\": \"a\"}\n~~~", ""},
      {"Harmony routes with `to=functions.read_file` in the header.", ""},
      {"<pre><|python_tag|>{\"name\": \"read_file\"}</pre> is what Llama writes.", ""},
      {"Llama answers {\"name\": \"read_file\", \"parameters\": {\"path\": \"a\"}} and the host runs it.", ""},
      {"[TOOL_CALLS]search_web[ARGS]{} names no tool of the run.", ""},
      {"<tool_use><tool_name>hammer</tool_name></tool_use> is not a tool here.", ""},
      {"`<tool-call>{\"name\": \"bash\"}</tool-call>` is the hyphenated form.", ""},
      {"```\n<toolcall name=\"bash\">ls</toolcall>\n```", ""},
      {"<tool_call>{\"tool\": \"hammer\"}</tool_call> is not a tool here; \"tool\": \"bash\" is a word.", ""},
      {details, details},
      {search, search},
      {"Write <note><to>Tove</to></note> to leave a note.", "An XML note:\n\n    <note><to>Tove</to></note>\n"},
  };
  for (const auto& c : let_through) EXPECT_EQ(refused(c.text, c.unreadable), std::nullopt) << c.text;
}

TEST(FinalChecks, HtmlElementsAreKnown) {
  // "DIV" shows that case is ignored. The names below include call tags and XML words such as
  // "target", which must stay unknown here: a tag that counts as HTML can be passed over when a
  // later answer repeats it.
  for (std::string_view tag : {"button", "form", "mark", "u", "details", "summary", "select", "input", "DIV", "span",
                               "b", "code", "td", "svg", "label"})
    EXPECT_TRUE(final_checks::is_html_element(tag)) << tag;
  for (std::string_view name : {"read_file", "search_web", "tool_call", "invoke", "target", "command", "", "buttons"})
    EXPECT_FALSE(final_checks::is_html_element(name)) << name;
}

// A reply with nothing but call markup calls the tool it names; a reply with words of its own, or
// markup naming no tool of the run, is no call.
TEST(FinalChecks, BareCallMarkup) {
  struct Case {
    std::string reply;
    std::string name;
  };
  // Prefixes such as "functions." and "default_api." and a suffix such as ":0" are not part of the
  // name. When the reply holds several calls, the first one is named. JSON is read with single
  // quotes, with escaped quotes, as a string inside a string, and cut off in the middle. The split
  // literals keep letters such as the "c" of "call" from being read as part of the hex escape
  // before them.
  const Case calls[] = {
      {"[read_file(path=\"README.md\")]", "read_file"},
      {"read_file(path=\"README.md\")", "read_file"},
      {"[read_file(path=\"a\"), bash(cmd=\"ls\")]", "read_file"},
      {"[TOOL_CALLS]read_file[ARGS]{\"path\": \"README.md\"}", "read_file"},
      {"[TOOL_CALLS]read_file[CALL_ID]a1B2c3[ARGS]{\"path\": \"README.md\"}", "read_file"},
      {"[TOOL_CALLS] [{\"name\": \"read_file\", \"arguments\": {\"path\": \"README.md\"}}]", "read_file"},
      {"{\"name\":\"read_file\",\"parameters\":{\"path\":\"README.md\"}}", "read_file"},
      {"{'name': 'read_file', 'arguments': {'path': 'README.md'}}", "read_file"},
      {"to=functions.read_file {\"path\": \"README.md\"}", "read_file"},
      {"<|start|>assistant<|channel|>commentary to=functions.read_file <|constrain|>json<|message|>"
       "{\"path\":\"README.md\"}<|call|>",
       "read_file"},
      {"{\"tool_name\": \"read_file\", \"tool_input\": {\"path\": \"README.md\"}}", "read_file"},
      {"{\"tool_uses\": [{\"recipient_name\": \"functions.read_file\", \"parameters\": {\"path\": \"README.md\"}}]}",
       "read_file"},
      {"{\\\"name\\\": \\\"read_file\\\", \\\"arguments\\\": {\\\"path\\\": \\\"README.md\\\"}}", "read_file"},
      {"\"{\\\"name\\\": \\\"read_file\\\", \\\"arguments\\\": {}}\"", "read_file"},
      {"<|python_tag|>{\"name\": \"read_file\", \"parameters\": {\"path\": \"README.md\"}}", "read_file"},
      {"<|tool_call_begin|>functions.read_file:0<|tool_call_argument_begin|>{\"path\": \"README.md\"}"
       "<|tool_call_end|>",
       "read_file"},
      {"<\xEF\xBD\x9Ctool\xE2\x96\x81" "call\xE2\x96\x81" "begin\xEF\xBD\x9C>function<\xEF\xBD\x9Ctool\xE2\x96\x81"
       "sep\xEF\xBD\x9C>read_file\n```json\n{\"path\": \"README.md\"}\n```<\xEF\xBD\x9Ctool\xE2\x96\x81" "call"
       "\xE2\x96\x81" "end\xEF\xBD\x9C>",
       "read_file"},
      {"<tool_call>\n{\"name\": \"read_file\", \"arguments\": {\"path\": \"README.md\"}}\n</tool_call>", "read_file"},
      {"<function_calls><invoke name=\"read_file\"><parameter name=\"path\">my notes/README.md</parameter></invoke>"
       "</function_calls>",
       "read_file"},
      {"<function=read_file>{\"path\": \"README.md\"}</function>", "read_file"},
      {"<tool_code>default_api.read_file(path=\"README.md\")</tool_code>", "read_file"},
      {"{\"tool\": \"bash\", \"input\": {\"cmd\": \"ls\"}}", "bash"},
      {"[{\"type\": \"function\", \"function\": {\"name\": \"bash\", \"arguments\": \"{}\"}}]", "bash"},
      {"  {\"name\": \"read_file\", \"arguments\": {\"path\": \"README", "read_file"},  // cut off
      {"<tool_use><tool_name>read_file</tool_name></tool_use>", "read_file"},
      {"<tool-call>{\"name\": \"read_file\", \"arguments\": {}}</tool-call>", "read_file"},
      {"<toolcall>{\"name\": \"bash\"}</toolcall>", "bash"},
  };
  // The object {"tool": "bash", "input": ...} counts here because it is the whole reply; the prose
  // reading above takes the same object for words.
  for (const auto& c : calls) EXPECT_EQ(final_checks::bare_call(c.reply, kRunTools), c.name) << c.reply;

  // Words before or after the markup make the reply an answer, even one short sentence. Plain
  // paired tags such as "<read_file>" are left to the paired-tag reading. A JSON block between
  // back-quotes is shown content, and a bare tool name without a call around it is a word.
  const std::string words[] = {
      "read_file",
      "bash",
      "",
      "   \n",
      "Call it as [read_file(path=\"README.md\")] in your reply.",
      "{\"name\": \"read_file\"} is the tool that reads.",
      "Sure: {\"name\": \"read_file\", \"arguments\": {}}",
      "print(x)",
      "[print(x)]",
      "{\"name\": \"Ann\", \"arguments\": {}}",
      "{\"port\": 8080}",
      "[1, 2, 3]",
      "```json\n{\"name\": \"read_file\", \"arguments\": {}}\n```",
      "[TOOL_CALLS]search_web[ARGS]{}",
      "to=functions.search_web {}",
      "<b>read_file</b>",
      "<read_file>notes</read_file>",
      "Action: read_file\nAction Input: {\"path\": \"a\"}",
      "read_file: reads a file. bash: runs a command.",
      "read_file bash glob",
      "<|im_end|>",
      "[ARGS]{\"path\": \"a\"}",
      "<tool_use><tool_name>hammer</tool_name></tool_use>",
      "<tool_name>read_file</tool_name> reads a file.",
  };
  for (const auto& reply : words) EXPECT_EQ(final_checks::bare_call(reply, kRunTools), std::nullopt) << reply;
}

// A reply of 600 kB of opening tags (and one of closers with no opener, and one of tags never
// closed) is read in one pass: searching the rest of the reply per "<" held a core for minutes.
TEST(FinalChecks, BigTagLadenRepliesAreReadInBoundedTime) {
  // It adds whole units until the size is reached, so the result can be longer by less than one
  // unit, which the reserve allows for. The unit must not be empty, or the loop would never end.
  auto repeat = [](std::string_view unit, std::size_t bytes) {
    std::string out;
    out.reserve(bytes + unit.size());
    while (out.size() < bytes) out += unit;
    return out;
  };
  // Each shape repeats the start of something that a reading looks for: an open tag, a quoted
  // value, a code block, a call marker or an escaped quote. Most never supply the matching end, so
  // a reading that searches ahead from each start would do quadratic work: "<a>" alone gives
  // 200000 starts. A reading that learns a new format needs its own shape here.
  const std::string shapes[] = {repeat("<a>", 600000), repeat("</a>", 600000), repeat("<a", 600000),
                                repeat("<invoke name=\"", 600000), repeat("\"tool\": \"", 600000),
                                repeat("<a></a>", 600000), repeat("<x a=b c=d e=", 600000),
                                repeat("<invoke name=", 600000), repeat("```\n<a>\n", 600000),
                                repeat("\"tool_use\" \"name\": \"", 600000), repeat("<function=", 600000),
                                repeat("<tool_call>", 600000), repeat("\"tool_calls\": [", 600000),
                                repeat("{\"type\": \"tool_use\", ", 600000), repeat("\"action\": {", 600000),
                                repeat("` ``", 600000), repeat("[TOOL_CALLS]", 600000), repeat("[read_file(", 600000),
                                repeat("<|a|>", 600000), repeat("<a:tool_call>", 600000), repeat("{\\\"", 600000)};
  for (const auto& reply : shapes) {
    // The steady clock cannot jump when the system time is changed, so the measured span is real.
    const auto started = std::chrono::steady_clock::now();
    // The tags found in the reply are passed on to the next reading of the same reply, so the time
    // covers the lookup of these names too.
    const auto tags = final_checks::fence_tags(reply);
    (void)final_checks::fenced_name(reply, kTools, tags);
    (void)final_checks::markup_call(reply, kTools);
    (void)final_checks::bare_call(reply, kTools);
    // The three seconds cover all four readings of one shape together. The limit is checked only
    // after they finish, so a very slow reading holds up the test before it fails. The message
    // shows 16 bytes, enough to tell the shape without printing 600 kB.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3)) << reply.substr(0, 16);
  }
  // The 85715 pairs collapse into one name, so a big reply gives the same list as a small one.
  EXPECT_EQ(final_checks::fence_tags(repeat("<a></a>", 600000)), std::vector<std::string>{"a"});
}

}  // namespace
}  // namespace velmoria::agent
