// The three texts git leaves where a checkout's git folder lies elsewhere, as the agent jail reads
// them: the ".git" file of a linked worktree or a submodule ("gitdir: <folder>"), a linked
// worktree's "commondir" (the repository's git folder, relative to the worktree's own) and the
// `core.worktree` setting of a submodule's git folder (its checkout, relative to that folder). Each
// is read from a file an agent may have written; a text these readers do not take answers none.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmoria::shell {

// `text` without the spaces, tabs and line ends around it.
std::string_view trim_git_space(std::string_view text);

// The folder a ".git" file names: the trimmed text after "gitdir:", when that is one non-empty
// line holding no NUL.
std::optional<std::string> gitdir_target(std::string_view text);

// The folder a "commondir" file names: its one non-empty line, trimmed, holding no NUL.
std::optional<std::string> commondir_target(std::string_view text);

// The last value of `core.worktree` in a git config text (section and key in any case, a value
// quoted or not, comments after ";" or "#"); none when it is unset, empty, continued onto the next
// line, or the text holds a NUL.
std::optional<std::string> config_worktree(std::string_view config);

// Every `path` of the `include` and `includeIf "…"` sections of a git config text, in order (section
// and key in any case, a value quoted or not); a value git would refuse, or continued onto the next
// line, is passed over.
std::vector<std::string> config_include_paths(std::string_view config);

}  // namespace velmoria::shell
