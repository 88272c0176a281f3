// The readers of the calendar replies: exactly one JSON value, white space around it allowed and
// nothing else, read by the strict rules of the coverage records.
#pragma once

#include <string_view>

#include "commands/brief/brief_records.h"
#include "runtime/wire_json.h"

namespace velmoria::commands::brief {

runtime::WireResult<BriefEventsResponse> read_brief_events(std::string_view text);
runtime::WireResult<CalendarFailure> read_calendar_failure_envelope(std::string_view text);
runtime::WireResult<HomeMeetingsResponse> read_home_meetings(std::string_view text);

}  // namespace velmoria::commands::brief
