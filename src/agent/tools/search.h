// The read-only search tools (glob, grep) and the workspace file listing, on the walk of
// workspace_walk.h.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "agent/tools/tool.h"
#include "agent/tools/workspace_walk.h"

namespace velmoria::agent {

inline constexpr std::size_t kGlobMaxNames = 500;

inline constexpr std::size_t kMenuWalkLimit = 50000;
inline constexpr std::size_t kMenuListLimit = 5000;

// The files of a workspace folder for the composer's mention menu: names only, relative to the
// folder with "/" between parts, menu skip list, links and unreadable entries passed over, paths
// that are not UTF-8 left out; the walk stops at 50,000 paths and the answer keeps the first 5,000
// in byte order. The folder itself is entered whatever its name.
Expected<std::vector<std::string>, ToolError> list_workspace_files(const ToolContext& context);

class Glob final : public Tool {
 public:
  ToolSpec spec() const override;
  Expected<std::string, ToolError> run(const Json& input, const ToolContext& context) const override;
};

class Grep final : public DetailedTool {
 public:
  ToolSpec spec() const override;
  Expected<ToolOutcome, ToolError> run_detailed(const Json& input, const ToolContext& context) const override;
};

}  // namespace velmoria::agent
