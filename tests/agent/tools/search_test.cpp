/*
 * Checks the glob matcher by itself, then the glob and grep tools and the workspace file listing
 * against files written to disk. The matcher tests call GlobPattern directly, while the tool tests
 * start from a small tree that the fixture writes and add files before they call a tool. Table
 * tests fold answers and errors into one string, so a row can expect either. The limits are tested
 * by going just or far past them: names, matches, listed files, bytes read and elapsed time.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "agent/tools/glob_pattern.h"
#include "agent/tools/search.h"
#include "tool_fixture.h"

namespace velmoria::agent {
namespace {

namespace fs = std::filesystem;
using testing_support::ToolTestBase;

// Gives the answer or, on failure, the error's display text, so the tables need one expected
// column for both.
std::string outcome(const Expected<std::string, ToolError>& result) { return result ? *result : result.error().display(); }

TEST(GlobPatternTest, MatchesWholeNamesWithLiteralSeparators) {
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  } cases[] = {
      {"*.rs", "main.rs", true},
      {"*.rs", "src/main.rs", false},
      {"**/*.rs", "src/a/b.rs", true},
      {"**/*.rs", "main.rs", true},
      {"src/*.rs", "src/main.rs", true},
      {"src/*.rs", "src/a/b.rs", false},
      {"src/**", "src/a/b.rs", true},
      {"src/**/b.rs", "src/b.rs", true},
      {"src/**/b.rs", "src/x/y/b.rs", true},
      {"src/**/b.rs", "srcx/b.rs", false},
      {"?.txt", "a.txt", true},
      {"?.txt", "/.txt", false},
      {"?.txt", "é.txt", true},
      {"[a-c]x", "bx", true},
      {"[a-c]x", "dx", false},
      {"[!a-c]x", "dx", true},
      {"[]]", "]", true},
      {"*", ".hidden", true},
      {"*.MD", "a.md", false},
      {"a*b*c", "aXbYc", true},
      {"a*b*c", "aXbY/c", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " ~ " + c.name);
    auto pattern = GlobPattern::compile(c.pattern);
    ASSERT_TRUE(pattern) << pattern.error().message;
    EXPECT_EQ(pattern->matches(c.name), c.match);
  }
  // Refused at compile time: a class left open, `**` sharing a path component with other text,
  // three stars, and a range that runs backwards.
  for (const char* invalid : {"[abc", "a**b", "***", "[z-a]", "**a"}) {
    SCOPED_TRACE(invalid);
    EXPECT_FALSE(GlobPattern::compile(invalid).has_value());
  }
}

// The name has no b, so the match must fail, but 200 stars can share out 4000 letters in a vast
// number of ways. A matcher that tried them all would not finish; the time limit catches a change
// that brings such backtracking in.
TEST(GlobPatternTest, APathologicalPatternEndsInBoundedTime) {
  std::string pattern;
  for (int i = 0; i < 200; ++i) pattern += "*a";
  pattern += "b";
  auto compiled = GlobPattern::compile(pattern);
  ASSERT_TRUE(compiled);
  const std::string name(4000, 'a');
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(compiled->matches(name));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

class SearchTest : public ToolTestBase {
 protected:
  void SetUp() override {
    put("main.rs", "fn main() {}\n");
    // The first line ends in spaces and a CRLF. GrepCases relies on both: the reported text has
    // neither, yet `\{\}$` does not match this line, so the pattern sees the spaces before they
    // are trimmed for display.
    put("src/main.rs", "fn helper() {}   \r\nlet x = 1;\nfn other() {}\n");
    put("src/a/b.rs", "fn deep() {}\n");
    put("README.md", "# fn in docs\n");
    put("docs/guide.md", "fn nested doc\n");
    put("node_modules/pkg/index.rs", "fn hidden() {}\n");
    put("src/target/gen.rs", "fn generated() {}\n");
    // The byte E9 alone is not valid UTF-8. Only the content is affected, so glob still lists the
    // name.
    put("latin1.rs", "fn caf\xE9() {}\n");
    put(".github/ci.rs", "fn ci() {}\n");
  }
};

TEST_F(SearchTest, GlobCases) {
  Glob tool;
  struct Case {
    Json input;
    std::string want;
  } cases[] = {
      {{{"pattern", "*.rs"}}, "latin1.rs\nmain.rs"},
      {{{"pattern", "**/*.rs"}}, ".github/ci.rs\nlatin1.rs\nmain.rs\nsrc/a/b.rs\nsrc/main.rs"},
      {{{"pattern", "src/*.rs"}}, "src/main.rs"},
      {{{"pattern", "*.rs"}, {"path", "src"}}, "(no matches)"},
      {{{"pattern", "src/*.rs"}, {"path", "src"}}, "src/main.rs"},
      {{{"pattern", "*.rs"}, {"path", "node_modules"}}, "(no matches)"},
      {{{"pattern", "[abc"}}, "bad input: invalid glob pattern: unclosed character class starting at position 0"},
      {{{"pattern", "*"}, {"path", "../"}}, "workspace: path escapes the workspace root: ../"},
      {{{"path", "src"}}, "bad input: missing field: pattern (expected a string)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input.dump());
    EXPECT_EQ(outcome(call(tool, c.input)), c.want);
  }
}

TEST_F(SearchTest, GlobStopsAtFiveHundredNames) {
  for (int i = 0; i < 501; ++i) put("many/f" + std::to_string(i) + ".txt", "");
  Glob tool;
  std::string answer = outcome(call(tool, {{"pattern", "many/*.txt"}}));
  EXPECT_TRUE(answer.ends_with("\n… (truncated at 500 matches)"));
  // 500 names have 499 line breaks between them, and one more comes before the truncation note.
  EXPECT_EQ(std::count(answer.begin(), answer.end(), '\n'), 500);
}

TEST_F(SearchTest, GrepCases) {
  Grep tool;
  struct Case {
    Json input;
    std::string want;
  } cases[] = {
      {{{"pattern", "^fn \\w+\\(\\)"}, {"glob", "*.rs"}}, "main.rs:1: fn main() {}"},
      {{{"pattern", "helper|other"}}, "src/main.rs:1: fn helper() {}\nsrc/main.rs:3: fn other() {}"},
      {{{"pattern", "fn"}, {"glob", "*.md"}}, "README.md:1: # fn in docs"},
      {{{"pattern", "\\{\\}$"}, {"path", "src"}}, "src/a/b.rs:1: fn deep() {}\nsrc/main.rs:3: fn other() {}"},
      {{{"pattern", "\\p{Lu}"}}, "(no matches)"},
      {{{"pattern", "^let"}}, "src/main.rs:2: let x = 1;"},
      {{{"pattern", "x = 1;\\s+fn"}}, "(no matches)"},
      {{{"pattern", "\\Alet"}}, "src/main.rs:2: let x = 1;"},
      {{{"pattern", "generated|hidden"}}, "(no matches)"},
      {{{"pattern", "("}, {"path", "../nowhere"}}, "bad input: invalid regex: missing closing parenthesis at offset 1"},
      {{{"pattern", "x"}, {"glob", "[z-a]"}}, "bad input: invalid glob filter: invalid range in character class at position 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input.dump());
    auto result = tool.run_detailed(c.input, context());
    EXPECT_EQ(result ? result->text : result.error().display(), c.want);
    if (result) {
      // Finding nothing is a normal answer, not an error.
      EXPECT_FALSE(result->is_error);
    }
  }
}

// Two files of 200 matches give 400, so the cap of 300 falls inside whichever file is read second.
TEST_F(SearchTest, GrepHoldsThreeHundredMatchesSortedByNameAndLine) {
  std::string lines;
  for (int i = 0; i < 200; ++i) lines += "hit\n";
  put("b.txt", lines);
  put("a.txt", lines);
  Grep tool;
  auto result = tool.run_detailed({{"pattern", "^hit$"}}, context());
  ASSERT_TRUE(result);
  EXPECT_TRUE(result->text.ends_with("\n… (truncated at 300 matches)"));
  EXPECT_FALSE(result->is_error);
  std::vector<std::string> shown;
  std::string_view text = result->text;
  // The text has no final line break, so the last piece runs to its end; pos then lands one past
  // the size and the loop stops.
  for (std::size_t pos = 0; pos < text.size();) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    shown.emplace_back(text.substr(pos, end - pos));
    pos = end + 1;
  }
  // 300 matches and the truncation note, which is left out of the comparison below.
  ASSERT_EQ(shown.size(), 301u);
  // Whichever file the walk met first, the answer is sorted by name, then line.
  std::vector<std::string> sorted(shown.begin(), shown.end() - 1);
  std::stable_sort(sorted.begin(), sorted.end(), [](const std::string& a, const std::string& b) {
    auto key = [](const std::string& s) {
      std::size_t colon = s.find(':');
      return std::make_pair(s.substr(0, colon), std::stoi(s.substr(colon + 1)));
    };
    return key(a) < key(b);
  });
  EXPECT_EQ(sorted, std::vector<std::string>(shown.begin(), shown.end() - 1));
}

// The nested repeats can split forty words in very many ways, and the final "!" rules out a match.
// The search must give up with an error rather than run on or claim that nothing matched.
TEST_F(SearchTest, AHostileRegexEndsAsBadInputInBoundedTime) {
  std::string words;
  for (int i = 0; i < 40; ++i) words += "aaaa ";
  put("long.txt", words + "!\n");
  Grep tool;
  auto start = std::chrono::steady_clock::now();
  auto result = tool.run_detailed({{"pattern", "^(\\w+\\s?)*$"}, {"glob", "long.txt"}}, context());
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, ToolErrorKind::BadInput);
}

// Lines of 1024 bytes, 100 * 1024 of them, put the needle after 100 MiB, well past the budget of
// 67108864 bytes (64 MiB). The result is marked as an error because "(no matches)" covers only the
// part that was read.
TEST_F(SearchTest, GrepStopsAtTheReadBudget) {
  const std::string chunk = std::string(1023, 'x') + "\n";
  std::string big;
  big.reserve(100u << 20);
  for (int i = 0; i < 100 * 1024; ++i) big += chunk;
  big += "needle at the end\n";
  put("big.txt", big);
  put("small.txt", "needle\n");
  Grep tool;
  auto result = tool.run_detailed({{"pattern", "needle"}, {"glob", "big.txt"}}, context());
  ASSERT_TRUE(result);
  EXPECT_EQ(result->text,
            "(no matches)\n… (stopped after the 67108864-byte read budget; the rest of the tree was NOT searched)");
  EXPECT_TRUE(result->is_error);
}

TEST_F(SearchTest, AnEmptyWorkspaceHasNoMatches) {
  fs::create_directory(root() / "empty");
  Grep grep;
  Glob glob;
  // An x does occur in src/main.rs, so this also shows that the search stays inside the given
  // folder.
  EXPECT_EQ(grep.run_detailed({{"pattern", "x"}, {"path", "empty"}}, context())->text, "(no matches)");
  EXPECT_EQ(outcome(call(glob, {{"pattern", "**"}, {"path", "empty"}})), "(no matches)");
}

// The skip rule applies to the root's own name too: with a workspace called dist, even `**` finds
// nothing below it.
TEST(WalkTest, AWorkspaceNamedLikeASkippedFolderYieldsNothing) {
  velmoria::testing::TempDir dir;
  fs::create_directories(dir / "dist" / "sub");
  std::ofstream(dir / "dist" / "sub" / "f.txt") << "x";
  Workspace ws = Workspace::create(dir / "dist").value();
  Glob glob;
  EXPECT_EQ(glob.run({{"pattern", "**"}}, ToolContext::of(ws)).value(), "(no matches)");
}

}  // namespace
}  // namespace velmoria::agent

namespace velmoria::agent {
namespace {

class MenuListTest : public testing_support::ToolTestBase {};

TEST_F(MenuListTest, ListsRegularFilesByByteOrderAndSkipsMenuFolders) {
  put("b.txt", "");
  put("Z.txt", "");
  put("sub/a.txt", "");
  put(".hidden", "");
  put(".config/x", "");
  put("build", "");  // a file named like a skipped folder is listed
  put("node_modules/dep.js", "");
  put("deep/.git/HEAD", "");
  put("venv/lib.py", "");
  put("bad\xFFname", "");
  fs::create_symlink("b.txt", root() / "link");
  fs::create_directory_symlink(root() / "sub", root() / "dirlink");
  auto files = list_workspace_files(context());
  ASSERT_TRUE(files) << files.error().display();
  // Byte order puts the dot before capitals and capitals before small letters, hence Z.txt before
  // b.txt.
  EXPECT_EQ(*files, (std::vector<std::string>{".config/x", ".hidden", "Z.txt", "b.txt", "build", "sub/a.txt"}));
}

// The names run from f/100000 to f/105099. Starting at 100000 gives them equal length, so byte
// order is number order and the smallest 5000 end at f/104999, in whatever order the walk met
// them.
TEST_F(MenuListTest, KeepsTheSmallestFiveThousand) {
  for (int i = 0; i < 5100; ++i) put("f/" + std::to_string(100000 + i), "");
  auto files = list_workspace_files(context());
  ASSERT_TRUE(files);
  ASSERT_EQ(files->size(), kMenuListLimit);
  EXPECT_EQ(files->front(), "f/100000");
  EXPECT_EQ(files->back(), "f/104999");
}

}  // namespace
}  // namespace velmoria::agent
