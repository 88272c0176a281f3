#include "shell/sandbox/git_dir_guard.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <memory>

#include "core/app_paths.h"
#include "core/atomic_file.h"
#include "core/safe_open.h"
#include "shell/sandbox/git_dir.h"
#include "shell/sandbox/git_pointer.h"
#include "shell/sandbox/path_within.h"

namespace velmoria::shell {
namespace fs = std::filesystem;

namespace {

// Folders one guard holds in place: far more than any repository's submodules and worktrees.
constexpr std::size_t kMostFolders = 2000;
// How deep a submodule's name may nest folders below `modules/` ("a/b/c"), submodules of
// submodules each counting again.
constexpr int kDeepest = 16;
constexpr std::size_t kLargestConfig = 1024 * 1024;
// Includes followed from one settings file, as git follows them (it stops at ten).
constexpr int kDeepestInclude = 10;

// What git reads as settings or runs, in every git folder.
constexpr std::array<std::string_view, 5> kSettingsEntries = {"config", "hooks", "info", "branches", "remotes"};

enum class Kind { missing, file, folder, other };

Kind kind_of(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return Kind::missing;
  if (S_ISREG(st.st_mode)) return Kind::file;
  if (S_ISDIR(st.st_mode)) return Kind::folder;
  return Kind::other;
}

// Whether the settings of `git_folder` turn worktree settings on (extensions.worktreeConfig): read
// loosely, so any mention counts.
bool worktree_settings_on(const fs::path& git_folder) {
  auto text = read_regular_file(git_folder / "config", kLargestConfig);
  if (!text) return false;
  std::string lower(*text);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  return lower.find("worktreeconfig") != std::string::npos;
}

std::vector<std::string> subfolders(const fs::path& folder) {
  std::vector<std::string> names;
  std::unique_ptr<DIR, int (*)(DIR*)> listing(::opendir(folder.c_str()), ::closedir);
  if (!listing) return names;
  while (const dirent* e = ::readdir(listing.get())) {
    const std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    if (kind_of(folder / name) == Kind::folder) names.emplace_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

class Guard {
 public:
  explicit Guard(const GitGuardPlaces& places) : places_(places) {}
  GitFolderGuard take() { return std::move(out_); }

  void pointer(const fs::path& file) {
    if (kind_of(file) == Kind::file) keep_file(file);
  }

  void git_folder(const fs::path& folder, bool worktree_settings, int depth) {
    if (!hold(folder)) return;
    for (std::string_view name : kSettingsEntries) {
      const fs::path entry = folder / name;
      switch (kind_of(entry)) {
        case Kind::file:
          if (name == "config") {
            keep_settings(entry);
            includes_of(entry, 0);
          } else {
            keep_file(entry);
          }
          break;
        case Kind::folder:
          keep_folder(entry);
          break;
        case Kind::missing:
          if (name == "hooks" || name == "info") keep_empty_folder(entry);
          if (name == "config") keep_empty_file(entry);
          break;
        case Kind::other:
          break;
      }
    }
    checkout_pointer(folder);
    const bool worktrees_read = worktree_settings || worktree_settings_on(folder);
    worktree_config(folder, worktrees_read);
    if (kind_of(folder / "worktrees") == Kind::folder && hold(folder / "worktrees")) {
      for (const std::string& name : subfolders(folder / "worktrees")) {
        const fs::path entry = folder / "worktrees" / name;
        if (!hold(entry)) return;
        if (kind_of(entry / "commondir") == Kind::file) keep_file(entry / "commondir");
        worktree_config(entry, worktrees_read);
      }
    }
    if (kind_of(folder / "modules") == Kind::folder) below_modules(folder / "modules", depth + 1);
  }

 private:
  // A submodule's git folder, or a folder of its name's path ("a" of "a/b").
  void below_modules(const fs::path& folder, int depth) {
    if (depth > kDeepest) {
      out_.complete = false;
      return;
    }
    if (is_git_folder(folder)) return git_folder(folder, false, depth);
    if (!hold(folder)) return;
    for (const std::string& name : subfolders(folder)) below_modules(folder / name, depth + 1);
  }

  // A submodule's checkout in a folder a command may write: its ".git" file, which leads the
  // member's git there (a `git status` in the superproject goes into every submodule), is kept.
  void checkout_pointer(const fs::path& git_folder) {
    auto text = read_regular_file(git_folder / "config", kLargestConfig);
    if (!text) return;
    auto worktree = config_worktree(*text);
    if (!worktree) return;
    const fs::path pointer = (git_folder / fs::path(*worktree) / ".git").lexically_normal();
    if (writable(pointer) && !kept_already(pointer) && kind_of(pointer) == Kind::file) keep_file(pointer);
  }

  void worktree_config(const fs::path& folder, bool read) {
    const fs::path file = folder / "config.worktree";
    const Kind kind = kind_of(file);
    if (kind == Kind::file) {
      keep_settings(file);
      includes_of(file, 0);
    }
    if (kind == Kind::missing && read) keep_empty_file(file);
  }

  // The files a settings file includes that a command could write (in the workspace or a git folder
  // it may write, as a repository's own ".gitconfig" often is): kept too, an empty one where it is
  // missing, and what they include in turn. Those in HOME ("~/…") or elsewhere it cannot write.
  void includes_of(const fs::path& settings, int depth) {
    if (depth > kDeepestInclude) return;
    auto text = read_regular_file(settings, kLargestConfig);
    if (!text) return;
    for (const std::string& named : config_include_paths(*text)) {
      if (named.starts_with("~")) continue;
      const fs::path included = (settings.parent_path() / fs::path(named)).lexically_normal();
      if (!writable(included) || kept_already(included)) continue;
      switch (kind_of(included)) {
        case Kind::file:
          keep_file(included);
          includes_of(included, depth + 1);
          break;
        case Kind::missing:
          keep_empty_file(included);
          break;
        default:
          break;
      }
    }
  }
  bool writable(const fs::path& path) const {
    return std::any_of(places_.writable.begin(), places_.writable.end(),
                       [&](const fs::path& w) { return path_within(path, w); });
  }
  bool kept_already(const fs::path& path) const {
    return std::find(out_.kept.begin(), out_.kept.end(), path) != out_.kept.end();
  }

  // The folder held where it is: a rename of it, or over it, fails.
  bool hold(const fs::path& folder) {
    if (held_ >= kMostFolders) {
      out_.complete = false;
      return false;
    }
    ++held_;
    out_.args.insert(out_.args.end(), {"--bind", folder.string(), folder.string()});
    return true;
  }
  void keep_file(const fs::path& file) { keep("--ro-bind", file, file); }
  // A settings file, shown as its copy where there is one.
  void keep_settings(const fs::path& file) {
    std::optional<fs::path> shown;
    if (places_.shown_settings) shown = places_.shown_settings(file);
    keep("--ro-bind", shown.value_or(file), file);
  }
  void keep_folder(const fs::path& folder) { keep("--ro-bind", folder, folder); }
  void keep_empty_file(const fs::path& file) {
    if (places_.empty_file)
      keep("--ro-bind", *places_.empty_file, file);
    else
      out_.complete = false;
  }
  void keep_empty_folder(const fs::path& folder) {
    out_.args.insert(out_.args.end(), {"--tmpfs", folder.string(), "--remount-ro", folder.string()});
    out_.kept.push_back(folder);
  }
  void keep(std::string_view how, const fs::path& source, const fs::path& target) {
    out_.args.insert(out_.args.end(), {std::string(how), source.string(), target.string()});
    out_.kept.push_back(target);
  }

  const GitGuardPlaces& places_;
  GitFolderGuard out_;
  std::size_t held_ = 0;
};

// What a refused write prints: the system's words for a read-only place or a busy mount, and
// git's own when it could not put a changed settings file in place.
constexpr std::array<std::string_view, 5> kRefusals = {"Read-only file system", "Device or resource busy",
                                                       "could not lock config file", "could not commit config file",
                                                       "could not write config file"};

}  // namespace

GitFolderGuard guard_git_folders(const GitGuardPlaces& places) {
  Guard guard(places);
  for (const fs::path& pointer : places.pointers) guard.pointer(pointer);
  for (const fs::path& folder : places.git_folders) guard.git_folder(folder, false, 0);
  return guard.take();
}

std::optional<fs::path> guard_empty_file(const fs::path& store) {
  const fs::path file = store / "empty";
  std::error_code ec;
  create_private_folders(store, ec);
  if (kind_of(file) == Kind::missing) (void)write_file_atomic(file, "", 0444);
  struct stat st {};
  if (::lstat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size != 0 || st.st_uid != ::geteuid())
    return std::nullopt;
  return file;
}

std::optional<std::string> git_guard_note(std::string_view output, const GitFolderGuard& guard) {
  if (guard.kept.empty()) return std::nullopt;
  while (!output.empty()) {
    const auto end = output.find('\n');
    const std::string_view line = output.substr(0, end);
    output.remove_prefix(end == std::string_view::npos ? output.size() : end + 1);
    const bool refused = std::any_of(kRefusals.begin(), kRefusals.end(),
                                     [&](std::string_view words) { return line.find(words) != std::string_view::npos; });
    if (!refused) continue;
    // git names its settings file as it found it (".git/config", a full path), a shell the file as
    // the command named it: below a ".git" folder, or by the full path of what is kept.
    const bool names_kept =
        line.find(".git/") != std::string_view::npos ||
        std::any_of(guard.kept.begin(), guard.kept.end(),
                    [&](const fs::path& kept) { return line.find(kept.native()) != std::string_view::npos; });
    if (!names_kept) continue;
    return "This command tried to change what git reads as settings or runs in a git folder (its config, "
           "config.worktree, hooks, info, or a worktree's commondir); those stay read-only in the jail so nothing a "
           "command leaves there runs when you use git yourself. Commits, branches, stashes, rebases and worktrees "
           "still work; change git's settings or hooks yourself, outside the agent, if you want them changed.";
  }
  return std::nullopt;
}

}  // namespace velmoria::shell
