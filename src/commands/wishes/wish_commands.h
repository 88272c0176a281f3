// The wish commands: filing, listing, reading and changing a wish, recording its triage and its
// build outcome. Each checks the workspace before any keychain or network work, then makes one
// runtime call on a blocking worker; nothing is kept, retried or logged. The active tenant is
// handed in and never read: a wish command acts for the workspace it names.
#pragma once

#include <string>
#include <vector>

#include "auth/active_tenant.h"
#include "commands/wishes/wish_records.h"
#include "ipc/command_table.h"

namespace velmoria::commands::wishes {

Async<Expected<WishSubmitResponseDto, IpcError>> wish_submit(std::string tenant_id, std::string raw_text,
                                                             State<auth::ActiveTenant>);
Async<Expected<std::vector<WishRecordDto>, IpcError>> wish_list(std::string tenant_id, State<auth::ActiveTenant>);
Async<Expected<WishRecordDto, IpcError>> wish_get(std::string tenant_id, std::string wish_id, State<auth::ActiveTenant>);
Async<Expected<WishRecordDto, IpcError>> wish_set_status(std::string tenant_id, std::string wish_id, std::string status,
                                                         State<auth::ActiveTenant>);
Async<Expected<WishTriageResponseDto, IpcError>> wish_triage(std::string tenant_id, std::string wish_id,
                                                             WishTriageClassificationDto classification,
                                                             State<auth::ActiveTenant>);
Async<Expected<WishRecordDto, IpcError>> wish_build_outcome(std::string tenant_id, std::string wish_id,
                                                            WishBuildOutcomeDto outcome, State<auth::ActiveTenant>);

void declare_wish_commands(CommandTable& table);

}  // namespace velmoria::commands::wishes
