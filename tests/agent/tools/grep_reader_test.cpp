#include "agent/tools/grep_reader.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <fstream>

#include "agent/tools/grep_reader_testing.h"
#include "tool_fixture.h"

namespace velmoria::agent {
namespace {

namespace fs = std::filesystem;

// Hundreds of files over several folders, so several threads read at once. Each test works out
// from the walk itself what one thread reading the files in walk order finds; every thread count
// must give exactly that, in that order, every time.
constexpr unsigned kThreadCounts[] = {0, 1, 3, 7};
constexpr int kRounds = 4;

class GrepReaderTest : public testing_support::ToolTestBase {
 protected:
  static std::string name_of(int i) { return fmt::format("d{}/e{}/f{:03d}.txt", i % 5, i % 3, i); }

  std::vector<std::string> walk_order() const {
    std::vector<std::string> names;
    auto walked = walk_files_skipping(context().root_fd, root(), {}, WalkErrors::Fail, [&](const WalkEntry& entry) {
      names.emplace_back(entry.relative);
      return true;
    });
    EXPECT_TRUE(walked);
    return names;
  }

  std::vector<std::string> found(std::string_view pattern, const GrepLimits& limits, GrepRead& read) const {
    auto regex = GrepRegex::compile(pattern);
    EXPECT_TRUE(regex);
    auto searched = grep_files(*regex, context(), {}, nullptr, limits);
    EXPECT_TRUE(searched) << (searched ? "" : searched.error().display());
    std::vector<std::string> lines;
    if (!searched) return lines;
    read = std::move(*searched);
    for (const GrepHit& hit : read.hits) lines.push_back(fmt::format("{}:{}: {}", hit.name, hit.line, hit.text));
    return lines;
  }
};

TEST_F(GrepReaderTest, TheCapKeepsTheFirstMatchesInWalkOrder) {
  std::string body;
  for (int l = 1; l <= 7; ++l) body += fmt::format("hit {}\nfiller\n", l);
  for (int i = 0; i < 400; ++i) put(name_of(i), body);
  const std::vector<std::string> order = walk_order();
  ASSERT_EQ(order.size(), 400u);
  // Whole files of seven until the 300th match, which is the sixth line of the 43rd file.
  std::vector<std::string> expected;
  for (const std::string& name : order)
    for (int l = 1; l <= 7 && expected.size() < kGrepMaxMatches; ++l)
      expected.push_back(fmt::format("{}:{}: hit {}", name, 2 * l - 1, l));
  for (unsigned helpers : kThreadCounts) {
    for (int round = 0; round < kRounds; ++round) {
      SCOPED_TRACE(fmt::format("{} helpers, round {}", helpers, round));
      GrepRead read;
      EXPECT_EQ(found("^hit", {.helpers = helpers}, read), expected);
      EXPECT_TRUE(read.capped);
      EXPECT_FALSE(read.budget_stop);
    }
  }
}

TEST_F(GrepReaderTest, TheBudgetIsSpentInWalkOrder) {
  // Sizes differ from file to file: an allowance given out of order would cut another file.
  for (int i = 0; i < 400; ++i) put(name_of(i), "hit\n" + std::string(40 + (i * 37) % 300, 'x') + "\ntail\n");
  const std::vector<std::string> order = walk_order();
  ASSERT_EQ(order.size(), 400u);
  std::uint64_t first_250 = 0, all = 0;
  for (std::size_t i = 0; i < order.size(); ++i) {
    const std::uint64_t size = fs::file_size(root() / order[i]);
    if (i < 250) first_250 += size;
    all += size;
  }
  auto whole = [&](std::size_t files) {
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < files; ++i) {
      lines.push_back(order[i] + ":1: hit");
      lines.push_back(order[i] + ":3: tail");
    }
    return lines;
  };
  std::vector<std::string> with_cut_first_line = whole(250);
  with_cut_first_line.push_back(order[250] + ":1: hit");
  struct Case {
    std::uint64_t budget;
    std::vector<std::string> expected;
    bool stops;
  } cases[] = {
      // The 251st file is read for its first ten bytes only: its first line, not its last.
      {first_250 + 10, with_cut_first_line, true},
      // Nothing is left for the 251st file.
      {first_250, whole(250), true},
      {all, whole(400), false},
  };
  for (const Case& c : cases) {
    for (unsigned helpers : kThreadCounts) {
      for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(fmt::format("budget {}, {} helpers, round {}", c.budget, helpers, round));
        GrepRead read;
        EXPECT_EQ(found("^(hit|tail)$", {.max_matches = 10000, .read_budget = c.budget, .helpers = helpers}, read),
                  c.expected);
        EXPECT_EQ(read.budget_stop, c.stops);
        EXPECT_FALSE(read.capped);
      }
    }
  }
}

TEST_F(GrepReaderTest, NoMoreThanTheBudgetIsReadFromFilesThatGrowUnderTheWalk) {
  // Every file is filled between its status call and its read: 64 lines of 1 KiB, so a 1 MiB
  // budget holds exactly sixteen of them. What was read shows in the matches: every line matches.
  constexpr int kFiles = 300;
  constexpr int kLines = 64;
  const std::string line = "hit" + std::string(1020, 'x');
  std::string grown;
  for (int l = 0; l < kLines; ++l) grown += line + "\n";
  constexpr std::uint64_t kBudget = 1u << 20;
  ASSERT_EQ(grown.size() * 16, kBudget);
  struct HookReset {
    ~HookReset() { grep_testing::before_read = nullptr; }
  } reset;
  grep_testing::before_read = [&](const std::string& relative) {
    std::ofstream(root() / relative, std::ios::app | std::ios::binary) << grown;
  };
  // Where each match is, without its 1 KiB of text.
  auto places = [&](const std::vector<std::string>& lines) {
    std::vector<std::string> out;
    for (const std::string& l : lines) {
      EXPECT_TRUE(l.ends_with(": " + line)) << l.substr(0, 80);
      out.push_back(l.substr(0, l.find(": ")));
    }
    return out;
  };
  auto whole = [&](const std::vector<std::string>& order, std::size_t files, int lines) {
    std::vector<std::string> expected;
    for (std::size_t i = 0; i < files; ++i)
      for (int l = 1; l <= lines; ++l) expected.push_back(fmt::format("{}:{}", order[i], l));
    return expected;
  };
  struct Case {
    std::string label;
    std::string before;  // what each file holds at its status call
    std::size_t files_read;
    int lines_read;
    bool stops;
  } cases[] = {
      // Announced empty: charged what the read took, so the sixteenth file spends the budget.
      {"empty at the status call", "", 16, kLines, true},
      // Announced one line: read as announced, the bytes added afterwards are not.
      {"one line at the status call", line + "\n", kFiles, 1, false},
  };
  for (const Case& c : cases) {
    for (unsigned helpers : kThreadCounts) {
      SCOPED_TRACE(fmt::format("{}, {} helpers", c.label, helpers));
      for (int i = 0; i < kFiles; ++i) put(name_of(i), c.before);
      const std::vector<std::string> order = walk_order();
      ASSERT_EQ(order.size(), std::size_t(kFiles));
      GrepRead read;
      const std::vector<std::string> lines =
          found("^hit", {.max_matches = 100000, .read_budget = kBudget, .helpers = helpers}, read);
      EXPECT_LE(lines.size() * grown.size() / kLines, kBudget) << "more than the budget was read";
      EXPECT_EQ(places(lines), whole(order, c.files_read, c.lines_read));
      EXPECT_EQ(read.budget_stop, c.stops);
      EXPECT_FALSE(read.capped);
    }
  }
}

TEST_F(GrepReaderTest, ARegexPastItsLimitsCountsOnlyWhereOneThreadWouldMeetIt) {
  for (int i = 0; i < 400; ++i) put(name_of(i), "hit\n");
  const std::vector<std::string> order = walk_order();
  ASSERT_EQ(order.size(), 400u);
  std::string words;
  for (int i = 0; i < 40; ++i) words += "aaaa ";
  // The 201st file in walk order holds two matches, then a line the pattern cannot finish within
  // its limits.
  put(order[200], "hit\nhit\n" + words + "!\n");
  struct Case {
    std::size_t max_matches;
    bool fails;
  } cases[] = {
      {1000, true},  // every file before it is searched whole, then the failure
      {202, true},   // the cap is still not passed when the failure comes
      {201, false},  // the second match of that file passes the cap first
      {150, false},  // the cap is passed 49 files before it
  };
  for (const Case& c : cases) {
    for (unsigned helpers : kThreadCounts) {
      SCOPED_TRACE(fmt::format("cap {}, {} helpers", c.max_matches, helpers));
      GrepRead read;
      const std::vector<std::string> lines =
          found("^hit$|^(\\w+\\s?)*$", {.max_matches = c.max_matches, .helpers = helpers}, read);
      EXPECT_EQ(read.match_failure.has_value(), c.fails);
      EXPECT_EQ(read.capped, !c.fails);
      if (!c.fails) {
        EXPECT_EQ(lines.size(), c.max_matches);
      }
    }
  }
}

}  // namespace
}  // namespace velmoria::agent
