// Opening the pull request with the GitHub command-line program. Its problems never fail the
// publish: they become the note beside the compare link.
#include <fmt/format.h>

#include "core/child_process.h"
#include "core/text/unicode_text.h"
#include "core/text/utf8.h"
#include "ship/ship_flow.h"

extern char** environ;

namespace velmoria::ship {

namespace {

// Drops PATH while copying and appends one at the end, so the child sees exactly one PATH entry.
// An empty `path` falls back to the system folders. Unlike git_environment in git.cpp, variables
// that start with GIT_ are passed on.
std::vector<std::string> gh_environment(const std::string& path) {
  std::vector<std::string> env;
  for (char** entry = environ; entry && *entry; ++entry) {
    std::string_view text(*entry);
    if (text.starts_with("PATH=")) continue;
    env.emplace_back(text);
  }
  env.push_back("PATH=" + (path.empty() ? std::string("/usr/local/bin:/usr/bin:/bin") : path));
  return env;
}

}  // namespace

std::optional<std::string> pull_request_link(std::string_view gh_output) {
  std::size_t pos = 0;
  while (pos < gh_output.size()) {
    while (pos < gh_output.size()) {
      // An invalid byte counts as part of a token, not as whitespace. Both scans advance by
      // `unit.length`, so it must be at least 1 even for such a byte, or they would never end.
      const text::Utf8Unit unit = text::decode_utf8_at(gh_output, pos);
      if (!(unit.valid && text::is_unicode_whitespace(unit.code_point))) break;
      pos += unit.length;
    }
    std::size_t end = pos;
    while (end < gh_output.size()) {
      const text::Utf8Unit unit = text::decode_utf8_at(gh_output, end);
      if (unit.valid && text::is_unicode_whitespace(unit.code_point)) break;
      end += unit.length;
    }
    const std::string_view token = gh_output.substr(pos, end - pos);
    if (token.size() >= 8 && token.starts_with("https://") && token.find("/pull/") != std::string_view::npos) {
      std::string_view link = token;
      while (!link.empty() && (link.back() == '.' || link.back() == ',')) link.remove_suffix(1);
      return text::repair_utf8(link);
    }
    pos = end;
  }
  return std::nullopt;
}

PullRequest gh_pr_create(const GitSetting& setting, const std::filesystem::path& folder, std::string_view branch,
                         std::string_view title, std::string_view body) {
  ChildOptions options;
  options.env = gh_environment(setting.path);
  options.cwd = folder;
  options.timeout = setting.limit;
  // With no tail kept, output past the cap loses its end rather than its middle.
  options.head_bytes = kGitOutputCap;
  options.tail_bytes = 0;
  auto ran = run_child({"gh", "pr", "create", "--head", std::string(branch), "--title", std::string(title), "--body",
                        std::string(body)},
                       options);
  if (!ran) return {std::nullopt, "Pushed. The GitHub CLI (`gh`) isn't installed, so open the pull request from the link."};
  if (ran->timed_out) {
    // Rounds up to whole seconds, at least 1: 1500 ms gives (1500 + 999) / 1000 = 2.
    const long long seconds = std::max<long long>(1, (setting.limit.count() + 999) / 1000);
    return {std::nullopt, fmt::format("Pushed, but the GitHub CLI did not respond within {}s. Open the pull request "
                                      "from the link.",
                                      seconds)};
  }
  // `exit_code` is an optional, and an empty one compares unequal to 0, so a gh that ended without
  // an exit status is also handled as a failure.
  if (ran->exit_code != 0) {
    const std::string said(text::trim_unicode_whitespace(text::repair_utf8(ran->stderr_text)));
    if (said.empty()) return {std::nullopt, "Pushed, but the pull request could not be opened."};
    return {std::nullopt, "Pushed, but the pull request could not be opened: " + said};
  }
  if (auto link = pull_request_link(ran->stdout_text)) return {std::move(link), std::nullopt};
  return {std::nullopt, "Pushed, but GitHub returned no pull-request link."};
}

}  // namespace velmoria::ship
