// The grep tool's reading of a folder. Files are opened, read and searched on several threads,
// and the answer is always the one a single thread reading them in walk order gives: the read
// budget is spent in walk order (each file read at most up to what the files before it left), the
// match cap keeps the first matches in walk order, and of the reasons to stop (the cap, the
// budget, a pattern past its match limits, a folder that cannot be read) the first in walk order
// is the one answered. No more than the budget is ever read, whatever the threads' timing.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "agent/tools/glob_pattern.h"
#include "agent/tools/grep_regex.h"
#include "agent/tools/tool.h"
#include "agent/tools/workspace_walk.h"

namespace velmoria::agent {

struct GrepLimits {
  std::size_t max_matches = kGrepMaxMatches;
  std::uint64_t read_budget = kGrepReadBudget;
  // Threads reading beside the caller; unset: one per CPU the process may run on (at most
  // seven). Zero reads on the calling thread alone.
  std::optional<unsigned> helpers;
};

struct GrepHit {
  std::string name;  // relative to the workspace root, as the walk shows it
  std::uint64_t line;
  std::string text;
};

struct GrepRead {
  std::vector<GrepHit> hits;  // in walk order, then line order
  bool capped = false;        // a match arrived with max_matches held
  bool budget_stop = false;   // a file was larger than what was left of the budget
  std::optional<std::string> match_failure;
};

// Searches the regular files beneath `below_root` (the walk's skip list; `filter`, when given,
// tested against each file's relative name). A folder that cannot be read fails the call with
// "walk: ..." unless a stop came before it in walk order.
Expected<GrepRead, ToolError> grep_files(const GrepRegex& regex, const ToolContext& context,
                                         const std::filesystem::path& below_root, const GlobPattern* filter,
                                         const GrepLimits& limits = {});

}  // namespace velmoria::agent
