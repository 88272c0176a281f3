// The cgroups of one agent jail: a folder below this process's own cgroup in a hierarchy with the
// pids controller (cgroup v2 where our cgroup hands that controller down, else v1's pids
// hierarchy), holding at most a given number of processes and threads, and one with the memory
// controller (the same folder on v2 where both are handed down, else v1's memory hierarchy),
// holding at most a given number of bytes. The jail starts inside them (the launcher joins each,
// then becomes bubblewrap: see jail_exec_main.cpp), so nothing the command starts is outside
// them. Each is made where this session may write such a folder (root; a delegated subtree), none
// elsewhere. Their names carry our process id, so a folder left by an application that has ended
// is removed by the next one to make a cgroup.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

namespace velmoria::shell {

class JailCgroup {
 public:
  // New cgroups for at most `most` tasks and, with `memory_bytes`, at most that much memory; none
  // where neither can be made.
  static std::unique_ptr<JailCgroup> make(std::size_t most, std::uint64_t memory_bytes = 0);
  // Removed once empty; while its processes are still ending, removed by a later make.
  ~JailCgroup();
  JailCgroup(const JailCgroup&) = delete;
  JailCgroup& operator=(const JailCgroup&) = delete;

  // The pids cgroup; empty when none could be made.
  const std::filesystem::path& folder() const { return folder_; }
  // The file a process writes its id into to join the pids cgroup.
  std::filesystem::path procs() const { return folder_ / "cgroup.procs"; }
  // Every file a process writes its id into to join them all.
  std::vector<std::filesystem::path> joins() const;
  // Whether a fork was refused in it for its bound.
  bool reached_limit() const;
  // Whether the memory cgroup was made, and whether the kernel ended a process in it for its bound.
  bool bounds_memory() const { return !memory_folder_.empty(); }
  bool ran_out_of_memory() const;

 private:
  JailCgroup(std::filesystem::path folder, std::filesystem::path memory_folder)
      : folder_(std::move(folder)), memory_folder_(std::move(memory_folder)) {}
  std::filesystem::path folder_;
  std::filesystem::path memory_folder_;  // the same as folder_ where one folder holds both
};

}  // namespace velmoria::shell
