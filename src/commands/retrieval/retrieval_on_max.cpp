/*
 * Answers a question over a scope's sources by running injected steps in a fixed order: fetch,
 * scan and attest until nothing is pending, then synthesise and judge. The command entry checks
 * the id and queues the blocking half, which settles credential, base URL and access before it
 * builds the steps as lambdas over its own locals. A flagged passage or an unfaithful answer comes
 * back as a successful response with a reason, while a step that breaks comes back as an IpcError.
 */
#include "commands/retrieval/retrieval_on_max.h"

#include <utility>

#include "auth/keyring.h"
#include "auth/keyring_token_store.h"
#include "auth/personal_plane.h"
#include "auth/scope_ids.h"
#include "auth/services.h"
#include "commands/retrieval/retrieval.h"
#include "commands/router/model_routes.h"
#include "commands/router/router_invoke.h"
#include "retrieval/fetch.h"
#include "retrieval/runtime_access.h"
#include "router_invoke/byok_resolver.h"
#include "router_invoke/machine_gate.h"
#include "router_invoke/own_subscriptions.h"
#include "router_invoke/sentences.h"
#include "runtime/client.h"

namespace velmoria::commands {

namespace {

using retrieval::RetrievalResponse;

// Starts from a blank response instead of editing the fetched one, so the chunks, the prompt and
// the pending units do not travel on to the caller.
RetrievalResponse injection_detected(const RetrievalResponse& last_fetch) {
  RetrievalResponse out;
  out.reason = "injection_detected";
  out.tenant_id = last_fetch.tenant_id;
  out.query = last_fetch.query;
  out.latency_ms = last_fetch.latency_ms;
  out.model_used = last_fetch.model_used;
  return out;
}

std::vector<faithfulness_judge::JudgeChunk> judge_chunks(const RetrievalResponse& reply) {
  std::vector<faithfulness_judge::JudgeChunk> chunks;
  chunks.reserve(reply.retrieved_context.size());
  for (const auto& chunk : reply.retrieved_context)
    chunks.push_back({.source_uri = chunk.source_uri, .snippet = chunk.snippet, .body = chunk.body});
  return chunks;
}

// Takes the reply by value and edits it into the final answer. The text is composed once and
// judged at most twice; it is withheld only when both judgments say so.
Expected<RetrievalResponse, IpcError> synthesise_and_judge(const SourcesAnswerSteps& steps, RetrievalResponse reply) {
  // The scan loop ends only on an empty unit list, so this reason arriving here means a scan is
  // demanded with nothing named to scan.
  if (reply.reason == "needs_edge_scan")
    return std::unexpected(IpcError::runtime("runtime reported a pending edge scan with no units"));
  // With no chunks there is nothing to ground an answer on, so the reply goes back unchanged and
  // no model is called. Testing this first also means such a reply needs no prompt.
  if (reply.retrieved_context.empty()) return reply;
  if (!reply.synthesis_prompt)
    return std::unexpected(
        IpcError::runtime("synthesis_not_deferred: sources arrived without a synthesis prompt"));
  auto composed = steps.synthesise(*reply.synthesis_prompt);
  if (!composed) return std::unexpected(std::move(composed).error());
  const std::string mode = reply.faithfulness_mode.value_or("flag");
  const auto chunks = judge_chunks(reply);
  // Set before judging, so a withheld answer also names the model that composed it.
  reply.model_used = composed->model_used;
  reply.needs_edge_scan.clear();
  auto first = faithfulness_judge::judge_answer(composed->text, chunks, steps.judge);
  if (!faithfulness_judge::should_withhold(first, mode)) {
    reply.answer = std::move(composed->text);
    reply.reason.reset();
    reply.faithfulness = std::move(first);
    return reply;
  }
  // The same text and chunks are judged again, so one adverse verdict is not enough. If the first
  // says withhold and the second does not, the answer goes out with the second verdict; if both
  // do, the first is reported.
  auto second = faithfulness_judge::judge_answer(composed->text, chunks, steps.judge);
  if (!faithfulness_judge::should_withhold(second, mode)) {
    reply.answer = std::move(composed->text);
    reply.reason.reset();
    reply.faithfulness = std::move(second);
    return reply;
  }
  // The composed text is dropped here, but the retrieved context stays in the reply.
  reply.answer.reset();
  reply.reason = "unfaithful_synthesis";
  reply.faithfulness = std::move(first);
  return reply;
}

Expected<RetrievalResponse, IpcError> sources_answer_inner(const SourcesAnswerSteps& steps) {
  auto reply = steps.fetch();
  if (!reply) return reply;
  bool refusal_passed_over = false;
  for (std::size_t round = 0; !reply->needs_edge_scan.empty(); ++round) {
    // With a limit of 3, rounds 0, 1 and 2 each scan and fetch again; if the fourth fetch still
    // lists units, the call fails here.
    if (round == kMaxScanRounds) return std::unexpected(IpcError::runtime(std::string(kScanDidNotConverge)));
    auto pairs = edge_scan::scan_units_on_max(edge_scan::ScanLease::unbounded(), reply->needs_edge_scan,
                                              steps.scan_unit);
    if (!pairs) return std::unexpected(std::move(pairs).error());
    bool flagged = false;
    for (const auto& pair : *pairs) flagged = flagged || pair.second == edge_scan::kFlagged;
    auto attested = steps.attest(*pairs);
    const bool refused = !attested && attested.error().kind() == IpcError::Kind::EdgeAttestationRefused;
    // One flagged unit ends the answer once the runtime has accepted or refused the verdicts. Any
    // other attestation failure falls through and is returned as an error, even when something was
    // flagged.
    if ((attested || refused) && flagged) return injection_detected(*reply);
    if (!attested) {
      // One refusal is tolerated per answer, not per round: the units are fetched and scanned
      // afresh. A later success does not reset the flag, so a second refusal ends the call.
      if (!refused || refusal_passed_over) return std::unexpected(std::move(attested).error());
      refusal_passed_over = true;
    }
    // The new reply replaces the old one whole, so synthesis works from the chunks and prompt of
    // the last fetch.
    reply = steps.fetch();
    if (!reply) return reply;
  }
  return synthesise_and_judge(steps, std::move(*reply));
}

// The bearer for one call, in the sentences of the sources answer.
Expected<std::string, IpcError> bearer_for(const std::string& scope_id) {
  auto bearer = auth::get_token(auth::keyring(), scope_id);
  // The outer result fails when the store cannot be read; an empty inner value means no token is
  // held. They give different errors.
  if (!bearer) return std::unexpected(bearer_unreadable(bearer.error()));
  if (!*bearer) return std::unexpected(IpcError::scope_access());
  return std::move(**bearer);
}

// The lambdas below capture locals by reference, so the steps must not outlive this call. They
// don't, since sources_answer runs them to the end before returning.
Expected<RetrievalResponse, IpcError> sources_answer_blocking(const AppHandle& app, const std::string& scope_id,
                                                              const std::string& query, std::uint32_t max_citations,
                                                              const router_invoke::RunAuthorizer& authorizer) {
  const auto read = auth::cached_personal_credential_read(scope_id);
  // An unreadable keychain stops the call instead of passing for a missing credential.
  if (read.state == auth::CachedCredentialRead::State::Unreadable)
    return std::unexpected(
        IpcError::runtime("personal_credential_unreadable: the keychain could not be read for this scope"));
  const std::optional<std::string> credential = read.credential;
  // True means denied: no unique row for the scope in this computer's workspace index.
  const bool denied = router_invoke::machine_subscription_access(scope_id);
  auto base = TRY(retrieval::runtime_base());
  // Reported only after the base URL has resolved, so a failure there takes precedence over a
  // denial.
  if (denied) return std::unexpected(IpcError::shell(std::string(router_invoke::kScopeDenial)));

  const ModelRoutes routes(app.context());
  const auto& services = routes.services;

  SourcesAnswerSteps steps;
  steps.fetch = [&]() -> Expected<RetrievalResponse, IpcError> {
    // Read anew for each fetch, so a token replaced between rounds is picked up.
    auto bearer = TRY(bearer_for(scope_id));
    retrieval::SourcesQuery q{.base_url = base,
                              .bearer = std::move(bearer),
                              .tenant_id = scope_id,
                              .query = query,
                              .max_citations = max_citations,
                              .personal_credential = credential,
                              .first_proof_probe = std::nullopt};
    auto reply = retrieval::fetch_sources_with_probe(q);
    runtime::wipe(q.bearer);
    return reply;
  };
  steps.scan_unit = [&](std::string_view text) {
    return edge_scan::scan_scope_unit_on_max(services, scope_id, text, authorizer);
  };
  steps.attest = [&](const std::vector<edge_scan::ContentVerdict>& pairs) -> Expected<std::uint32_t, IpcError> {
    return edge_scan::attest_sources_scan(base, TRY(bearer_for(scope_id)), credential, pairs);
  };
  steps.synthesise = [&](const retrieval::SynthesisPrompt& prompt) {
    auto request = router_invoke::judgment_request(scope_id);
    request.system = prompt.system;
    request.user = prompt.user;
    return router_invoke::route_text_own_subscriptions(services, request, authorizer);
  };
  steps.judge = [&](std::string_view system, std::string_view user,
                    std::string_view model) -> std::optional<std::string> {
    auto request = router_invoke::judgment_request(scope_id);
    request.system = std::string(system);
    request.user = std::string(user);
    request.model_override = std::string(model);
    auto reply = router_invoke::route_text_own_subscriptions(services, request, authorizer);
    // A failed model call becomes an empty result, so its error does not end the answer by itself.
    if (!reply) return std::nullopt;
    return std::move(reply->text);
  };
  return sources_answer(steps);
}

}  // namespace

// A bearer rejected in any step that reports it becomes the same error bearer_for gives for a
// missing token, so callers handle one case.
Expected<RetrievalResponse, IpcError> sources_answer(const SourcesAnswerSteps& steps) {
  auto answer = sources_answer_inner(steps);
  if (!answer && answer.error().kind() == IpcError::Kind::BearerRejected)
    return std::unexpected(IpcError::scope_access());
  return answer;
}

Async<Expected<RetrievalResponse, IpcError>> retrieve_sources_answer_on_max(AppHandle& app, std::string scope_id,
                                                                          std::string query,
                                                                          std::optional<std::uint32_t> max_citations) {
  // The keychain refuses such an id anyway; refusing it here keeps it off every read.
  if (!auth::valid_scope_id(scope_id))
    return Async<Expected<RetrievalResponse, IpcError>>::ready(
        std::unexpected(IpcError::runtime(std::string(kBearerUnreadable))));
  // Every model call of the command is held to whoever was signed in when it was asked for, not to
  // whoever is signed in once a worker is free: the authorizer is made before the work is queued
  // (on the command's task, never the interface thread).
  router_invoke::RunAuthorizer authorizer = router_invoke::machine_subscription_authorizer_for_run(app, scope_id, false);
  // The task owns the id, query and authorizer because the caller's frame may be gone when it
  // runs; app is held by reference and must outlive it.
  return run_blocking("retrieve network", [&app, scope_id = std::move(scope_id), query = std::move(query),
                                           max = max_citations.value_or(5), authorizer = std::move(authorizer)] {
    return sources_answer_blocking(app, scope_id, query, max, authorizer);
  });
}

void declare_retrieval_on_max_commands(CommandTable& table) {
  table.add("retrieve_sources_answer_on_max", &retrieve_sources_answer_on_max, {"scope_id", "query", "max_citations"})
      .owner(11)
      .doc(" A grounded answer over the scope's sources composed on the member's own subscriptions; untrusted\n"
           " passages are scanned on the member's Claude Max first, and `reason` \"injection_detected\" means one\n"
           " was flagged and nothing was composed.");
}

}  // namespace velmoria::commands
