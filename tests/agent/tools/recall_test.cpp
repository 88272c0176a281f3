// recall: the sentences for every kind of reply, and the runtime backend against the stand-in.
#include <gtest/gtest.h>

#include "agent/tools/recall.h"
#include "runtime/client.h"
#include "standins/runtime/standin.h"
#include "tool_fixture.h"

namespace velmoria::agent {
namespace {

using retrieval::RetrievalCitation;
using retrieval::RetrievalResponse;

// Builds a reply whose citations are numbered from 1, so the third is chunk c3 in notes/3.md. The
// first has the date "unknown" and confidence 0.8; later ones have a real date and 0.456. Snippets
// are padded with spaces on purpose, so an expected text without the padding shows that the
// formatter trims them.
RetrievalResponse reply(std::optional<std::string> answer, std::optional<std::string> reason, std::size_t citations) {
  RetrievalResponse out;
  out.answer = std::move(answer);
  out.reason = std::move(reason);
  for (std::size_t i = 0; i < citations; ++i)
    out.citations.push_back(RetrievalCitation{"c" + std::to_string(i + 1), "note", "notes/" + std::to_string(i + 1) + ".md",
                                              i == 0 ? "unknown" : "2026-01-02T10:00:00Z", "  snippet " + std::to_string(i + 1) + " ",
                                              i == 0 ? 0.8 : 0.456});
  return out;
}

const std::string kOneSource = "Sources:\n[1] notes/1.md (undated, confidence 0.80)\n    snippet 1\n    chunk: c1";

// Each row sends one reply through recall_outcome. Only the start of the text is pinned, so a
// change to wording after that prefix goes unnoticed here except for the source list, which is
// checked apart.
TEST(RecallText, EveryReplyKindReadsAsItsSentence) {
  struct Case {
    const char* what;
    RetrievalResponse reply;
    bool sources_only;
    std::string starts_with;
    // True when the text must have a source list or the sentence saying that none were cited. The
    // safety scan, no_sources and injection rows carry two or three citations and still expect
    // false: for those reasons the citations must not be shown.
    bool ends_with_sources;
    bool is_error;
  } cases[] = {
      {"answer with a quiet reason", reply("  The answer. ", "no_good_match", 1), false, "The answer.\n\n" + kOneSource, true, false},
      {"neither answer nor reason", reply(std::nullopt, std::nullopt, 0), false,
       "Velmoria would not answer from what it found. The closest matches are listed below; treat them as unconfirmed "
       "and do not present them as certain.\n\n(reason: no_answer)\n\nNo sources were cited.", true, false},
      {"safety scan", reply(std::nullopt, "safety_scan_unavailable", 3), false,
       "Memory was temporarily unavailable for this query: the runtime's safety scan did not complete", false, true},
      {"synthesis", reply(std::nullopt, "synthesis_unavailable", 1), false,
       "Memory was temporarily unavailable for this query: the runtime retrieved sources", true, true},
      {"locked", reply(std::nullopt, "personal_layer_locked", 1), false, "The user's personal layer is locked right now", true, true},
      {"nothing", reply(std::nullopt, "no_sources", 2), false,
       "No matching memory was found for this query. The user's connected brain has nothing relevant indexed. Tell the "
       "user nothing was found; do not invent an answer. (reason: no_sources)", false, false},
      {"injection", reply(std::nullopt, "injection_detected", 2), false,
       "Memory retrieval was refused: the runtime's retrieval rail flagged a possible prompt injection in this query. Do "
       "not retry with the same input. (reason: injection_detected)", false, true},
      {"unknown code", reply(std::nullopt, "odd_code", 1), false, "Velmoria would not answer from what it found.", true, true},
      {"scanned sources", reply(std::nullopt, std::nullopt, 1), true,
       "Memory returned safely scanned source context, not a synthesized answer. Use these citations as evidence for "
       "your answer.\n\n" + kOneSource, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ToolOutcome out = recall_outcome(c.reply, c.sources_only);
    EXPECT_TRUE(out.text.starts_with(c.starts_with)) << out.text;
    EXPECT_EQ(out.text.find("Sources:") != std::string::npos || out.text.ends_with("No sources were cited."),
              c.ends_with_sources) << out.text;
    EXPECT_EQ(out.is_error, c.is_error);
    ASSERT_TRUE(out.recall.has_value());
    // The recorded reason is the reply's own. In the row with neither answer nor reason it stays
    // empty, although the text says "(reason: no_answer)".
    EXPECT_EQ(out.recall->reason, c.reply.reason);
    // The count covers citations the text leaves out: the safety scan row shows no sources but
    // records 3.
    EXPECT_EQ(out.recall->citations, c.reply.citations.size());
  }
  // Two citations are needed to reach the dated form, since the first one from reply() is undated.
  // Here 0.456 is rounded to 0.46.
  ToolOutcome two = recall_outcome(reply("a", std::nullopt, 2), false);
  EXPECT_TRUE(two.text.ends_with("[2] notes/2.md (indexed 2026-01-02T10:00:00Z, confidence 0.46)\n    snippet 2\n    chunk: c2")) << two.text;
  EXPECT_TRUE(two.recall->answered);
  EXPECT_FALSE(two.recall->source_context);
}

// A scope of blanks counts as no scope, so the query goes out unchanged. A scope with text is
// trimmed before it is put into the focus sentence.
TEST(RecallText, TheScopeJoinsTheQueryOnlyWhenItHasText) {
  EXPECT_EQ(effective_recall_query("q", std::nullopt), "q");
  EXPECT_EQ(effective_recall_query("q", "  \t"), "q");
  EXPECT_EQ(effective_recall_query("q", " launch plan "), "q\n\n(Focus area: launch plan)");
  EXPECT_EQ(recall_source_count("narrow"), 3u);
  EXPECT_EQ(recall_source_count("balanced"), 6u);
  EXPECT_EQ(recall_source_count("wide"), 12u);
}

// Returns the same tenant and answer whatever the query or count. A test picks the tenant to make
// it agree or disagree with the one the backend was built for.
class CompanySourcesOf final : public CompanySourcesReader {
 public:
  CompanySourcesOf(std::string tenant, Expected<RetrievalResponse, std::string> answer)
      : tenant_(std::move(tenant)), answer_(std::move(answer)) {}
  std::string tenant_id() const override { return tenant_; }
  Expected<RetrievalResponse, std::string> read_under(std::string_view, std::uint32_t) const override { return answer_; }

 private:
  std::string tenant_;
  Expected<RetrievalResponse, std::string> answer_;
};

class RecallAgainstStandin : public testing_support::RuntimeToolTestBase {
 protected:
  // Both callbacks ignore their argument and capture by value, so they stay valid after this
  // call's parameters are gone. An empty credential stands for a user without one.
  RecallAccess access(std::optional<std::string> credential, bool may_be_locked) const {
    return RecallAccess{runtime_context(), tokens_, [credential](std::string_view) { return credential; },
                        [may_be_locked](std::string_view) { return may_be_locked; }};
  }
  void answer_with(const RetrievalResponse& response, int status = 200) {
    standin_->clear_scripts();
    standin::ScriptRule rule;
    rule.method = "POST";
    rule.path = "/retrieve/v1/query";
    rule.status = status;
    rule.body = write_json(response).dump();
    standin_->script(rule);
  }
  Expected<ToolOutcome, ToolError> ask(const RecallBackend& backend, const Json& input) {
    // The deleter does nothing because the backend lives on the test's stack; a normal shared_ptr
    // would delete it. The tool ends with this call, before the backend does.
    Recall tool(std::shared_ptr<const RecallBackend>(&backend, [](const RecallBackend*) {}));
    return tool.run_detailed(input, context());
  }
};

TEST_F(RecallAgainstStandin, AnswersWithSourcesAndSendsTheFocusedQuery) {
  RetrievalResponse answered = reply("Ship on Friday.", std::nullopt, 1);
  answered.tenant_id = tenant();
  answer_with(answered);
  RuntimeRecallBackend backend(access("cred", true), tenant(), recall_source_count("wide"));
  auto result = ask(backend, {{"query", "when do we ship"}, {"scope", "launch"}});
  ASSERT_TRUE(result) << result.error().display();
  EXPECT_EQ(result->text, "Ship on Friday.\n\n" + kOneSource);
  EXPECT_FALSE(result->is_error);
  auto sent = standin_->requests_to("/retrieve/v1/query");
  ASSERT_EQ(sent.size(), 1u);
  Json body = Json::parse(sent[0].body);
  // The dump escapes line breaks, so the search looks for a backslash and an n, twice, where the
  // query has two real newlines.
  EXPECT_EQ(body.dump().find("when do we ship\\n\\n(Focus area: launch)") != std::string::npos, true) << sent[0].body;
  // "wide" stands for 12 sources. The check looks for those digits in the dumped body without
  // naming a field.
  EXPECT_NE(body.dump().find("12"), std::string::npos) << sent[0].body;
}

// Both backends get the same empty reply and both may be locked; only the credential differs.
// Without one, the runtime's "no_sources" is replaced by "personal_layer_locked", so the user
// isn't told that nothing exists when a layer could not be read.
TEST_F(RecallAgainstStandin, AnEmptyReplyWithoutACredentialReadsAsTheLockedLayer) {
  answer_with(reply(std::nullopt, "no_sources", 0));
  RuntimeRecallBackend locked(access(std::nullopt, true), tenant(), 6);
  auto result = ask(locked, {{"query", "q"}});
  ASSERT_TRUE(result);
  EXPECT_EQ(result->recall->reason, "personal_layer_locked");
  EXPECT_TRUE(result->text.starts_with("The user's personal layer is locked right now")) << result->text;
  RuntimeRecallBackend unlocked(access("cred", true), tenant(), 6);
  EXPECT_EQ(ask(unlocked, {{"query", "q"}})->recall->reason, "no_sources");
}

TEST_F(RecallAgainstStandin, FailuresAreIoOrRequiredContextInSourcesOnlyMode) {
  standin_->stop();
  RuntimeRecallBackend backend(access("cred", false), tenant(), 6);
  auto failed = ask(backend, {{"query", "q"}});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind, ToolErrorKind::Io);
  auto missing = ask(backend, {{"scope", "x"}});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().display(), "bad input: missing field: query (expected a string)");

  // Giving the backend a sources reader makes the context required. The reader's tenant differs
  // from the backend's, so its answer is refused although it holds a citation.
  auto sources = std::make_shared<CompanySourcesOf>("other-tenant", reply(std::nullopt, std::nullopt, 1));
  RuntimeRecallBackend moved(access("cred", false), tenant(), 6, sources);
  Recall tool(std::shared_ptr<const RecallBackend>(&moved, [](const RecallBackend*) {}));
  EXPECT_TRUE(tool.requires_context());
  auto changed = tool.run_detailed({{"query", "q"}}, context());
  ASSERT_FALSE(changed);
  EXPECT_EQ(changed.error().display(), "required memory context unavailable: The selected workspace changed.");
  auto same = std::make_shared<CompanySourcesOf>(tenant(), reply(std::nullopt, std::nullopt, 1));
  RuntimeRecallBackend scanned(access("cred", false), tenant(), 6, same);
  auto ok = ask(scanned, {{"query", "q"}});
  ASSERT_TRUE(ok);
  EXPECT_TRUE(ok->recall->source_context);
  EXPECT_TRUE(ok->text.starts_with("Memory returned safely scanned source context")) << ok->text;
}

}  // namespace
}  // namespace velmoria::agent
