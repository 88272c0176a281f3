/*
 * Turns calendar reply text into records through the shared strict wire reader, and grades how far
 * a day's coverage can be relied on.
 */
#include "commands/brief/brief_reader.h"

#include "runtime/wire_record.h"

namespace velmoria::commands::brief {

runtime::WireResult<BriefEventsResponse> read_brief_events(std::string_view text) {
  return runtime::read_wire_body_as<BriefEventsResponse>(text);
}

runtime::WireResult<CalendarFailure> read_calendar_failure_envelope(std::string_view text) {
  auto envelope = TRY(runtime::read_wire_body_as<CalendarFailureEnvelope>(text));
  return std::move(envelope.detail);
}

runtime::WireResult<HomeMeetingsResponse> read_home_meetings(std::string_view text) {
  return runtime::read_wire_body_as<HomeMeetingsResponse>(text);
}

DayCoverage classify_day(const std::optional<CalendarDayCoverage>& coverage) {
  if (!coverage) return DayCoverage::Unknown;
  // Tested before `complete`, so a reply with complete = true but a scope this build cannot name
  // is Partial, not Complete.
  if (coverage->calendar_scope == HomeCalendarScope::Unknown) return DayCoverage::Partial;
  return coverage->complete ? DayCoverage::Complete : DayCoverage::Partial;
}

}  // namespace velmoria::commands::brief
