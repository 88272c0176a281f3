// Agent jails made ready ahead of use. Namespaces and mounts cost bubblewrap most of a start, so
// when a command starts (one that found no spare: once its own jail is made), spares for the
// commands after it are started in the background with the same command line and environment a
// start would use, but with the launcher waiting inside (see jail_request.h) instead of a command.
// The next command whose start would be exactly the same (its key: see spare_key.h) is handed to a
// spare, and is then waited on as a fresh start is. When an agent run starts in a workspace, its
// spares are asked for ahead of its first command, which comes after a model call at least (see
// prepare_ahead). Two are kept ready for a workspace, so that
// commands coming back to back find one whose mounts are made while the other is still making its
// own. A spare holds its build cache's lease while it waits, so
// the cache it binds is not reclaimed under it.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/loop_thread.h"
#include "core/pools.h"
#include "core/spawn.h"
#include "core/unique_fd.h"
#include "shell/sandbox/agent_cache.h"
#include "shell/sandbox/jail_status.h"
#include "shell/sandbox/jail_cgroup.h"

namespace velmoria::shell {

// What a spare is started from.
struct SpareRecipe {
  std::string slot;               // whose spare it is (the workspace)
  std::string key;                // equal keys: the spare is what a start would make now
  std::vector<std::string> argv;  // bubblewrap's command line, ending where the launcher's command would go
  std::vector<std::string> env;
  std::optional<AdmittedCache> cache;  // the lease held while the spare waits
  // With a bound, each spare starts in a pids cgroup of its own for that many tasks, where one can
  // be made, joined by the launcher `joiner` (see bound_start); made per start, so not in the key.
  std::size_t cgroup_tasks = 0;
  std::string joiner = {};
  std::uint64_t cgroup_memory = 0;  // with the tasks' cgroup, a memory cgroup of that many bytes
};

// What starts a jail: `argv` as it stands, or, when a pids cgroup for `tasks` can be made, `joiner`
// joining it and then becoming `argv`; the cgroup is held as long as the jail.
struct BoundStart {
  std::vector<std::string> argv;
  std::unique_ptr<JailCgroup> cgroup;
};
BoundStart bound_start(std::vector<std::string> argv, std::size_t tasks, std::uint64_t memory_bytes,
                       const std::string& joiner);

// One waiting jail: bubblewrap leading a process group of its own, and our end of the socket its
// launcher waits on (and, once it has a command, tells that command's end on). Dropped unused, its
// group is killed and it is reaped.
class JailSpare {
 public:
  JailSpare(pid_t pid, UniqueFd socket, SpareRecipe recipe, std::unique_ptr<JailCgroup> cgroup = nullptr);
  ~JailSpare();
  JailSpare(const JailSpare&) = delete;
  JailSpare& operator=(const JailSpare&) = delete;

  pid_t pid() const { return pid_; }
  const std::string& slot() const { return recipe_.slot; }
  const std::string& key() const { return recipe_.key; }
  std::chrono::steady_clock::time_point started() const { return started_; }

  // Sends the command and its streams (stdin -1: the null device) and waits up to `limit` for the
  // launcher to take them; answers the pid to wait on. A spare that is gone or does not answer is
  // ended (nothing of the command ran) and the error says so.
  Expected<pid_t, IoError> hand_over(const std::vector<std::string>& args, const SpawnStreams& streams,
                                     std::chrono::milliseconds limit);
  // How the command handed over ended, as the launcher wrote it on the socket; ask once its pid
  // has been waited for. None before a hand-over, or when the launcher did not tell.
  std::optional<jail_status::CommandEnd> command_end() const;
  // The same with the launcher's notices, and its cgroup's refused forks among them.
  jail_status::Report report() const;

 private:
  void end();

  pid_t pid_;
  UniqueFd socket_;
  SpareRecipe recipe_;
  std::unique_ptr<JailCgroup> cgroup_;  // removed once the jail is reaped
  std::chrono::steady_clock::time_point started_;
  bool handed_over_ = false;
};

class JailSpares {
 public:
  static constexpr std::chrono::milliseconds kStartNoticeLimit{2000};
  struct Limits {
    std::size_t most = 4;                                  // spares kept at once, over all slots
    std::chrono::milliseconds idle{std::chrono::minutes(1)};  // a spare unused this long is ended
    std::size_t per_slot = 2;                              // spares kept ready for one slot
  };
  explicit JailSpares(Limits limits);
  JailSpares() : JailSpares(Limits{}) {}
  // Ends every spare, and the starts still queued.
  ~JailSpares();
  JailSpares(const JailSpares&) = delete;
  JailSpares& operator=(const JailSpares&) = delete;

  // The one of the whole application; its spares last as long as it does.
  static const std::shared_ptr<JailSpares>& for_process();

  // The oldest spare of `slot` when its key is `key`; the slot's spares with another key, ready or
  // still being started, are ended (in the background), and none is answered when no spare of the
  // slot has that key.
  std::unique_ptr<JailSpare> take(const std::string& slot, const std::string& key);
  // Starts spares from `recipe` in the background until the slot has `per_slot` of that key,
  // ready or being started (each holds a lease of its own, shared with the recipe's); the slot's
  // spares with another key are ended, and one of another key still being started is ended once
  // it is. Never waits. With `after` (a fresh jail's status pipe), the starts wait in the background
  // until it tells the jail is made or ends, at most kStartNoticeLimit: spares started beside a
  // fresh jail would take the CPU its own namespaces and mounts need.
  void prepare(SpareRecipe recipe, UniqueFd after = {});
  // For a workspace whose commands are to come (an agent run in it has started): makes the recipe
  // on the spares' thread, so the caller waits for none of its reading or the cache's admission,
  // then prepares from it as above (up to `per_slot`, counting those the slot already has of that
  // key); none when the recipe answers none. These spares are bound as every spare is (`idle`,
  // `most`). Two rather than one: the first command then asks for one more beside it, as a command
  // that takes a spare otherwise does, not for two.
  void prepare_ahead(std::move_only_function<std::optional<SpareRecipe>()> recipe);
  // Ends a spare in the background.
  void retire(std::unique_ptr<JailSpare> spare);

  // What tests look at: the waiting spares' pids, the commands spares have taken.
  std::vector<pid_t> waiting_pids() const;
  std::size_t handed_over() const;
  void count_hand_over();

 private:
  void start(SpareRecipe recipe);
  void end_idle();
  // The slot's spares whose key is not `key`, taken out of the waiting ones (under the lock).
  std::vector<std::unique_ptr<JailSpare>> take_outdated(const std::string& slot, const std::string& key);

  Limits limits_;
  mutable std::mutex mutex_;
  std::vector<std::unique_ptr<JailSpare>> waiting_;  // oldest first
  std::map<std::string, std::size_t> starting_;      // how many of a key are being started
  std::map<std::string, std::string> wanted_;        // the key a slot's spares are made for now
  std::size_t handed_over_ = 0;
  WorkerPool worker_{"jail-spares", 1};  // starts and ends spares; a spare dies with this thread
  LoopThread sweep_;
};

}  // namespace velmoria::shell
