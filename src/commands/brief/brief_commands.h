// The member's day: the personal daily brief (the merged calendar day with brain context under
// each kept meeting) and the Home meeting projection. Both act for exactly the scope they are
// given, run on a blocking worker and fail closed: once the runtime is asked, every outcome is a
// brief the card can render, never a partial brief passed off as complete.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "auth/active_tenant.h"
#include "commands/brief/brief_records.h"
#include "ipc/async.h"
#include "ipc/command_table.h"
#include "retrieval/fetch.h"

namespace velmoria::commands::brief {

inline constexpr std::string_view kHomeMeetingsContract = "home.meetings.v1";
inline constexpr double kContextFloor = 0.25;
inline constexpr std::string_view kCalendarSourcePrefix = "External Inputs/Calendar";

// 2 × the limit, at least 1, saturating.
std::uint32_t brief_max_citations(std::uint32_t context_limit);
// Absent → 4, 0 → 1, above 8 → 8.
std::uint32_t home_meeting_limit(std::optional<std::uint32_t> max_meetings);

// The context lines of one meeting from its retrieval: none on a reason; else the citations in
// order outside the calendar's own entries and at or above the floor, until `context_limit` is
// reached (checked after each line, so 0 still admits one).
std::vector<BriefContextLine> context_lines(const retrieval::RetrievalResponse& reply, std::uint32_t context_limit);

// "ok" only for a complete read of primary calendars with every account read; else "partial".
std::string home_meeting_status(const HomeMeetingCoverage& coverage);

// The body of the daily brief after the scope check, with its retrieval call given (tests pass
// their own); blocks for one calendar request and one retrieval per kept meeting.
using RetrievalCall = std::function<Expected<retrieval::RetrievalResponse, IpcError>(const retrieval::RetrievalQuery&)>;
Expected<PersonalBrief, IpcError> personal_brief_body(const std::string& scope_id, const std::string& window_start,
                                                      const std::string& window_end, std::uint32_t max_meetings,
                                                      std::uint32_t context_limit, const RetrievalCall& retrieve);

Async<Expected<PersonalBrief, IpcError>> build_personal_brief(std::string scope_id, std::string window_start,
                                                              std::string window_end,
                                                              std::optional<std::uint32_t> max_meetings,
                                                              std::optional<std::uint32_t> context_limit,
                                                              State<auth::ActiveTenant> active);
Async<Expected<HomeMeetingBrief, IpcError>> build_home_meeting_brief(std::string scope_id, std::string window_start,
                                                                     std::string window_end, std::string around,
                                                                     std::optional<std::uint32_t> max_meetings,
                                                                     std::optional<std::uint32_t> context_limit,
                                                                     State<auth::ActiveTenant> active);

void declare_brief_commands(CommandTable& table);

}  // namespace velmoria::commands::brief
