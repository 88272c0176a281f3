// A pids cgroup of one agent jail: a folder below this process's own cgroup, in a hierarchy with
// the pids controller (cgroup v2 where our cgroup hands that controller down, else v1's pids
// hierarchy), holding at most a given number of processes and threads. The jail starts inside it
// (the launcher joins it, then becomes bubblewrap: see jail_exec_main.cpp), so nothing the command
// starts is outside it. Made where this session may write such a folder (root; a delegated
// subtree), none elsewhere. Its name carries our process id, so a folder left by an application
// that has ended is removed by the next one to make a cgroup.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>

namespace velmoria::shell {

class PidsCgroup {
 public:
  // A new cgroup for at most `most` tasks; none where none can be made.
  static std::unique_ptr<PidsCgroup> make(std::size_t most);
  // Removed once empty; while its processes are still ending, removed by a later make.
  ~PidsCgroup();
  PidsCgroup(const PidsCgroup&) = delete;
  PidsCgroup& operator=(const PidsCgroup&) = delete;

  const std::filesystem::path& folder() const { return folder_; }
  // The file a process writes its id into to join.
  std::filesystem::path procs() const { return folder_ / "cgroup.procs"; }
  // Whether a fork was refused in it for its bound.
  bool reached_limit() const;

 private:
  explicit PidsCgroup(std::filesystem::path folder) : folder_(std::move(folder)) {}
  std::filesystem::path folder_;
};

}  // namespace velmoria::shell
