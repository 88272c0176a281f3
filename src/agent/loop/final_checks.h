// What a final answer is checked for before the member gets it: a tool call written as text (a
// tag fence, or another format's call markup) describes results that never existed. Each reading
// passes over the text once and keeps a bounded number of names, whatever the reply's size.
#pragma once

#include <cstddef>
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
// reply, in order of first appearance.
std::vector<std::string> fence_tags(std::string_view reply);

// Whether a tag name is one of text formatting (b, i, em, strong, code, pre, p, br, ul, ol, li, a,
// kbd, sub, sup, h1 to h6, table and its parts), ASCII case ignored: such a tag is never a call.
bool is_formatting_tag(std::string_view name);

// Both readings below look only at the text outside its fenced blocks: a block the answer shows
// (an example of call markup, a config file) is content.

// The first of `tools`, then of `tags`, that the text holds both as "<name>" and "</name>";
// formatting tags are never named.
std::optional<std::string> fenced_name(std::string_view text, const std::vector<std::string>& tools,
                                       const std::vector<std::string>& tags);

// The first tool of `tools` that the text calls in another format's markup, earliest in the text:
// "tool": "X"; a tag other than a formatting one with the attribute name=X, quoted or not
// (<invoke name="X">, <ns:invoke name=X>, <tool_use name="X">); <function=X>; a tag named X with
// attributes (<X path="a">) or closed later as </X>; and in a text with a call block
// (<function_calls>, <tool_call>, <tool_use>, or the keys "tool_use", "function_call", "tool_calls",
// "tool_call", "functionCall", "arguments" quoted) also "name": "X" or name="X".
std::optional<std::string> markup_call(std::string_view text, const std::vector<std::string>& tools);

}  // namespace velmoria::agent::final_checks
