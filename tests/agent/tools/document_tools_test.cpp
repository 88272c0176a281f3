// search_documents and read_document: their input rules and answers, and the local backend over a
// granted folder with its owner checks.
#include <gtest/gtest.h>

#include "agent/tools/document_tools.h"
#include "documents/documents_world.h"
#include "documents/policy.h"
#include "tool_fixture.h"

namespace velmoria::agent {
namespace {

namespace doc = documents;
using doc::testing_world::World;
using doc::testing_world::write_text;

// Answers a fixed page and preview, remembering what it was asked.
class FixedDocuments final : public DocumentBackend {
 public:
  std::string scope_id() const override { return "ws-a"; }
  // Saves the arguments as the tool passes them on, so a test can see the query after trimming and
  // the limit after its default or ceiling is applied. The query is copied into a string because
  // the view may not outlive the call.
  Expected<doc::DocumentSearchPage, std::string> search(std::string_view query, std::uint32_t limit) const override {
    asked_query = std::string(query);
    asked_limit = limit;
    doc::DocumentSearchPage page;
    doc::DocumentEntry entry;
    entry.root_id = "r1";
    entry.relative_path = "notes/plan.md";
    entry.name = "plan.md";
    entry.kind = doc::DocumentKind::Markdown;
    entry.preview_kind = doc::PreviewKind::Markdown;
    page.files.push_back(entry);
    // Seven matches with one file in the page: the answer has to carry the backend's own total,
    // not the number of files it lists.
    page.total_matched = 7;
    page.access = doc::DocumentAccess::Partial;
    page.catalog_truncated = true;
    page.indexed_at = 1700000000000;
    return page;
  }
  // Ignores both references and returns whatever the test last put in `answer`, so a test sets
  // `answer` before it calls read_document.
  Expected<doc::DocumentPreview, std::string> preview(std::string_view, std::string_view) const override { return answer; }
  // Mutable because `search` is const in the interface, yet has to note what it was asked.
  mutable std::string asked_query;
  mutable std::uint32_t asked_limit = 0;
  doc::DocumentPreview answer;
};

// Folds success and failure into one string, so one comparison covers either. A test that needs
// the error's kind looks at the result itself.
std::string outcome(const Expected<std::string, ToolError>& result) { return result ? *result : result.error().display(); }

TEST(DocumentTools, SearchInputRulesAndAnswer) {
  auto backend = std::make_shared<FixedDocuments>();
  SearchDocuments tool(backend);
  const std::string shape = "bad input: expected query string and optional positive limit";
  const std::string bounds = "bad input: query must contain 1–256 bytes and limit must be positive";
  // An empty `want_error` marks an input that must be accepted; `limit` is read only for those and
  // is the limit the backend should receive. A limit of 0 has the right shape and fails the
  // bounds, while -1 and 1.5 already fail the shape. Accepted limits are capped, so 100 arrives as
  // 20, and a missing one becomes 10. The array form gives query and limit by position, and a
  // third element is a shape error.
  struct Case {
    Json input;
    std::string want_error;
    std::uint32_t limit;
  } cases[] = {
      {{{"query", "   "}}, bounds, 0},
      {{{"query", std::string(257, 'q')}}, bounds, 0},
      {{{"query", "plan"}, {"limit", 0}}, bounds, 0},
      {{{"query", "plan"}, {"other", 1}}, shape, 0},
      {{{"query", 5}}, shape, 0},
      {{{"query", "plan"}, {"limit", -1}}, shape, 0},
      {{{"query", "plan"}, {"limit", 1.5}}, shape, 0},
      {Json::array({"plan", 3, "extra"}), shape, 0},
      {{{"query", "  plan  "}, {"limit", 100}}, "", 20},
      {{{"query", "plan"}}, "", 10},
      {Json::array({"plan", 3}), "", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input.dump());
    auto result = tool.run(c.input, ToolContext{});
    if (!c.want_error.empty()) {
      EXPECT_EQ(outcome(result), c.want_error);
      continue;
    }
    ASSERT_TRUE(result) << result.error().display();
    // The padded query "  plan  " also has to arrive as "plan", so trimming happens before the
    // backend is asked.
    EXPECT_EQ(backend->asked_query, "plan");
    EXPECT_EQ(backend->asked_limit, c.limit);
    // Compares the whole text, so key order counts too: the keys stand in alphabetical order at
    // both levels. A field added to the answer or renamed breaks this on purpose.
    EXPECT_EQ(*result,
              R"({"access":"partial","catalog_truncated":true,"files":[{"kind":"markdown","name":"plan.md",)"
              R"("preview_kind":"markdown","relative_path":"notes/plan.md","root_id":"r1"}],"indexed_at":1700000000000,)"
              R"("total_matched":7})");
  }
}

TEST(DocumentTools, ReadAnswersTextOrUnsupportedAndCutsLongText) {
  auto backend = std::make_shared<FixedDocuments>();
  ReadDocument tool(backend);
  // One byte over the longest root id accepted, 128 bytes, has its own sentence, apart from the
  // one for a missing or unknown field below.
  EXPECT_EQ(outcome(tool.run({{"root_id", std::string(129, 'r')}, {"relative_path", "a.md"}}, ToolContext{})),
            "bad input: invalid document reference");
  EXPECT_EQ(outcome(tool.run({{"root_id", "r"}}, ToolContext{})),
            "bad input: expected root_id and relative_path strings from search_documents");
  EXPECT_EQ(outcome(tool.run({{"root_id", "r"}, {"relative_path", "a"}, {"x", 1}}, ToolContext{})),
            "bad input: expected root_id and relative_path strings from search_documents");

  // The backend does hand over bytes here, but a PDF has no text for the model: the content must
  // come out as null with the status "unsupported", not as the raw "%PDF".
  backend->answer = doc::DocumentPreview{doc::PreviewKind::Pdf, std::string("%PDF"), std::string("application/pdf"), false};
  EXPECT_EQ(outcome(tool.run({{"root_id", "r"}, {"relative_path", "a.pdf"}}, ToolContext{})),
            R"({"content":null,"kind":"pdf","source":{"relative_path":"a.pdf","root_id":"r"},"status":"unsupported","truncated":false})");

  // 32,767 bytes of "a", then a two-byte character straddling the cut.
  backend->answer = doc::DocumentPreview{doc::PreviewKind::Markdown, std::string(32767, 'a') + "\xC3\xA9" + std::string(7000, 'b'),
                                         std::nullopt, false};
  // The cut at 32,768 bytes would fall between the two bytes of the character, so the tool steps
  // back to 32,767 and drops it whole. The backend said the text was not truncated; the tool has
  // to set that itself when it cuts.
  Json read = Json::parse(tool.run({{"root_id", "r"}, {"relative_path", "n.md"}}, ToolContext{}).value());
  EXPECT_EQ(read["content"].get<std::string>(), std::string(32767, 'a'));
  EXPECT_EQ(read["truncated"], true);
  EXPECT_EQ(read["status"], "ready");

  // The reverse of the case above: six bytes need no cut, yet the backend's own truncated flag
  // must survive into the answer. The input is the array form, root id first and then the path.
  backend->answer = doc::DocumentPreview{doc::PreviewKind::ExtractedMarkdown, std::string("# Word"), std::nullopt, true};
  EXPECT_EQ(outcome(tool.run(Json::array({"r", "w.docx"}), ToolContext{})),
            R"({"content":"# Word","kind":"extracted_markdown","source":{"relative_path":"w.docx","root_id":"r"},"status":"ready","truncated":true})");
}

TEST(LocalDocuments, SearchesAndReadsAGrantedFolderWhileTheOwnerStaysTheSame) {
  World world;
  auto root = world.folder("Notes");
  write_text(root / "plan.md", "# Launch plan\n");
  write_text(root / "sub/report.pdf", "%PDF-1.4");
  world.store({world.grant_of(root)});
  // Ties the backend to the scope "ws-a" and to the member signed in at this moment; the calls at
  // the end of the test are held against that owner.
  auto backend = LocalDocumentBackend::start(world.env(), {}, "ws-a");
  SearchDocuments search(backend);
  ReadDocument read(backend);
  Json page = Json::parse(search.run({{"query", "plan"}}, ToolContext{}).value());
  // Only plan.md matches "plan". The PDF in the subfolder is in the same grant but has to be left
  // out of this page.
  ASSERT_EQ(page["files"].size(), 1u);
  EXPECT_EQ(page["files"][0]["relative_path"], "plan.md");
  EXPECT_EQ(page["access"], "ready");
  // The id is taken from the search answer because read_document expects the reference exactly as
  // search_documents gave it.
  const std::string root_id = page["files"][0]["root_id"];
  Json note = Json::parse(read.run({{"root_id", root_id}, {"relative_path", "plan.md"}}, ToolContext{}).value());
  EXPECT_EQ(note["content"], "# Launch plan\n");
  // A real file in a subfolder takes the same road as the fixed preview above: found and allowed,
  // but answered without content.
  Json pdf = Json::parse(read.run({{"root_id", root_id}, {"relative_path", "sub/report.pdf"}}, ToolContext{}).value());
  EXPECT_EQ(pdf["status"], "unsupported");
  EXPECT_EQ(pdf["content"], nullptr);

  // Another member signs in: every later call stops.
  world.subject = "user_2";
  // Both fields change after the backend was started, so it has to look at the owner again during
  // a call instead of relying on what it saw at the start. The read below uses a root id that
  // worked a moment ago, which must not help.
  world.personal = "user_2";
  EXPECT_EQ(outcome(search.run({{"query", "plan"}}, ToolContext{})), "io: document access changed; start this task again");
  EXPECT_EQ(outcome(read.run({{"root_id", root_id}, {"relative_path", "plan.md"}}, ToolContext{})),
            "io: document access changed; start this task again");
}

// Two document jobs already under way: the tools answer the library's busy sentence and read
// nothing; once a permit is given back the same calls go through.
TEST(LocalDocuments, ABusyLibraryRefusesTheCallUntilAPermitIsGivenBack) {
  World world;
  auto root = world.folder("Notes");
  write_text(root / "plan.md", "# Launch plan\n");
  world.store({world.grant_of(root)});
  auto backend = LocalDocumentBackend::start(world.env(), {}, "ws-a");
  SearchDocuments search(backend);
  ReadDocument read(backend);
  // Fetched before the permits are taken, since a search needs one itself and would be refused
  // inside the block.
  const std::string root_id = Json::parse(search.run({{"query", "plan"}}, ToolContext{}).value())["files"][0]["root_id"];
  const Json read_input{{"root_id", root_id}, {"relative_path", "plan.md"}};
  const std::string busy = "io: document library is busy; try again";
  {
    // Both permits live until the end of this block, and holding them is what makes the library
    // busy. Neither tool waits for one: the calls come back at once with an error.
    auto first = doc::try_document_work_permit();
    auto second = doc::try_document_work_permit();
    ASSERT_TRUE(first && second);
    auto searched = search.run({{"query", "plan"}}, ToolContext{});
    ASSERT_FALSE(searched);
    EXPECT_EQ(searched.error().kind, ToolErrorKind::Io);
    EXPECT_EQ(searched.error().display(), busy);
    EXPECT_EQ(outcome(read.run(read_input, ToolContext{})), busy);
    // One permit back is enough for one call.
    { auto released = std::move(*first); }
    // The first permit was moved into a local that has already ended, which gave it back, while
    // the second is still held. The read therefore has exactly one to use.
    EXPECT_EQ(Json::parse(read.run(read_input, ToolContext{}).value())["content"], "# Launch plan\n");
  }
  // The second permit ended with the block, so search works again too.
  EXPECT_EQ(Json::parse(search.run({{"query", "plan"}}, ToolContext{}).value())["files"].size(), 1u);
}

TEST(LocalDocuments, AnOwnerUnresolvedAtStartFailsEveryCallWithItsSentence) {
  World world;
  // The world knows only "ws-b" while the backend is started for "ws-a", so the owner can't be
  // resolved. Starting still returns a backend, and the failure shows up in the calls.
  world.scopes = {"ws-b"};
  auto backend = LocalDocumentBackend::start(world.env(), {}, "ws-a");
  SearchDocuments search(backend);
  auto first = search.run({{"query", "plan"}}, ToolContext{});
  ASSERT_FALSE(first);
  EXPECT_EQ(first.error().kind, ToolErrorKind::Io);
  // Compared with the first error instead of a fixed sentence: what matters is that the reason
  // found at the start is repeated, for both tools.
  EXPECT_EQ(outcome(search.run({{"query", "plan"}}, ToolContext{})), first.error().display());
  ReadDocument read(backend);
  EXPECT_EQ(outcome(read.run({{"root_id", "r"}, {"relative_path", "a.md"}}, ToolContext{})), first.error().display());
}

}  // namespace
}  // namespace velmoria::agent
