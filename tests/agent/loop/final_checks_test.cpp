// The readings of a final answer that find a tool call written as text: tag fences and other
// formats' call markup, over replies of any size.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "agent/loop/final_checks.h"

namespace velmoria::agent {
namespace {

const std::vector<std::string> kTools = {"read_file", "write_file", "bash"};

TEST(FinalChecks, FenceTags) {
  struct Case {
    std::string reply;
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {"<search_web>q</search_web>", {"search_web"}},
      {"<b>x</b> <a>y</a> <b>z</b>", {"b", "a"}},
      {"</a> before <a>", {"a"}},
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
    const std::string name(1 + i / 26, static_cast<char>('a' + i % 26));
    many += "<" + name + "></" + name + ">";
  }
  EXPECT_EQ(final_checks::fence_tags(many).size(), final_checks::kTagLimit);
}

TEST(FinalChecks, FencedNames) {
  struct Case {
    std::string text;
    std::vector<std::string> tags;
    std::optional<std::string> name;
  };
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
      {"I ran {\"tool\": \"bash\", \"input\": {\"cmd\": \"ls\"}} and saw two files.", "bash"},
      {"{'tool' : 'write_file'}", "write_file"},
      {"\"tool\": \"bash\" then <invoke name=\"read_file\">", "bash"},  // the first in the text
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

// A reply of 600 kB of opening tags (and one of closers with no opener, and one of tags never
// closed) is read in one pass: searching the rest of the reply per "<" held a core for minutes.
TEST(FinalChecks, BigTagLadenRepliesAreReadInBoundedTime) {
  auto repeat = [](std::string_view unit, std::size_t bytes) {
    std::string out;
    out.reserve(bytes + unit.size());
    while (out.size() < bytes) out += unit;
    return out;
  };
  const std::string shapes[] = {repeat("<a>", 600000), repeat("</a>", 600000), repeat("<a", 600000),
                                repeat("<invoke name=\"", 600000), repeat("\"tool\": \"", 600000),
                                repeat("<a></a>", 600000)};
  for (const auto& reply : shapes) {
    const auto started = std::chrono::steady_clock::now();
    const auto tags = final_checks::fence_tags(reply);
    (void)final_checks::fenced_name(reply, kTools, tags);
    (void)final_checks::markup_call(reply, kTools);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3)) << reply.substr(0, 16);
  }
  EXPECT_EQ(final_checks::fence_tags(repeat("<a></a>", 600000)), std::vector<std::string>{"a"});
}

}  // namespace
}  // namespace velmoria::agent
