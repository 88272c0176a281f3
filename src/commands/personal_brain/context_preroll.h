// The journal canvas's pre-roll: the window back to the last entry, the floor arc (the one network
// call), the member's own commits read from git on this device, and the sources not connected
// yet. The assembly never fails: a source that cannot be read is an honest block.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "auth/active_tenant.h"
#include "commands/personal_brain/preroll_blocks.h"
#include "core/context.h"
#include "ipc/async.h"
#include "ipc/command_table.h"

namespace velmoria::commands {

namespace preroll {

// Each git run is bounded: a hung or prompting git, or one that writes without end, costs its
// repository and nothing else.
struct GitLimits {
  std::string program = "git";
  std::chrono::milliseconds timeout{std::chrono::seconds{10}};
  std::size_t output_bytes = 4 * 1024 * 1024;
};

// The commits of every absolute root, in root order; a root git cannot read adds nothing.
std::vector<CommitRec> gather_commits(const std::vector<std::string>& roots, std::string_view since,
                                      const GitLimits& limits = {});

// The whole pre-roll for a checked scope, today read once from the context's clock.
ContextPreroll assemble(const Context& context, const std::string& scope_id, const std::optional<std::string>& last_entry,
                        const std::vector<std::string>& repo_roots, const GitLimits& limits = {});

}  // namespace preroll

Async<Expected<ContextPreroll, IpcError>> personal_context_preroll(std::string scope_id,
                                                                  std::optional<std::string> last_entry_date,
                                                                  std::vector<std::string> repo_roots,
                                                                  State<auth::ActiveTenant> active);

void declare_context_preroll_commands(CommandTable& table);

}  // namespace velmoria::commands
