/*
 * Runs the ship flow as a series of git commands: read the status, commit chosen files, then push
 * and open a pull request. Nothing is kept between calls; each entry point asks git afresh,
 * starting with require_repo. Commit and publish judge their input first and change the repository
 * or reach the remote only afterwards, and a failing git step ends the call with its error. Status
 * instead leaves a value null and goes on.
 */
#include "ship/ship_flow.h"

#include <charconv>
#include <system_error>

#include <fmt/format.h>

#include "core/text/unicode_text.h"
#include "core/text/utf8.h"
#include "ship/remote.h"
#include "ship/ship_checks.h"

namespace velmoria::ship {
namespace fs = std::filesystem;

namespace {

// Folds a failed run and an empty answer into the same null, which is how the status reports what
// git could not tell.
std::optional<std::string> non_empty(Expected<std::string, IpcError> said) {
  if (!said || said->empty()) return std::nullopt;
  return std::move(*said);
}

// from_chars takes no plus sign, so one is stripped first. The whole token must be a number that
// fits: "+3" gives 3, while "3x", "+" and "4294967296" give none.
std::optional<std::uint32_t> count_of(std::string_view token) {
  if (token.starts_with('+')) token.remove_prefix(1);
  std::uint32_t value = 0;
  const auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), value);
  if (token.empty() || ec != std::errc() || end != token.data() + token.size()) return std::nullopt;
  return value;
}

// The words are views into the given text, so the caller keeps that text alive while using them.
std::vector<std::string_view> words(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const auto start = text.find_first_not_of(" \t\r\n\v\f", pos);
    if (start == std::string_view::npos) break;
    const auto end = text.find_first_of(" \t\r\n\v\f", start);
    out.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) break;
    pos = end;
  }
  return out;
}

// Blank lines are dropped and each kept line is copied: "a\r\n\nb\n" gives "a" and "b".
std::vector<std::string> lines_of(std::string_view text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= text.size()) {
    const auto newline = text.find('\n', start);
    const std::string_view line = text::trim_unicode_whitespace(
        text.substr(start, newline == std::string_view::npos ? std::string_view::npos : newline - start));
    if (!line.empty()) out.emplace_back(line);
    if (newline == std::string_view::npos) break;
    start = newline + 1;
  }
  return out;
}

IpcError refused(std::string sentence) { return IpcError::sentence(IpcError::Kind::Shell, std::move(sentence)); }

Expected<std::string, IpcError> checked_branch(std::string_view branch) {
  auto valid = validate_branch(branch);
  if (!valid) return std::unexpected(refused(std::move(valid).error()));
  return std::move(*valid);
}

std::string masked_destinations(const std::vector<std::string>& destinations) {
  std::string joined;
  for (const auto& one : destinations) joined += (joined.empty() ? "" : ", ") + redact_remote(one);
  return joined;
}

// git's own answer for the current branch, none on a failure.
std::optional<std::string> current_branch(const GitSetting& setting, const fs::path& folder) {
  auto said = non_empty(git(setting, folder, {"rev-parse", "--abbrev-ref", "HEAD"}));
  // On a detached HEAD git prints the word HEAD in place of a branch name.
  if (said == "HEAD") return std::nullopt;
  return said;
}

}  // namespace

Expected<void, IpcError> require_repo(const GitSetting& setting, const fs::path& folder) {
  std::error_code ec;
  // With the error code passed in, a folder that cannot be examined counts as no directory instead
  // of throwing.
  if (!fs::is_directory(folder, ec))
    return std::unexpected(IpcError::shell("not a directory: " + text::repair_utf8(folder.native())));
  TRY(git(setting, folder, {"rev-parse", "--is-inside-work-tree"}));
  return {};
}

Expected<std::vector<std::string>, IpcError> push_urls(const GitSetting& setting, const fs::path& folder) {
  // git push sends to every push URL of origin, so all of them are listed for the caller to judge,
  // not just the first.
  return lines_of(TRY(git(setting, folder, {"remote", "get-url", "--push", "--all", "origin"})));
}

ShipStatus ship_status_in(const GitSetting& setting, const fs::path& folder) {
  ShipStatus status;
  // Only this check ends the status early; each later query may fail by itself without touching
  // the other fields.
  if (!require_repo(setting, folder)) return status;
  status.is_repo = true;
  status.branch = current_branch(setting, folder);
  if (auto destinations = push_urls(setting, folder); destinations && !destinations->empty())
    status.remote_url = masked_destinations(*destinations);
  status.repo_root = non_empty(git(setting, folder, {"rev-parse", "--show-toplevel"}));
  // The left side of the three-dot range is the upstream, so the first number is behind and the
  // second ahead: "2\t5" means 2 behind and 5 ahead. Without an upstream git fails and both stay
  // null.
  if (auto counts = git(setting, folder, {"rev-list", "--left-right", "--count", "@{upstream}...HEAD"})) {
    const auto parts = words(*counts);
    if (!parts.empty()) status.behind = count_of(parts[0]);
    if (parts.size() > 1) status.ahead = count_of(parts[1]);
  }
  return status;
}

// Nothing up to the add alters the repository. From there on no step is rolled back: a failed
// switch leaves the files staged, and a failed commit also leaves a newly created branch checked
// out.
Expected<ShipCommit, IpcError> ship_commit_in(const GitSetting& setting, const fs::path& folder, std::string_view branch,
                                              std::string_view message, const std::vector<std::string>& paths) {
  TRY_VOID(require_repo(setting, folder));
  TRY_VOID(assert_safe_repo_config(setting, folder));
  const std::string name = TRY(checked_branch(branch));
  const std::string text(text::trim_unicode_whitespace(message));
  if (text.empty()) return std::unexpected(refused("commit message is empty"));
  if (paths.empty()) return std::unexpected(refused("no files selected to commit"));

  std::vector<std::string> files, missing;
  for (const std::string& given : paths) {
    auto path = validate_commit_path(given);
    if (!path) return std::unexpected(refused(std::move(path).error()));
    std::error_code ec;
    const fs::path there = folder / *path;
    if (fs::exists(there, ec)) {
      // A folder would make git add take everything beneath it, more than the member chose.
      if (!fs::is_regular_file(there, ec))
        return std::unexpected(
            refused(fmt::format("`{}` is not a file, so it cannot be committed on its own", text::repair_utf8(*path))));
      files.push_back(std::move(*path));
    } else {
      missing.push_back(std::move(*path));
    }
  }
  if (!missing.empty()) {
    // A path no longer on disk is either a tracked file whose deletion belongs in the commit, or
    // one git never knew, on which git add would fail. ls-files prints just the tracked ones, so
    // the others drop out here.
    std::vector<std::string> args = {"ls-files", "--"};
    args.insert(args.end(), missing.begin(), missing.end());
    for (auto& tracked : lines_of(TRY(git(setting, folder, args)))) files.push_back(std::move(tracked));
  }
  if (files.empty()) return std::unexpected(refused("nothing left to commit — every file this run changed has been undone"));

  std::vector<std::string> add = {"add", "--"};
  add.insert(add.end(), files.begin(), files.end());
  TRY(git(setting, folder, add));
  std::vector<std::string> staged = {"diff", "--cached", "--name-only", "--"};
  staged.insert(staged.end(), files.begin(), files.end());
  // Stands before the switch, so that a commit with no content does not leave a new branch behind.
  if (TRY(git(setting, folder, staged)).empty())
    return std::unexpected(refused("nothing to commit — these files match what is already committed"));
  // The new branch starts at the current HEAD and keeps the staged files. If another branch
  // already has this name, `-c` fails rather than moving it. A detached HEAD has no current
  // branch, so it also gets a new one.
  if (current_branch(setting, folder) != name) TRY(git(setting, folder, {"switch", "-c", name}));
  // `--only` commits the listed paths and leaves out whatever else the member had staged;
  // `--no-verify` skips the pre-commit and commit-msg hooks.
  std::vector<std::string> commit = {"commit", "--only", "--no-verify", "--message", text, "--"};
  commit.insert(commit.end(), files.begin(), files.end());
  TRY(git(setting, folder, commit));
  return ShipCommit{name, TRY(git(setting, folder, {"rev-parse", "--short", "HEAD"}))};
}

Expected<ShipPublish, IpcError> ship_publish_in(const GitSetting& setting, const fs::path& folder,
                                                std::string_view branch, std::string_view title, std::string_view body,
                                                const ShipAudit& audit) {
  TRY_VOID(require_repo(setting, folder));
  TRY_VOID(assert_safe_repo_config(setting, folder));
  const std::string name = TRY(checked_branch(branch));
  const std::string heading(text::trim_unicode_whitespace(title));
  if (heading.empty()) return std::unexpected(refused("pull request title is empty"));
  auto destinations = push_urls(setting, folder);
  // A failure to read the destinations and an empty list get the same sentence.
  if (!destinations || destinations->empty())
    return std::unexpected(refused("this repo has no `origin` remote to push to"));
  // One refused destination stops the whole publish, since a single push would go to all of them.
  for (const auto& destination : *destinations)
    if (auto why = refused_destination(destination)) return std::unexpected(refused(std::move(*why)));
  // The audit row takes this masked text, never the raw addresses.
  const std::string remote = masked_destinations(*destinations);

  // Recorded before the one irreversible step; no row, no push.
  if (auto written = audit(Json{{"operation", "push_and_pr"}, {"branch", name}, {"remote", remote}}); !written)
    return std::unexpected(IpcError::audit("ship audit failed: " + written.error()));
  // No file transport even if a rule rewrote the destination after it was judged.
  TRY(git(setting, folder, {"-c", "protocol.file.allow=never", "push", "--no-verify", "--set-upstream", "origin", name}));

  ShipPublish published;
  published.branch = name;
  // Built from the first push destination alone: if that one is not on GitHub there is no link,
  // even when a later one is.
  published.compare_url = compare_url(destinations->front(), name);
  // The push has already happened, so trouble with the pull request comes back as a note in a
  // successful answer, not as an error.
  PullRequest pr = gh_pr_create(setting, folder, name, heading, body);
  published.pr_url = std::move(pr.url);
  published.note = std::move(pr.note);
  return published;
}

}  // namespace velmoria::ship
