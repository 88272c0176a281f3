// Choosing the grounding source before the first turn: company runs fail closed, memory runs go on.
#include <gtest/gtest.h>

#include "agent/loop/pre_turn.h"
#include "agent/loop/step_loop.h"

namespace velmoria::agent {
namespace {

// Drives pre_turn_grounding through combinations of recall tenant, company sources and company
// subscription, and reduces each outcome to a short string to compare. Company sources are reached
// through a counting fetch callback and memory through a OneRead, both answering with reply_for. A
// company run that cannot be grounded yields an AgentRunResult that stops it, while a memory run
// that finds nothing yields an empty entry and continues. The sink is checked last for the
// grounding step that a lookup must leave behind.
retrieval::RetrievalResponse reply_for(std::string tenant, std::string query) {
  retrieval::RetrievalResponse r;
  r.tenant_id = std::move(tenant);
  r.query = std::move(query);
  r.citations.push_back({"c", "wiki", "wiki/rates", "2026-02-01", "Rate is 42", 0.9});
  return r;
}

// Gives one fixed first read. The successful replies list no units to scan, so the other overrides
// are only there to complete the interface.
class OneRead final : public MemoryReads {
 public:
  explicit OneRead(Expected<retrieval::RetrievalResponse, GroundingError> r) : reply(std::move(r)) {}
  Expected<retrieval::RetrievalResponse, GroundingError> first_read() override { return reply; }
  Expected<retrieval::RetrievalResponse, IpcError> read_again() override { return std::unexpected(IpcError::runtime("x")); }
  Scan scan(const std::vector<retrieval::EdgeScanUnit>&, const GroundingLease&) override { return {}; }
  Expected<void, IpcError> attest(const std::vector<std::pair<std::string, std::string>>&) override { return {}; }
  Expected<retrieval::RetrievalResponse, GroundingError> reply;
};

TEST(PreTurnGrounding, SourceChoiceTable) {
  struct Case {
    std::string name;
    bool company_subscription;
    std::optional<std::string> recall_tenant;
    std::optional<std::string> company_tenant;  // none: no company sources
    std::optional<IpcError> company_error;
    bool memory_fails;
    // Compared as a whole with the string built from the outcome, so a stop row must spell out the
    // full detail.
    std::string expect;  // "stop:<detail start>", "entry" or "none"
    // Counts company fetches only; a grounded memory run therefore still expects 0.
    int fetches;
  };
  const std::string source_error(kSourceErrorSentence);
  // The mismatch rows expect 0 fetches: wrong tenant, missing subscription or missing sources must
  // stop the run before anything is read. A company read that fails with the runtime's 404 "Not
  // Found" text gets the outdated-runtime sentence, and another failure gets the general one. The
  // same kind of failure on the memory side only gives "none".
  const Case cases[] = {
      {"company run grounded", true, "co", "co", std::nullopt, false, "entry", 1},
      {"company sources of another tenant", true, "co", "other", std::nullopt, false, "stop:" + source_error, 0},
      {"company sources without the company subscription", false, "co", "co", std::nullopt, false,
       "stop:" + source_error, 0},
      {"company subscription without sources", true, "co", std::nullopt, std::nullopt, false, "stop:" + source_error, 0},
      {"an outdated runtime", true, "co", "co", IpcError::runtime("runtime returned 404: {\"detail\":\"Not Found\"}"),
       false, "stop:" + std::string(kRuntimeOutdatedSentence), 1},
      {"a failed company read", true, "co", "co", IpcError::runtime("runtime unreachable: x"), false,
       "stop:" + source_error, 1},
      {"no tenant", false, std::nullopt, std::nullopt, std::nullopt, false, "none", 0},
      {"memory grounded", false, "me", std::nullopt, std::nullopt, false, "entry", 0},
      {"memory failure goes on", false, "me", std::nullopt, std::nullopt, true, "none", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AgentRunRequest request;
    // 2,500 filler characters plus the 16 of the question make 2,516, so the query must drop the
    // first 516 and keep the question at the end.
    request.task = std::string(2500, 'a') + "what is the rate";
    request.company_subscription = c.company_subscription;
    request.provider_override = "claude-max";
    int fetches = 0;
    std::optional<CompanySources> company;
    if (c.company_tenant)
      company = CompanySources{*c.company_tenant, router_invoke::RunAuthorizer([] { return std::optional<std::string>(); }),
                               [&](const CompanySources& s, const std::string& query, std::uint32_t n,
                                   const GroundingLease&) -> Expected<retrieval::RetrievalResponse, IpcError> {
                                 // Raised before the error is returned, so a failed read counts as
                                 // a fetch.
                                 ++fetches;
                                 EXPECT_EQ(n, 6u);
                                 EXPECT_EQ(query.size(), 2000u);  // the task's last 2,000 characters
                                 if (c.company_error) return std::unexpected(*c.company_error);
                                 // Echoes the tenant and query it was given, so the reply agrees
                                 // with the request.
                                 return reply_for(s.tenant_id, query);
                               },
                               std::nullopt};
    MemoryGrounding memory{
        [](const std::string&) { return MemoryGrounding::Credential::held; },
        [](const std::string&) { return false; },
        [&](const std::string& tenant, const std::string& query, std::uint32_t) -> std::shared_ptr<MemoryReads> {
          if (c.memory_fails)
            return std::make_shared<OneRead>(std::unexpected(GroundingError{"down", 503, SkipReason::provider_error}));
          return std::make_shared<OneRead>(reply_for(tenant, query));
        }};
    // A new sink for each row keeps the step count at the end from adding up across rows.
    CollectingSink sink;
    const auto outcome = pre_turn_grounding(request, c.recall_tenant, company, sink, memory, [](std::string_view) {});
    std::string got;
    // get_if gives null when the outcome holds the other alternative, which makes the std::get in
    // the else branch valid.
    if (const auto* stop = std::get_if<AgentRunResult>(&outcome)) {
      EXPECT_EQ(stop->stop_reason, StopReason::source_error);
      EXPECT_EQ(stop->final_answer, std::nullopt);
      got = "stop:" + stop->stop_detail.value_or("");
    } else {
      // An empty optional is not an error here: the run goes on without grounding.
      got = std::get<std::optional<ScratchpadEntry>>(outcome) ? "entry" : "none";
    }
    EXPECT_EQ(got, c.expect);
    EXPECT_EQ(fetches, c.fetches);
    // Exactly one grounding step whenever a lookup ran or was skipped for lack of a tenant.
    const bool looked = c.expect == "entry" || c.expect == "none" || c.fetches > 0;
    // A stop with 0 fetches leaves no step, but a company read that was tried and failed leaves
    // one, as does a memory failure.
    EXPECT_EQ(sink.steps().size(), looked ? 1u : 0u);
  }
}

}  // namespace
}  // namespace velmoria::agent
