// A chat thread's own git checkout of the repository its folder belongs to: a git worktree on a
// branch of its own in the application data folder's "thread-worktrees", made on the first send
// and reused after, so the thread's runs work there instead of in the member's working copy.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "agent_grants/grant_store.h"
#include "agent_grants/run_root.h"
#include "core/record.h"
#include "ipc/async.h"
#include "ipc/command_table.h"
#include "ship/git.h"

namespace velmoria::commands {

struct ThreadWorktree {
  std::string repo;
  std::string folder;
  std::string root;
  std::string path;
  std::string branch;
  VELMORIA_RECORD(ThreadWorktree, " A chat thread's own checkout of its repository.")
  static constexpr auto fields() {
    using T = ThreadWorktree;
    return std::tuple{
        field("repo", &T::repo, " The repository's top level (canonical); every worktree command runs there."),
        field("folder", &T::folder,
              " The folder the checkout was made from, as its canonical place inside `repo`; ask again with it."),
        field("root", &T::root, " The checkout itself (canonical); what a release removes."),
        field("path", &T::path, " The run's jail: `root` plus the folder's place inside the repository."),
        field("branch", &T::branch, " The checkout's branch, \"velmoria/thread-\" and the thread key.")};
  }
};

struct ThreadWorktreeRelease {
  bool removed = false;
  std::optional<std::string> kept_because;
  VELMORIA_RECORD(ThreadWorktreeRelease, " What a release did with a thread's checkout.")
  static constexpr auto fields() {
    using T = ThreadWorktreeRelease;
    return std::tuple{field("removed", &T::removed, " The checkout is gone and its branch deletion was tried."),
                      field("kept_because", &T::kept_because, " Why the checkout was kept; null when removed.")};
  }
};

// The folder's authorization as a run root (the member's consent, a stored grant) and the grant of
// the new checkout. A back end without its own gate uses the application's one below.
struct AuthorizedFolder {
  std::filesystem::path root;  // canonical
  std::string write = "allow";
  std::string exec = "ask";
};
class CheckoutGate {
 public:
  virtual ~CheckoutGate() = default;
  // The folder authorized with write "allow" and exec "ask", or the sentence that refuses it.
  virtual Expected<AuthorizedFolder, std::string> authorize(const std::filesystem::path& folder) = 0;
  // Grants the new checkout the folder's ceiling, so runs there do not ask again.
  virtual void record_checkout(const std::filesystem::path& path, const AuthorizedFolder& ceiling) = 0;
};

// The application's gate: the folder is authorized as a run root through the member's stored
// grants and the consent dialog, and the checkout gets a grant of its own with the folder's ceiling.
class AppCheckoutGate final : public CheckoutGate {
 public:
  AppCheckoutGate(grants::RootFacts facts, grants::FileGrantStore store, grants::Asker asker,
                  std::function<std::uint64_t()> now_ms, grants::ConsentQuiet& quiet)
      : facts_(std::move(facts)), store_(std::move(store)), asker_(std::move(asker)), now_ms_(std::move(now_ms)),
        quiet_(&quiet) {}
  Expected<AuthorizedFolder, std::string> authorize(const std::filesystem::path& folder) override;
  void record_checkout(const std::filesystem::path& path, const AuthorizedFolder& ceiling) override;
  const grants::FileGrantStore& store() const { return store_; }

 private:
  grants::RootFacts facts_;
  grants::FileGrantStore store_;
  grants::Asker asker_;
  std::function<std::uint64_t()> now_ms_;
  grants::ConsentQuiet* quiet_;
};

namespace thread_worktree {

inline constexpr std::string_view kBranchPrefix = "velmoria/thread-";

struct Names {
  std::string key;     // 12 hex digits
  std::string folder;  // the checkout folder's name
  std::string branch;
};
Names worktree_names(const std::filesystem::path& repo, std::string_view thread_id);

// The jail below `root` at the folder's position ("apps/web/"); a link on the way or a component
// that is not a plain name is refused.
Expected<std::filesystem::path, IpcError> jail_path(const std::filesystem::path& root, std::string_view position);
Expected<void, IpcError> refuse_symlink(const std::filesystem::path& path);

Expected<std::optional<ThreadWorktree>, IpcError> ensure(const ship::GitSetting& git, CheckoutGate& gate,
                                                         const std::string& folder, const std::string& thread_id);
Expected<ThreadWorktreeRelease, IpcError> release(const ship::GitSetting& git, const ThreadWorktree& worktree);

}  // namespace thread_worktree

Async<Expected<std::optional<ThreadWorktree>, IpcError>> thread_worktree_ensure(std::string folder,
                                                                                 std::string thread_id,
                                                                                 AppHandle& app);
Async<Expected<ThreadWorktreeRelease, IpcError>> thread_worktree_release(ThreadWorktree worktree, AppHandle& app);

void declare_thread_worktree_commands(CommandTable& table);

}  // namespace velmoria::commands
