#include "ship/git.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <system_error>

#include <fmt/format.h>

#include "core/child_process.h"
#include "core/text/utf8.h"

extern char** environ;

namespace velmoria::ship {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kSystemPath = "/usr/local/bin:/usr/bin:/bin";
constexpr std::size_t kKeptBytes = 4u << 20;

std::string trimmed(std::string_view text) {
  const auto* ws = " \t\r\n\v\f";
  const auto first = text.find_first_not_of(ws);
  if (first == std::string_view::npos) return {};
  return std::string(text.substr(first, text.find_last_not_of(ws) - first + 1));
}

std::string first_argument(const std::vector<std::string>& args) { return args.empty() ? "git" : args.front(); }

// This process's environment without git's own variables (a GIT_DIR left by whoever started us
// would point every command at another repository), with git's messages in one language (callers
// read them) and no prompt for a password.
std::vector<std::string> git_environment(const std::string& path) {
  std::vector<std::string> env;
  for (char** entry = environ; entry && *entry; ++entry) {
    std::string_view text(*entry);
    if (text.starts_with("GIT_") || text.starts_with("PATH=") || text.starts_with("LC_ALL=") ||
        text.starts_with("LANGUAGE="))
      continue;
    env.emplace_back(text);
  }
  env.push_back("PATH=" + (path.empty() ? std::string(kSystemPath) : path));
  env.push_back("LC_ALL=C");
  env.push_back("GIT_TERMINAL_PROMPT=0");
  return env;
}

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

bool is_boolean_word(std::string_view value) {
  const std::string v = lower(trimmed(value));
  for (std::string_view word : {"true", "false", "yes", "no", "on", "off", "1", "0", ""})
    if (v == word) return true;
  return false;
}

}  // namespace

Expected<GitRun, IpcError> git_output(const GitSetting& setting, const fs::path& folder,
                                      const std::vector<std::string>& args) {
  if (setting.app_data.empty()) return std::unexpected(IpcError::shell("no application data directory"));
  const fs::path hooks = setting.app_data / "ship-nohooks";
  std::error_code ec;
  fs::create_directories(hooks, ec);
  if (ec) return std::unexpected(IpcError::io(IoError{"create " + hooks.string(), ec.value()}));

  std::vector<std::string> argv = {"git", "-C", folder.string(), "--no-pager", "--literal-pathspecs", "-c",
                                   "core.hooksPath=" + hooks.string()};
  argv.insert(argv.end(), args.begin(), args.end());
  ChildOptions options;
  options.env = git_environment(setting.path);
  options.timeout = kGitDeadline;
  options.head_bytes = kKeptBytes;
  options.tail_bytes = kKeptBytes;
  auto ran = run_child(argv, options);
  if (!ran) return std::unexpected(IpcError::shell(fmt::format("git {}: {}", first_argument(args), ran.error().display())));
  if (ran->timed_out)
    return std::unexpected(IpcError::shell(fmt::format("git {} did not finish within {}s and was abandoned",
                                                       first_argument(args), kGitDeadline.count())));
  return GitRun{ran->exit_code.value_or(-1), std::move(ran->stdout_text), std::move(ran->stderr_text)};
}

IpcError git_failure(const std::vector<std::string>& args, const GitRun& run) {
  std::string said = trimmed(run.stderr_text);
  if (said.empty()) said = trimmed(run.stdout_text);
  return IpcError::shell(fmt::format("git {} failed: {}", first_argument(args), text::repair_utf8(said)));
}

Expected<std::string, IpcError> git(const GitSetting& setting, const fs::path& folder,
                                    const std::vector<std::string>& args) {
  GitRun run = TRY(git_output(setting, folder, args));
  if (run.exit_code != 0) return std::unexpected(git_failure(args, run));
  return trimmed(run.stdout_text);
}

bool runs_a_command(std::string_view key, std::string_view value) {
  const std::string name = lower(key);
  const auto first_dot = name.find('.');
  const auto last_dot = name.rfind('.');
  if (first_dot == std::string::npos) return false;
  const std::string section = name.substr(0, first_dot);
  const std::string variable = name.substr(last_dot + 1);
  const bool has_subsection = first_dot != last_dot;

  static constexpr std::array<std::string_view, 12> kCommands = {
      "core.sshcommand", "core.editor",     "core.pager",         "core.askpass",   "core.gitproxy",
      "core.alternaterefscommand", "diff.external", "sequence.editor", "gpg.program", "credential.helper",
      "uploadpack.packobjectshook", "interactive.difffilter"};
  if (std::find(kCommands.begin(), kCommands.end(), name) != kCommands.end()) return true;
  if (name == "core.fsmonitor") return !is_boolean_word(value);  // true is git's own daemon
  if (section == "filter" || section == "pager" || section == "sendemail") return true;
  if (section == "alias" || (section == "submodule" && variable == "update"))
    return trimmed(value).starts_with('!');
  if (!has_subsection) return false;
  const std::pair<std::string_view, std::string_view> per_name[] = {
      {"credential", "helper"}, {"gpg", "program"},       {"diff", "textconv"},  {"diff", "command"},
      {"merge", "driver"},      {"remote", "uploadpack"}, {"remote", "receivepack"}, {"difftool", "cmd"},
      {"mergetool", "cmd"},     {"browser", "cmd"},       {"man", "cmd"},        {"tar", "command"}};
  return std::any_of(std::begin(per_name), std::end(per_name),
                     [&](const auto& p) { return section == p.first && variable == p.second; });
}

Expected<void, IpcError> assert_safe_repo_config(const GitSetting& setting, const fs::path& repo) {
  auto dirs = git_output(setting, repo, {"rev-parse", "--absolute-git-dir", "--git-common-dir"});
  if (!dirs || dirs->exit_code != 0)
    return std::unexpected(IpcError::shell("cannot determine this repository's git directories, so its config cannot be checked"));
  auto listed = git_output(setting, repo, {"config", "--list", "--show-scope", "--show-origin", "--includes", "-z"});
  if (!listed || listed->exit_code != 0)
    return std::unexpected(IpcError::shell("cannot read this repository's git config, so it cannot be checked"));

  // Entries of "scope NUL origin NUL key [LF value] NUL"; only the repository's own files (and
  // what they include) count: the member's own global settings are theirs to keep.
  std::vector<std::string> offending;
  std::string_view rest = listed->stdout_text;
  while (!rest.empty()) {
    std::array<std::string_view, 3> fields;
    for (auto& field : fields) {
      const auto nul = rest.find('\0');
      if (nul == std::string_view::npos)
        return std::unexpected(IpcError::shell("cannot read this repository's git config, so it cannot be checked"));
      field = rest.substr(0, nul);
      rest.remove_prefix(nul + 1);
    }
    const auto [scope, origin, entry] = fields;
    const auto newline = entry.find('\n');
    const std::string_view key = entry.substr(0, newline);
    const std::string_view value = newline == std::string_view::npos ? std::string_view() : entry.substr(newline + 1);
    if ((scope == "local" || scope == "worktree") && runs_a_command(key, value))
      offending.push_back(fmt::format("{} ({})", key, text::repair_utf8(origin)));
  }
  if (offending.empty()) return {};
  std::string keys;
  for (const auto& one : offending) keys += (keys.empty() ? "" : ", ") + one;
  return std::unexpected(IpcError::shell(fmt::format(
      "this repository's own git config sets {}, which makes git run a command. Shipping is blocked until you "
      "review that config — an agent working in this folder can write it, and anything it names would run as you, "
      "outside the agent's sandbox.",
      keys)));
}

}  // namespace velmoria::ship
