/*
 * Builds the Home meeting brief for one personal scope and registers both brief commands. The
 * scope is resolved first; a blocking worker then checks the cached credential, makes one calendar
 * request, and parses and verifies the reply. A failed call, a refusal, an unreadable body or an
 * identity mismatch becomes an "unavailable" brief, while a failed scope, base URL or bearer comes
 * back as an error. No brain context is retrieved here.
 */
#include <fmt/format.h>

#include "auth/personal_plane.h"
#include "auth/scope_ids.h"
#include "commands/brief/brief_call.h"
#include "commands/brief/brief_commands.h"
#include "commands/brief/brief_reader.h"
#include "runtime/client.h"

namespace velmoria::commands::brief {

namespace {

// Also the starting point of a successful brief, which then adds items and coverage; returned as
// it is, it has neither.
HomeMeetingBrief empty_brief(const std::string& scope_id, std::string status, std::optional<std::string> reason) {
  HomeMeetingBrief brief;
  brief.tenant_id = scope_id;
  brief.status = std::move(status);
  brief.reason = std::move(reason);
  return brief;
}

// The meetings reply with its identity checked, or the failure as the interface reads it.
Expected<HomeMeetingsResponse, IpcError> read_meetings(const std::string& scope_id, CalendarOutcome outcome) {
  if (auto* failed = std::get_if<CallFailed>(&outcome))
    return std::unexpected(IpcError::runtime("home meetings call failed: " + failed->transport));
  if (auto* refused = std::get_if<Refused>(&outcome)) {
    // Comes before the general message so that a recognised personal-access refusal keeps its
    // typed error instead of being flattened to a status and a quote.
    if (refused->personal_access) return std::unexpected(IpcError::personal_access(*refused->personal_access));
    return std::unexpected(
        IpcError::runtime(fmt::format("home meetings returned {}: {}", refused->reply.status, refused->quoted)));
  }
  if (auto* unreadable = std::get_if<Unreadable>(&outcome))
    return std::unexpected(IpcError::runtime("home meetings read failed: " + unreadable->why));
  // The text alternative is the only one left, since the three failures have returned above.
  auto reply = read_home_meetings(std::get<std::string>(outcome));
  if (!reply) return std::unexpected(IpcError::runtime("home meetings parse failed: " + reply.error().message));
  // A well-formed reply is still dropped whole if it has another contract version, names another
  // scope or is not bound to a principal, so its meetings do not reach this brief.
  if (reply->contract_version != kHomeMeetingsContract || reply->tenant_id != scope_id || !reply->principal_bound)
    return std::unexpected(IpcError::runtime("home meetings contract identity mismatch"));
  return std::move(*reply);
}

Expected<HomeMeetingBrief, IpcError> home_meeting_body(const std::string& scope_id, const std::string& window_start,
                                                       const std::string& window_end, const std::string& around,
                                                       std::uint32_t limit) {
  // A locked brain answers before anything else is read: no bearer, no base URL, no request.
  std::optional<std::string> credential = auth::cached_personal_credential_for(scope_id);
  if (!credential || credential->empty()) return empty_brief(scope_id, "locked", std::nullopt);
  auto base = TRY(home::base_url());
  auto bearer = TRY(home::priority_bearer(scope_id));
  // Times need escaping because a raw "+" in a query is commonly read as a space: "+02:00" goes
  // out as "%2B02%3A00".
  const std::string url =
      fmt::format("{}/home/v1/meetings/{}?window_start={}&window_end={}&around={}&limit={}&merged_accounts=true", base,
                  scope_id, query_value(window_start), query_value(window_end), query_value(around), limit);
  auto outcome = calendar_get(url, bearer, credential);
  // Must follow calendar_get, which reads the same string through a view; wiping here covers both
  // the success and the failure path.
  runtime::wipe(bearer);
  auto reply = read_meetings(scope_id, std::move(outcome));
  if (!reply) return empty_brief(scope_id, "unavailable", reply.error().display());
  // The status is worked out before `coverage` is moved into the brief below; afterwards the
  // reply's copy can no longer be relied on.
  HomeMeetingBrief brief = empty_brief(scope_id, home_meeting_status(reply->coverage), std::nullopt);
  brief.items.reserve(reply->events.size());
  for (auto& event : reply->events) brief.items.push_back({std::move(event), {}, "not_applicable"});
  brief.coverage = std::move(reply->coverage);
  return brief;
}

}  // namespace

std::uint32_t home_meeting_limit(std::optional<std::uint32_t> max_meetings) {
  return std::clamp<std::uint32_t>(max_meetings.value_or(4), 1, 8);
}

std::string home_meeting_status(const HomeMeetingCoverage& coverage) {
  if (coverage.status != "complete" || coverage.calendar_scope != HomeCalendarScope::PrimaryOnly) return "partial";
  // One account short of "ok" is enough: "ok", "timeout", "ok" gives "partial".
  for (const auto& account : coverage.accounts)
    if (account.status != "ok") return "partial";
  return "ok";
}

Async<Expected<HomeMeetingBrief, IpcError>> build_home_meeting_brief(std::string scope_id, std::string window_start,
                                                                     std::string window_end, std::string around,
                                                                     std::optional<std::uint32_t> max_meetings,
                                                                     std::optional<std::uint32_t> /*context_limit*/,
                                                                     State<auth::ActiveTenant>) {
  using R = Expected<HomeMeetingBrief, IpcError>;
  // A scope that does not resolve is answered at once with a ready error, and no worker is
  // started.
  auto scope = auth::resolve_personal_scope(std::move(scope_id));
  if (!scope) return Async<R>::ready(std::unexpected(scope.error()));
  // The lambda owns its strings, because the work may outlast this call's parameters.
  return run_blocking("home meeting brief",
                      [scope = std::move(*scope), window_start = std::move(window_start),
                       window_end = std::move(window_end), around = std::move(around),
                       limit = home_meeting_limit(max_meetings)]() -> R {
                        return home_meeting_body(scope, window_start, window_end, around, limit);
                      });
}

// The listed names follow the order of each function's C++ parameters, leaving out the trailing
// State; keep both in step when a parameter is added or moved.
void declare_brief_commands(CommandTable& table) {
  table.add("build_home_meeting_brief", &build_home_meeting_brief,
            {"scope_id", "window_start", "window_end", "around", "max_meetings", "context_limit"})
      .owner(20)
      .doc(" Home's meeting projection of the viewed personal scope: the runtime's merged meetings around a moment\n"
           " with what the read covered; \"locked\" without a personal credential, \"unavailable\" on any failed call.");
  table.add("build_personal_brief", &build_personal_brief,
            {"scope_id", "window_start", "window_end", "max_meetings", "context_limit"})
      .owner(20)
      .doc(" The member's day in a personal scope: the merged calendar events of the window, each kept meeting with\n"
           " a few lines of brain context, and the coverage the runtime reported. Fails closed to \"unavailable\".");
}

}  // namespace velmoria::commands::brief
