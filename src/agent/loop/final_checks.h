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

// The first of `tools`, then of `tags`, that the text holds both as "<name>" and "</name>".
std::optional<std::string> fenced_name(std::string_view text, const std::vector<std::string>& tools,
                                       const std::vector<std::string>& tags);

// The first tool of `tools` that the text calls in another format's markup: <invoke name="X">,
// "tool": "X", and inside a <function_calls> or <tool_call> block also "name": "X" or name="X".
std::optional<std::string> markup_call(std::string_view text, const std::vector<std::string>& tools);

}  // namespace velmoria::agent::final_checks
