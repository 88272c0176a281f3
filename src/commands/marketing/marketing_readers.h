// The reply readers of the content-planning commands: status and body text in, the command's
// record or its sentence out. Kept apart from the commands so the fuzzer can drive them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "commands/marketing/idea_records.h"
#include "commands/marketing/settings_records.h"
#include "commands/marketing/view_records.h"
#include "commands/marketing/youtube_records.h"
#include "core/error.h"
#include "ipc/ipc_error.h"

namespace velmoria::commands::marketing {

// "content idea id must be exactly 8 ASCII hexadecimal characters" unless it is.
Expected<void, IpcError> validate_idea_ref(std::string_view idea_ref);
// Normalises the change in place, then the first rule it breaks.
Expected<void, IpcError> validate_idea_change(ContentIdeaChange& change);

Expected<ContentIdeaState, IpcError> parse_content_idea_record(std::uint16_t status, std::string_view body,
                                                               std::string_view tenant_id, std::string_view idea_ref,
                                                               bool is_change);
Expected<ContentIdeaReceipt, IpcError> parse_content_idea_write(std::uint16_t status, std::string_view body);
Expected<ProposeIdeasReceipt, IpcError> parse_propose_ideas(std::uint16_t status, std::string_view body);

Expected<std::optional<BrandVoiceConfig>, IpcError> parse_brand_config_read(std::uint16_t status, std::string_view body);
Expected<BrandVoiceConfig, IpcError> parse_brand_config_write(std::uint16_t status, std::string_view body);
Expected<std::optional<MarketingConfig>, IpcError> parse_marketing_config_read(std::uint16_t status,
                                                                              std::string_view body);
Expected<MarketingConfig, IpcError> parse_marketing_config_write(std::uint16_t status, std::string_view body);

Expected<std::optional<MarketingAnalyticsBrief>, IpcError> parse_analytics_brief_latest(std::uint16_t status,
                                                                                       std::string_view body);
Expected<MarketingAnalyticsBrief, IpcError> parse_analytics_brief_run(std::uint16_t status, std::string_view body);
Expected<EditorialCalendar, IpcError> parse_editorial_calendar(std::uint16_t status, std::string_view body);
Expected<std::optional<TeamKpiView>, IpcError> parse_team_kpis(std::uint16_t status, std::string_view body);

// The body is an object whose `detail` is an object whose `error` is exactly `code`.
bool detail_error_is(std::string_view body, std::string_view code);

// The sign-in origin a consent link must begin with (then "/"): the build's setting, or
// VELMORIA_GOOGLE_SIGNIN_ORIGIN when that names a loopback http origin (the tests' stand-in).
std::string google_signin_origin();
Expected<YouTubeConnectBegin, IpcError> parse_youtube_begin(std::uint16_t status, std::string_view body,
                                                            std::string_view signin_origin);
Expected<YouTubeConnectStatus, IpcError> parse_youtube_status(std::uint16_t status, std::string_view body);
Expected<YouTubePackaging, IpcError> parse_youtube_packaging(std::uint16_t status, std::string_view body);
// Every option cites at least one listed exemplar, exactly three titles and three briefs.
bool packaging_grounded(const YouTubePackaging& packaging);

}  // namespace velmoria::commands::marketing
