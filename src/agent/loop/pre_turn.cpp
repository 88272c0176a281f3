/*
 * Settles what the run knows before its first turn, or ends it there with a finished result.
 * Company sources, a request marked for the company subscription and a missing tenant are dealt
 * with in that order, and only a run that passes all three reads the member's memory. A refusal
 * stops the run on the company path alone; elsewhere it just leaves no entry.
 */
#include "agent/loop/pre_turn.h"

#include "agent/loop/seed.h"
#include "agent/loop/step_loop.h"

namespace velmoria::agent {

namespace {

std::optional<ScratchpadEntry> entry_of(GroundingOutcome outcome) {
  if (auto* entry = std::get_if<ScratchpadEntry>(&outcome)) return std::move(*entry);
  return std::nullopt;
}

}  // namespace

PersonalLayer personal_layer_for(MemoryGrounding::Credential credential) {
  switch (credential) {
    case MemoryGrounding::Credential::held: return PersonalLayer::included;
    case MemoryGrounding::Credential::required_missing: return PersonalLayer::locked;
    case MemoryGrounding::Credential::not_required: return PersonalLayer::not_applicable;
    case MemoryGrounding::Credential::unknown: return PersonalLayer::unknown;
  }
  return PersonalLayer::unknown;
}

PreTurnOutcome pre_turn_grounding(const AgentRunRequest& request, const std::optional<std::string>& recall_tenant,
                                  std::optional<CompanySources> company, StepSink& sink, const MemoryGrounding& memory,
                                  const GroundingLog& log, const Clock& clock) {
  const std::string query = grounding_query(request.task);
  const std::uint32_t citations = router::citation_limit(request.search_width);
  // The flag alone is not enough: a flagged request with another provider override counts as not
  // on the company subscription, so it is refused if company sources are present.
  const bool company_subscription = request.company_subscription && request.provider_override == "claude-max";

  if (company) {
    // Fail closed: any inconsistency between the sources, the subscription and the tenant stops the run.
    if (!company_subscription || !recall_tenant || *recall_tenant != company->tenant_id) return run::source_error(0, false);
    std::vector<std::shared_ptr<GroundingProvider>> providers{
        std::make_shared<CompanyProvider>(std::move(*company), citations)};
    auto outcome = seed_grounding_required(std::move(providers), query, PersonalLayer::unknown, sink, true, log, clock);
    if (const auto* refusal = std::get_if<GroundingRefusal>(&outcome)) {
      AgentRunResult stop = run::source_error(0, false);
      // Other refusal reasons keep the detail that source_error set.
      if (refusal->reason == SkipReason::runtime_outdated) stop.stop_detail = std::string(kRuntimeOutdatedSentence);
      return stop;
    }
    return entry_of(std::move(outcome));
  }
  // A company subscription without company sources stops here and does not fall back to the
  // member's memory.
  if (company_subscription) return run::source_error(0, false);
  if (!recall_tenant) {
    (void)seed_grounding_required({}, query, PersonalLayer::not_applicable, sink, false, log, clock);
    // The type is spelled out because a bare {} would build the variant's first alternative, a
    // result that stops the run.
    return std::optional<ScratchpadEntry>{};
  }
  const auto credential = memory.credential(*recall_tenant);
  const bool unavailable = memory.subscription_unavailable(*recall_tenant);
  std::vector<std::shared_ptr<GroundingProvider>> providers{std::make_shared<MemoryProvider>(
      memory.reads(*recall_tenant, query, citations), credential == MemoryGrounding::Credential::held, unavailable)};
  // A refusal here becomes an empty entry, so the run goes on ungrounded.
  return entry_of(
      seed_grounding_required(std::move(providers), query, personal_layer_for(credential), sink, false, log, clock));
}

}  // namespace velmoria::agent
