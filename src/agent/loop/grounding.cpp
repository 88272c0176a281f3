/*
 * Gathers passages for a query from several providers and turns the best of them into one
 * scratchpad entry, with a step that reports the outcome. The first functions translate runtime
 * replies and errors into a SkipReason, partly by reading the error's sentence back. The driver at
 * the end runs the providers one after another, each on a detached thread that reports through a
 * shared Channel, and waits on that channel with a deadline that announced scan units can extend.
 * Snippets that pass the score floor are then sorted and packed into the seed up to its byte
 * budget.
 */
#include "agent/loop/grounding.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "agent/loop/bounded.h"
#include "agent_grants/grant_store.h"
#include "core/text/text_cut.h"
#include "core/text/unicode_text.h"
#include "core/text/utf8.h"
#include "runtime/refusals.h"

namespace velmoria::agent {

namespace {

using namespace std::chrono_literals;

// validate_envelope writes this sentence, with a reason code behind it, and
// GroundingError::from_ipc parses the same text, so the wording and the suffix must stay in step
// in both.
constexpr std::string_view kMemorySentence =
    "Memory could not be safely read. Try again after restoring access or availability.";

// What a provider thread tells the waiting driver.
struct Channel {
  // Guards every member below; the provider's thread and the driver both touch them.
  std::mutex mutex;
  std::condition_variable changed;
  std::uint64_t announced = 0;  // units announced and not yet taken
  // The provider's outcome in plain parts: an optional holding an Expected, assigned from the
  // call's temporary, left that temporary owning the error's text in optimised builds, so the text
  // was freed under the reader. Plain members move and copy as written.
  std::optional<std::vector<GroundedSnippet>> snippets;
  std::optional<GroundingError> error;
  // Set under the same lock as the outcome. When it is true with neither snippets nor an error,
  // the provider threw or its thread could not start.
  bool ended = false;
};

std::uint64_t millis(std::chrono::nanoseconds d) {
  return static_cast<std::uint64_t>(std::chrono::round<std::chrono::milliseconds>(d).count());
}

TenantScope scope_for(PersonalLayer layer) {
  return layer == PersonalLayer::included || layer == PersonalLayer::locked ? TenantScope::personal
                                                                            : TenantScope::company;
}

}  // namespace

std::chrono::milliseconds scan_unit_wait(std::uint64_t total_units) {
  // Units are counted in rounds of three, rounded up, at 9 s a round, held between 45 s and 110 s,
  // plus 10 s. Twenty units make 7 rounds, so 63 s and a wait of 73 s; the result lies between 55
  // s and 120 s.
  const std::uint64_t rounds = total_units / 3 + (total_units % 3 != 0 ? 1 : 0);
  // Returns the upper limit early, before the multiplication below could overflow on a huge count.
  if (rounds > 0xFFFFFFFFull) return 120s;
  const auto extra = std::min<std::chrono::milliseconds>(std::max<std::chrono::milliseconds>(9s * rounds, 45s), 110s);
  return 10s + extra;
}

std::string cap_for_ui(std::string_view text, std::size_t cap) {
  if (text.size() <= cap) return std::string(text);
  // Shown to the member: never a letter (a joined emoji, a flag) cut in two.
  std::string out(text::cut_bytes(text, cap >= 3 ? cap - 3 : 0));
  // The ellipsis takes three bytes in UTF-8, which is why the cut above leaves three: a cap of 300
  // asks for at most 297 bytes of text.
  out += "…";
  return out;
}

// "no_sources" has no entry here and would come out as unrecognized, so callers must deal with it
// before asking.
SkipReason skip_reason_for_runtime_reason(std::string_view code) {
  if (code == "no_good_match") return SkipReason::below_floor;
  if (code == "needs_edge_scan") return SkipReason::edge_scan_unavailable;
  if (code == "injection_detected") return SkipReason::safety_held;
  if (code == "sources_unavailable") return SkipReason::deadline;
  if (code == "inference_key_required") return SkipReason::inference_key_required;
  if (code == "safety_scan_unavailable") return SkipReason::safety_check_unavailable;
  if (code == "cross_language_unsupported") return SkipReason::language_unsupported;
  return SkipReason::unrecognized;
}

SkipReason refusal_for_status(std::uint16_t status, std::string_view body) {
  const auto detail = runtime::bare_detail(body);
  if (status == 403 && detail && (*detail == "company_member_required" || *detail == "source_access_changed"))
    return SkipReason::access_changed;
  if (status == 409 && detail == "company_scan_policy_changed") return SkipReason::settings_changed;
  if (status == 404 && detail == "Not Found") return SkipReason::runtime_outdated;
  // Client errors with no known detail stay unrecognized, while 500 and above count as the
  // provider's failure: a 403 with another detail is unrecognized, a 503 a provider_error.
  return status < 500 ? SkipReason::unrecognized : SkipReason::provider_error;
}

bool is_not_a_refusal(std::string_view code) {
  return code == "needs_edge_scan" || code == "no_good_match" || code == "no_sources";
}

GroundingError GroundingError::from_ipc(const IpcError& error) {
  GroundingError out{error.display(), std::nullopt, SkipReason::unrecognized};
  using F = PersonalAccessFailure;
  const std::pair<F, SkipReason> personal[] = {{F::SignIn, SkipReason::personal_sign_in},
                                               {F::RecoverKey, SkipReason::personal_recover_key},
                                               {F::Unlock, SkipReason::personal_unlock},
                                               {F::Unknown, SkipReason::personal_access_unknown},
                                               {F::AccessEnded, SkipReason::personal_access_ended}};
  switch (error.kind()) {
    case IpcError::Kind::PersonalAccess:
      // The failure is found by building an error for each candidate and comparing; a failure
      // missing from the table leaves the reason unrecognized.
      for (const auto& [failure, reason] : personal)
        if (error == IpcError::personal_access(failure)) out.reason = reason;
      return out;
    case IpcError::Kind::BearerRejected:
      out.reason = SkipReason::credential_missing;
      // The status is recovered in the same way, by comparing with an error built for each value
      // from 100 to 599.
      for (std::uint16_t status = 100; status < 600; ++status)
        if (error == IpcError::bearer_rejected(status)) out.http_status = status;
      return out;
    case IpcError::Kind::Runtime: break;
    default: return out;
  }
  const std::string message = error.without_kind_prefix();
  const std::string memory_prefix = std::string(kMemorySentence) + " (runtime reason: ";
  if (message.starts_with("The injection scan on your Claude Max failed: ")) {
    out.reason = SkipReason::edge_scan_max_refused;
  } else if (message.starts_with(memory_prefix) && message.ends_with(")")) {
    // Takes what stands between the prefix and the closing bracket: "(runtime reason:
    // injection_detected)" yields "injection_detected" and so safety_held.
    const std::string_view code =
        std::string_view(message).substr(memory_prefix.size(), message.size() - memory_prefix.size() - 1);
    if (!is_not_a_refusal(code)) out.reason = skip_reason_for_runtime_reason(code);
  } else if (message == "part of this content was flagged by the injection scan on your Claude Max, so none of it was used") {
    out.reason = SkipReason::safety_held;
  } else if (message.starts_with("runtime returned ") && message.size() >= 22 && message.substr(20, 2) == ": " &&
             std::all_of(message.begin() + 17, message.begin() + 20, [](char c) { return c >= '0' && c <= '9'; })) {
    // The prefix is 17 bytes long, the status fills bytes 17 to 19, ": " follows and the body
    // starts at 22. The three digits were checked above, so stoi cannot throw here.
    const auto status = static_cast<std::uint16_t>(std::stoi(message.substr(17, 3)));
    if (status >= 100 && status <= 599) {
      out.reason = refusal_for_status(status, std::string_view(message).substr(22));
      out.http_status = status;
    }
  } else if (message.starts_with("runtime HTTP error: ") || message.starts_with("runtime call failed: ") ||
             message.starts_with("runtime unreachable: ")) {
    out.reason = SkipReason::provider_error;
  }
  return out;
}

Expected<std::vector<GroundedSnippet>, GroundingError> snippets_from(const retrieval::RetrievalResponse& reply) {
  // The order of the tests matters: units waiting for a scan outrank a reason, and citations are
  // read only when there is neither.
  if (!reply.needs_edge_scan.empty())
    return std::unexpected(GroundingError{"runtime deferred to an edge scan this device could not run", std::nullopt,
                                          SkipReason::edge_scan_unavailable});
  if (reply.reason) {
    // Having no sources is a success with an empty list, so the driver counts this provider as
    // having answered; "no_good_match" goes on to become an error with below_floor.
    if (*reply.reason == "no_sources") return std::vector<GroundedSnippet>{};
    return std::unexpected(GroundingError{fmt::format("runtime refused or degraded retrieval: {}", *reply.reason),
                                          std::nullopt, skip_reason_for_runtime_reason(*reply.reason)});
  }
  std::vector<GroundedSnippet> out;
  for (const auto& c : reply.citations)
    out.push_back({c.source_uri, c.snippet, c.source_type, retrieval::RetrievalCitation::indexed_label(c.timestamp),
                   c.confidence});
  return out;
}

Expected<retrieval::RetrievalResponse, IpcError> CompanySources::read_under(const std::string& query,
                                                                           std::uint32_t max_citations,
                                                                           const GroundingLease& lease) const {
  // The authorizer runs before the fetch; when it returns a refusal, no request is made.
  if (auto refused = authorizer()) return std::unexpected(IpcError::runtime(*refused));
  auto reply = fetch(*this, query, max_citations, lease);
  if (!reply) return std::unexpected(std::move(reply).error());
  // Passing false means that a reply asking for edge scans is rejected here, and no reply leaves
  // this method before its envelope has been checked.
  TRY_VOID(validate_envelope(tenant_id, *reply, query, false));
  return std::move(*reply);
}

Expected<void, IpcError> CompanySources::validate_envelope(std::string_view tenant_id,
                                                           const retrieval::RetrievalResponse& reply,
                                                           std::string_view query, bool edge_scans_allowed) {
  const bool units = !reply.needs_edge_scan.empty();
  bool acceptable = false;
  // Units and reason must agree: no reason, "no_good_match" and "no_sources" go with no units, and
  // "needs_edge_scan" goes with some, where they are allowed. Another reason is not acceptable.
  if (!reply.reason) acceptable = !units;
  else if (*reply.reason == "needs_edge_scan") acceptable = edge_scans_allowed && units;
  else if (*reply.reason == "no_good_match" || *reply.reason == "no_sources") acceptable = !units;
  // The reply must repeat the tenant and the query it was asked for. On a mismatch even a known
  // refusal code is dropped and only the bare sentence is returned.
  const bool echoes = reply.tenant_id == tenant_id && reply.query == query;
  if (echoes && acceptable) return {};
  if (echoes && reply.reason && !is_not_a_refusal(*reply.reason) &&
      skip_reason_for_runtime_reason(*reply.reason) != SkipReason::unrecognized)
    return std::unexpected(IpcError::runtime(fmt::format("{} (runtime reason: {})", kMemorySentence, *reply.reason)));
  return std::unexpected(IpcError::sentence(IpcError::Kind::Runtime, std::string(kMemorySentence)));
}

Expected<std::vector<GroundedSnippet>, GroundingError> CompanyProvider::ground_under(const std::string& query,
                                                                                    const GroundingLease& lease) {
  auto reply = sources_.read_under(query, max_citations_, lease);
  if (reply) return snippets_from(*reply);
  // Once the lease is stopped, an error is reported as the deadline, since the failure may only be
  // the result of stopping.
  if (lease.stopped()) return std::unexpected(GroundingError{reply.error().display(), std::nullopt, SkipReason::deadline});
  return std::unexpected(GroundingError::from_ipc(reply.error()));
}

GroundingOutcome seed_grounding_required(std::vector<std::shared_ptr<GroundingProvider>> providers,
                                         const std::string& query, PersonalLayer personal_layer, StepSink& sink,
                                         bool required, const GroundingLog& log, const Clock& clock) {
  const auto write = [&](const std::string& line) {
    if (log) log(line);
    else grants::log_to_stderr_and_app_log(line);
  };
  // Each way out of this function emits exactly one grounding step through this helper, which
  // fills in the scope and the source count.
  auto step = [&](GroundingStatus status, std::vector<GroundingSource> sources, GroundingTelemetry telemetry) {
    telemetry.tenant_scope = scope_for(personal_layer);
    telemetry.source_count = static_cast<std::uint32_t>(sources.size());
    sink.emit(steps::Grounding{status, std::move(sources), personal_layer, telemetry});
  };
  if (providers.empty()) {
    GroundingTelemetry t;
    t.skip_reason = SkipReason::no_tenant;
    step(GroundingStatus::skipped, {}, t);
    return std::monostate{};
  }

  // All deadlines count from one common start, so a provider gets its own maximum less the time
  // already spent: 20 s allowed and 5 s gone leaves 15 s.
  std::chrono::nanoseconds budget{0};
  for (const auto& p : providers) budget = std::max<std::chrono::nanoseconds>(budget, p->max_deadline());
  const auto start = clock.steady_now();
  std::vector<GroundedSnippet> kept;
  bool returned_any = false, succeeded_any = false, deadline_hit = false;
  std::optional<GroundingError> last_error;

  for (auto& provider : providers) {
    const auto elapsed = clock.steady_now() - start;
    const auto max = std::chrono::nanoseconds(provider->max_deadline());
    if (elapsed >= max) {
      write("[grounding] budget spent; remaining providers skipped");
      deadline_hit = true;
      break;
    }
    // Shared ownership lets a provider that outlasts its wait still write to live memory after the
    // driver has moved on.
    auto channel = std::make_shared<Channel>();
    GroundingLease lease;
    lease.on_units = [channel](std::size_t units) {
      std::lock_guard lock(channel->mutex);
      channel->announced += units;
      channel->changed.notify_all();
    };
    const auto started = clock.steady_now();
    const auto offset = started - start;
    try {
      // The thread owns the provider, its copy of the query, the lease and the channel.
      std::thread([channel, provider, query, lease]() {
        // The outcome is built in locals so that the lock is not held during the call. The
        // catch-all is needed because an exception leaving a thread's function ends the process.
        std::optional<std::vector<GroundedSnippet>> snippets;
        std::optional<GroundingError> error;
        try {
          const auto outcome = provider->ground_under(query, lease);
          if (outcome) snippets = *outcome;
          else error = outcome.error();
        } catch (...) {
        }
        std::lock_guard lock(channel->mutex);
        channel->snippets = std::move(snippets);
        channel->error = std::move(error);
        channel->ended = true;
        channel->changed.notify_all();
      }).detach();
    } catch (const std::system_error&) {
      // No thread was started, so the channel is closed by hand and the wait below ends at once
      // with the generic error.
      std::lock_guard lock(channel->mutex);
      channel->ended = true;
    }
    std::chrono::nanoseconds wait = max - elapsed;
    std::uint64_t units = 0;
    Expected<std::vector<GroundedSnippet>, GroundingError> result = std::unexpected(GroundingError{});
    {
      std::unique_lock lock(channel->mutex);
      for (;;) {
        // The wait is cut into slices of at most kGroundingRecheck, so the deadline is judged by
        // `clock` and not by the condition variable's own time. A negative remainder is clamped to
        // zero.
        const auto left = started + wait - clock.steady_now();
        const bool woke = channel->changed.wait_for(
            lock, std::clamp<std::chrono::nanoseconds>(left, std::chrono::nanoseconds(0), kGroundingRecheck),
            [&] { return channel->ended || channel->announced > 0; });
        if (channel->announced > 0) {
          // The running total stops at the maximum on overflow, so the wait computed from it
          // cannot shrink.
          units = units + channel->announced < units ? UINT64_MAX : units + channel->announced;
          channel->announced = 0;
          // Uses the total so far and still counts from `started`: 18 units allow 64 s, and 6 more
          // raise that to 82 s. A longer wait already granted is kept.
          wait = std::max<std::chrono::nanoseconds>(wait, scan_unit_wait(units));
          if (!channel->ended) continue;
        }
        // The outcome is looked at before the deadline, so a result that arrives just at the limit
        // is still used.
        if (channel->ended) {
          if (channel->snippets) result = *channel->snippets;
          else if (channel->error) result = std::unexpected(*channel->error);
          else
            result = std::unexpected(GroundingError{"provider thread ended without a result (it likely panicked)",
                                                    std::nullopt, SkipReason::unrecognized});
          break;
        }
        if (!woke && clock.steady_now() >= started + wait) {
          // Asks the provider to stop but does not wait for it; the detached thread may run on
          // while the next provider starts.
          lease.stop->store(true, std::memory_order_release);
          result = std::unexpected(GroundingError{
              fmt::format("exceeded its {} deadline",
                          deadline_text(std::chrono::round<std::chrono::milliseconds>(wait))),
              std::nullopt, SkipReason::deadline});
          break;
        }
      }
    }
    // The reported deadline grows to the latest moment a provider was allowed to reach: a start at
    // 5 s with a wait of 55 s makes it 60 s.
    budget = std::max(budget, std::chrono::duration_cast<std::chrono::nanoseconds>(offset) + wait);
    if (!result) {
      if (result.error().reason == SkipReason::deadline) deadline_hit = true;
      write(fmt::format("[grounding] provider skipped: {}", result.error().sentence));
      last_error = std::move(result.error());
      continue;
    }
    succeeded_any = true;
    // Noted before the score filter, so that later "found but too weak" can be told from "found
    // nothing".
    if (!result->empty()) returned_any = true;
    for (auto& s : *result)
      if (!std::isnan(s.score) && s.score >= kRelevanceFloor) kept.push_back(std::move(s));
  }

  // A stable sort keeps the order of the providers among equal scores. NaN scores were dropped
  // above, as they would break the ordering the sort relies on.
  std::stable_sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) { return a.score > b.score; });
  if (kept.size() > kSeedSnippets) kept.resize(kSeedSnippets);
  const auto latency = clock.steady_now() - start;
  write(fmt::format("[grounding] {} snippet(s) in {} (deadline {})", kept.size(),
                    deadline_text(std::chrono::round<std::chrono::milliseconds>(latency)),
                    deadline_text(std::chrono::round<std::chrono::milliseconds>(budget))));
  GroundingTelemetry t;
  t.latency_ms = millis(latency);
  t.deadline_ms = millis(budget);
  t.deadline_hit = deadline_hit;

  if (!succeeded_any) {
    // When several providers failed, the last one's error speaks for all of them.
    const SkipReason reason = last_error ? last_error->reason : SkipReason::unrecognized;
    t.skip_reason = reason;
    t.http_status = last_error ? last_error->http_status : std::nullopt;
    step(reason == SkipReason::below_floor ? GroundingStatus::empty : GroundingStatus::skipped, {}, t);
    // A weak match is a valid answer, so it does not refuse the run even when grounding is
    // required.
    if (required && reason != SkipReason::below_floor) return GroundingRefusal{reason};
    return std::monostate{};
  }
  if (kept.empty()) {
    if (returned_any) t.skip_reason = SkipReason::below_floor;
    step(GroundingStatus::empty, {}, t);
    return std::monostate{};
  }

  std::string seed(kSeedHeader);
  std::vector<GroundingSource> sources;
  for (std::size_t i = 0; i < kept.size(); ++i) {
    const auto& s = kept[i];
    const std::string header = fmt::format("\n[{}] {} ({}, {})\n", i + 1, s.title, s.provenance, s.label);
    std::string passage(text::trim_unicode_whitespace(s.text));
    const std::size_t used = seed.size() + header.size();
    // This check must come before the subtractions from the budget below, which are unsigned and
    // would wrap.
    if (used > kSeedBudget) break;
    bool cut = false;
    if (passage.size() > kSeedBudget - used) {
      // Of the 43 bytes three go to the ellipsis, so a passage is cut only if at least 40 bytes of
      // room remain for its text.
      if (used > kSeedBudget - 43) break;  // too little room left for a useful cut
      passage = std::string(text::truncate_utf8_bytes(passage, kSeedBudget - 3 - used)) + "…";
      cut = true;
    }
    seed += header;
    seed += passage;
    seed += '\n';
    // The member's source carries the snippet's own text under a separate cap, not the passage as
    // trimmed or cut for the seed.
    sources.push_back({cap_for_ui(s.title, 300), cap_for_ui(s.text, 2000), s.provenance});
    if (cut) break;
  }
  // Reached when not even the best snippet fitted behind the seed's header.
  if (sources.empty()) {
    t.skip_reason = SkipReason::budget_exhausted;
    step(GroundingStatus::empty, {}, t);
    return std::monostate{};
  }
  step(GroundingStatus::grounded, sources, t);
  return ScratchpadEntry::automatic("grounding", seed);
}

}  // namespace velmoria::agent
