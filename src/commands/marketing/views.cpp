// The analytics brief (cached read and run), the proposed editorial calendar and the team KPI
// view: read-only, written nowhere, passed through as the runtime sent them.
#include <fmt/format.h>

#include "commands/marketing/marketing_command.h"
#include "commands/marketing/marketing_commands.h"
#include "commands/marketing/marketing_readers.h"

namespace velmoria::commands::marketing {

namespace {

// Last resort of the parsers below, for a status without a branch of its own. It names the number
// and leaves the body out, so status 500 gives "runtime returned status 500".
IpcError status_refusal(std::uint16_t status) {
  return IpcError::runtime(fmt::format("runtime returned status {}", status));
}

// A 403 whose body is an object whose `detail` is an object whose `error` is exactly `code`.
bool refusal_code_is(std::string_view body, std::string_view code) {
  // The pointers below point into `value`, so it has to stay alive until the comparison at the
  // end. A body that does not parse counts as "not this code", which sends the caller to its
  // general branch.
  auto value = parse_object(body);
  if (!value) return false;
  const runtime::WireValue* detail = nullptr;
  // The loop runs on after a match, so if the list held two members named `detail`, the last would
  // be used. The search for `error` works the same way.
  for (const auto& m : value->members)
    if (m.name == "detail") detail = &m.value;
  // A body such as {"detail": "no access"} stops here, since its `detail` is text and has no
  // `error` to look at.
  if (!detail || !detail->is_object()) return false;
  const runtime::WireValue* error = nullptr;
  for (const auto& m : detail->members)
    if (m.name == "error") error = &m.value;
  return error && error->is_string() && error->text == code;
}

}  // namespace

// Makes the test available outside this file. It looks at the body alone, so the caller picks the
// status: parse_team_kpis uses it under 403, parse_youtube_packaging under 409.
bool detail_error_is(std::string_view body, std::string_view code) { return refusal_code_is(body, code); }

Expected<std::optional<MarketingAnalyticsBrief>, IpcError> parse_analytics_brief_latest(std::uint16_t status,
                                                                                       std::string_view body) {
  // Comes before the status branches in each parser of this file, because a lapsed sign-in would
  // otherwise be reported as whatever its status means below.
  if (auto lapsed = sign_in_lapsed(status, body)) return std::unexpected(std::move(*lapsed));
  // TRY returns the read error at once, so `.brief` is reached only for a readable reply. It may
  // be null, which is a success meaning that no brief is cached.
  if (status == 200) return TRY(read_reply_as<AnalyticsBriefLatestWire>(body, "malformed analytics brief read: ")).brief;
  if (status == 503)
    return std::unexpected(IpcError::runtime("marketing analytics brief unavailable: " + extract_detail(body)));
  return std::unexpected(status_refusal(status));
}

// Differs from the cached read in two ways: the body is the brief itself without an envelope, and
// a 403 has its own answer, the pack denial.
Expected<MarketingAnalyticsBrief, IpcError> parse_analytics_brief_run(std::uint16_t status, std::string_view body) {
  if (auto lapsed = sign_in_lapsed(status, body)) return std::unexpected(std::move(*lapsed));
  if (status == 200) return read_reply_as<MarketingAnalyticsBrief>(body, "malformed analytics brief: ");
  if (status == 403) return std::unexpected(pack_denied_error());
  if (status == 503) return std::unexpected(IpcError::runtime("marketing analytics not configured yet: " + extract_detail(body)));
  return std::unexpected(status_refusal(status));
}

// Follows the same order as the brief run: lapsed sign-in, success, pack denial, missing
// configuration, then any other status.
Expected<EditorialCalendar, IpcError> parse_editorial_calendar(std::uint16_t status, std::string_view body) {
  if (auto lapsed = sign_in_lapsed(status, body)) return std::unexpected(std::move(*lapsed));
  if (status == 200) return read_reply_as<EditorialCalendar>(body, "malformed editorial calendar: ");
  if (status == 403) return std::unexpected(pack_denied_error());
  if (status == 503) return std::unexpected(IpcError::runtime("marketing not configured yet: " + extract_detail(body)));
  return std::unexpected(status_refusal(status));
}

Expected<std::optional<TeamKpiView>, IpcError> parse_team_kpis(std::uint16_t status, std::string_view body) {
  if (auto lapsed = sign_in_lapsed(status, body)) return std::unexpected(std::move(*lapsed));
  if (status == 200) return TRY(read_reply_as<TeamKpisWire>(body, "malformed team view: ")).view;
  if (status == 403) {
    // Two refusals share status 403. The exact code "rbac_denied" is about the member's own
    // permission and has to be tested first; any other 403 body is taken as the pack denial.
    if (refusal_code_is(body, "rbac_denied"))
      return std::unexpected(IpcError::runtime("you do not have permission to see the team view: " + extract_detail(body)));
    return std::unexpected(pack_denied_error());
  }
  return std::unexpected(status_refusal(status));
}

// The command supplies a label, a request and a parser, and marketing_command does the rest. The
// parser ignores its second argument, as do the others here.
Async<Expected<std::optional<MarketingAnalyticsBrief>, IpcError>> marketing_analytics_brief(std::string tenant_id) {
  return marketing_command<std::optional<MarketingAnalyticsBrief>>(
      "marketing analytics brief", std::move(tenant_id), MarketingCall{"GET", "/marketing/analytics-brief", std::nullopt},
      [](const MarketingReply& reply, const std::string&) {
        return parse_analytics_brief_latest(reply.status, reply.body);
      });
}

// Same path as the cached read but with POST and kLongCall, a limit the GET commands leave at its
// default.
Async<Expected<MarketingAnalyticsBrief, IpcError>> marketing_analytics_brief_run(std::string tenant_id) {
  return marketing_command<MarketingAnalyticsBrief>(
      "marketing analytics brief run", std::move(tenant_id),
      MarketingCall{"POST", "/marketing/analytics-brief", std::nullopt, kLongCall},
      [](const MarketingReply& reply, const std::string&) { return parse_analytics_brief_run(reply.status, reply.body); });
}

// A POST with no body, so the member's choices are not part of the request: only the workspace is
// passed in.
Async<Expected<EditorialCalendar, IpcError>> marketing_editorial_calendar(std::string tenant_id) {
  return marketing_command<EditorialCalendar>(
      "marketing editorial calendar", std::move(tenant_id),
      MarketingCall{"POST", "/marketing/editorial-calendar", std::nullopt, kLongCall},
      [](const MarketingReply& reply, const std::string&) { return parse_editorial_calendar(reply.status, reply.body); });
}

// The outer Expected carries a failure and the inner optional a missing view; callers have to test
// both.
Async<Expected<std::optional<TeamKpiView>, IpcError>> marketing_team_kpis(std::string tenant_id) {
  return marketing_command<std::optional<TeamKpiView>>(
      "marketing team kpis", std::move(tenant_id), MarketingCall{"GET", "/marketing/team-kpis", std::nullopt},
      [](const MarketingReply& reply, const std::string&) { return parse_team_kpis(reply.status, reply.body); });
}

}  // namespace velmoria::commands::marketing
