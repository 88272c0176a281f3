/*
 * Trims and judges text from the interface before it becomes a git argument. Each validator
 * answers the trimmed text or the sentence for the first test that fails, so the order of the
 * tests picks the message. They share no state and run neither git nor a disk lookup, so a name
 * that passes here can still be refused by git later.
 */
#include "ship/ship_checks.h"

#include <fmt/format.h>

#include "core/text/unicode_text.h"
#include "core/text/utf8.h"

namespace velmoria::ship {

namespace {

// Several of these have a meaning to git: `a:b` in a push names a source and a destination, `~`
// and `^` walk back from a commit, and `*` is a refspec pattern.
bool refused_in_branch(char32_t c) {
  if (c <= 0x1F || (c >= 0x7F && c <= 0x9F) || text::is_unicode_whitespace(c)) return true;
  switch (c) {
    case U'~': case U'^': case U':': case U'?': case U'*': case U'[': case U'\\': return true;
    default: return false;
  }
}

}  // namespace

Expected<std::string, std::string> validate_branch(std::string_view branch) {
  const std::string_view name = text::trim_unicode_whitespace(branch);
  if (name.empty()) return std::unexpected("branch name is empty");
  if (name.front() == '-') return std::unexpected("branch name cannot start with `-`");
  if (name.front() == '/' || name.back() == '/' || name.find("//") != std::string_view::npos)
    return std::unexpected("branch name cannot start, end, or double up on `/`");
  if (name.back() == '.' || name.ends_with(".lock") || name.find("..") != std::string_view::npos)
    return std::unexpected("branch name cannot contain `..` or end with `.` or `.lock`");
  // In a push argument a leading `+` forces the update, and ship_publish_in hands this name to git
  // push as it stands.
  if (name.front() == '+') return std::unexpected("branch name cannot start with `+`");
  for (std::size_t pos = 0; pos < name.size();) {
    const text::Utf8Unit unit = text::decode_utf8_at(name, pos);
    if (unit.valid && refused_in_branch(unit.code_point)) {
      std::string shown;
      text::append_utf8(shown, unit.code_point);
      return std::unexpected(fmt::format("branch name cannot contain `{}`", shown));
    }
    pos += unit.length;
  }
  return std::string(name);
}

Expected<std::string, std::string> validate_commit_path(std::string_view path) {
  const std::string name(text::trim_unicode_whitespace(path));
  if (name.empty()) return std::unexpected("empty path");
  // The repaired copy is for messages only; the path answered keeps its own bytes, because a file
  // name need not be UTF-8.
  const std::string shown = text::repair_utf8(name);
  if (name.front() == '-') return std::unexpected(fmt::format("path cannot start with `-`: {}", shown));
  if (name.front() == '/') return std::unexpected(fmt::format("path must be workspace-relative: {}", shown));
  if (name.front() == ':') return std::unexpected(fmt::format("path cannot start with `:`: {}", shown));
  // Compares whole components, so "a..b/c" passes while "a/../b" is refused.
  for (std::size_t start = 0; start <= name.size();) {
    const auto slash = name.find('/', start);
    const std::string_view part =
        std::string_view(name).substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    if (part == "..") return std::unexpected(fmt::format("path escapes the workspace: {}", shown));
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  return name;
}

}  // namespace velmoria::ship
