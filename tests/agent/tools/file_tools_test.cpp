/*
 * Runs the file tools on a real folder and compares their exact answers, the texts left on disk
 * and the changes the workspace recorded. Most tests lay out files and links with the fixture,
 * call a tool through it and fold the result into one string, so a table can hold answers and
 * errors side by side. A second folder next to the workspace serves as the place no path or link
 * may reach. Folder creation, prior texts and the skip lists are tested by direct calls, without a
 * tool. The last test swaps a folder and a link from a second thread while tools run.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <stdio.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "agent/tools/file_access.h"
#include "agent/tools/file_tools.h"
#include "agent/tools/search.h"
#include "tool_fixture.h"

namespace velmoria::agent {
namespace {

namespace fs = std::filesystem;
using testing_support::ToolTestBase;

// Adds nothing to the shared fixture; it only gives these tests a suite name of their own.
// GoogleTest builds a new fixture object for each test, so files and recorded changes don't carry
// over between them.
class FileToolsTest : public ToolTestBase {};

// Either the answer text or the full error display.
std::string outcome(const Expected<std::string, ToolError>& result) {
  return result ? *result : result.error().display();
}

TEST_F(FileToolsTest, ReadFileCases) {
  put("a.txt", "hello\n");
  // The cap is inclusive: a file of exactly 262,144 bytes comes back whole, while one byte more is
  // cut to 261,984 bytes (the cap less 160) and followed by a notice with both sizes.
  put("exact", std::string(kFileToolCap, 'x'));
  put("over", std::string(kFileToolCap + 1, 'y'));
  // A three-byte character straddling the cap.
  put("straddle", std::string(kFileToolCap - 1, 'z') + "\xE2\x82\xAC");
  // The byte 0xFF can't occur in UTF-8, so this file stands for one that isn't text. Reading it
  // must fail, not return altered text.
  put("bad", "ok\xFF\n");
  fs::create_symlink(outside(), root() / "out_link");
  fs::create_symlink("/etc/hostname", root() / "abs_link");
  fs::create_symlink("a.txt", root() / "in_link");
  // /proc/self/root is a link the kernel resolves to the process's root folder, so this is a way
  // out of the workspace through something other than an ordinary link.
  fs::create_symlink("/proc/self/root/etc/hostname", root() / "magic");
  std::ofstream(outside() / "secret") << "secret";
  fs::create_symlink(outside() / "secret", root() / "secret_link");
  // Opening a pipe for reading normally waits for a writer, and there is none here. A tool that
  // opened it plainly would hang the test instead of failing it.
  ASSERT_EQ(::mkfifo((root() / "pipe").c_str(), 0600), 0);
  ReadFile tool;
  const std::string r = root().string();
  // Two kinds of refusal can be told apart by prefix: "workspace:" for a path wrong as written,
  // "io:" for one that turns out wrong on disk. "./sub/../a.txt" works although no `sub` exists,
  // so the dots are resolved in the text of the path. An empty path means the root itself, which
  // is a folder and thus not a regular file. The NUL case gives its length, 5 + 1 + 4 = 10,
  // because a plain literal would end at the NUL.
  struct Case {
    Json input;
    std::string want;
  } cases[] = {
      {{{"path", "a.txt"}}, "hello\n"},
      {{{"path", "./sub/../a.txt"}}, "hello\n"},
      {{{"path", "in_link"}}, "hello\n"},
      {{{"path", ""}}, "io: refused non-regular file: " + r},
      {{{"path", "../outside/secret"}}, "workspace: path escapes the workspace root: ../outside/secret"},
      {{{"path", "/etc/hostname"}}, "workspace: absolute paths are not allowed; use a path relative to the workspace root"},
      {{{"path", "secret_link"}}, "io: refused path outside workspace: " + r + "/secret_link"},
      {{{"path", "out_link/secret"}}, "io: refused path outside workspace: " + r + "/out_link/secret"},
      {{{"path", "abs_link"}}, "io: refused path outside workspace: " + r + "/abs_link"},
      {{{"path", "magic"}}, "io: refused path outside workspace: " + r + "/magic"},
      {{{"path", "pipe"}}, "io: refused non-regular file: " + r + "/pipe"},
      {{{"path", std::string("a.txt\0.png", 10)}}, "bad input: path contains a NUL byte"},
      {{{"path", std::string(5000, 'a')}}, "bad input: path is longer than 4096 bytes"},
      {{{"path", nullptr}}, "bad input: field `path`: expected a string, got null"},
      {{{"path", "missing"}}, "io: metadata " + r + "/missing: No such file or directory"},
      {{{"path", "exact"}}, std::string(kFileToolCap, 'x')},
      {{{"path", "over"}},
       std::string(kFileToolCap - 160, 'y') + "\n… (truncated at 262144 bytes; file is 262145 bytes)"},
      // Cut below the cap whatever straddles it.
      {{{"path", "straddle"}},
       std::string(kFileToolCap - 160, 'z') + "\n… (truncated at 262144 bytes; file is 262146 bytes)"},
  };
  for (const Case& c : cases) {
    // Cut to 80 characters because one of the paths is 5,000 bytes long.
    SCOPED_TRACE(c.input.dump().substr(0, 80));
    EXPECT_SAME_TEXT(outcome(call(tool, c.input)), c.want);
  }
  // Kept out of the table because only the start of the sentence is fixed here.
  auto bad = call(tool, {{"path", "bad"}});
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().display().starts_with("io: read ")) << bad.error().display();
}

// The system reads a name only up to its first NUL, so a path holding one (or another control
// character, which would forge lines in a listing or the change log) reaches no tool: nothing is
// read, created or replaced under the name before it or under the name as given.
TEST_F(FileToolsTest, PathsHoldingControlCharactersReachNoTool) {
  put("a.txt", "kept\n");
  put("dir/b.txt", "kept\n");
  ReadFile read;
  WriteFile write;
  EditFile edit;
  ListDir list;
  Glob glob;
  Grep grep;
  // A NUL has its own sentence; the other control characters share the second one.
  const std::string nul = "bad input: path contains a NUL byte";
  const std::string control = "bad input: path must not contain control characters";
  // Holds the tool by reference, so one table can cover six tools; they are declared above it and
  // outlive it. The characters tried include DEL and two from the range U+0080 to U+009F, which
  // take two bytes in UTF-8 (0xC2 0x85 and 0xC2 0x9B), so a check for single bytes below 0x20
  // would miss them. The explicit lengths keep the NUL: "a.txt", NUL and ".md" are 5 + 1 + 3 = 9
  // bytes.
  struct Case {
    const Tool& tool;
    Json input;
    std::string want;
  } cases[] = {
      {write, {{"path", std::string("a.txt\0.md", 9)}, {"content", "x"}}, nul},
      {write, {{"path", std::string("new.txt\0.md", 11)}, {"content", "x"}}, nul},
      {write, {{"path", "a.txt\n.md"}, {"content", "x"}}, control},
      {write, {{"path", "dir\x01/b.txt"}, {"content", "x"}}, control},
      {write, {{"path", "a.txt\x7f"}, {"content", "x"}}, control},
      {write, {{"path", "a.txt\xC2\x85"}, {"content", "x"}}, control},
      {write, {{"path", "made\t/c.txt"}, {"content", "x"}}, control},
      {edit, {{"path", std::string("a.txt\0.md", 9)}, {"find", "kept"}, {"replace", "x"}}, nul},
      {edit, {{"path", "a.txt\r"}, {"find", "kept"}, {"replace", "x"}}, control},
      {read, {{"path", "a.txt\x1b[2J"}}, control},
      {list, {{"path", "dir\n"}}, control},
      {glob, {{"pattern", "*"}, {"path", "dir\x1f"}}, control},
      {grep, {{"pattern", "kept"}, {"path", "dir\xC2\x9b"}}, control},
  };
  for (const Case& c : cases) {
    // The `true` makes the dump escape everything outside ASCII, so the trace stays printable and
    // the cut at 80 can't split a character.
    SCOPED_TRACE(c.input.dump(-1, ' ', true).substr(0, 80));
    EXPECT_EQ(outcome(call(c.tool, c.input)), c.want);
  }
  EXPECT_EQ(text("a.txt"), "kept\n");
  EXPECT_EQ(text("dir/b.txt"), "kept\n");
  std::vector<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(root())) names.push_back(entry.path().lexically_relative(root()));
  // A directory iterator gives no fixed order, so the names are sorted before they are compared.
  std::sort(names.begin(), names.end());
  // The full list rules out both ways of failing: a file under the shortened name, such as
  // new.txt, and one under the name as given, including the folder "made\t".
  EXPECT_EQ(names, (std::vector<std::string>{"a.txt", "dir", "dir/b.txt"}));
  EXPECT_TRUE(ws().changes().empty());
}

TEST_F(FileToolsTest, ListDirCases) {
  put("src/main.rs", "");
  put(".hidden", "");
  put("b", "");
  fs::create_symlink("src", root() / "src_link");
  fs::create_symlink(root() / "src", root() / "abs_link");
  fs::create_directory(root() / "empty");
  ListDir tool;
  // Without a path the root is listed. Names are in byte order, hidden ones included, and a real
  // folder gets a slash. A link to a folder gets none, and a link is listed even if following it
  // would be refused, as with abs_link.
  EXPECT_EQ(outcome(call(tool, Json::object())), ".hidden\nabs_link\nb\nempty/\nsrc/\nsrc_link");
  // Absolute links are refused even when they point inside.
  EXPECT_EQ(outcome(call(tool, {{"path", "abs_link"}})),
            "io: refused path outside workspace: " + root().string() + "/abs_link");
  EXPECT_EQ(outcome(call(tool, {{"path", "src"}})), "main.rs");
  // The relative link that stays inside is followed, unlike the absolute one to the same folder.
  EXPECT_EQ(outcome(call(tool, {{"path", "src_link"}})), "main.rs");
  // An empty folder is a success with an empty answer, not an error.
  EXPECT_EQ(outcome(call(tool, {{"path", "empty"}})), "");
  EXPECT_EQ(outcome(call(tool, {{"path", "b"}})), "io: refused non-directory: " + root().string() + "/b");
  // Made only now, so that it doesn't appear in the listing of the root checked above.
  fs::create_symlink(outside(), root() / "out");
  EXPECT_EQ(outcome(call(tool, {{"path", "out"}})), "io: refused path outside workspace: " + root().string() + "/out");
}

TEST_F(FileToolsTest, EditFileCases) {
  EditFile tool;
  // `want_text` is the file after the call; for a refused edit it equals `content`. Matches are
  // counted without overlap: "aa" in "aaa" is one match, and replacing it leaves "ba". An empty
  // `find` matches at each position, so "ab" has 3 and an empty file has 1, which is how text gets
  // into an empty file. In the file of exactly the cap, "qq" is found 262144 / 2 = 131072 times,
  // so that size is still searched; one byte more is refused before any search.
  struct Case {
    std::string content, find, replace;
    std::string want_answer, want_text;
  } cases[] = {
      {"one two one", "one", "1", "bad input: `find` text is ambiguous in f.txt (2 matches); include more surrounding context to make it unique",
       "one two one"},
      {"aaa", "aa", "b", "edited f.txt (1 replacement)", "ba"},
      {"", "", "new", "edited f.txt (1 replacement)", "new"},
      {"ab", "", "x", "bad input: `find` text is ambiguous in f.txt (3 matches); include more surrounding context to make it unique", "ab"},
      {"keep cut keep", " cut", "", "edited f.txt (1 replacement)", "keep keep"},
      {"abc", "zz", "y", "bad input: `find` text not present in f.txt", "abc"},
      {std::string(kFileToolCap, 'q'), "qq", "r", "bad input: `find` text is ambiguous in f.txt (131072 matches); include more surrounding context to make it unique", std::string(kFileToolCap, 'q')},
      {std::string(kFileToolCap, 'q') + "!", "!", "", "bad input: f.txt is 262145 bytes, over the 262144-byte edit limit", std::string(kFileToolCap, 'q') + "!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.find + " in " + c.content.substr(0, 20));
    // Resets the file behind the tool's back; the workspace's record sees only what the tools
    // write.
    put("f.txt", c.content);
    EXPECT_SAME_TEXT(outcome(call(tool, {{"path", "f.txt"}, {"find", c.find}, {"replace", c.replace}})), c.want_answer);
    EXPECT_SAME_TEXT(text("f.txt"), c.want_text);
  }
  EXPECT_EQ(outcome(call(tool, {{"path", "nope"}, {"find", "a"}, {"replace", "b"}})),
            "io: metadata " + root().string() + "/nope: No such file or directory");
  // Only the successful edits were recorded, once for the path, with the first text before.
  std::vector<FileChange> changes = ws().changes();
  // Three edits of the table succeeded and share one entry: `before` comes from the first of them
  // and `after` from the last.
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0].before, "aaa");
  EXPECT_EQ(changes[0].after, "keep keep");
}

TEST_F(FileToolsTest, EditingTwiceKeepsTheFirstBeforeAndTheFileMode) {
  put("run.sh", "echo one\n");
  // An unusual mode, so that a file put in place of the old one without taking over its mode would
  // be noticed.
  fs::permissions(root() / "run.sh", fs::perms(0750));
  EditFile tool;
  ASSERT_TRUE(call(tool, {{"path", "run.sh"}, {"find", "one"}, {"replace", "two"}}));
  // Searches for text that exists only if the first edit reached the disk.
  ASSERT_TRUE(call(tool, {{"path", "run.sh"}, {"find", "two"}, {"replace", "three"}}));
  EXPECT_EQ(text("run.sh"), "echo three\n");
  EXPECT_EQ(fs::status(root() / "run.sh").permissions(), fs::perms(0750));
  // One entry spans both edits, and the text in between, "echo two", appears nowhere in it.
  EXPECT_EQ(ws().changes(), (std::vector<FileChange>{{"run.sh", "echo one\n", "echo three\n", false, false}}));
}

TEST_F(FileToolsTest, WriteFileCases) {
  WriteFile tool;
  put("known.txt", "old");
  // This file and the next have an old text that can't be recorded, one for its size and one
  // because its last byte isn't valid UTF-8. Both may still be overwritten.
  put("big.txt", std::string(kFileToolCap + 1, 'b'));
  put("latin1.txt", "caf\xE9");
  fs::create_symlink(outside(), root() / "out");
  // The target doesn't exist yet, so a write that followed the link would create it outside.
  // Checking only where existing files lead would miss this.
  fs::create_symlink(outside() / "target", root() / "dangling_out");
  // The rows run in order on the same files: "./known.txt" finds the text "replaced" that an
  // earlier row wrote. The answer repeats the path as it was given.
  struct Case {
    std::string path, content, want;
  } cases[] = {
      {"new/deep/file.txt", "fresh", "wrote 5 bytes to new/deep/file.txt"},
      {"known.txt", "replaced", "wrote 8 bytes to known.txt"},
      {"big.txt", "small", "wrote 5 bytes to big.txt"},
      {"latin1.txt", "utf", "wrote 3 bytes to latin1.txt"},
      {"./known.txt", "again", "wrote 5 bytes to ./known.txt"},
      {"out/escaped", "x", "io: refused parent outside workspace: " + root().string() + "/out/escaped"},
      {"out/new/escaped", "x", "io: refused parent outside workspace: " + root().string() + "/out/new/escaped"},
      {"dangling_out", "x", "io: refused path outside workspace: " + root().string() + "/dangling_out"},
      {"../escaped", "x", "workspace: path escapes the workspace root: ../escaped"},
      {"empty.txt", "", "wrote 0 bytes to empty.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(outcome(call(tool, {{"path", c.path}, {"content", c.content}})), c.want);
  }
  EXPECT_EQ(text("new/deep/file.txt"), "fresh");
  EXPECT_EQ(text("known.txt"), "again");
  // Covers the refused rows together: neither a file nor the parent folder `new` was made through
  // the link.
  EXPECT_TRUE(fs::is_empty(outside()));
  // Refused writes have no entry. A missing `before` has two meanings, told apart by the first
  // flag: false for a file that wasn't there, true for one whose old text couldn't be kept.
  // Entries go by the path as written, so "./known.txt" stands apart from "known.txt".
  std::vector<FileChange> want = {
      {"new/deep/file.txt", std::nullopt, "fresh", false, false},
      {"known.txt", "old", "replaced", false, false},
      {"big.txt", std::nullopt, "small", true, false},
      {"latin1.txt", std::nullopt, "utf", true, false},
      {"./known.txt", "replaced", "again", false, false},
      {"empty.txt", std::nullopt, "", false, false},
  };
  EXPECT_EQ(ws().changes(), want);
  // No temporary file is left beside the targets.
  for (const auto& entry : fs::recursive_directory_iterator(root()))
    EXPECT_EQ(entry.path().filename().string().find(".velmoria-write-"), std::string::npos) << entry.path();
}

// A write that fails part-way (here: the file-size limit stops it after 4 KiB) leaves the old text
// whole, records nothing and leaves no temporary file behind.
TEST_F(FileToolsTest, AWriteThatFailsPartWayLeavesTheOldText) {
  put("sub/keep.txt", "original");
  WriteFile writer;
  EditFile editor;
  struct rlimit before {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
  // Going over the file-size limit raises SIGXFSZ, which by default ends the process. With the
  // signal ignored the write fails with an error the tool can report.
  auto old_handler = ::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = before;
  // Only the soft limit is lowered. The hard one stays, so the old value can be set again
  // afterwards.
  small.rlim_cur = 4096;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  // Both calls run before the limit is restored and are checked only after it. An assertion that
  // returned in between would leave the limit in force for the tests that follow.
  auto written = call(writer, {{"path", "sub/keep.txt"}, {"content", std::string(100000, 'n')}});
  auto edited = call(editor, {{"path", "sub/keep.txt"}, {"find", "original"}, {"replace", std::string(100000, 'e')}});
  ::setrlimit(RLIMIT_FSIZE, &before);
  ::signal(SIGXFSZ, old_handler);
  for (const auto* result : {&written, &edited}) {
    ASSERT_FALSE(*result);
    EXPECT_EQ(result->error().kind, ToolErrorKind::Io);
    EXPECT_TRUE(result->error().display().starts_with("io: write " + root().string() + "/sub/keep.txt: "))
        << result->error().display();
  }
  // The old text is intact although part of the new one could be written, so the target can't have
  // been shortened or overwritten in place.
  EXPECT_EQ(text("sub/keep.txt"), "original");
  EXPECT_TRUE(ws().changes().empty());
  for (const auto& entry : fs::directory_iterator(root() / "sub")) EXPECT_EQ(entry.path().filename(), "keep.txt");
}

TEST_F(FileToolsTest, CreateDirConfinedRefusesLinkedFolders) {
  fs::create_directory(root() / "real");
  // The link leads to a folder inside the workspace, so the refusal is about the link itself and
  // not about where it goes.
  fs::create_symlink(root() / "real", root() / "skills");
  put("file", "");
  auto linked = create_dir_confined(context(), "skills/x");
  ASSERT_FALSE(linked);
  // The error names the part of the path that stopped the walk, `skills`, and not the whole path
  // asked for. The same holds for `file` below.
  EXPECT_EQ(linked.error().display(), "io: refused symlinked directory: " + root().string() + "/skills");
  auto through_file = create_dir_confined(context(), "file/x");
  ASSERT_FALSE(through_file);
  EXPECT_EQ(through_file.error().display(), "io: refused non-directory: " + root().string() + "/file");
  auto made = create_dir_confined(context(), "a/b/c");
  ASSERT_TRUE(made) << made.error().display();
  EXPECT_EQ(*made, root() / "a/b/c");
  EXPECT_TRUE(fs::is_directory(root() / "a/b/c"));
  // Asking again for a folder that exists succeeds, so callers needn't check first.
  EXPECT_TRUE(create_dir_confined(context(), "a/b/c"));
}

TEST_F(FileToolsTest, PriorTextTellsAbsentKnownAndUnknown) {
  put("small", "text");
  put("large", std::string(kFileToolCap + 1, 'l'));
  put("binary", "\xFF\xFE");
  // Points at a small readable file, and yet the answer must be Unknown: the prior text isn't
  // taken through a link.
  fs::create_symlink("small", root() / "link");
  fs::create_directory(root() / "dir");
  // Absent is kept for a name with nothing there. Whatever exists but can't be given as text is
  // Unknown, so it can't be mistaken for a new file.
  struct Case {
    const char* path;
    PriorText::Kind kind;
  } cases[] = {{"none", PriorText::Kind::Absent}, {"small", PriorText::Kind::Known}, {"large", PriorText::Kind::Unknown},
               {"binary", PriorText::Kind::Unknown}, {"link", PriorText::Kind::Unknown}, {"dir", PriorText::Kind::Unknown}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    PriorText prior = prior_text(context(), c.path);
    EXPECT_EQ(prior.kind, c.kind);
    // The text is compared only for Known, the one kind for which this test expects a text.
    if (c.kind == PriorText::Kind::Known) {
      EXPECT_EQ(prior.text, "text");
    }
  }
}

TEST(SkipLists, MenuSkipsAddBuildFoldersAndCompareExactly) {
  EXPECT_TRUE(should_skip_menu_dir("build"));
  EXPECT_TRUE(should_skip_menu_dir("node_modules"));
  EXPECT_TRUE(should_skip_menu_dir(".venv"));
  EXPECT_FALSE(should_skip_menu_dir("Build"));
  EXPECT_FALSE(should_skip_menu_dir("Node_Modules"));
  // The general list is the narrower one: it skips .git but enters `build`, which only the menu
  // list skips. Names are compared whole, so .github isn't caught by .git.
  EXPECT_TRUE(should_skip_dir(".git"));
  EXPECT_FALSE(should_skip_dir("build"));
  EXPECT_FALSE(should_skip_dir(".github"));
}

// A folder inside the workspace is swapped with a link to a folder outside it, over and over, while
// read_file and write_file work on a path through it: nothing outside is ever read or written.
TEST_F(FileToolsTest, ALinkSwappedInWhileToolsRunNeverReachesOutside) {
  put("d/secret", "inside");
  std::ofstream(outside() / "secret") << "OUTSIDE";
  fs::create_symlink(outside(), root() / "swap");
  std::atomic<bool> stop{false};
  // Exchanges the two names in one atomic step, so `d` exists at any moment, either as the real
  // folder or as the link to the outside. A tool that checked the path first and opened it later
  // could be caught between the two.
  std::thread swapper([&] {
    const fs::path a = root() / "d", b = root() / "swap";
    while (!stop.load()) ::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE);
  });
  ReadFile reader;
  WriteFile writer;
  int reads_inside = 0;
  // Many rounds, because a single one would seldom meet a swap at the critical moment. The loop
  // has no fatal assertion: returning while the thread is still joinable would terminate the
  // program.
  for (int i = 0; i < 2000; ++i) {
    auto read = call(reader, {{"path", "d/secret"}});
    // A refusal is a fair result when `d` is the link at that moment; only a read that succeeds
    // has to show the inside text.
    if (read) {
      EXPECT_EQ(*read, "inside");
      ++reads_inside;
    }
    (void)call(writer, {{"path", "d/written"}, {"content", "w"}});
  }
  // The thread is stopped and joined before the checks, so nothing moves under them. Either name
  // may hold the real folder by now, which is why they look only at the outside folder.
  stop = true;
  swapper.join();
  EXPECT_EQ(velmoria::testing::file_text(outside() / "secret"), "OUTSIDE");
  EXPECT_FALSE(fs::exists(outside() / "written"));
  // Also catches a leftover under another name, such as a temporary file written next to the
  // target.
  for (const auto& entry : fs::directory_iterator(outside())) EXPECT_EQ(entry.path().filename(), "secret");
  // Recorded, not asserted: how many reads meet the real folder depends on timing.
  RecordProperty("reads_inside", reads_inside);
}

}  // namespace
}  // namespace velmoria::agent
