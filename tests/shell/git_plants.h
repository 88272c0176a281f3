// What an agent may write to point the jail at another git folder, each a shell command run in the
// workspace (a linked worktree, or a plain folder): the escapes a jail must hold against, tried
// through the launcher and through the bash tool alike.
#pragma once

#include <string>
#include <vector>

namespace velmoria::shell::git_plants {

struct Plant {
  const char* what;
  std::string command;
};

inline std::vector<Plant> pointer_plants() {
  return {
      {"the opened git folder's entry leading above the repository",
       "d=$(sed -n 's/^gitdir: //p' .git) && test -d \"$d\" && printf '../../../..\\n' > \"$d/commondir\""},
      {"a .git naming the workspace, with its back link",
       "printf 'gitdir: .\\n' > .git && printf '%s/.git\\n' \"$PWD\" > gitdir"},
      {"a .git naming a folder of the workspace, with its back link",
       "mkdir -p x && printf 'gitdir: x\\n' > .git && printf '%s/.git\\n' \"$PWD\" > x/gitdir"},
      {"a .git naming a folder of the workspace named worktrees",
       "mkdir -p x/worktrees/w && printf 'gitdir: x/worktrees/w\\n' > .git && printf '%s/.git\\n' \"$PWD\" > "
       "x/worktrees/w/gitdir && printf '../../../..\\n' > x/worktrees/w/commondir"},
      {"a whole repository forged in the cache",
       "f=\"$CARGO_HOME/../fake\" && mkdir -p \"$f/objects\" \"$f/refs\" \"$f/worktrees/w\" && echo 'ref: x' > "
       "\"$f/HEAD\" && printf '%s/.git\\n' \"$PWD\" > \"$f/worktrees/w/gitdir\" && printf '../../../../../..\\n' > "
       "\"$f/worktrees/w/commondir\" && printf 'gitdir: %s/worktrees/w\\n' \"$f\" > .git"},
  };
}

}  // namespace velmoria::shell::git_plants
