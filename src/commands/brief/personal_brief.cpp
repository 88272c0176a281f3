/*
 * Builds a member's brief for a time window: the day's events are fetched first, then one
 * retrieval per event adds related context lines. build_personal_brief settles the scope and the
 * defaults, and personal_brief_body does the work, with read_day sorting the calendar outcome into
 * events or a finished brief. A failure before the first request (scope, base address, bearer)
 * comes back as an IpcError, while a failed request becomes a brief with status "unavailable",
 * built by BriefRun. Once obtained, the bearer is wiped before each return.
 */
#include <limits>

#include <fmt/format.h>

#include "auth/personal_plane.h"
#include "auth/scope_ids.h"
#include "commands/brief/brief_call.h"
#include "commands/brief/brief_commands.h"
#include "commands/brief/brief_reader.h"
#include "core/log.h"
#include "core/text/unicode_text.h"
#include "runtime/client.h"

namespace velmoria::commands::brief {

namespace {

// Tells an unreachable runtime apart from other runtime errors by text alone, so it must match the
// start of the retrieval error's message exactly.
constexpr std::string_view kUnreachablePrefix = "runtime call failed: ";

// Holds scope_id by reference, so a run must not outlive the string it was made from.
struct BriefRun {
  const std::string& scope_id;
  bool context_available;

  PersonalBrief unavailable(std::string reason) const {
    log_line("[personal-brief] unavailable for {}: {}", scope_id, reason);
    PersonalBrief brief;
    brief.tenant_id = scope_id;
    brief.status = "unavailable";
    brief.reason = std::move(reason);
    brief.personal_context_available = context_available;
    return brief;
  }

  PersonalBrief unreachable(std::string_view detail) const {
    log_line("[personal-brief] unreachable for {}: {}", scope_id, detail);
    return unavailable("runtime_unreachable");
  }

  PersonalBrief structured(CalendarFailure failure) const {
    log_line("[personal-brief] unavailable for {}: {}", scope_id, failure.message);
    PersonalBrief brief;
    brief.tenant_id = scope_id;
    brief.status = "unavailable";
    // The message is copied out first because the next line moves the whole failure away.
    brief.reason = failure.message;
    brief.failure = std::move(failure);
    brief.personal_context_available = context_available;
    return brief;
  }
};

// The whole events reply as the runtime's day, or the unavailable brief it comes to.
std::variant<BriefEventsResponse, PersonalBrief> read_day(const BriefRun& run, CalendarOutcome outcome) {
  if (auto* failed = std::get_if<CallFailed>(&outcome)) return run.unreachable("brief events call failed: " + failed->transport);
  if (auto* refused = std::get_if<Refused>(&outcome)) {
    if (refused->personal_access) return run.unavailable(IpcError::personal_access(*refused->personal_access).display());
    // A 503 whose text does not read as a failure envelope is not lost: it falls through to the
    // general message below, with its status and quoted text.
    if (refused->reply.status == 503)
      if (auto failure = read_calendar_failure_envelope(refused->text)) return run.structured(std::move(*failure));
    return run.unavailable(fmt::format("runtime error: brief events returned {}: {}", refused->reply.status, refused->quoted));
  }
  if (auto* unreadable = std::get_if<Unreadable>(&outcome))
    return run.unavailable("runtime error: brief events read failed: " + unreadable->why);
  auto day = read_brief_events(std::get<std::string>(outcome));
  if (!day) return run.unavailable("runtime error: brief events parse failed: " + day.error().message);
  return std::move(*day);
}

}  // namespace

// Asks for twice the lines wanted, since context_lines drops calendar and low-confidence
// citations. A limit of 3 gives 6, 0 gives 1, and 2147483648 doubles to 4294967296 in 64 bits and
// is cut to 4294967295 instead of wrapping to 0.
std::uint32_t brief_max_citations(std::uint32_t context_limit) {
  const std::uint64_t doubled = std::uint64_t{context_limit} * 2;
  if (doubled == 0) return 1;
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(doubled, std::numeric_limits<std::uint32_t>::max()));
}

std::vector<BriefContextLine> context_lines(const retrieval::RetrievalResponse& reply, std::uint32_t context_limit) {
  std::vector<BriefContextLine> lines;
  if (reply.reason && !reply.reason->empty()) return lines;
  for (const auto& citation : reply.citations) {
    if (std::string_view(citation.source_uri).starts_with(kCalendarSourcePrefix)) continue;
    // Written as a negated >= so that a NaN confidence is dropped too; a plain "less than" test
    // would let it in.
    if (!(citation.confidence >= kContextFloor)) continue;
    lines.push_back({citation.source_uri, citation.snippet, citation.confidence});
    if (lines.size() >= context_limit) break;
  }
  return lines;
}

Expected<PersonalBrief, IpcError> personal_brief_body(const std::string& scope_id, const std::string& window_start,
                                                      const std::string& window_end, std::uint32_t max_meetings,
                                                      std::uint32_t context_limit, const RetrievalCall& retrieve) {
  std::optional<std::string> credential = auth::cached_personal_credential_for(scope_id);
  // An empty cached credential counts as none, so it is neither sent nor reported as available
  // context.
  if (credential && credential->empty()) credential.reset();
  const BriefRun run{scope_id, credential.has_value()};
  // The base comes before the bearer so that a failure here leaves no bearer to wipe.
  auto base = TRY(home::base_url());
  auto bearer = TRY(home::priority_bearer(scope_id));
  const std::string url = fmt::format("{}/brief/events/{}?window_start={}&window_end={}&merged_accounts=true", base,
                                      scope_id, query_value(window_start), query_value(window_end));
  auto day = read_day(run, calendar_get(url, bearer, credential));
  if (auto* brief = std::get_if<PersonalBrief>(&day)) {
    runtime::wipe(bearer);
    return std::move(*brief);
  }
  auto& events = std::get<BriefEventsResponse>(day).events;
  PersonalBrief brief;
  brief.tenant_id = scope_id;
  brief.status = "ok";
  brief.personal_context_available = run.context_available;
  // Set before the cut, since the size tells nothing afterwards: with a maximum of 8, nine events
  // give capped and eight items, while exactly eight leave it false.
  brief.capped = events.size() > max_meetings;
  if (brief.capped) events.resize(max_meetings);
  for (auto& event : events) {
    // Title and organizer form the search text; trimming drops the joining space when either is
    // empty. The query has its own copy of the bearer, wiped right after the call, while the outer
    // one serves the next event.
    retrieval::RetrievalQuery query{.base_url = base,
                                    .bearer = bearer,
                                    .tenant_id = scope_id,
                                    .query = std::string(text::trim_unicode_whitespace(event.title + " " + event.organizer)),
                                    .max_citations = brief_max_citations(context_limit),
                                    .model_preset = "default",
                                    .personal_credential = credential};
    auto context = retrieve(query);
    runtime::wipe(query.bearer);
    // One failed retrieval ends the whole brief, so items already gathered are not returned.
    if (!context) {
      runtime::wipe(bearer);
      const IpcError& error = context.error();
      if (error.kind() == IpcError::Kind::Runtime) {
        const std::string message = error.without_kind_prefix();
        if (std::string_view(message).starts_with(kUnreachablePrefix))
          return run.unreachable(std::string_view(message).substr(kUnreachablePrefix.size()));
      }
      return run.unavailable(error.display());
    }
    brief.items.push_back({std::move(event), context_lines(*context, context_limit)});
  }
  runtime::wipe(bearer);
  brief.coverage = std::move(std::get<BriefEventsResponse>(day).coverage);
  return brief;
}

Async<Expected<PersonalBrief, IpcError>> build_personal_brief(std::string scope_id, std::string window_start,
                                                              std::string window_end,
                                                              std::optional<std::uint32_t> max_meetings,
                                                              std::optional<std::uint32_t> context_limit,
                                                              State<auth::ActiveTenant>) {
  using R = Expected<PersonalBrief, IpcError>;
  auto scope = auth::resolve_personal_scope(std::move(scope_id));
  if (!scope) return Async<R>::ready(std::unexpected(scope.error()));
  // The strings are moved into the closure because the parameters end with this call, while the
  // work may run later. Missing limits become 8 meetings and 3 context lines.
  return run_blocking("personal brief", [scope = std::move(*scope), window_start = std::move(window_start),
                                         window_end = std::move(window_end), max = max_meetings.value_or(8),
                                         limit = context_limit.value_or(3)]() -> R {
    return personal_brief_body(scope, window_start, window_end, max, limit,
                               [](const retrieval::RetrievalQuery& q) { return retrieval::fetch_retrieval(q); });
  });
}

}  // namespace velmoria::commands::brief
