// How a jailed shell command may end, and what each jail must report for it: the same table for a
// fresh agent jail, a spare one and the helper jail.
#pragma once

#include <string>
#include <vector>

namespace velmoria::shell::command_ends {

struct Case {
  const char* what;
  std::string command;  // for /bin/sh -c
  int exit_code;
  std::string out;
  std::string err;
};

inline std::vector<Case> cases() {
  return {
      {"success", "echo out", 0, "out\n", ""},
      {"failure", "exit 1", 1, "", ""},
      {"usage error with both streams", "echo out; echo err >&2; exit 2", 2, "out\n", "err\n"},
      {"exits 130 on purpose", "exit 130", 130, "", ""},
      {"exits 137 on purpose", "exit 137", 137, "", ""},
      {"ended by TERM", "echo before; kill -TERM $$", -1, "before\n", ""},
      {"ended by KILL", "echo before >&2; kill -KILL $$", -1, "", "before\n"},
      {"ended by INT", "kill -INT $$", -1, "", ""},
      // What a jail that failed to start would say, said by a command that ran: its own result.
      {"says what a failed start says", "echo 'bwrap: made up' >&2; exit 1", 1, "", "bwrap: made up\n"},
      {"says what a failed launcher says", "echo 'velmoria-jail-exec: made up' >&2; exit 125", 125, "",
       "velmoria-jail-exec: made up\n"},
      // The launcher is the command's parent: a TERM sent to it reaches the command.
      {"TERM to the launcher is passed on",
       "trap 'echo passed on; exit 5' TERM; kill -TERM $PPID; i=0; while [ $i -lt 100 ]; do i=$((i+1)); sleep 0.05; "
       "done; exit 9",
       5, "passed on\n", ""},
      // The launcher is the first process of the jail's own process space: its command can neither
      // end it nor stop it, so the command's own end is told.
      {"kills its launcher", "kill -KILL $PPID; echo after; exit 3", 3, "after\n", ""},
      {"stops its launcher", "kill -STOP $PPID; echo after; exit 3", 3, "after\n", ""},
      // Nothing but its three streams: the status channel is never the command's.
      {"holds only its streams", "ls /proc/$$/fd", 0, "0\n1\n2\n", ""},
  };
}

}  // namespace velmoria::shell::command_ends
