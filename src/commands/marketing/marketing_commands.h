// The content-planning commands of the marketing desk. Each names its workspace in `tenantId`,
// checks its own arguments before any audit, keychain or network work, and makes one runtime call
// on a blocking worker. Nothing is kept locally but the audit rows of an accept and a proposal.
#pragma once

#include <optional>
#include <string>

#include "commands/marketing/idea_records.h"
#include "commands/marketing/settings_records.h"
#include "commands/marketing/view_records.h"
#include "commands/marketing/youtube_records.h"
#include "ipc/command_table.h"

namespace velmoria::commands::marketing {

// The `idea_ref` is checked by validate_idea_ref's rule of exactly 8 ASCII hexadecimal characters:
// 1a2b3c4d is well formed, 1a2b3c4 is refused.
Async<Expected<ContentIdeaState, IpcError>> marketing_idea_get(std::string tenant_id, std::string idea_ref);
Async<Expected<ContentIdeaReceipt, IpcError>> marketing_idea_add(std::string tenant_id, ContentIdeaDraft idea);
Async<Expected<ContentIdeaState, IpcError>> marketing_idea_accept(std::string tenant_id, std::string idea_ref,
                                                                  std::string expected_angle,
                                                                  std::string expected_status);
// The change is taken by value because validate_idea_change normalises it in place; the caller's
// record stays as it was.
Async<Expected<ContentIdeaState, IpcError>> marketing_idea_update(std::string tenant_id, std::string idea_ref,
                                                                  ContentIdeaChange change);
Async<Expected<ProposeIdeasReceipt, IpcError>> marketing_ideas_propose(std::string tenant_id,
                                                                       ProposeIdeasRequest request);

// An empty optional is a successful answer: the runtime replied 200 and its record held no brand
// voice. Refusals and malformed replies come back as the error instead.
Async<Expected<std::optional<BrandVoiceConfig>, IpcError>> brand_config_get(std::string tenant_id);
// Answers with the config the runtime sent back, not with the argument, so callers should show the
// returned record. A 200 that carries no config is an error here, unlike in the read.
Async<Expected<BrandVoiceConfig, IpcError>> brand_config_set(std::string tenant_id, BrandVoiceConfig config);
Async<Expected<std::optional<MarketingConfig>, IpcError>> marketing_config_get(std::string tenant_id);
// The fields seat_requested_at and metricool_brand_id are cleared before sending, so setting them
// through this call changes nothing, though the returned record can still carry them.
Async<Expected<MarketingConfig, IpcError>> marketing_config_set(std::string tenant_id, MarketingConfig config);

Async<Expected<std::optional<MarketingAnalyticsBrief>, IpcError>> marketing_analytics_brief(std::string tenant_id);
Async<Expected<MarketingAnalyticsBrief, IpcError>> marketing_analytics_brief_run(std::string tenant_id);
Async<Expected<EditorialCalendar, IpcError>> marketing_editorial_calendar(std::string tenant_id);
Async<Expected<std::optional<TeamKpiView>, IpcError>> marketing_team_kpis(std::string tenant_id);

Async<Expected<YouTubeConnectBegin, IpcError>> marketing_youtube_connect_begin(std::string tenant_id);
Async<Expected<YouTubeConnectStatus, IpcError>> marketing_youtube_connect_status(std::string tenant_id);
Async<Expected<YouTubePackaging, IpcError>> marketing_youtube_packaging(std::string tenant_id,
                                                                        YouTubePackagingRequest request);

void declare_marketing_commands(CommandTable& table);

}  // namespace velmoria::commands::marketing
