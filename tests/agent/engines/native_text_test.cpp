#include "agent/engines/native_text.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace velmoria::agent::engines {
namespace {

TEST(NativeText, SessionIdIsExactlyAUuidText) {
  struct Row {
    std::string text;
    bool ok;
  };
  const std::vector<Row> rows = {
      {"123e4567-e89b-12d3-a456-426614174000", true},
      {"ABCDEF01-ABCD-ABCD-ABCD-ABCDEF012345", true},
      {"123e4567-e89b-12d3-a456-42661417400", false},
      {"123e4567-e89b-12d3-a456-4266141740000", false},
      {"{23e4567-e89b-12d3-a456-42661417400}", false},
      {"123e4567e-89b-12d3-a456-426614174000", false},
      {"123e4567-e89b-12d3-a456-42661417400g", false},
      {"123e4567-e89b-12d3-a456-42661417400\xc3", false},
      {"", false},
  };
  for (const Row& row : rows) EXPECT_EQ(is_session_id(row.text), row.ok) << row.text;
}

TEST(NativeText, FindOnPathTakesTheFirstRegularFile) {
  testing::TempDir dir;
  for (const char* sub : {"a", "b", "c"}) std::filesystem::create_directories(dir / sub);
  std::filesystem::create_directories(dir / "a" / "tool");  // a folder of that name does not count
  std::ofstream(dir / "b" / "tool") << "#!/bin/sh\n";
  std::ofstream(dir / "c" / "tool") << "#!/bin/sh\n";
  const std::string path = "::" + (dir / "a").string() + ":" + (dir / "b").string() + ":" + (dir / "c").string();
  EXPECT_EQ(find_on_path(path, "tool"), dir / "b" / "tool");
  EXPECT_EQ(find_on_path((dir / "a").string(), "tool"), std::nullopt);
  EXPECT_EQ(find_on_path("", "tool"), std::nullopt);
  std::filesystem::create_symlink(dir / "c" / "tool", dir / "a" / "linked");
  EXPECT_EQ(find_on_path((dir / "a").string(), "linked"), dir / "a" / "linked");
}

TEST(NativeText, ClipNeverCutsACharacter) {
  std::string text(65535, 'a');
  text += "\xe2\x82\xac";  // a three-byte character across the limit
  text += std::string(4462, 'b');
  ASSERT_EQ(text.size(), 70000u);
  EXPECT_EQ(clip(text), std::string(65535, 'a'));
  std::string exact(65536, 'z');
  EXPECT_EQ(clip(exact), exact);
  EXPECT_EQ(clip(exact + "!").size(), 65536u);
}

TEST(NativeText, ObservationReadsStringsAndTextParts) {
  EXPECT_EQ(observation("plain"), "plain");
  EXPECT_EQ(observation(Json::array({{{"type", "text"}, {"text", "seen"}}, {{"type", "image"}, {"data", "..."}}})),
            "seen\n[non-text content]");
  EXPECT_EQ(observation(Json::array({{{"text", 3}}})), "[non-text content]");
  for (const Json& other : {Json(nullptr), Json(3), Json(true), Json{{"text", "x"}}}) EXPECT_EQ(observation(other), "");
  Json big = Json::array();
  for (int i = 0; i < 5000; ++i) big.push_back({{"text", std::string(100, 'q')}});
  EXPECT_EQ(observation(big).size(), kClipBytes);
}

TEST(NativeText, DiedNamesTheExitCodeAndTheFirstErrorLine) {
  EXPECT_EQ(died("Codex", 1, "\n  \n\t\nboom  \nmore\n"), "Codex stopped before it finished (exit code 1). boom");
  EXPECT_EQ(died("Claude Code", std::nullopt, "x"), "Claude Code stopped before it finished (exit code none). x");
  EXPECT_EQ(died("Codex", 2, " \n"), "Codex stopped before it finished (exit code 2).");
}

TEST(NativeText, LinesAreSplitWholeAndOversizedOnesSkipped) {
  std::vector<std::string> lines;
  LineSplitter splitter([&](std::string line) { lines.push_back(std::move(line)); }, 16);
  splitter.feed("one\ntw");
  splitter.feed("o\n");
  splitter.feed(std::string(10, 'x'));
  splitter.feed(std::string(10, 'x'));  // now past the limit: dropped
  splitter.feed(std::string(100, 'y') + "\nthree\n\xff\xfe\nlast");
  splitter.finish();
  EXPECT_EQ(lines, (std::vector<std::string>{"one", "two", "three", "\xef\xbf\xbd\xef\xbf\xbd", "last"}));
  EXPECT_EQ(splitter.skipped(), 1u);

  // A line exactly at the limit is kept; an unfinished oversized one at the end is dropped.
  lines.clear();
  LineSplitter exact([&](std::string line) { lines.push_back(std::move(line)); }, 4);
  exact.feed("abcd\nabcde");
  exact.finish();
  EXPECT_EQ(lines, std::vector<std::string>{"abcd"});
  EXPECT_EQ(exact.skipped(), 1u);
}

}  // namespace
}  // namespace velmoria::agent::engines
