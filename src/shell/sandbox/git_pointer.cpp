#include "shell/sandbox/git_pointer.h"

#include <algorithm>
#include <cctype>

#include "shell/sandbox/git_config_value.h"

namespace velmoria::shell {

namespace {

constexpr std::string_view kSpace = " \t\r\n";

bool same_word(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// One non-empty line, trimmed, without a NUL.
std::optional<std::string> one_line(std::string_view text) {
  text = trim_git_space(text);
  if (text.empty() || text.find_first_of(std::string_view("\n\r\0", 3)) != std::string_view::npos) return std::nullopt;
  return std::string(text);
}

// Calls `setting(header, line)` for each line of `config` that may hold a key, with the trimmed
// header of the section it stands in; lines before any header, blank lines and comments are passed
// over, and a header never closed ends its section. A key may follow its header on the same line.
template <class Setting>
void for_each_setting_line(std::string_view config, Setting&& setting) {
  std::string_view header;
  bool in_section = false;
  while (!config.empty()) {
    const auto end = config.find('\n');
    std::string_view line = trim_git_space(config.substr(0, end));
    config.remove_prefix(end == std::string_view::npos ? config.size() : end + 1);
    if (line.starts_with('[')) {
      const auto close = line.find(']');
      in_section = close != std::string_view::npos;
      if (!in_section) continue;
      header = trim_git_space(line.substr(1, close - 1));
      line = trim_git_space(line.substr(close + 1));
    }
    if (!in_section || line.empty() || line.front() == ';' || line.front() == '#') continue;
    setting(header, line);
  }
}

}  // namespace

std::string_view trim_git_space(std::string_view text) {
  const auto first = text.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

std::optional<std::string> gitdir_target(std::string_view text) {
  text = trim_git_space(text);
  constexpr std::string_view kPrefix = "gitdir:";
  if (!text.starts_with(kPrefix)) return std::nullopt;
  return one_line(text.substr(kPrefix.size()));
}

std::optional<std::string> commondir_target(std::string_view text) { return one_line(text); }

std::optional<std::string> config_worktree(std::string_view config) {
  if (config.find('\0') != std::string_view::npos) return std::nullopt;
  std::optional<std::string> found;
  bool refused = false;
  for_each_setting_line(config, [&](std::string_view header, std::string_view line) {
    // "[core]" only: a subsection ("[core \"x\"]", "[core.x]") is another section.
    if (refused || !same_word(header, "core")) return;
    const auto equals = line.find('=');
    if (!same_word(trim_git_space(line.substr(0, equals)), "worktree")) return;
    if (equals == std::string_view::npos) {
      found.reset();  // a key without a value is a boolean, not a folder
      return;
    }
    // Within the line: a backslash at its end (continued onto the next) is refused.
    std::size_t at = equals + 1;
    auto value = read_git_config_value(line, at);
    if (!value) refused = true;
    else found = std::move(value);
  });
  if (refused || (found && found->empty())) return std::nullopt;
  return found;
}

std::vector<std::string> config_include_paths(std::string_view config) {
  std::vector<std::string> paths;
  for_each_setting_line(config, [&](std::string_view header, std::string_view line) {
    const std::string_view name = header.substr(0, header.find_first_of(" \t\""));
    if (!same_word(name, "include") && !same_word(name, "includeIf")) return;
    const auto equals = line.find('=');
    if (equals == std::string_view::npos || !same_word(trim_git_space(line.substr(0, equals)), "path")) return;
    std::size_t at = equals + 1;
    if (auto value = read_git_config_value(line, at); value && !value->empty()) paths.push_back(std::move(*value));
  });
  return paths;
}

}  // namespace velmoria::shell
