// What a final answer is checked for before the member gets it: a tool call written as text (a
// tag fence, or another format's call block naming a tool of the run) describes results that never
// existed. Only what the reader can be sure of is a call: a name, key or attribute in any other
// place is the member's words. Each reading passes over the text once and keeps a bounded number
// of names, whatever the reply's size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmoria::agent::final_checks {

// A tag name longer than this is not read as one.
inline constexpr std::size_t kTagNameLimit = 64;
// At most this many names are collected from one reply.
inline constexpr std::size_t kTagLimit = 32;

// Tag names written as a fence ("<name>" ... "</name>", the name made of a to z and "_") in a
// reply outside its code (its HTML blocks read too), in order of first appearance. An HTML element is left out when the reply
// has words of its own outside its tag pairs: there it is HTML among the words, not a call.
std::vector<std::string> fence_tags(std::string_view reply);

// The tag names of an unreadable reply that stood for a call there, for the check of the answer
// that follows the one request for a block: the call tags (<tool_call>, <function_calls>,
// <invoke>, ...) when the reply called something in them, and, in a reply of nothing but tags,
// its outermost pairs (<search_web>q</search_web>); never a pair among words of the reply's own
// (an XML answer's <port>, a template's <name>) nor a reasoning block (<think>).
std::vector<std::string> call_tags(std::string_view reply, const std::vector<std::string>& tools);

// The model family that wrote a reply, from the model's id as its route names it ("gemma3:27b",
// "meta-llama/Llama-3.1-8B-Instruct", "lfm2"): which template's looser call shapes to read.
// `unknown` (no id) reads every family's; `other` none of them, only the sure markers of all.
enum class Family : std::uint8_t { unknown, gemma, llama, lfm, other };
Family family_of(std::string_view model);

// Whether a tag name is one of text formatting (b, i, em, strong, code, pre, p, br, ul, ol, li, a,
// kbd, sub, sup, h1 to h6, table and its parts), ASCII case ignored: such a tag is never a call.
bool is_formatting_tag(std::string_view name);

// Whether a tag name is an element of HTML (the formatting ones, forms, sections, media, the
// obsolete ones browsers still know), ASCII case ignored.
bool is_html_element(std::string_view name);

// The readings below read the text as the answer view shows it (shown_text.h): what it shows as
// code (an example of call markup, a config file) is content, inline HTML is words, and entities,
// wide forms and invisible marks read as the member reads them.

// The first of `tools`, then of `tags` (the last unreadable reply's fence_tags), that the text
// holds both as "<name>" and "</name>"; a formatting tag is never named, and a tool named like an
// HTML element only when the text has no words outside its tag pairs (among words it is HTML). The
// unreadable reply's own tags are read in HTML blocks too.
std::optional<std::string> fenced_name(std::string_view text, const std::vector<std::string>& tools,
                                       const std::vector<std::string>& tags);

// The first tool of `tools` that a call block of a known shape in the text names, earliest in the
// text: the name attribute of <invoke>, <tool_call>, <tool_use> (a namespace prefix allowed);
// <function=X>; a "name" key or name attribute inside a <tool_call>, <tool_calls>, <tool_use>,
// <function_calls> or <function_call> block; a "name" key inside the value of a "tool_use",
// "function_call", "functionCall", "tool_calls" or "tool_call" key, or in an object whose "type"
// is "tool_use"; the "tool" of the protocol's own "action" object; and a tag named as the tool with
// attributes that the text also closes (<write_file path="a">...</write_file>); a "tool" or
// "tool_name" key or a <tool_name> child inside a call tag (<tool-call> and <toolcall> too); and
// a name as the first word of a call tag's body (<tool_call>read_file<arg_key>); and the markers
// the model families' chat templates write before a call (final_checks.cpp lists them and where
// they come from). A tag named as the tool with attributes is HTML when it is an element among
// words (<time datetime="..">). A namespaced name ("functions.read_file") calls its last part.
// Behind the markers no answer needs (<tool_call>, <|python_tag|>, harmony's "to=browser.x") a
// tool the run does not have is a call too, named as written, after any tool of the run. Code the
// view shows that no example holds is read as well: a ```tool_code fence and a list after
// "Action:" for the calls they hold, an indented or HTML block for a call it is nothing but.
// `family` adds the shapes only its template writes and words could also hold (Gemma's stripped
// "call:name{", Llama's {"name", "parameters"} object and pythonic lists among words).
std::optional<std::string> markup_call(std::string_view text, const std::vector<std::string>& tools,
                                       Family family = Family::unknown);

// The tool of `tools` that a reply made of nothing but call markup calls, or nothing when the
// reply has words of its own or names no tool of the run. Markup is: the models' own markers
// (<|...|>, [TOOL_CALLS], [ARGS]), call tags, objects and lists ({"name": ..}, Python dicts),
// a tool called as a function (read_file(path="a")), to=functions.X, a tool's bare name between
// them, Functionary's ">>>" and Qwen-Agent's "✿FUNCTION✿", and the same escaped as a JSON string; read
// with entities decoded, wide forms folded and invisible marks dropped, then as the view shows it.
std::optional<std::string> bare_call(std::string_view reply, const std::vector<std::string>& tools);

}  // namespace velmoria::agent::final_checks
