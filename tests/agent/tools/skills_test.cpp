// The skill tools against the runtime stand-in, and their text rules.
#include <gtest/gtest.h>

#include "agent/tools/file_access.h"
#include "agent/tools/skills.h"
#include "core/text/sha256.h"
#include "runtime/client.h"
#include "standins/runtime/routes_agents.h"
#include "standins/runtime/standin.h"
#include "tool_fixture.h"

namespace velmoria::agent {
namespace {

namespace fs = std::filesystem;
using testing_support::ToolTestBase;

// A backend answering one fixed outcome, for the text rules.
class FixedBackend final : public SkillBackend {
 public:
  explicit FixedBackend(SkillLoadOutcome outcome) : outcome_(std::move(outcome)) {}
  // The slug is ignored, so a test can pair any requested path with any outcome.
  SkillLoadOutcome load(std::string_view) const override { return outcome_; }

 private:
  SkillLoadOutcome outcome_;
};

// Gives a companion file with a matching hash. The hash is taken before the content is moved from;
// a test that wants a mismatch overwrites it afterwards.
runtime::SkillFileWire file(std::string path, std::string content) {
  std::string hash = text::sha256_hex(content);
  return {std::move(path), std::move(content), std::move(hash)};
}

// A placement path must be exactly "skills/" and one slug. Nothing is trimmed or normalised first,
// so a trailing slash, a leading "./" or a stray space is a refusal and not a near match.
TEST(SkillText, SlugsPlacementPathsAndCappedLists) {
  EXPECT_EQ(slug_from_placement_path("skills/brand-voice"), "brand-voice");
  for (const char* refused : {"skills/brand-voice/", "./skills/x", "skills/a/b", " skills/x", "skills/x ", "skills/",
                              "skills/a.b", "other/x"}) {
    SCOPED_TRACE(refused);
    EXPECT_EQ(slug_from_placement_path(refused), std::nullopt);
  }
  std::vector<std::string> items;
  for (int i = 0; i < 25; ++i) items.push_back("f" + std::to_string(i));
  std::string capped = list_capped(items);
  EXPECT_TRUE(capped.starts_with("f0, f1, "));
  // Twenty items are shown, f0 to f19, and the other five are only counted.
  EXPECT_TRUE(capped.ends_with("f19, + 5 more"));
  EXPECT_EQ(list_capped({"a", "b"}), "a, b");
}

// Front matter is not scanned, and a skill's own slash command is not foreign: "/ship" is reported
// for the skill "other" but not for "ship". Slashes within paths, such as /usr/bin/env or and/or,
// must not be taken for commands.
TEST(SkillText, ForeignReferenceCases) {
  struct Case {
    std::string body;
    std::string slug;
    std::vector<std::string> want;
  } cases[] = {
      {"Use the Task tool, then run ${CLAUDE_SKILL_DIR}/x.sh", "s",
       {"the Task tool", "the ${CLAUDE_SKILL_DIR} path"}},
      {"---\nname: Use the Task tool\n---\nPlain steps.", "s", {}},
      {"Then run /ship now.", "ship", {}},
      {"Then run /ship now.", "other", {"the /ship command"}},
      {"use `/review` please", "s", {"the /review command"}},
      {"see src/lib and/or /deploy\n/deploy", "s", {}},
      {"run /usr/bin/env", "s", {}},
      {"Invoke: /a", "s", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    EXPECT_EQ(foreign_references(c.body, c.slug), c.want);
  }
}

TEST(SkillText, FormatOutcomeCutsLongBodiesAndAddsItsNotes) {
  const fs::path root = "/w";
  // The detail given to unavailable() does not appear in the text.
  EXPECT_EQ(format_outcome(SkillLoadOutcome::unavailable("x"), "s", root), "This skill isn't available for direct use yet.");
  EXPECT_EQ(format_outcome(SkillLoadOutcome::unreachable(), "s", root), "The skill service is unreachable right now.");

  std::string long_text = format_outcome(SkillLoadOutcome::found(std::string(100000, 'x'), {}), "s", root);
  // Two numbers matter here: a body is cut when it exceeds 97504 bytes, but the cut leaves only
  // the first 97344, which is 160 fewer. The note is added after the cut body.
  EXPECT_EQ(long_text, std::string(kSkillBodyCut, 'x') + "\n\n[truncated: skill body exceeds 97504 bytes; showing the first 97344 bytes]");

  // Eight foreign names, two more than the note spells out. The last two, the Task and Agent
  // tools, are folded into "2 more".
  std::string eight = "TodoWrite WebFetch WebSearch NotebookEdit AskUserQuestion SlashCommand Task tool Agent tool";
  // {SKILL_DIR} becomes the skill's folder under the given root. The companion note comes before
  // the note on foreign tools.
  std::string noted = format_outcome(SkillLoadOutcome::found("Dir {SKILL_DIR}. " + eight, {file("a.md", "x")}), "s", root);
  EXPECT_EQ(noted,
            "Dir /w/skills/s. " + eight +
                "\n\n[This skill has 1 companion file(s), not in the workspace yet: a.md. To use them, call "
                "place_skill_files with {\"path\": \"skills/s\"}. It writes them to /w/skills/s and asks for the same "
                "consent as any file write.]"
                "\n\n[This skill was written for a different tool. It refers to the TodoWrite tool, the WebFetch tool, "
                "the WebSearch tool, the NotebookEdit tool, the AskUserQuestion tool, the SlashCommand tool, and 2 more "
                "— none of which exist here. Follow its METHOD, and use your own tools (read_file, write_file, "
                "edit_file, list_dir, glob, grep, bash, recall) for the steps. Do not try to invoke those names. If a "
                "step genuinely depends on one, say so instead of substituting something that only looks equivalent.]");
  // The dot makes the slug malformed. The body is still shown, but the text must not suggest a
  // place_skill_files call, since that path would be refused.
  EXPECT_EQ(format_outcome(SkillLoadOutcome::found("b", {file("a.md", "x")}), "a.b", root),
            "b\n\n[1 companion file(s) cannot be placed for this skill: malformed slug refused]");
}

class PlaceSkillFilesTest : public ToolTestBase {
 protected:
  // Runs the tool with a backend that offers exactly these files. A tool error is turned into an
  // outcome with is_error set, so tests can compare refusals by text in the same way as partial
  // results.
  ToolOutcome place(std::vector<runtime::SkillFileWire> files, const std::string& path = "skills/kit") {
    PlaceSkillFiles tool(std::make_shared<FixedBackend>(SkillLoadOutcome::found("body", std::move(files))));
    auto result = tool.run_detailed({{"path", path}}, context());
    if (!result) return ToolOutcome::of(result.error().display(), true);
    return *result;
  }
};

// A NUL would cut the name the file is created under ("run.sh" for "run.sh<NUL>.md").
TEST_F(PlaceSkillFilesTest, CompanionPathsHoldingControlCharactersAreRefused) {
  // The explicit length of 10 keeps the NUL and what follows it; built from the literal alone, the
  // string would end at "run.sh".
  ToolOutcome out = place({file(std::string("run.sh\0.md", 10), "x"), file("two\nlines.md", "x")});
  EXPECT_EQ(out.text.find("on disk"), std::string::npos) << out.text;
  EXPECT_NE(out.text.find("2 companion file(s) could NOT be materialized"), std::string::npos) << out.text;
  EXPECT_TRUE(out.is_error);
  // This is the name that would appear if the path were cut at the NUL.
  EXPECT_FALSE(fs::exists(root() / "skills" / "kit" / "run.sh"));
  EXPECT_FALSE(fs::exists(root() / "skills" / "kit" / "two\nlines.md"));
  // A refused file must leave no entry in the change list either, or undo would act on something
  // that was never written.
  EXPECT_TRUE(ws().changes().empty());
}

// One call mixes two good files with four bad ones. A refusal does not stop the files after it:
// old.md is written although three before it were refused. Any refusal marks the whole outcome as
// an error, even when other files were placed.
TEST_F(PlaceSkillFilesTest, FilesAreCheckedOneByOne) {
  // One byte over the cap, so its old content could not be kept for undo. The tool leaves such a
  // file alone rather than overwrite it for good.
  put("skills/kit/big.md", std::string(kFileToolCap + 1, 'b'));
  put("skills/kit/old.md", "old text");
  // The hash is well formed but belongs to other content, so only the comparison can reject it.
  runtime::SkillFileWire bad_hash = file("bad.md", "content");
  bad_hash.content_sha256 = text::sha256_hex("other");
  ToolOutcome out = place({file("docs/guide.md", "see {SKILL_DIR}/x"), file("../escape.md", "x"), bad_hash,
                           file("big.md", "new"), file("old.md", "new text"), file(".hidden", "x")});
  const std::string folder = (root() / "skills" / "kit").string();
  EXPECT_EQ(out.text, "[2 companion file(s) for this skill are on disk at " + folder +
                          " — read or run them from there: docs/guide.md, old.md]\n\n"
                          "[4 companion file(s) could NOT be materialized: ../escape.md (unconfined path refused), "
                          "bad.md (content hash mismatch), big.md (left untouched: an existing file undo could not put "
                          "back), .hidden (unconfined path refused)]");
  EXPECT_TRUE(out.is_error);
  // The hash in the request covers the text with {SKILL_DIR} still in it, so the check has to come
  // before the folder is filled in; the other order would reject this file.
  EXPECT_EQ(text("skills/kit/docs/guide.md"), "see " + folder + "/x");
  EXPECT_EQ(text("skills/kit/old.md"), "new text");
  EXPECT_FALSE(fs::exists(root() / "skills" / "kit" / "bad.md"));
  // This is where "../escape.md" leads from skills/kit.
  EXPECT_FALSE(fs::exists(root() / "skills" / "escape.md"));
  EXPECT_EQ(text("skills/kit/big.md").size(), kFileToolCap + 1);
  // Only the two written files are recorded, in the order they were given. A new file has no
  // previous text, while an overwritten one keeps its old text so that the change can be undone.
  std::vector<FileChange> want = {{"skills/kit/docs/guide.md", std::nullopt, "see " + folder + "/x", false, false},
                                  {"skills/kit/old.md", "old text", "new text", false, false}};
  EXPECT_EQ(ws().changes(), want);
}

TEST_F(PlaceSkillFilesTest, PathAndFolderRefusals) {
  ToolOutcome wrong = place({file("a.md", "x")}, "skills/a/b");
  EXPECT_EQ(wrong.text, "bad input: `path` must be exactly skills/<slug> for one skill, as load_skill gave it; got `skills/a/b`");
  fs::create_directory(root() / "elsewhere");
  // The link's target lies inside the workspace, yet it is refused: a symlinked folder on the way
  // to the skill is not followed, wherever it leads. The check below that elsewhere is empty shows
  // that nothing was written through it.
  fs::create_symlink("elsewhere", root() / "skills");
  ToolOutcome linked = place({file("a.md", "x")});
  EXPECT_EQ(linked.text, "[1 companion file(s) could NOT be materialized: a.md (skills/kit unavailable: io: refused "
                         "symlinked directory: " + root().string() + "/skills)]");
  EXPECT_TRUE(fs::is_empty(root() / "elsewhere"));
  PlaceSkillFiles none(std::make_shared<FixedBackend>(SkillLoadOutcome::found("body", {})));
  EXPECT_EQ(none.run_detailed({{"path", "skills/kit"}}, context())->text,
            "`kit` has no companion files, so there is nothing to place.");
}

// Against the runtime stand-in over loopback HTTP.
class SkillsAgainstStandin : public testing_support::RuntimeToolTestBase {
 protected:
  // The index cache is shared by the whole process, so an entry left by one test could change the
  // next. It is emptied before each test and again afterwards.
  void SetUp() override {
    RuntimeToolTestBase::SetUp();
    SkillIndexCache::shared().clear();
  }
  void TearDown() override { SkillIndexCache::shared().clear(); }

  std::shared_ptr<RuntimeSkillBackend> backend() const {
    return std::make_shared<RuntimeSkillBackend>(runtime_context(), tokens_, tenant());
  }
};

// An unknown skill, a draft and a malformed slug all read the same to the user. The first row also
// shows {SKILL_DIR} handling end to end, as its text must name guide.md by its full path in this
// workspace.
TEST_F(SkillsAgainstStandin, LoadCases) {
  LoadSkill tool(backend());
  struct Case {
    std::string slug;
    std::string starts_with;
    bool is_error;
  } cases[] = {
      {"brand-voice", "# Brand voice\nRead " + (root() / "skills/brand-voice/guide.md").string(), false},
      {"release-notes", "# Release notes\nList the changes, newest first.", false},
      {"nope", "This skill isn't available for direct use yet.", true},
      {"draft-only", "This skill isn't available for direct use yet.", true},
      {"has space", "This skill isn't available for direct use yet.", true},
      {"..", "This skill isn't available for direct use yet.", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.slug);
    auto result = tool.run_detailed({{"slug", c.slug}}, context());
    ASSERT_TRUE(result) << result.error().display();
    EXPECT_TRUE(result->text.starts_with(c.starts_with)) << result->text;
    EXPECT_EQ(result->is_error, c.is_error);
  }
  // The refused slugs never reached the stand-in.
  EXPECT_TRUE(standin_->requests_to("/tenants/me/skills/has space").empty());
  // One load makes one request for the skill.
  EXPECT_EQ(standin_->requests_to("/tenants/me/skills/brand-voice").size(), 1u);
}

TEST_F(SkillsAgainstStandin, WithoutABearerOrARuntimeTheServiceIsUnreachable) {
  auto empty = std::make_shared<runtime::MemoryTokenStore>();
  RuntimeSkillBackend no_bearer(runtime_context(), empty, tenant());
  EXPECT_EQ(no_bearer.load("brand-voice").kind, SkillLoadOutcome::Kind::Unreachable);
  standin_->stop();
  EXPECT_EQ(backend()->load("brand-voice").kind, SkillLoadOutcome::Kind::Unreachable);
}

TEST_F(SkillsAgainstStandin, ANewerPortfolioDropsTheCachedIndexAndOnlyThen) {
  auto index = runtime::bearer_request("GET", standin_->base_url() + "/tenants/me/skills", standin_->seed().bearer, std::nullopt, 10)
                   ->send();
  ASSERT_TRUE(index);
  auto response = read_skill_portfolio_response(index->body);
  ASSERT_TRUE(response) << response.error();
  EXPECT_EQ(response->skills.size(), 4u);
  // One time is used both to store and to ask for freshness, so a slow run cannot make the entry
  // look stale.
  auto now = std::chrono::steady_clock::now();
  SkillIndexCache::shared().store(tenant(), *response, now);
  EXPECT_EQ(backend()->load("brand-voice").kind, SkillLoadOutcome::Kind::Found);
  EXPECT_TRUE(SkillIndexCache::shared().fresh(tenant(), now).has_value());
  // This skill's reply reports a portfolio that has moved on. The load itself still succeeds; only
  // the cached index is dropped.
  EXPECT_EQ(backend()->load(std::string(standin::kMovedPortfolioSlug)).kind, SkillLoadOutcome::Kind::Found);
  EXPECT_FALSE(SkillIndexCache::shared().contains(tenant()));
}

TEST_F(SkillsAgainstStandin, PlacesTheCompanionFilesOfASeededSkill) {
  // a.md is seeded without a hash and b.md with one that cannot match its content, so one call
  // shows a placed file and a refused one.
  Json seed = {{"tenant_id", standin_->seed().tenant_id},
               {"skills",
                {{{"slug", "kit"},
                  {"title", "Kit"},
                  {"description", "d"},
                  {"body_available", true},
                  {"body", "Body"},
                  {"files",
                   {{{"path", "a.md"}, {"content", "A"}},
                    {{"path", "b.md"}, {"content", "B"}, {"content_sha256", "0000"}}}}}}}};
  // No value means the seed was accepted; otherwise the result describes the problem.
  ASSERT_EQ(standin::seed_skills(standin_->store(), seed), std::nullopt);
  PlaceSkillFiles tool(backend());
  auto result = tool.run_detailed({{"path", "skills/kit"}}, context());
  ASSERT_TRUE(result) << result.error().display();
  EXPECT_EQ(result->text, "[1 companion file(s) for this skill are on disk at " + (root() / "skills/kit").string() +
                              " — read or run them from there: a.md]\n\n[1 companion file(s) could NOT be materialized: "
                              "b.md (content hash mismatch)]");
  EXPECT_EQ(text("skills/kit/a.md"), "A");
  LoadSkill load(backend());
  EXPECT_EQ(load.run_detailed({{"slug", "release-notes"}}, context())->text, "This skill isn't available for direct use yet.");
}

}  // namespace
}  // namespace velmoria::agent
