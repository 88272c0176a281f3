// The Markdown reading of what a reply shows as code: fences of either mark and any length,
// indented blocks, code spans and <pre>/<code> HTML are blanked; everything else stays as written.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "agent/loop/reply_code.h"

namespace velmoria::agent {
namespace {

TEST(ReplyCode, BlanksWhatMarkdownShowsAsCode) {
  struct Case {
    std::string reply;
    std::string outside;
  };
  const Case cases[] = {
      // Fences: back-quotes or tildes, three or more, the closing one at least as long.
      {"a\n```xml\n<x>\n```\nb", "a\n```xml\n   \n```\nb"},
      {"a\n~~~\n<x>\n~~~\nb", "a\n~~~\n   \n~~~\nb"},
      {"````\n```\n<x>\n```\n````\n<y>", "````\n   \n   \n   \n````\n<y>"},
      {"~~~~\n<x>\n~~~\n<y>\n~~~~", "~~~~\n   \n   \n   \n~~~~"},
      {"open\n```\n<x>", "open\n```\n   "},
      {"  ```\n  <x>\n  ```", "  ```\n     \n  ```"},
      // An indented block after a blank line; a list item's continuation is no block.
      {"say:\n\n    <x>\n    <y>\nz", "say:\n\n       \n       \nz"},
      {"- item\n\n    <x>", "- item\n\n    <x>"},
      {"text\n    <x>", "text\n    <x>"},  // a paragraph's continuation line
      // Code spans: a run of back-quotes closed by a run of the same length in its paragraph.
      {"say `<x>` now", "say `   ` now"},
      {"``a ` b`` c", "``     `` c"},
      {"one ` alone <x>", "one ` alone <x>"},
      {"`a\nb` c", "` \n ` c"},
      {"`a\n\nb` <x>", "`a\n\nb` <x>"},
      {"``x` <y>", "``x` <y>"},
      {"`a` `b` ``c``", "` ` ` ` `` ``"},
      {"a\n```xml\n<x>\n```\n`<y>` z", "a\n```xml\n   \n```\n`   ` z"},
      {"\\`<x>`", "\\`<x>`"},  // an escaped back-quote opens nothing
      // <pre> and <code> HTML, inline and as blocks; an element left open ends with its block.
      {"run <code><x></code> now", "run <code>   </code> now"},
      {"<pre>\n<x>\n\n<y>\n</pre>\n<z>", "<pre>\n   \n\n   \n</pre>\n<z>"},
      {"a <CODE class=\"k\">b</Code> c", "a <CODE class=\"k\"> </Code> c"},
      {"a <code>b\n\n<x>", "a <code> \n\n<x>"},
      {"<codex>a</codex> <prefix>b</prefix>", "<codex>a</codex> <prefix>b</prefix>"},
      // Quotes, tables and what is no code stay.
      {"> ```\n> <x>\n> ```", "> ```\n>    \n> ```"},
      {"| a | `<x>` |\n|---|---|\n| <y> | b |", "| a | `   ` |\n|---|---|\n| <y> | b |"},
      {"<tool_call>{\"name\": \"x\"}</tool_call>", "<tool_call>{\"name\": \"x\"}</tool_call>"},
      {"[TOOL_CALLS]read_file[ARGS]{}", "[TOOL_CALLS]read_file[ARGS]{}"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(reply_code::outside_code(c.reply), c.outside) << c.reply;
}

// Hostile shapes stay linear: 1 MB of fences left open, deep lists and quotes, long HTML.
TEST(ReplyCode, HostileRepliesAreReadInLinearTime) {
  auto repeat = [](std::string_view unit, std::size_t bytes) {
    std::string out;
    while (out.size() < bytes) out += unit;
    return out;
  };
  std::string deep_list;
  for (std::size_t depth = 0; deep_list.size() < 1'000'000; ++depth)
    deep_list += std::string(2 * (depth % 2000), ' ') + "- a\n";
  const std::string shapes[] = {repeat("```\n~~~~\n", 1'000'000),   repeat("`` ` ", 1'000'000),
                                repeat("- ", 1'000'000),            repeat("> ", 1'000'000),
                                repeat("<pre><code>", 1'000'000),   repeat("</code></pre>", 1'000'000),
                                repeat("<div\n", 1'000'000),        repeat("[a](", 1'000'000),
                                repeat("*_", 1'000'000),            repeat("1. > - ", 1'000'000),
                                deep_list,                          repeat("| a |\n|---|\n", 1'000'000)};
  for (const auto& reply : shapes) {
    const auto started = std::chrono::steady_clock::now();
    const std::string outside = reply_code::outside_code(reply);
    EXPECT_EQ(outside.size(), reply.size());
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3)) << reply.substr(0, 16);
  }
}

}  // namespace
}  // namespace velmoria::agent
