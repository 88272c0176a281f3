/*
 * Serves an agent's requests to read, write, edit and list workspace files, taking JSON arguments
 * and returning text or a ToolError. Each run method does its work in a lambda, so a TRY that
 * returns early leaves only the lambda and the timing span is still recorded for a failure.
 * Arguments are read first, then the path is resolved, and the later steps work on that resolved
 * target. The two changing tools pass old and new contents to the workspace's change record only
 * once the replacement has succeeded.
 */
#include "agent/tools/file_tools.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>

#include "agent/tools/file_access.h"
#include "core/safe_open.h"
#include "core/text/utf8.h"

namespace velmoria::agent {
namespace {

using Clock = std::chrono::steady_clock;

// The 160 bytes held back leave room for the note read_file appends, so text and note together
// stay within kFileToolCap. The note needs at most 82 bytes, even with two 20-digit sizes.
constexpr std::size_t kReadCutBytes = kFileToolCap - 160;

// Counts are passed on for a success only; a failure reports its error instead, so a count set
// before the failure does not reach the span.
template <class T>
void span_for(const Expected<T, ToolError>& result, std::string_view span_name, std::string_view tool,
              std::optional<std::uint64_t> bytes, std::optional<std::uint64_t> items, bool mutating,
              Clock::time_point start) {
  fs_span(span_name, tool, result ? bytes : std::nullopt, result ? items : std::nullopt, mutating,
          result ? nullptr : &result.error(), start);
}

std::size_t count_chars(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t pos = 0; pos < text.size(); pos += text::decode_utf8_at(text, pos).length) ++count;
  return count;
}

// Non-overlapping occurrences from the start; an empty needle matches at every character boundary.
std::size_t count_occurrences(std::string_view haystack, std::string_view needle) {
  // Handled apart because the loop below would advance by zero and never end. "ab" gives 3 and an
  // empty text gives 1.
  if (needle.empty()) return count_chars(haystack) + 1;
  std::size_t count = 0;
  for (std::size_t pos = haystack.find(needle); pos != std::string_view::npos;
       pos = haystack.find(needle, pos + needle.size()))
    ++count;
  return count;
}

}  // namespace

ToolSpec ReadFile::spec() const {
  return {"read_file", "Read a UTF-8 text file inside the workspace.", R"({"path": "relative/path/to/file"})",
          ToolRisk::ReadOnly, false};
}

Expected<std::string, ToolError> ReadFile::run(const Json& input, const ToolContext& context) const {
  Clock::time_point start = Clock::now();
  std::uint64_t size = 0;
  auto body = [&]() -> Expected<std::string, ToolError> {
    std::string path = TRY(str_field(input, "path"));
    ResolvedTarget target = TRY(resolve_regular_target(context, path, false));
    CappedText read = TRY(read_capped(context, target.below_root, kFileToolCap));
    size = read.size;
    if (read.size <= kFileToolCap) return std::move(read.text);
    std::string cut(text::truncate_utf8_bytes(read.text, kReadCutBytes));
    return cut + "\n… (truncated at " + std::to_string(kFileToolCap) + " bytes; file is " + std::to_string(read.size) +
           " bytes)";
  };
  auto result = body();
  span_for(result, "tool.fs.read", "read_file", size, std::nullopt, false, start);
  return result;
}

ToolSpec WriteFile::spec() const {
  return {"write_file", "Create or overwrite a file (parent dirs are created).",
          R"({"path": "relative/path", "content": "full file contents"})", ToolRisk::Write, true};
}

Expected<std::string, ToolError> WriteFile::run(const Json& input, const ToolContext& context) const {
  Clock::time_point start = Clock::now();
  std::uint64_t bytes = 0;
  auto body = [&]() -> Expected<std::string, ToolError> {
    std::string path = TRY(str_field(input, "path"));
    std::string content = TRY(str_field(input, "content"));
    bytes = content.size();
    ResolvedTarget target = TRY(resolve_regular_target(context, path, true));
    if (!target.exists) TRY_VOID(create_parent_dirs(context, target));
    // The old contents must be fetched before replace_file overwrites them, or there would be no
    // earlier text to record.
    PriorText prior = prior_text(context, target.below_root);
    TRY_VOID(replace_file(context, target, content));
    // A failed replacement has already returned, so only real changes are recorded. An absent file
    // is recorded with no earlier text; when the earlier text is unknown, the other recording call
    // is used, which takes only the new content.
    switch (prior.kind) {
      case PriorText::Kind::Absent: context.ws().record_change(path, std::nullopt, content); break;
      case PriorText::Kind::Known: context.ws().record_change(path, std::move(prior.text), content); break;
      case PriorText::Kind::Unknown: context.ws().record_bash_change(path, true, content); break;
    }
    return "wrote " + std::to_string(content.size()) + " bytes to " + path;
  };
  auto result = body();
  span_for(result, "tool.fs.write", "write_file", bytes, std::nullopt, true, start);
  return result;
}

ToolSpec EditFile::spec() const {
  return {"edit_file", "Replace an exact, unique substring in a file with new text.",
          R"({"path": "relative/path", "find": "exact text", "replace": "new text"})", ToolRisk::Write, true};
}

Expected<std::string, ToolError> EditFile::run(const Json& input, const ToolContext& context) const {
  Clock::time_point start = Clock::now();
  auto body = [&]() -> Expected<std::string, ToolError> {
    std::string path = TRY(str_field(input, "path"));
    std::string find = TRY(str_field(input, "find"));
    std::string replace = TRY(str_field(input, "replace"));
    ResolvedTarget target = TRY(resolve_regular_target(context, path, false));
    CappedText read = TRY(read_capped(context, target.below_root, kFileToolCap));
    // A size beyond the text held means only part of the file was read. Writing that part back
    // would drop the rest, so the edit is refused.
    if (read.size > read.text.size())
      return std::unexpected(ToolError::bad_input(path + " is " + std::to_string(read.size) + " bytes, over the " +
                                                  std::to_string(kFileToolCap) + "-byte edit limit"));
    // Only a count of exactly 1 goes on to the edit. An empty `find` counts once in an empty file
    // alone, so it can fill such a file but is ambiguous in one with text.
    std::size_t matches = count_occurrences(read.text, find);
    if (matches == 0) return std::unexpected(ToolError::bad_input("`find` text not present in " + path));
    if (matches > 1)
      return std::unexpected(ToolError::bad_input("`find` text is ambiguous in " + path + " (" + std::to_string(matches) +
                                                  " matches); include more surrounding context to make it unique"));
    std::size_t at = find.empty() ? 0 : read.text.find(find);
    // With text "a b a", find "b" and replace "c", `at` is 2: "a " is kept, "c" goes in, and the
    // text resumes at 3 with " a".
    std::string updated = read.text.substr(0, at) + replace + read.text.substr(at + find.size());
    TRY_VOID(replace_file(context, target, updated));
    // Both strings are moved from here, so this must stay after their last use.
    context.ws().record_change(path, std::move(read.text), std::move(updated));
    return "edited " + path + " (1 replacement)";
  };
  auto result = body();
  span_for(result, "tool.fs.edit", "edit_file", std::nullopt, std::nullopt, true, start);
  return result;
}

ToolSpec ListDir::spec() const {
  // The x in the raw string's delimiter is needed because the text itself contains )" after
  // "root", which would end a plain raw string early.
  return {"list_dir", "List the entries of a directory (directories end with '/').",
          R"x({"path": "relative/dir (optional, defaults to workspace root)"})x", ToolRisk::ReadOnly, false};
}

Expected<std::string, ToolError> ListDir::run(const Json& input, const ToolContext& context) const {
  Clock::time_point start = Clock::now();
  std::uint64_t count = 0;
  auto body = [&]() -> Expected<std::string, ToolError> {
    std::string path = opt_str_field(input, "path").value_or(".");
    ResolvedTarget target = TRY(resolve_dir_target(context, path));
    auto opened = open_dir_beneath(context.root_fd, target.below_root, BeneathLinks::Inside);
    if (!opened)
      return std::unexpected(ToolError::io("read_dir " + target.canonical.string() + ": " + opened.error().os_text()));
    DIR* dir = ::fdopendir(opened->get());
    if (!dir) return std::unexpected(ToolError::io("read_dir " + target.canonical.string() + ": " + IoError{"", errno}.os_text()));
    // On success the DIR stream owns the descriptor and closedir closes it, so `opened` must let
    // go or it would be closed twice. When fdopendir fails, `opened` still owns it.
    opened->release();
    std::vector<std::string> names;
    // readdir returns null both at the end and on an error, and only errno tells them apart. It is
    // therefore cleared before the first call and again after work on an entry that may have set
    // it.
    errno = 0;
    while (dirent* entry = ::readdir(dir)) {
      std::string_view name = entry->d_name;
      if (name == "." || name == "..") continue;
      bool is_dir = entry->d_type == DT_DIR;
      // Some file systems do not report a type, so the entry itself is examined. Links are not
      // followed, which matches DT_LNK entries: a link to a directory gets no "/". An entry that
      // cannot be examined is listed without one too.
      if (entry->d_type == DT_UNKNOWN) {
        struct stat st {};
        is_dir = ::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
      }
      std::string shown = text::repair_utf8(name);
      if (is_dir) shown += "/";
      names.push_back(std::move(shown));
      errno = 0;
    }
    // Saved before closedir, which may change errno.
    int failed = errno;
    ::closedir(dir);
    if (failed != 0) return std::unexpected(ToolError::io("dir entry: " + IoError{"", failed}.os_text()));
    // readdir promises no order. The added "/" takes part in the comparison, so "a.txt" comes
    // before the directory "a/".
    std::sort(names.begin(), names.end());
    count = names.size();
    std::string out;
    for (const std::string& name : names) {
      if (!out.empty()) out += "\n";
      out += name;
    }
    return out;
  };
  auto result = body();
  span_for(result, "tool.fs.list", "list_dir", std::nullopt, count, false, start);
  return result;
}

}  // namespace velmoria::agent
