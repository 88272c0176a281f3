// The keeper's own life: the small process that runs one program as the subreaper of everything
// it starts (core/kept_spawn.h says what it is asked and when). Written with system calls only, so
// that it can run in the keeper's own program (velmoria-keeper) or, where that program is not to
// be found, in a fork of the caller, where nothing else is safe.
#pragma once

#include <sys/types.h>

namespace velmoria::keeper {

// Everything the keeper needs. The descriptors are the caller's; -1: none (/dev/null for the
// three streams).
struct KeeperPlan {
  pid_t parent = 0;  // the process the keeper runs for: it ends with it
  const char* program = nullptr;
  char* const* argv = nullptr;
  char* const* envp = nullptr;
  const char* cwd = nullptr;  // null: stay
  bool own_group = true;      // the program leads a group of its own
  bool new_session = false;   // the program leads a session of its own
  int in = -1, out = -1, err = -1;
  int extra = -1, second_extra = -1;  // kept as descriptors 3 and 4
  int report = -1;  // write end of the report (below); closed on exec
};

// What the keeper reports on `report`, one message at a time: the program's pid (the id of the
// group or session it leads) once it runs in them, and an errno when it could not be started.
// The end of the stream with no pid: the keeper never started it.
struct KeeperReport {
  enum Kind : int { started = 1, failed = 2 };
  int kind = 0;
  int value = 0;
};

// Sets the keeper up (its own group, the subreaper flag, the streams in place), starts the program
// and keeps it: never returns. Every signal must be blocked on entry.
[[noreturn]] void keep(const KeeperPlan& plan);

}  // namespace velmoria::keeper
