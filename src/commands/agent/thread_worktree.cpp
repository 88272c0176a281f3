/*
 * Gives a chat thread its own git worktree and branch, and takes them away again. The folder is
 * first authorized by a gate, then git locates the repository, and names derived from the
 * repository path and thread id lead to the same checkout each time. Ensure creates or reuses that
 * checkout, places the run's jail inside it and records a grant; release checks the record it is
 * handed before it lets git remove anything. The two command handlers collect what they need from
 * the AppHandle and do the git work in run_blocking.
 */
#include "commands/agent/thread_worktree.h"

#include <sys/stat.h>

#include <array>
#include <system_error>

#include <fmt/format.h>

#include "commands/app_grants.h"
#include "core/app_paths.h"
#include "platform/dialogs.h"
#include "shell/sandbox/git_dir_records.h"
#include "shell/sandbox/profile.h"
#include "core/text/hex.h"
#include "core/text/sha256.h"
#include "core/text/utf8.h"
#include "commands/ship/git_setting.h"
#include "router/path_resolver.h"
#include "ship/legible_slug.h"

namespace velmoria::commands {
namespace fs = std::filesystem;

namespace {

// Whether `inner` is `outer` or lies below it, comparing whole components.
bool inside(const fs::path& inner, const fs::path& outer) {
  // The walk stops at the first difference or at the end of the shorter path. For outer /a/b,
  // inner /a/b/c reaches the end and is inside; /a/bc differs at the second name and is not,
  // though it shares the text prefix. No links are resolved, so both paths should be canonical
  // already.
  auto [end, _] = std::mismatch(outer.begin(), outer.end(), inner.begin(), inner.end());
  return end == outer.end();
}

IpcError io_error(std::string what, const std::error_code& ec) { return IpcError::io(IoError{std::move(what), ec.value()}); }

// Paths are raw bytes while messages and replies are text, so invalid UTF-8 is repaired here.
std::string as_text(const fs::path& path) { return text::repair_utf8(path.native()); }

// git's answer in `folder`, or nothing when the folder is not in a repository at all.
Expected<std::optional<std::string>, IpcError> git_unless_not_a_repo(const ship::GitSetting& git, const fs::path& folder,
                                                                     const std::vector<std::string>& args) {
  ship::GitRun run = TRY(ship::git_output(git, folder, args));
  if (run.exit_code == 0) {
    std::string out = run.stdout_text;
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    while (!out.empty() && (out.front() == ' ' || out.front() == '\t')) out.erase(0, 1);
    // An empty answer is still a value: `--show-prefix` prints nothing but a line end at the top
    // level, and that must not look like "no repository".
    return std::optional<std::string>(std::move(out));
  }
  // Git exits with 128 for many fatal errors, so the message has to tell this one apart; every
  // other failure is returned as an error.
  if (run.stderr_text.find("not a git repository") != std::string::npos) return std::optional<std::string>();
  return std::unexpected(ship::git_failure(args, run));
}

// Resolves first and compares after, so a link anywhere in the path is judged by where it leads.
// The path must exist, or fs::canonical fails, and `area` must be canonical, as it is compared as
// given.
Expected<fs::path, IpcError> canonical_inside(const fs::path& path, const fs::path& area) {
  std::error_code ec;
  fs::path real = fs::canonical(path, ec);
  if (ec) return std::unexpected(io_error("resolve " + path.string(), ec));
  if (!inside(real, area))
    return std::unexpected(IpcError::shell(
        fmt::format("{} resolves outside {}: refusing to use it as a workspace", as_text(real), as_text(area))));
  return real;
}

}  // namespace

Expected<AuthorizedFolder, std::string> AppCheckoutGate::authorize(const fs::path& folder) {
  // A thread's checkout changes files freely and asks before each command.
  const grants::AgentPolicy wanted{grants::CapabilityMode::allow, grants::CapabilityMode::ask};
  auto authorized = grants::authorize_run_root(folder.string(), wanted, facts_, store_, asker_, now_ms_(), *quiet_);
  if (!authorized) return std::unexpected(authorized.error());
  // The modes travel as names and are parsed back in record_checkout, so a gate with its own
  // implementation needs no grant types.
  return AuthorizedFolder{authorized->opened.root, std::string(grants::mode_name(authorized->ceiling.write)),
                          std::string(grants::mode_name(authorized->ceiling.exec))};
}

void AppCheckoutGate::record_checkout(const fs::path& path, const AuthorizedFolder& ceiling) {
  // A mode name that does not parse becomes "ask", never "allow".
  const grants::AgentPolicy wanted{grants::parse_mode(ceiling.write).value_or(grants::CapabilityMode::ask),
                                   grants::parse_mode(ceiling.exec).value_or(grants::CapabilityMode::ask)};
  grants::record_checkout(store_, path, wanted, now_ms_());
}

namespace thread_worktree {

// The same repository path and thread id always give the same names, which is how a later call
// finds its checkout without a stored table. Pass the canonical repository path: another spelling
// of it would hash to another key.
Names worktree_names(const fs::path& repo, std::string_view thread_id) {
  text::Sha256 hasher;
  hasher.update(text::repair_utf8(repo.native()));
  // The zero byte separates the two inputs; without it "/a" with "bc" and "/ab" with "c" would
  // hash alike. The length is given because a plain "\0" literal would convert to an empty view.
  hasher.update(std::string_view("\0", 1));
  hasher.update(thread_id);
  const text::Sha256Digest digest = hasher.finish();
  Names names;
  names.key = text::hex_encode(std::span<const std::uint8_t>(digest.data(), 6));
  // The slug is for people reading the folder; the key keeps two repositories with the same last
  // name apart.
  names.folder = ship::legible_slug(repo.filename().string()) + "-" + names.key;
  names.branch = std::string(kBranchPrefix) + names.key;
  return names;
}

// Looks at the entry itself, not at what a link points to. A missing path passes, since ensure
// calls this before the checkout exists and for jail folders still to be created.
Expected<void, IpcError> refuse_symlink(const fs::path& path) {
  std::error_code ec;
  auto status = fs::symlink_status(path, ec);
  if (ec && ec != std::errc::no_such_file_or_directory) return std::unexpected(io_error("examine " + path.string(), ec));
  if (!ec && fs::is_symlink(status))
    return std::unexpected(
        IpcError::shell(fmt::format("{} is a symbolic link: refusing to use it as a workspace", as_text(path))));
  return {};
}

// Adds one component at a time and checks each level before going deeper: for "apps/web/" below
// /r, first /r/apps, then /r/apps/web. An empty position gives `root` itself.
Expected<fs::path, IpcError> jail_path(const fs::path& root, std::string_view position) {
  fs::path jail = root;
  for (const fs::path& part : fs::path(position)) {
    const std::string name = part.string();
    if (name.empty()) continue;  // the end of "apps/web/"
    // Appending "/" would replace the whole path, and ".." would climb out of `root`.
    if (name == "/" || name == "." || name == "..")
      return std::unexpected(IpcError::shell(fmt::format(
          "git reported a folder position with a non-plain component ({:?}): refusing to use it as a workspace",
          position)));
    jail /= part;
    TRY_VOID(refuse_symlink(jail));
  }
  return jail;
}

// An empty result means the folder has no repository or no commit to check out, so the caller goes
// on without a checkout; real failures come back as errors.
Expected<std::optional<ThreadWorktree>, IpcError> ensure(const ship::GitSetting& git, CheckoutGate& gate,
                                                         const std::string& folder, const std::string& thread_id) {
  // Comes before any git command, so git does not run in a folder the gate refused. From here on
  // the root the gate returned is used, not the caller's text.
  auto authorized = gate.authorize(folder);
  if (!authorized) return std::unexpected(IpcError::folder_not_allowed(authorized.error()));
  const fs::path& start = authorized->root;

  auto top = TRY(git_unless_not_a_repo(git, start, {"rev-parse", "--show-toplevel"}));
  if (!top) return std::nullopt;
  // From /r/apps/web, git answers /r as the top level and "apps/web/" as the position; the
  // position is later replayed inside the checkout.
  auto position = TRY(git_unless_not_a_repo(git, start, {"rev-parse", "--show-prefix"}));
  if (!position) return std::nullopt;
  std::error_code ec;
  const fs::path repo = fs::canonical(*top, ec);
  if (ec) return std::unexpected(IpcError::shell(fmt::format("resolving {}: {}", *top, ec.message())));
  // Git can run commands named in a repository's own config, so this stands ahead of the worktree
  // commands below.
  TRY_VOID(ship::assert_safe_repo_config(git, repo));

  const std::vector<std::string> head = {"rev-parse", "--verify", "--quiet", "HEAD"};
  // With `--verify --quiet`, exit code 1 means that HEAD names no commit, and a worktree needs one
  // to start from.
  ship::GitRun has_head = TRY(ship::git_output(git, repo, head));
  if (has_head.exit_code == 1) return std::nullopt;  // no commit yet
  if (has_head.exit_code != 0) return std::unexpected(ship::git_failure(head, has_head));

  const fs::path checkouts_folder = git.app_data / "thread-worktrees";
  create_private_folders(checkouts_folder, ec);
  if (ec) return std::unexpected(io_error("create " + checkouts_folder.string(), ec));
  // Resolved only after the folder is created, because canonical fails on a missing path.
  const fs::path checkouts = fs::canonical(checkouts_folder, ec);
  if (ec) return std::unexpected(io_error("resolve " + checkouts_folder.string(), ec));

  const Names names = worktree_names(repo, thread_id);
  const fs::path checkout = checkouts / names.folder;
  // Must precede the look at ".git" below, which would follow a link standing at `checkout`.
  TRY_VOID(refuse_symlink(checkout));
  bool made = false;
  // A linked worktree holds ".git" as a regular file pointing back to its repository, where an
  // ordinary clone has a folder. Finding that file means the checkout is reused as it stands.
  if (!fs::is_regular_file(fs::symlink_status(checkout / ".git", ec))) {
    made = true;
    // Clears git's record of a checkout whose folder was deleted; a stale record would make
    // `worktree add` refuse the path or the branch.
    TRY(ship::git(git, repo, {"worktree", "prune"}));
    auto branch_exists = TRY(ship::git_output(git, repo, {"rev-parse", "--verify", "--quiet", "refs/heads/" + names.branch}));
    // The branch can outlive its checkout, as release keeps unmerged work. It is then checked out
    // again with its commits, since `-b` fails on an existing name.
    if (branch_exists.exit_code == 0)
      TRY(ship::git(git, repo, {"worktree", "add", checkout.string(), names.branch}));
    else
      TRY(ship::git(git, repo, {"worktree", "add", "-b", names.branch, checkout.string(), "HEAD"}));
  }

  const fs::path root = TRY(canonical_inside(checkout, checkouts));
  // The agent jail opens the repository's git folder for a checkout as we made it; a checkout made
  // before keeps the record made then (or gets one, where that went with an older version's cache).
  const auto records = shell::GitDirRecords::in_app_data(git.app_data, git.agent_cache_base);
  if (made)
    records.remember(root);
  else
    records.remember_unless_recorded(root);
  const fs::path jail = TRY(jail_path(root, *position));
  // The position may be missing from the checkout, for example when the member's folder was never
  // committed, so it is created. The result is resolved once more below to confirm it still lies
  // inside `root`.
  fs::create_directories(jail, ec);
  if (ec) return std::unexpected(io_error("create " + jail.string(), ec));
  const fs::path path = TRY(canonical_inside(jail, root));
  fs::path asked = (repo / *position).lexically_normal();
  // Drops the trailing slash: "/r" joined with "apps/web/" becomes "/r/apps/web", and with an
  // empty position "/r/" becomes "/r". The root path "/" is left alone.
  if (!asked.has_filename() && asked != asked.root_path()) asked = asked.parent_path();

  // Comes last, so a grant is recorded only once every check has passed. It covers the jail, which
  // may be just a part of the checkout.
  gate.record_checkout(path, *authorized);
  return ThreadWorktree{as_text(repo), as_text(asked), as_text(root), as_text(path), names.branch};
}

// The record comes from the caller, so its branch and root are checked before git runs. A record
// that fails is an error; a checkout that git or the config check holds back is a normal reply
// with `removed` false.
Expected<ThreadWorktreeRelease, IpcError> release(const ship::GitSetting& git, const ThreadWorktree& worktree) {
  const fs::path root(worktree.root);
  const fs::path checkouts_folder = git.app_data / "thread-worktrees";
  auto reason = [&]() -> std::optional<std::string> {
    // This branch is deleted at the end, so a name such as "main" must stop here.
    if (!worktree.branch.starts_with(kBranchPrefix)) return fmt::format("`{}` is not a thread branch", worktree.branch);
    std::error_code ec;
    const fs::path checkouts = fs::canonical(checkouts_folder, ec);
    if (ec) return fmt::format("no thread checkouts exist under {}", as_text(checkouts_folder));
    fs::path resolved;
    (void)fs::symlink_status(root, ec);
    // An existing root is resolved whole. A missing one cannot be, so its parent is resolved and
    // the name put back, which lets a checkout whose folder is already gone be released too.
    if (!ec) {
      resolved = fs::canonical(root, ec);
      if (ec) return fmt::format("cannot resolve it: {}", ec.message());
    } else {
      if (!root.has_filename() || !root.has_parent_path()) return std::string("it has no parent directory");
      const fs::path parent = fs::canonical(root.parent_path(), ec);
      if (ec) return fmt::format("cannot resolve its parent: {}", ec.message());
      resolved = parent / root.filename();
    }
    // The root must be a direct child: checkouts/a passes, while checkouts/a/b and the checkouts
    // folder itself are refused.
    if (resolved.parent_path() != checkouts)
      return fmt::format("{} is not a checkout under {}", as_text(resolved), as_text(checkouts));
    return std::nullopt;
  }();
  if (reason) return std::unexpected(IpcError::shell(fmt::format("{}: refusing to release {}", *reason, worktree.root)));

  const fs::path repo(worktree.repo);
  if (auto safe = ship::assert_safe_repo_config(git, repo); !safe)
    return ThreadWorktreeRelease{false, safe.error().display()};
  std::error_code ec;
  if (!fs::exists(root, ec)) {
    // The folder is gone, so only git's record of it is left to clear.
    TRY(ship::git(git, repo, {"worktree", "prune"}));
  } else {
    // Without `--force`, git refuses a checkout with modified or untracked files, and that refusal
    // becomes the reason for keeping it.
    const std::vector<std::string> remove = {"worktree", "remove", worktree.root};
    ship::GitRun removed = TRY(ship::git_output(git, repo, remove));
    if (removed.exit_code != 0) return ThreadWorktreeRelease{false, ship::git_failure(remove, removed).display()};
  }
  (void)ship::git_output(git, repo, {"branch", "-d", worktree.branch});  // only merged work goes
  // Holds even when git declined to delete an unmerged branch; a later ensure for the same thread
  // picks that branch up again.
  return ThreadWorktreeRelease{true, std::nullopt};
}

}  // namespace thread_worktree

namespace {

// What a request carries into its blocking task. The pointers are borrowed, so what they point to
// must outlive the task; `gate` is null when the application registered none of its own.
struct Setup {
  ship::GitSetting git;
  CheckoutGate* gate;
  Dialogs* dialogs;
  grants::ConsentQuiet* quiet;
  const Context* context;
};


// The application's gate for one request: its folder facts, the grant store as it is now, and the
// member's consent dialog.
Expected<AppCheckoutGate, IpcError> app_gate(const Setup& setup) {
  const Context& context = *setup.context;
  auto loaded = TRY(load_app_grants(context));
  return AppCheckoutGate(std::move(loaded.facts), std::move(loaded.store), grants::native_confirm(setup.dialogs),
                         [&context] { return now_ms_of(context); }, *setup.quiet);
}

Expected<Setup, IpcError> setup_of(AppHandle& app) {
  auto app_data = resolve_app_data(app.context());
  if (!app_data) return std::unexpected(IpcError::io(app_data.error()));
  // This git setting mainly carries the app data path: both handlers replace it through
  // app_git_setting once they are in the blocking task.
  return Setup{ship::GitSetting{*app_data, {}, std::nullopt, ship::kGitDeadline}, app.state<CheckoutGate>(), app.state<Dialogs>(),
               // The process's quiet periods, unless the application keeps its own.
               app.state<grants::ConsentQuiet>() ? app.state<grants::ConsentQuiet>() : &grants::ConsentQuiet::process(),
               &app.context()};
}

}  // namespace

Async<Expected<std::optional<ThreadWorktree>, IpcError>> thread_worktree_ensure(std::string folder,
                                                                                 std::string thread_id,
                                                                                 AppHandle& app) {
  auto setup = setup_of(app);
  if (!setup) return Async<Expected<std::optional<ThreadWorktree>, IpcError>>::ready(std::unexpected(setup.error()));
  return run_blocking("thread worktree ensure", [setup = *setup, folder = std::move(folder),
                                                 thread_id = std::move(thread_id)]() mutable
                      -> Expected<std::optional<ThreadWorktree>, IpcError> {
    setup.git = ship_desk::app_git_setting(*setup.context, setup.git.app_data);
    // A registered gate wins; otherwise one is built for this request, so it works from grants
    // loaded just now.
    if (setup.gate) return thread_worktree::ensure(setup.git, *setup.gate, folder, thread_id);
    AppCheckoutGate gate = TRY(app_gate(setup));
    return thread_worktree::ensure(setup.git, gate, folder, thread_id);
  });
}

// No gate is consulted here: a release relies on the checks made on the record itself.
Async<Expected<ThreadWorktreeRelease, IpcError>> thread_worktree_release(ThreadWorktree worktree, AppHandle& app) {
  auto setup = setup_of(app);
  if (!setup) return Async<Expected<ThreadWorktreeRelease, IpcError>>::ready(std::unexpected(setup.error()));
  return run_blocking("thread worktree release", [setup = *setup, worktree = std::move(worktree)]() mutable
                      -> Expected<ThreadWorktreeRelease, IpcError> {
    setup.git = ship_desk::app_git_setting(*setup.context, setup.git.app_data);
    return thread_worktree::release(setup.git, worktree);
  });
}

void declare_thread_worktree_commands(CommandTable& table) {
  table.add("thread_worktree_release", &thread_worktree_release, {"worktree"})
      .owner(10)
      .doc(" Removes a thread's checkout and deletes its branch when its work is merged. A checkout git will\n"
           " not remove (it holds changes) or a repository whose own git config would run a command is kept:\n"
           " `removed` false and `kept_because` says why.");
  // The names follow the handler's parameters in order; the trailing AppHandle has none.
  table.add("thread_worktree_ensure", &thread_worktree_ensure, {"folder", "thread_id"})
      .owner(10)
      .doc(" The thread's own checkout of the repository `folder` belongs to, made on first use and reused\n"
           " after; null when the folder is not inside a repository with a commit (the thread then works in\n"
           " the folder itself).");
}

}  // namespace velmoria::commands
