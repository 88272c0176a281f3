#define PCRE2_CODE_UNIT_WIDTH 8
#include "agent/tools/search.h"

#include <dirent.h>
#include <fcntl.h>
#include <pcre2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <vector>

#include "agent/tools/file_access.h"
#include "agent/tools/glob_pattern.h"
#include "core/safe_open.h"
#include "core/text/utf8.h"
#include "core/text/unicode_text.h"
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

// ---- regular expressions ------------------------------------------------------------------------

// Bounds on one match call, so a pattern that backtracks catastrophically ends with an error.
constexpr std::uint32_t kMatchLimit = 5'000'000;
constexpr std::uint32_t kDepthLimit = 100'000;
constexpr std::uint32_t kHeapLimitKiB = 64 * 1024;

struct CodeFree {
  void operator()(pcre2_code* code) const { pcre2_code_free(code); }
};
struct MatchDataFree {
  void operator()(pcre2_match_data* data) const { pcre2_match_data_free(data); }
};
struct MatchContextFree {
  void operator()(pcre2_match_context* context) const { pcre2_match_context_free(context); }
};
struct CompileContextFree {
  void operator()(pcre2_compile_context* context) const { pcre2_compile_context_free(context); }
};
struct JitStackFree {
  void operator()(pcre2_jit_stack* stack) const { pcre2_jit_stack_free(stack); }
};

std::string pcre2_message(int code) {
  std::array<PCRE2_UCHAR, 256> buffer{};
  int n = pcre2_get_error_message(code, buffer.data(), buffer.size());
  if (n < 0) return "error " + std::to_string(code);
  return std::string(reinterpret_cast<const char*>(buffer.data()), static_cast<std::size_t>(n));
}

class Regex {
 public:
  // Two compiled forms: one searching a whole buffer (lines end at LF, CR LF or CR), one testing a
  // single line (no line ends inside).
  static Expected<Regex, std::string> compile(std::string_view pattern) {
    Regex out;
    out.buffer_ = TRY(compile_one(pattern, PCRE2_MULTILINE, PCRE2_NEWLINE_ANYCRLF));
    out.line_ = TRY(compile_one(pattern, 0, PCRE2_NEWLINE_LF));
    out.context_.reset(pcre2_match_context_create(nullptr));
    out.stack_.reset(pcre2_jit_stack_create(32 * 1024, 4 * 1024 * 1024, nullptr));
    if (!out.context_ || !out.stack_) return std::unexpected(std::string("out of memory"));
    pcre2_set_match_limit(out.context_.get(), kMatchLimit);
    pcre2_set_depth_limit(out.context_.get(), kDepthLimit);
    pcre2_set_heap_limit(out.context_.get(), kHeapLimitKiB);
    pcre2_jit_stack_assign(out.context_.get(), nullptr, out.stack_.get());
    out.buffer_data_.reset(pcre2_match_data_create_from_pattern(out.buffer_.get(), nullptr));
    out.line_data_.reset(pcre2_match_data_create_from_pattern(out.line_.get(), nullptr));
    if (!out.buffer_data_ || !out.line_data_) return std::unexpected(std::string("out of memory"));
    // Anchors that mean the subject's ends differ between a buffer and a line: test line by line.
    for (std::string_view anchor : {"\\A", "\\z", "\\Z", "\\G"})
      if (pattern.find(anchor) != std::string_view::npos) out.per_line_only_ = true;
    return out;
  }

  // Offset of the first match at or after `from` in the buffer; none; or an error text.
  Expected<std::optional<std::size_t>, std::string> find_in_buffer(std::string_view text, std::size_t from) const {
    int rc = pcre2_match(buffer_.get(), reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), from,
                         PCRE2_NO_UTF_CHECK, buffer_data_.get(), context_.get());
    if (rc == PCRE2_ERROR_NOMATCH) return std::optional<std::size_t>();
    if (rc < 0) return std::unexpected(pcre2_message(rc));
    return std::optional<std::size_t>(pcre2_get_ovector_pointer(buffer_data_.get())[0]);
  }

  Expected<bool, std::string> line_matches(std::string_view line) const {
    int rc = pcre2_match(line_.get(), reinterpret_cast<PCRE2_SPTR>(line.data()), line.size(), 0, PCRE2_NO_UTF_CHECK,
                         line_data_.get(), context_.get());
    if (rc == PCRE2_ERROR_NOMATCH) return false;
    if (rc < 0) return std::unexpected(pcre2_message(rc));
    return true;
  }

  bool per_line_only() const { return per_line_only_; }

 private:
  static Expected<std::unique_ptr<pcre2_code, CodeFree>, std::string> compile_one(std::string_view pattern,
                                                                                   std::uint32_t options,
                                                                                   std::uint32_t newline) {
    std::unique_ptr<pcre2_compile_context, CompileContextFree> context(pcre2_compile_context_create(nullptr));
    if (!context) return std::unexpected(std::string("out of memory"));
    pcre2_set_newline(context.get(), newline);
    int error = 0;
    PCRE2_SIZE offset = 0;
    std::unique_ptr<pcre2_code, CodeFree> code(pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                                                             PCRE2_UTF | PCRE2_UCP | options, &error, &offset,
                                                             context.get()));
    if (!code) return std::unexpected(pcre2_message(error) + " at offset " + std::to_string(offset));
    // Without JIT (an unsupported machine) the interpreter runs under the same limits.
    pcre2_jit_compile(code.get(), PCRE2_JIT_COMPLETE);
    return code;
  }

  std::unique_ptr<pcre2_code, CodeFree> buffer_, line_;
  std::unique_ptr<pcre2_match_context, MatchContextFree> context_;
  std::unique_ptr<pcre2_jit_stack, JitStackFree> stack_;
  std::unique_ptr<pcre2_match_data, MatchDataFree> buffer_data_, line_data_;
  bool per_line_only_ = false;
};

struct GrepMatch {
  std::string name;
  std::uint64_t line;
  std::string text;
};

// A lone carriage return ends a line for the buffer search but not for the line split.
bool has_lone_cr(std::string_view text) {
  for (std::size_t pos = text.find('\r'); pos != std::string_view::npos; pos = text.find('\r', pos + 1))
    if (pos + 1 >= text.size() || text[pos + 1] != '\n') return true;
  return false;
}

std::string_view line_body(std::string_view text, std::size_t start, std::size_t end) {
  std::string_view line = text.substr(start, end - start);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

enum class Scan { Go, Full };

// Finds the matching lines of one file's text. Answers Full once a match arrives with `cap` held.
Expected<Scan, std::string> scan_text(const Regex& regex, std::string_view text, std::string_view name,
                                      std::vector<GrepMatch>& matches, std::size_t cap) {
  auto take = [&](std::uint64_t number, std::string_view line) -> bool {
    if (matches.size() >= cap) return false;
    matches.push_back({std::string(name), number, std::string(text::trim_end_unicode_whitespace(line))});
    return true;
  };
  if (regex.per_line_only() || has_lone_cr(text)) {
    std::uint64_t number = 0;
    for (std::size_t start = 0; start < text.size();) {
      std::size_t end = text.find('\n', start);
      if (end == std::string_view::npos) end = text.size();
      ++number;
      std::string_view line = line_body(text, start, end);
      if (TRY(regex.line_matches(line)) && !take(number, line)) return Scan::Full;
      start = end + 1;
    }
    return Scan::Go;
  }
  // The whole buffer is searched; only a hit's own line is split out and tested alone.
  std::size_t pos = 0;
  std::size_t counted_to = 0;
  std::uint64_t number = 1;
  while (pos < text.size()) {
    std::optional<std::size_t> hit = TRY(regex.find_in_buffer(text, pos));
    if (!hit) break;
    std::size_t at = *hit;
    std::size_t line_start = at == 0 ? 0 : text.rfind('\n', at - 1);
    line_start = line_start == std::string_view::npos ? 0 : (at == 0 ? 0 : line_start + 1);
    if (line_start < pos) line_start = pos;
    if (line_start >= text.size()) break;
    std::size_t line_end = text.find('\n', line_start);
    if (line_end == std::string_view::npos) line_end = text.size();
    number += static_cast<std::uint64_t>(std::count(text.begin() + static_cast<long>(counted_to),
                                                    text.begin() + static_cast<long>(line_start), '\n'));
    counted_to = line_start;
    std::string_view line = line_body(text, line_start, line_end);
    if (TRY(regex.line_matches(line)) && !take(number, line)) return Scan::Full;
    pos = line_end + 1;
  }
  return Scan::Go;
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
    auto regex = Regex::compile(pattern);
    if (!regex) return std::unexpected(ToolError::bad_input("invalid regex: " + regex.error()));
    ResolvedTarget folder = TRY(resolve_dir_target(context, opt_str_field(input, "path").value_or(".")));
    std::optional<GlobPattern> filter;
    if (std::optional<std::string> glob = opt_str_field(input, "glob")) {
      auto compiled = GlobPattern::compile(*glob);
      if (!compiled) return std::unexpected(ToolError::bad_input("invalid glob filter: " + compiled.error().message));
      filter = std::move(*compiled);
    }
    std::vector<GrepMatch> matches;
    bool capped = false;
    bool budget_stop = false;
    std::optional<std::string> match_failure;
    std::uint64_t used = 0;
    std::string buffer;
    TRY_VOID(walk_files_skipping(
        context.root_fd, context.root(), folder.below_root, WalkErrors::Fail, [&](const WalkEntry& entry) {
          if (filter && !filter->matches(entry.relative)) return true;
          UniqueFd fd(::openat(entry.dir_fd, entry.name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
          if (!fd) return true;
          const std::uint64_t remaining = used >= kGrepReadBudget ? 0 : kGrepReadBudget - used;
          std::uint64_t size = 0;
          auto read = read_capped_into(fd.get(), std::string(), static_cast<std::size_t>(remaining), buffer, &size);
          // Not a regular file (a link swapped in, a FIFO): passed over without touching the budget.
          if (!read && size == 0) return true;
          if (read) {
            auto scanned = scan_text(*regex, buffer, entry.relative, matches, kGrepMaxMatches);
            if (!scanned) {
              match_failure = scanned.error();
              return false;
            }
            if (*scanned == Scan::Full) {
              capped = true;
              return false;
            }
          }
          if (size > remaining) {
            budget_stop = true;
            return false;
          }
          used += size;
          return true;
        }));
    if (match_failure)
      return std::unexpected(ToolError::bad_input("regex could not be run within its limits: " + *match_failure));
    std::sort(matches.begin(), matches.end(), [](const GrepMatch& a, const GrepMatch& b) {
      return a.name != b.name ? a.name < b.name : a.line < b.line;
    });
    count = matches.size();
    const std::string budget_note = "\n… (stopped after the " + std::to_string(kGrepReadBudget) +
                                    "-byte read budget; the rest of the tree was NOT searched)";
    std::string out;
    if (matches.empty()) {
      out = "(no matches)";
    } else {
      for (const GrepMatch& match : matches) {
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
