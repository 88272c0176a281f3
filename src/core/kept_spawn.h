// A program started under a keeper: a small process of ours, forked for this one program, that
// is the subreaper of everything the program starts (prctl PR_SET_CHILD_SUBREAPER). A descendant
// that leaves the program's process group or session (setsid), or whose parent exits first, is
// still re-parented to the keeper rather than to init, so the keeper can find and end every one of
// them; a process group alone cannot. The keeper lives as long as the program: when the program
// exits, the keeper kills whatever it left behind, reaps all of it and exits with the program's own
// status (or by the same signal). The subreaper flag is the keeper's alone, so this process never
// inherits anyone's orphans and no other waiter's child is ever reaped here.
//
// What the keeper is asked by signal:
// - SIGTERM: every descendant gets SIGTERM (a clean end), the keeper waits on;
// - SIGUSR1 (also its parent's end): every descendant gets SIGKILL, then the keeper exits.
// Never SIGKILL the keeper itself before it has ended the rest: what it kept would go to init.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/spawn.h"

namespace velmoria {

// A program under its keeper: the keeper's pid (a child of this process, in a group of its own)
// and the id of the group the program leads (its pid). The program ends with its keeper, however
// the keeper ends; what the program started in its group is left for the caller to end when the
// keeper was killed outright (end_kept_group).
struct KeptProgram {
  pid_t keeper = -1;
  pid_t group = -1;
};

// Starts `program` (a path, as find_program answers) as spawn_program does: its three streams and
// the extra descriptors given, every other descriptor closed, no blocked signals and default
// dispositions, leading a group (`Own`) or a session (`NewSession`) of its own. A program that
// could not be executed is an error, as from spawn_program; a keeper that could not be started or
// did not start the program is one that names the keeper.
Expected<KeptProgram, IoError> spawn_kept(const std::string& program, const std::vector<std::string>& argv,
                                          const std::optional<std::vector<std::string>>& env,
                                          const std::optional<std::filesystem::path>& cwd, SpawnStreams streams,
                                          SpawnGroup group);

// spawn_kept with the keeper program `keeper_file` (none: a fork of this process keeps it).
Expected<KeptProgram, IoError> spawn_kept_by(const std::optional<std::string>& keeper_file, const std::string& program,
                                             const std::vector<std::string>& argv,
                                             const std::optional<std::vector<std::string>>& env,
                                             const std::optional<std::filesystem::path>& cwd, SpawnStreams streams,
                                             SpawnGroup group);

// Every descendant of the keeper gets SIGTERM; the keeper ends once the program has.
void ask_kept_to_end_cleanly(pid_t keeper);
// Every descendant of the keeper gets SIGKILL, and the keeper exits.
void end_kept_now(pid_t keeper);
// SIGKILL to the program's group, for a keeper that was itself killed with SIGKILL: the program
// went with it, what it started in its group is ended here. Called once the keeper is seen ended
// and before it is reaped.
void end_kept_group(const KeptProgram& kept);

}  // namespace velmoria
