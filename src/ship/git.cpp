/*
 * Runs git as a child process with a controlled environment and command line, and decides whether
 * a repository's own configuration may be used. git_output starts the process and reports how it
 * ended; git builds on it and turns an error status into an error. assert_safe_repo_config uses
 * both to list the settings, find the repository's folders and worktrees, and judge each entry by
 * its key and value. Running git does not trigger that check, so a caller has to make it before
 * other work in a repository. Everything a run needs comes from the GitSetting and this process's
 * environment.
 */
#include "ship/git.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <system_error>

#include <fmt/format.h>

#include "core/app_paths.h"
#include "core/channel.h"
#include "core/child_process.h"
#include "core/text/unicode_text.h"
#include "core/text/utf8.h"
#include "shell/sandbox/workspace_jail.h"

extern char** environ;

namespace velmoria::ship {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kSystemPath = "/usr/local/bin:/usr/bin:/bin";
// Shared by two refusals: a listing that was cut short and one whose items do not pair up.
constexpr std::string_view kConfigUnreadable = "cannot read this repository's git config, so it cannot be checked";

std::string trimmed(std::string_view text) { return std::string(text::trim_unicode_whitespace(text)); }

// This process's environment without git's own variables (a GIT_DIR left by whoever started us
// would point every command at another repository), with git's messages in one language (callers
// read them) and no terminal to ask for a password on.
std::vector<std::string> git_environment(const std::string& path) {
  std::vector<std::string> env;
  for (char** entry = environ; entry && *entry; ++entry) {
    std::string_view text(*entry);
    // PATH and LC_ALL are dropped here because they are set again below, which leaves one entry of
    // each. LANG may stay, since LC_ALL overrides it.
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

// Rounds up so that a short limit is never reported as 0s: 1 ms gives 1 and 2001 ms gives 3.
long long limit_seconds(std::chrono::milliseconds limit) {
  return std::max<long long>(1, (limit.count() + 999) / 1000);
}

// Whether `inner` is `outer` or lies below it, comparing whole components.
bool under(const fs::path& inner, const fs::path& outer) {
  // An empty `outer` has no components to differ in, so without this test every path would count
  // as lying below it.
  if (outer.empty()) return false;
  // Walks both paths until a component differs; `inner` is below when all of `outer` was used up.
  // "/a/bc" is not under "/a/b", because "bc" and "b" differ as components. The comparison is of
  // text only, so links and ".." must be resolved beforehand.
  auto [end, _] = std::mismatch(outer.begin(), outer.end(), inner.begin(), inner.end());
  return end == outer.end() || (std::next(end) == outer.end() && end->empty());  // "a/b/" holds "a/b"
}

// fs::canonical needs the path to exist, so a missing file gives none, as does one that cannot be
// resolved.
std::optional<fs::path> canonical_or_none(const fs::path& path) {
  std::error_code ec;
  fs::path real = fs::canonical(path, ec);
  if (ec) return std::nullopt;
  return real;
}

fs::path canonical_or_same(const fs::path& path) { return canonical_or_none(path).value_or(path); }

// Compares the paths as written first, then with links resolved. When both resolve, that answer is
// final. When only one does, it is compared with the other as written: if /tmp links to
// /private/tmp, a value /private/tmp/x that does not exist yet is still found to lie in /tmp.
bool reaches(const fs::path& value, const fs::path& root) {
  if (under(value, root)) return true;
  auto value_real = canonical_or_none(value);
  auto root_real = canonical_or_none(root);
  if (value_real && root_real) return under(*value_real, *root_real);
  if (value_real) return under(*value_real, root);
  if (root_real) return under(value, *root_real);
  return false;
}

// Looks for characters a shell treats specially. Whitespace is not among them;
// assert_safe_repo_config tests for that separately.
bool has_shell_metacharacter(std::string_view value) {
  constexpr std::string_view kMeta = "\"'`\\;&|$<>(){}[]*?!~#";
  return value.find_first_of(kMeta) != std::string_view::npos;
}

// The repository's own folders: its common git folder, its git folder and its work tree.
Expected<std::vector<fs::path>, IpcError> own_folders(const GitSetting& setting, const fs::path& folder) {
  std::vector<fs::path> owned;
  // A flag that fails is skipped, since a bare repository, for one, has no work tree to name.
  for (const char* flag : {"--git-common-dir", "--absolute-git-dir", "--show-toplevel"}) {
    auto said = git(setting, folder, {"rev-parse", flag});
    if (!said || said->empty()) continue;
    // git may print the common folder relative to where it ran, such as ".git", so a relative
    // answer is joined to `folder`.
    const fs::path path = said->front() == '/' ? fs::path(*said) : folder / *said;
    owned.push_back(canonical_or_same(path));
  }
  // An empty list must be an error: the caller skips files outside these folders, so with no
  // folders it would skip each file that resolves and find nothing to refuse.
  if (owned.empty())
    return std::unexpected(
        IpcError::shell("cannot determine this repository's git directories, so its config cannot be checked"));
  return owned;
}

}  // namespace

std::chrono::milliseconds git_limit() {
  if (const char* text = std::getenv("VELMORIA_GIT_LIMIT_MS"); text && *text) {
    char* end = nullptr;
    const long long ms = std::strtoll(text, &end, 10);
    // The whole text must be a number above zero. "5s" stops at the "s", and "0" and "-1" are not
    // positive, so all three fall back to kGitDeadline.
    if (end && *end == '\0' && ms > 0) return std::chrono::milliseconds(ms);
  }
  return kGitDeadline;
}

// Keeps error messages about the subcommand: {"-c", "a.b=c", "push"} is labelled "push".
std::string run_label(const std::vector<std::string>& args) {
  std::size_t i = 0;
  while (i + 1 < args.size() && args[i] == "-c") i += 2;
  return i < args.size() ? args[i] : "git";
}

// An error status from git is not an error here: it comes back in the GitRun, and the caller must
// look at `exit_code`.
Expected<GitRun, IpcError> git_output(const GitSetting& setting, const fs::path& folder,
                                      const std::vector<std::string>& args) {
  // An empty folder has an empty parent, which would make the hooks path below a relative one.
  if (setting.app_data.empty()) return std::unexpected(IpcError::shell("no application data directory"));
  // The empty hooks folder lives in the product's data folder ("Velmoria Studio", tagged by the
  // channel), which sits beside the application data folder in the same data home.
  const fs::path hooks =
      setting.app_data.parent_path() / channel::tagged("Velmoria Studio", channel::suffix()) / "ship-nohooks";
  std::error_code ec;
  create_private_folders(hooks, ec);
  if (ec) return std::unexpected(IpcError::io(IoError{"create " + hooks.string(), ec.value()}));

  // Options for git itself must stand before the subcommand, so `args` goes last. A setting given
  // with -c outranks the configuration files, so a core.hooksPath in the repository has no effect.
  std::vector<std::string> argv = {"git", "-C", folder.string(), "--no-pager", "--literal-pathspecs", "-c",
                                   "core.hooksPath=" + hooks.string()};
  argv.insert(argv.end(), args.begin(), args.end());
  ChildOptions options;
  options.env = git_environment(setting.path);
  options.timeout = setting.limit;
  options.head_bytes = kGitOutputCap;
  options.tail_bytes = 0;
  auto ran = run_child(argv, options);
  const std::string label = run_label(args);
  if (!ran) return std::unexpected(IpcError::shell(fmt::format("git {}: {}", label, ran.error().display())));
  // run_child has killed the whole group by now: nothing git started outlives the answer.
  if (ran->timed_out)
    return std::unexpected(IpcError::shell(
        fmt::format("git {} did not finish within {}s and was abandoned", label, limit_seconds(setting.limit))));
  // A process without an exit code reports -1. Bytes dropped from either stream set `cut`.
  return GitRun{ran->exit_code.value_or(-1), std::move(ran->stdout_text), std::move(ran->stderr_text),
                ran->stdout_dropped > 0 || ran->stderr_dropped > 0};
}

// Falls back to standard output because git explains some failures there, such as a commit with
// nothing to commit.
IpcError git_failure(const std::vector<std::string>& args, const GitRun& run) {
  std::string said = trimmed(text::repair_utf8(run.stderr_text));
  if (said.empty()) said = trimmed(text::repair_utf8(run.stdout_text));
  return IpcError::shell(fmt::format("git {} failed: {}", run_label(args), said));
}

Expected<std::string, IpcError> git(const GitSetting& setting, const fs::path& folder,
                                    const std::vector<std::string>& args) {
  GitRun run = TRY(git_output(setting, folder, args));
  if (run.exit_code != 0) return std::unexpected(git_failure(args, run));
  // Trimming removes the newline git prints last, so a one-line answer can be used directly as a
  // path or name.
  return trimmed(text::repair_utf8(run.stdout_text));
}

// The pairs are views into `listing`, so its text must outlive them. "o NUL e NUL" splits into
// "o", "e" and an empty last piece; dropping that piece leaves one pair.
std::optional<std::vector<ConfigPair>> config_pairs(std::string_view listing) {
  std::vector<std::string_view> items;
  std::size_t start = 0;
  // `<=` lets the scan run once more at the very end, which yields the empty piece after a final
  // NUL. An empty listing yields just that piece and so no pairs.
  while (start <= listing.size()) {
    const auto nul = listing.find('\0', start);
    if (nul == std::string_view::npos) {
      items.push_back(listing.substr(start));
      break;
    }
    items.push_back(listing.substr(start, nul - start));
    start = nul + 1;
  }
  if (!items.empty() && items.back().empty()) items.pop_back();  // after the final NUL
  if (items.size() % 2 != 0) return std::nullopt;
  std::vector<ConfigPair> pairs;
  pairs.reserve(items.size() / 2);
  for (std::size_t i = 0; i < items.size(); i += 2) pairs.push_back({items[i], items[i + 1]});
  return pairs;
}

// A key matches by its full name, or by a listed section together with a listed ending.
// "filter.x.clean" matches both lists, while "remote.origin.url" has the section but no listed
// ending and is let through.
bool is_executing_config_key(std::string_view key) {
  // git ignores case in section and variable names, and the tables are in lower case, so the key
  // is lowered before it is compared.
  const std::string name = text::ascii_lower(text::trim_unicode_whitespace(key));
  static constexpr std::array<std::string_view, 12> kExact = {
      "core.fsmonitor", "core.sshcommand", "core.askpass",  "core.editor",   "core.pager",   "core.gitproxy",
      "commit.gpgsign", "tag.gpgsign",     "sequence.editor", "diff.external", "include.path", "uploadpack.packobjectshook"};
  static constexpr std::array<std::string_view, 8> kSections = {"filter.", "credential.", "gpg.",      "diff.",
                                                                "remote.", "alias.",      "protocol.", "includeif."};
  static constexpr std::array<std::string_view, 12> kSuffixes = {
      ".helper",  ".clean",     ".smudge",      ".process",     ".program", ".textconv",
      ".command", ".uploadpack", ".receivepack", ".proxy",      ".allow",   ".path"};
  if (std::ranges::find(kExact, name) != kExact.end()) return true;
  const bool in_section = std::ranges::any_of(kSections, [&](std::string_view s) { return name.starts_with(s); });
  return in_section && std::ranges::any_of(kSuffixes, [&](std::string_view s) { return name.ends_with(s); });
}

std::vector<fs::path> agent_reachable_roots(const GitSetting& setting, const fs::path& repo,
                                            const std::vector<fs::path>& worktrees) {
  std::vector<fs::path> roots;
  std::error_code ec;
  if (fs::path temp = fs::temp_directory_path(ec); !ec && !temp.empty()) roots.push_back(temp);  // honours TMPDIR
  roots.push_back("/tmp");
  roots.push_back("/var/tmp");  // the persistent temporary folder
  roots.push_back("/dev");
  if (setting.agent_cache_base) roots.push_back(*setting.agent_cache_base);
  roots.push_back(shell::jail_git_dir(repo));
  roots.insert(roots.end(), worktrees.begin(), worktrees.end());
  // Without the test, an empty `app_data` would add the relative path "thread-worktrees".
  if (!setting.app_data.empty()) roots.push_back(setting.app_data / "thread-worktrees");
  return roots;
}

// A relative `value` would be resolved against this process's current folder, so pass an absolute
// one, as assert_safe_repo_config does.
bool value_is_agent_reachable(std::string_view value, const fs::path& repo, const std::vector<fs::path>& roots) {
  const fs::path path(value);
  return std::ranges::any_of(roots, [&](const fs::path& root) { return reaches(path, root); }) || reaches(path, repo);
}

// Each step that fails returns its error, so a repository that cannot be inspected is refused as
// well.
Expected<void, IpcError> assert_safe_repo_config(const GitSetting& setting, const fs::path& folder) {
  // With -z, each origin and each entry ends in a NUL, and a newline parts the key from its value,
  // so values may hold newlines themselves.
  const std::vector<std::string> list = {"config", "--list", "--show-origin", "-z"};
  GitRun listed = TRY(git_output(setting, folder, list));
  if (listed.exit_code != 0) return std::unexpected(git_failure(list, listed));
  // A listing cut short could hide the one entry that matters.
  if (listed.cut) return std::unexpected(IpcError::shell(std::string(kConfigUnreadable)));

  const std::vector<fs::path> owned = TRY(own_folders(setting, folder));
  const std::string porcelain = TRY(git(setting, folder, {"worktree", "list", "--porcelain"}));
  std::vector<fs::path> worktrees;
  std::string_view rest = porcelain;
  while (!rest.empty()) {
    const auto newline = rest.find('\n');
    std::string_view line = rest.substr(0, newline);
    rest = newline == std::string_view::npos ? std::string_view() : rest.substr(newline + 1);
    // "worktree " is 9 characters long and the rest of the line is the path. Other lines of the
    // porcelain listing, such as HEAD and branch, are passed over.
    if (line.starts_with("worktree ")) worktrees.emplace_back(std::string(line.substr(9)));
  }
  const std::vector<fs::path> roots = agent_reachable_roots(setting, folder, worktrees);

  // The pairs point into `listed.stdout_text`, which must stay unchanged until the loop is done.
  auto pairs = config_pairs(listed.stdout_text);
  if (!pairs) return std::unexpected(IpcError::shell(std::string(kConfigUnreadable)));
  std::vector<std::string> findings;
  for (const ConfigPair& pair : *pairs) {
    // Settings from the command line, standard input or a blob are not the repository's.
    if (!pair.origin.starts_with("file:")) continue;
    const std::string_view origin_path = pair.origin.substr(5);
    const fs::path origin(std::string{origin_path});
    // A relative origin such as ".git/config" is taken from `folder`, where git ran. A file
    // outside the repository's folders is skipped, but one that cannot be resolved is still
    // checked.
    if (auto real = canonical_or_none(origin.is_absolute() ? origin : folder / origin)) {
      if (std::ranges::none_of(owned, [&](const fs::path& own) { return under(*real, own); })) continue;
    }
    const auto newline = pair.entry.find('\n');
    const std::string_view key = pair.entry.substr(0, newline);
    // A key written without "=" is listed without a newline. Its value is then empty here, which
    // counts as a finding if the key is an executing one.
    const std::string_view value = newline == std::string_view::npos ? std::string_view() : pair.entry.substr(newline + 1);
    if (!is_executing_config_key(key)) continue;
    const std::string_view bare = text::trim_unicode_whitespace(value);
    // The value must be a single absolute path outside the places an agent can write. "less" fails
    // for lacking the leading slash and "/usr/bin/less -R" for its space. The slash test comes
    // before the path lookup, so only absolute values reach it.
    const bool safe = !bare.empty() && bare.front() == '/' && !text::contains_whitespace_or_control(bare) &&
                      !has_shell_metacharacter(bare) && !value_is_agent_reachable(bare, folder, roots);
    if (!safe)
      findings.push_back(fmt::format("{} (from {})", text::repair_utf8(text::trim_unicode_whitespace(key)),
                                     text::repair_utf8(origin_path)));
  }
  if (findings.empty()) return {};
  // std::unique removes only neighbouring repeats, so the sort must come first. A key set twice in
  // one file is then named once.
  std::ranges::sort(findings);
  findings.erase(std::unique(findings.begin(), findings.end()), findings.end());
  std::string joined;
  for (const auto& one : findings) joined += (joined.empty() ? "" : ", ") + one;
  return std::unexpected(IpcError::shell(fmt::format(
      "this repository's own git config sets {}, which makes git run a command. Shipping is blocked until you "
      "review that config — an agent working in this folder can write it, and anything it names would run as you, "
      "outside the agent's sandbox.",
      joined)));
}

}  // namespace velmoria::ship
