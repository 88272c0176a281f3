/*
 * Finds workspace files by name pattern, searches their contents by regex, and lists files for a
 * menu. Glob and grep work alike: check the input, resolve the folder, gather results up to a cap,
 * sort them and join them into text. The caps apply while walking, before the sort, so a truncated
 * answer holds the first results met and not the first by name. Both record one telemetry span per
 * call, whether it succeeds or fails.
 */
#include "agent/tools/search.h"

#include <algorithm>
#include <vector>

#include "agent/tools/file_access.h"
#include "agent/tools/glob_pattern.h"
#include "agent/tools/grep_reader.h"
#include "agent/tools/grep_regex.h"
#include "core/text/utf8.h"
#include "telemetry/otel.h"

namespace velmoria::agent {
namespace {

using Clock = std::chrono::steady_clock;

// A failed call records the error's kind and no item count; a null error means success.
void search_span(std::string_view span_name, std::string_view tool, const ToolError* error, std::uint64_t count,
                 Clock::time_point start) {
  telemetry::otel::ToolSpan span;
  span.span_name = std::string(span_name);
  span.tool_name = std::string(tool);
  span.elapsed = Clock::now() - start;
  if (error) {
    span.error = std::string(error->kind_text());
  } else {
    span.items = count;
  }
  telemetry::otel::record_tool(span);
}

}  // namespace

Expected<std::vector<std::string>, ToolError> list_workspace_files(const ToolContext& context) {
  ResolvedTarget folder = TRY(resolve_dir_target(context, "."));
  std::vector<std::string> paths;
  // Checked once, as the root is the same for each entry. If it is not valid UTF-8, every entry is
  // passed over and the list is empty.
  const bool root_is_text = text::is_valid_utf8(context.root().native());
  TRY_VOID(walk_files_skipping(
      context.root_fd, context.root(), folder.below_root, WalkErrors::Skip,
      [&](const WalkEntry& entry) {
        if (!root_is_text || !text::is_valid_utf8(entry.folder) || !text::is_valid_utf8(entry.name)) return true;
        paths.emplace_back(entry.relative);
        // Ends the walk once kMenuWalkLimit paths are held; entries skipped above do not count
        // towards it.
        return paths.size() < kMenuWalkLimit;
      },
      should_skip_menu_dir, WalkStart::Entered));
  // Sorting before the cut keeps the first names in order out of all those gathered.
  std::sort(paths.begin(), paths.end());
  if (paths.size() > kMenuListLimit) paths.resize(kMenuListLimit);
  return paths;
}

ToolSpec Glob::spec() const {
  return {"glob", "Find files matching a glob pattern (e.g. **/*.rs). Returns relative paths.",
          R"({"pattern": "glob like **/*.ts", "path": "optional base dir"})", ToolRisk::ReadOnly, false};
}

Expected<std::string, ToolError> Glob::run(const Json& input, const ToolContext& context) const {
  Clock::time_point start = Clock::now();
  std::uint64_t count = 0;
  // TRY returns from this lambda and not from run, so an early failure still reaches the span
  // below.
  auto body = [&]() -> Expected<std::string, ToolError> {
    std::string pattern_text = TRY(str_field(input, "pattern"));
    auto pattern = GlobPattern::compile(pattern_text);
    if (!pattern) return std::unexpected(ToolError::bad_input("invalid glob pattern: " + pattern.error().message));
    std::optional<GlobPattern> without_prefix;
    if (pattern_text.starts_with("**/")) {
      auto tail = GlobPattern::compile(std::string_view(pattern_text).substr(3));
      if (tail) without_prefix = std::move(*tail);
    }
    ResolvedTarget folder = TRY(resolve_dir_target(context, opt_str_field(input, "path").value_or(".")));
    std::vector<std::string> names;
    bool truncated = false;
    TRY_VOID(walk_files_skipping(context.root_fd, context.root(), folder.below_root, WalkErrors::Fail,
                                 [&](const WalkEntry& entry) {
                                   bool hit = pattern->matches(entry.relative) ||
                                              (without_prefix && without_prefix->matches(entry.relative));
                                   if (!hit) return true;
                                   // Truncation is noted only when one more match arrives, so
                                   // exactly kGlobMaxNames matches are shown without the note.
                                   if (names.size() >= kGlobMaxNames) {
                                     truncated = true;
                                     return false;
                                   }
                                   names.emplace_back(entry.relative);
                                   return true;
                                 }));
    count = names.size();
    if (names.empty()) return std::string("(no matches)");
    std::sort(names.begin(), names.end());
    std::string out;
    for (const std::string& name : names) {
      if (!out.empty()) out += "\n";
      out += name;
    }
    if (truncated) out += "\n… (truncated at " + std::to_string(kGlobMaxNames) + " matches)";
    return out;
  };
  auto result = body();
  search_span("tool.search.glob", "glob", result ? nullptr : &result.error(), count, start);
  return result;
}

ToolSpec Grep::spec() const {
  return {"grep", "Search file contents for a regex. Returns `path:line: text` matches.",
          R"({"pattern": "regex", "path": "optional base dir", "glob": "optional file filter like *.rs"})",
          ToolRisk::ReadOnly, false};
}

Expected<ToolOutcome, ToolError> Grep::run_detailed(const Json& input, const ToolContext& context) const {
  Clock::time_point start = Clock::now();
  std::uint64_t count = 0;
  // Regex, folder and filter are all checked before any file is read, and an early return still
  // leads to the span below.
  auto body = [&]() -> Expected<ToolOutcome, ToolError> {
    std::string pattern = TRY(str_field(input, "pattern"));
    auto regex = GrepRegex::compile(pattern);
    if (!regex) return std::unexpected(ToolError::bad_input("invalid regex: " + regex.error()));
    ResolvedTarget folder = TRY(resolve_dir_target(context, opt_str_field(input, "path").value_or(".")));
    std::optional<GlobPattern> filter;
    if (std::optional<std::string> glob = opt_str_field(input, "glob")) {
      auto compiled = GlobPattern::compile(*glob);
      if (!compiled) return std::unexpected(ToolError::bad_input("invalid glob filter: " + compiled.error().message));
      filter = std::move(*compiled);
    }
    // The filter is lent by pointer and outlives the call; null means that no filter was given.
    GrepRead read = TRY(grep_files(*regex, context, folder.below_root, filter ? &*filter : nullptr));
    // A pattern that ran past its limits fails the whole call, and matches found before that are
    // dropped.
    if (read.match_failure)
      return std::unexpected(ToolError::bad_input("regex could not be run within its limits: " + *read.match_failure));
    const bool capped = read.capped;
    const bool budget_stop = read.budget_stop;
    std::vector<GrepHit>& matches = read.hits;
    // Hits arrive in walk order; sorting by name and then line number keeps each file's lines
    // together and rising.
    std::sort(matches.begin(), matches.end(), [](const GrepHit& a, const GrepHit& b) {
      return a.name != b.name ? a.name < b.name : a.line < b.line;
    });
    count = matches.size();
    const std::string budget_note = "\n… (stopped after the " + std::to_string(kGrepReadBudget) +
                                    "-byte read budget; the rest of the tree was NOT searched)";
    std::string out;
    if (matches.empty()) {
      out = "(no matches)";
    } else {
      for (const GrepHit& match : matches) {
        if (!out.empty()) out += "\n";
        out += match.name + ":" + std::to_string(match.line) + ": " + match.text;
      }
      // Names kGrepMaxMatches because the search above runs with the default limits; calling it
      // with another cap would make this text wrong.
      if (capped) out += "\n… (truncated at " + std::to_string(kGrepMaxMatches) + " matches)";
    }
    // Added even after "(no matches)", since a search that stopped early does not show that the
    // text is absent.
    if (budget_stop) out += budget_note;
    // A budget stop marks the outcome as an error while still giving the matches found; reaching
    // the match cap does not.
    return ToolOutcome::of(std::move(out), budget_stop);
  };
  auto result = body();
  search_span("tool.search.grep", "grep", result ? nullptr : &result.error(), count, start);
  return result;
}

}  // namespace velmoria::agent
