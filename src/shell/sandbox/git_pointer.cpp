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
  bool in_core = false;
  while (!config.empty()) {
    const auto end = config.find('\n');
    std::string_view line = trim_git_space(config.substr(0, end));
    config.remove_prefix(end == std::string_view::npos ? config.size() : end + 1);
    if (line.starts_with('[')) {
      const auto close = line.find(']');
      if (close == std::string_view::npos) {
        in_core = false;
        continue;
      }
      // "[core]" only: a subsection ("[core \"x\"]", "[core.x]") is another section.
      in_core = same_word(trim_git_space(line.substr(1, close - 1)), "core");
      line = trim_git_space(line.substr(close + 1));  // a key may follow on the same line
    }
    if (!in_core || line.empty() || line.front() == ';' || line.front() == '#') continue;
    const auto equals = line.find('=');
    if (!same_word(trim_git_space(line.substr(0, equals)), "worktree")) continue;
    if (equals == std::string_view::npos) {
      found.reset();  // a key without a value is a boolean, not a folder
      continue;
    }
    // Within the line: a backslash at its end (continued onto the next) is refused.
    std::size_t at = equals + 1;
    auto value = read_git_config_value(line, at);
    if (!value) return std::nullopt;
    found = std::move(value);
  }
  if (found && found->empty()) return std::nullopt;
  return found;
}

std::vector<std::string> config_include_paths(std::string_view config) {
  std::vector<std::string> paths;
  bool in_include = false;
  while (!config.empty()) {
    const auto end = config.find('\n');
    std::string_view line = trim_git_space(config.substr(0, end));
    config.remove_prefix(end == std::string_view::npos ? config.size() : end + 1);
    if (line.starts_with('[')) {
      const auto close = line.find(']');
      if (close == std::string_view::npos) {
        in_include = false;
        continue;
      }
      std::string_view header = trim_git_space(line.substr(1, close - 1));
      const std::string_view name = header.substr(0, header.find_first_of(" \t\""));
      in_include = same_word(name, "include") || same_word(name, "includeIf");
      line = trim_git_space(line.substr(close + 1));
    }
    if (!in_include || line.empty() || line.front() == ';' || line.front() == '#') continue;
    const auto equals = line.find('=');
    if (equals == std::string_view::npos || !same_word(trim_git_space(line.substr(0, equals)), "path")) continue;
    std::size_t at = equals + 1;
    if (auto value = read_git_config_value(line, at); value && !value->empty()) paths.push_back(std::move(*value));
  }
  return paths;
}

}  // namespace velmoria::shell
