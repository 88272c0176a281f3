/*
 * Checks the contract that tools, the tool registry and the workspace share, mostly by comparing
 * exact strings, so rewording an error or a listing breaks a test here. Reading a field from a
 * tool's JSON input and resolving a path are driven by tables whose rows hold either a result or
 * the exact refusal. The registry is exercised through a stub tool whose fixed answer shows which
 * entry was found. The workspace tests cover path resolution, the change list that copies of a
 * workspace share, and opening a root through a link.
 */
#include <gtest/gtest.h>

#include "agent/tools/tool.h"
#include "support/temp_dir.h"

namespace velmoria::agent {
namespace {

// A tool that only names itself, for registry lookups.
class NamedTool : public Tool {
 public:
  NamedTool(std::string name, std::string answer) : name_(std::move(name)), answer_(std::move(answer)) {}
  ToolSpec spec() const override { return {name_, "d", "{}", ToolRisk::ReadOnly, false}; }
  // Ignores both arguments, so the answer alone tells apart two tools registered under one name.
  Expected<std::string, ToolError> run(const Json&, const ToolContext&) const override { return answer_; }

 private:
  std::string name_, answer_;
};

// A row with `text` expects str_field to yield it; a row without expects the `error` wording, and
// opt_str_field to give nullopt for the same input.
TEST(ToolInterface, StrFieldReadsTextNumbersAndBoolsAndWordsEveryRefusal) {
  struct Case {
    Json input;
    std::optional<std::string> text;
    std::string error;
  };
  // The explicit length 3 keeps the NUL inside "a\0b"; built from the bare literal, the string
  // would end after "a". An input that is no object at all reads as a missing field, while a null
  // value is a field of the wrong type.
  const std::vector<Case> cases = {
      {Json{{"path", "a.txt"}}, "a.txt", ""},
      {Json{{"path", 7}}, "7", ""},
      {Json{{"path", 1.5}}, "1.5", ""},
      {Json{{"path", true}}, "true", ""},
      {Json{{"path", std::string("a\0b", 3)}}, std::string("a\0b", 3), ""},
      {Json("path"), std::nullopt, "bad input: missing field: path (expected a string)"},
      {Json::object(), std::nullopt, "bad input: missing field: path (expected a string)"},
      {Json{{"path", nullptr}}, std::nullopt, "bad input: field `path`: expected a string, got null"},
      {Json{{"path", Json::array()}}, std::nullopt, "bad input: field `path`: expected a string, got array"},
      {Json{{"path", Json::object()}}, std::nullopt, "bad input: field `path`: expected a string, got object"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input.dump());
    auto read = str_field(c.input, "path");
    if (c.text) {
      ASSERT_TRUE(read.has_value()) << read.error().display();
      EXPECT_EQ(*read, *c.text);
      EXPECT_EQ(opt_str_field(c.input, "path"), c.text);
    } else {
      ASSERT_FALSE(read.has_value());
      EXPECT_EQ(read.error().kind, ToolErrorKind::BadInput);
      EXPECT_EQ(read.error().display(), c.error);
      EXPECT_EQ(read.error().kind_text(), "bad_input");
      EXPECT_EQ(opt_str_field(c.input, "path"), std::nullopt);
    }
  }
}

TEST(ToolInterface, ErrorDisplayAndKindTexts) {
  EXPECT_EQ(ToolError::io("x").display(), "io: x");
  EXPECT_EQ(ToolError::exec("x").display(), "exec: x");
  EXPECT_EQ(ToolError::required_context("x").display(), "required memory context unavailable: x");
  EXPECT_EQ(ToolError::required_context("x").kind_text(), "required_context");
  ToolError escaped = ToolError::from_workspace({WorkspaceError::Kind::Escapes, "../x"});
  EXPECT_EQ(escaped.display(), "workspace: path escapes the workspace root: ../x");
  EXPECT_EQ(escaped.kind_text(), "workspace");
  // Unlike the escape message, this one leaves out the offending path.
  EXPECT_EQ(ToolError::from_workspace({WorkspaceError::Kind::AbsolutePath, "/etc"}).display(),
            "workspace: absolute paths are not allowed; use a path relative to the workspace root");
}

// Names may repeat: get returns the earliest match and compares case, while both listings keep the
// duplicates in the order they were pushed.
TEST(ToolInterface, RegistryFindsTheFirstExactNameAndNamesTheRestWhenUnknown) {
  ToolRegistry registry;
  registry.push(std::make_shared<NamedTool>("alpha", "first"));
  registry.push(std::make_shared<NamedTool>("beta", "b"));
  registry.push(std::make_shared<NamedTool>("alpha", "second"));
  testing::TempDir dir;
  Workspace ws = Workspace::create(dir.path()).value();
  ToolHandle found = registry.get("alpha");
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->run(Json::object(), ToolContext::of(ws)).value(), "first");
  EXPECT_EQ(registry.get("Alpha"), nullptr);
  EXPECT_EQ(registry.unknown_tool_observation("gamma"), "ERROR: unknown tool `gamma`. Available tools: alpha, beta, alpha.");
  EXPECT_EQ(registry.catalogue_lines(), "- alpha [read-only]: d input: {}\n- beta [read-only]: d input: {}\n- alpha [read-only]: d input: {}\n");
  // NamedTool overrides only spec and run, so this goes through the base's run_detailed, which
  // wraps run's text.
  auto detailed = found->run_detailed(Json::object(), ToolContext::of(ws)).value();
  EXPECT_EQ(detailed.text, "first");
  EXPECT_FALSE(detailed.is_error);
  EXPECT_FALSE(detailed.recall.has_value());
}

// The root need not exist, since the path is worked out from its text. In "a/../../x" the first
// ".." returns to the root and the second climbs above it, so it is refused, while "a/.." stops at
// the root and passes.
TEST(Workspace, ResolveIsLexicalAndNamesThePathAsGiven) {
  const std::filesystem::path root = "/w/root";
  struct Case {
    std::string in;
    std::string out;    // "" when refused
    std::string error;
  };
  const std::vector<Case> cases = {
      {"", "/w/root", ""},
      {"a/./b", "/w/root/a/b", ""},
      {"a/..", "/w/root", ""},
      {"a//b/", "/w/root/a/b", ""},
      {"../x", "", "path escapes the workspace root: ../x"},
      {"a/../../x", "", "path escapes the workspace root: a/../../x"},
      {"/etc/hosts", "", "absolute paths are not allowed; use a path relative to the workspace root"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    auto got = Workspace::resolve(root, c.in);
    if (c.error.empty()) {
      ASSERT_TRUE(got.has_value());
      EXPECT_EQ(got->string(), c.out);
    } else {
      ASSERT_FALSE(got.has_value());
      EXPECT_EQ(got.error().display(), c.error);
    }
  }
}

TEST(Workspace, ChangeLogKeepsOneEntryPerPathWithItsFirstBefore) {
  testing::TempDir dir;
  Workspace ws = Workspace::create(dir.path()).value();
  Workspace copy = ws;  // every holder records into the same list
  ws.record_change("a.txt", "one", "two");
  copy.record_change("a.txt", "two", "three");
  // Paths are compared as written, so "./a.txt" gets its own entry beside "a.txt".
  ws.record_change("./a.txt", std::nullopt, "x");
  // No text after the command means the file was deleted. The first before, "one", is already
  // held, so it stays known.
  ws.record_bash_change("a.txt", true, std::nullopt);
  std::vector<FileChange> changes = ws.changes();
  ASSERT_EQ(changes.size(), 2u);
  EXPECT_EQ(changes[0], (FileChange{"a.txt", "one", "", false, true}));
  // The entry keeps "one" and drops the new before; the new text also clears the deleted mark.
  ws.record_change("a.txt", "ignored", "four");
  EXPECT_EQ(ws.changes()[0], (FileChange{"a.txt", "one", "four", false, false}));
  // False says the file did not exist earlier, so its before is empty yet not unknown. An empty
  // text is still a file, not a deletion.
  ws.record_bash_change("new.bin", false, "");
  EXPECT_EQ(ws.changes()[2], (FileChange{"new.bin", std::nullopt, "", false, false}));
  EXPECT_EQ(write_json(ws.changes()[0]).dump(),
            R"({"path":"a.txt","before":"one","after":"four","before_unknown":false,"deleted":false})");
  // Taking through the copy empties the list for `ws` as well.
  EXPECT_EQ(copy.take_changes().size(), 3u);
  EXPECT_TRUE(ws.changes().empty());
}

TEST(Workspace, CreateCanonicalisesThroughLinksAndFailsForAMissingFolder) {
  testing::TempDir dir;
  std::filesystem::create_directory(dir / "real");
  std::filesystem::create_directory_symlink(dir / "real", dir / "link");
  Workspace ws = Workspace::create(dir / "link").value();
  EXPECT_EQ(ws.root(), std::filesystem::canonical(dir / "real"));
  EXPECT_GE(ws.root_fd(), 0);
  auto missing = Workspace::create(dir / "nope");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().code, ENOENT);
}

}  // namespace
}  // namespace velmoria::agent
