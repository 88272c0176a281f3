// The agent jail's readers of the texts git leaves beside a checkout (a ".git" file, a worktree's
// "commondir", a git folder's config), on arbitrary bytes, which an agent may have written. A
// folder read is one trimmed line without a NUL; a pointer and a setting written as git writes
// them read back as written; and a config's value is one of its own lines' values. A command's
// output, read for a write the jail's git folder guard refused, gets the guard's sentence only
// where a line holds the system's or git's words for that refusal.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "shell/sandbox/git_dir_guard.h"
#include "shell/sandbox/git_pointer.h"

namespace {

using namespace velmoria;

void check_folder(const std::optional<std::string>& folder) {
  if (!folder) return;
  fuzzing::check(!folder->empty(), "a folder read is not empty");
  fuzzing::check(folder->find_first_of(std::string_view("\n\r\0", 3)) == std::string::npos, "a folder is one line");
  fuzzing::check(shell::trim_git_space(*folder) == *folder, "a folder read is trimmed");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto pointer = shell::gitdir_target(input);
  check_folder(pointer);
  check_folder(shell::commondir_target(input));
  if (pointer) {
    fuzzing::check(shell::gitdir_target("gitdir: " + *pointer + "\n") == pointer, "a pointer reads back");
    fuzzing::check(shell::commondir_target(*pointer + "\n") == pointer, "a commondir reads back");
  }

  const auto worktree = shell::config_worktree(input);
  if (worktree) {
    fuzzing::check(!worktree->empty(), "a worktree read is not empty");
    fuzzing::check(input.find('\0') == std::string_view::npos, "a config with a NUL is not read");
  }
  // The input's first line as a plain value, written the way git writes one (quoted, escaped).
  const std::string_view line = input.substr(0, input.find('\n'));
  if (line.find_first_of(std::string_view("\r\0", 2)) == std::string_view::npos && !line.empty()) {
    std::string quoted = "\"";
    for (char c : line) {
      if (c == '"' || c == '\\') quoted += '\\';
      quoted += c;
    }
    quoted += '"';
    const std::string config = "[Core]\n\tbare = false\n[core \"other\"]\n\tworktree = /elsewhere\n[core]\n\tWorkTree = " +
                               quoted + " ; a comment\n";
    fuzzing::check(shell::config_worktree(config) == std::string(line), "a setting written as git writes it reads back");
  }

  for (const std::string& included : shell::config_include_paths(input))
    fuzzing::check(!included.empty(), "an included path is not empty");

  shell::GitFolderGuard guard;
  guard.kept = {"/home/ada/repo/.git/config", "/home/ada/repo/.git/hooks"};
  if (shell::git_guard_note(input, guard)) {
    bool refusal = false;
    for (std::string_view words : {"Read-only file system", "Device or resource busy", "config file"})
      refusal = refusal || input.find(words) != std::string_view::npos;
    fuzzing::check(refusal, "the guard's sentence follows a refused write");
  }
  fuzzing::check(!shell::git_guard_note(input, shell::GitFolderGuard{}), "nothing kept, nothing told");
  return 0;
}
