#include "agent/tools/search.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "agent/tools/file_access.h"
#include "agent/tools/glob_pattern.h"
#include "agent/tools/grep_reader.h"
#include "agent/tools/grep_regex.h"
#include "core/safe_open.h"
#include "core/text/utf8.h"
#include "telemetry/otel.h"

namespace velmoria::agent {
namespace {

using Clock = std::chrono::steady_clock;

struct Dirent64 {
  std::uint64_t d_ino;
  std::int64_t d_off;
  unsigned short d_reclen;
  unsigned char d_type;
  char d_name[];
};

// Shown names: invalid UTF-8 replaced, "\" turned into "/".
void append_shown(std::string& out, std::string_view name) {
  if (text::is_valid_utf8(name)) {
    out.append(name);
  } else {
    out += text::repair_utf8(name);
  }
}

void fix_separators(std::string& text, std::size_t from) {
  std::replace(text.begin() + static_cast<long>(from), text.end(), '\\', '/');
}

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

bool should_skip_dir(std::string_view name) {
  return name == ".git" || name == "dist" || name == ".next" || name == "target" || name == "node_modules";
}

bool should_skip_menu_dir(std::string_view name) {
  return should_skip_dir(name) || name == "venv" || name == "vendor" || name == ".cache" || name == ".venv" ||
         name == "build";
}

Expected<void, ToolError> walk_files_skipping(int root_fd, const std::filesystem::path& root,
                                              const std::filesystem::path& start_below_root, WalkErrors errors,
                                              const std::function<bool(const WalkEntry&)>& visit,
                                              bool (*skip)(std::string_view), WalkStart start) {
  std::string start_name = start_below_root.empty() ? root.filename().string() : start_below_root.filename().string();
  if (start == WalkStart::Tested && skip(start_name)) return {};
  struct Pending {
    std::string below;  // raw bytes, relative to the root
    std::string shown;  // relative name as reported
  };
  std::vector<Pending> pending;
  {
    Pending first{start_below_root.string(), {}};
    append_shown(first.shown, first.below);
    fix_separators(first.shown, 0);
    pending.push_back(std::move(first));
  }
  std::vector<char> buffer(64 * 1024);
  std::string relative;
  while (!pending.empty()) {
    Pending folder = std::move(pending.back());
    pending.pop_back();
    auto opened = open_dir_beneath(root_fd, folder.below, BeneathLinks::None);
    if (!opened) {
      if (errors == WalkErrors::Skip) continue;
      return std::unexpected(ToolError::io("walk: " + opened.error().os_text() + " (" + (root / folder.below).string() + ")"));
    }
    int dir = opened->get();
    for (;;) {
      long got = ::syscall(SYS_getdents64, dir, buffer.data(), buffer.size());
      if (got < 0) {
        if (errno == EINTR) continue;
        if (errors == WalkErrors::Skip) break;
        return std::unexpected(ToolError::io("walk: " + IoError{"", errno}.os_text() + " (" + (root / folder.below).string() + ")"));
      }
      if (got == 0) break;
      for (long offset = 0; offset < got;) {
        const Dirent64* entry = reinterpret_cast<const Dirent64*>(buffer.data() + offset);
        offset += entry->d_reclen;
        const char* name = entry->d_name;
        if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
        unsigned char type = entry->d_type;
        if (type == DT_UNKNOWN) {
          struct stat st {};
          if (::fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
          type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_LNK;
        }
        if (type != DT_DIR && type != DT_REG) continue;
        std::string_view name_view(name);
        if (type == DT_DIR) {
          if (skip(name_view)) continue;
          Pending child;
          child.below = folder.below.empty() ? std::string(name_view) : folder.below + "/" + std::string(name_view);
          child.shown = folder.shown.empty() ? std::string() : folder.shown + "/";
          std::size_t from = child.shown.size();
          append_shown(child.shown, name_view);
          fix_separators(child.shown, from);
          pending.push_back(std::move(child));
          continue;
        }
        relative.assign(folder.shown);
        if (!relative.empty()) relative += '/';
        std::size_t from = relative.size();
        append_shown(relative, name_view);
        fix_separators(relative, from);
        if (!visit(WalkEntry{dir, name, relative, folder.below})) return {};
      }
    }
  }
  return {};
}

Expected<std::vector<std::string>, ToolError> list_workspace_files(const ToolContext& context) {
  ResolvedTarget folder = TRY(resolve_dir_target(context, "."));
  std::vector<std::string> paths;
  const bool root_is_text = text::is_valid_utf8(context.root().native());
  TRY_VOID(walk_files_skipping(
      context.root_fd, context.root(), folder.below_root, WalkErrors::Skip,
      [&](const WalkEntry& entry) {
        if (!root_is_text || !text::is_valid_utf8(entry.folder) || !text::is_valid_utf8(entry.name)) return true;
        paths.emplace_back(entry.relative);
        return paths.size() < kMenuWalkLimit;
      },
      should_skip_menu_dir, WalkStart::Entered));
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
    GrepRead read = TRY(grep_files(*regex, context, folder.below_root, filter ? &*filter : nullptr));
    if (read.match_failure)
      return std::unexpected(ToolError::bad_input("regex could not be run within its limits: " + *read.match_failure));
    const bool capped = read.capped;
    const bool budget_stop = read.budget_stop;
    std::vector<GrepHit>& matches = read.hits;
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
      if (capped) out += "\n… (truncated at " + std::to_string(kGrepMaxMatches) + " matches)";
    }
    if (budget_stop) out += budget_note;
    return ToolOutcome::of(std::move(out), budget_stop);
  };
  auto result = body();
  search_span("tool.search.grep", "grep", result ? nullptr : &result.error(), count, start);
  return result;
}

}  // namespace velmoria::agent
