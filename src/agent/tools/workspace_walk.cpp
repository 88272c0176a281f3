/*
 * Walks a folder tree with a stack of pending folders instead of recursion, so depth costs heap
 * and not call stack. Each turn opens one folder, reads its entries in batches, hands regular
 * files to `visit` at once and pushes subfolders that pass `skip` for a later turn. A pending
 * folder carries its raw path for opening and its shown name for reporting, because a repaired
 * name may no longer open the folder it came from. The name tests at the top are predicates that a
 * caller can pass as `skip`.
 */
#include "agent/tools/workspace_walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <string>
#include <vector>

#include "agent/tools/file_access.h"
#include "core/safe_open.h"
#include "core/text/utf8.h"

namespace velmoria::agent {
namespace {

// The record layout that getdents64 writes into the buffer. Records vary in length, so the next
// one is found through `d_reclen` and not through the size of this struct; `d_name` ends with a
// zero byte.
struct Dirent64 {
  std::uint64_t d_ino;
  std::int64_t d_off;
  unsigned short d_reclen;
  unsigned char d_type;
  char d_name[];
};

// Shown names: invalid UTF-8 replaced, "\" turned into "/".
void append_shown(std::string& out, std::string_view name) {
  if (text::is_valid_utf8(name)) {
    out.append(name);
  } else {
    out += text::repair_utf8(name);
  }
}

// Changes only the text from `from` on, the part just appended, since the parent's prefix was
// already converted. A file named "a\b" in "src" is thus reported as "src/a/b".
void fix_separators(std::string& text, std::size_t from) {
  std::replace(text.begin() + static_cast<long>(from), text.end(), '\\', '/');
}

}  // namespace

bool should_skip_dir(std::string_view name) {
  return name == ".git" || name == "dist" || name == ".next" || name == "target" || name == "node_modules";
}

bool should_skip_review_dir(std::string_view name) { return name != ".git" && should_skip_dir(name); }

bool should_skip_menu_dir(std::string_view name) {
  return should_skip_dir(name) || name == "venv" || name == "vendor" || name == ".cache" || name == ".venv" ||
         name == "build";
}

Expected<void, ToolError> walk_files_skipping(int root_fd, const std::filesystem::path& root,
                                              const std::filesystem::path& start_below_root, WalkErrors errors,
                                              const std::function<bool(const WalkEntry&)>& visit,
                                              bool (*skip)(std::string_view), WalkStart start,
                                              const std::function<bool()>& enter) {
  // An empty start means the root, so the root's own folder name is tested: under Tested, a
  // workspace folder called "target" gives an empty walk that still counts as success.
  std::string start_name = start_below_root.empty() ? root.filename().string() : start_below_root.filename().string();
  if (start == WalkStart::Tested && skip(start_name)) return {};
  // Each folder is opened from an open folder above it by a path well within PATH_MAX, so a tree
  // deeper than a whole path may name is walked to its end: past kRebaseBytes of path from its
  // base, a folder becomes the base of the folders below it (a few descriptors for the deepest tree).
  constexpr std::size_t kRebaseBytes = 2048;
  struct Pending {
    std::shared_ptr<UniqueFd> base;  // none: the root
    std::string from_base;           // raw bytes, relative to `base`
    std::string below;               // raw bytes, relative to the root
    std::string shown;               // relative name as reported
  };
  std::vector<Pending> pending;
  {
    Pending first{nullptr, start_below_root.string(), start_below_root.string(), {}};
    append_shown(first.shown, first.below);
    fix_separators(first.shown, 0);
    pending.push_back(std::move(first));
  }
  std::vector<char> buffer(64 * 1024);
  std::string relative;
  while (!pending.empty()) {
    // The last folder pushed is entered first, and a folder's files are visited before anything
    // inside its subfolders.
    Pending folder = std::move(pending.back());
    pending.pop_back();
    // A stop asked for by `enter` or `visit` returns success, like a finished walk, so a caller
    // that must tell them apart keeps its own flag.
    if (enter && !enter()) return {};
    auto opened = open_dir_beneath(folder.base ? folder.base->get() : root_fd, folder.from_base, BeneathLinks::None);
    if (!opened) {
      if (errors == WalkErrors::Skip) continue;
      return std::unexpected(ToolError::io("walk: " + opened.error().os_text() + " (" + (root / folder.below).string() + ")"));
    }
    int dir = opened->get();
    std::shared_ptr<UniqueFd> children_base = folder.base;
    std::string children_from = folder.from_base;
    // The test leaves room for a slash and the longest name: with 1792 bytes, 1792 + 255 + 1 is
    // 2048 and the base stays; with 1793 this folder becomes the base. The descriptor then moves
    // into `children_base`, which keeps `dir` open for the reads below, and it closes when the
    // last pending child using it is gone.
    if (children_from.size() + NAME_MAX + 1 > kRebaseBytes) {
      children_base = std::make_shared<UniqueFd>(std::move(*opened));
      children_from.clear();
    }
    for (;;) {
      long got = ::syscall(SYS_getdents64, dir, buffer.data(), buffer.size());
      if (got < 0) {
        if (errno == EINTR) continue;
        // Entries already visited from this folder stay reported; only the unread rest is passed
        // over.
        if (errors == WalkErrors::Skip) break;
        return std::unexpected(ToolError::io("walk: " + IoError{"", errno}.os_text() + " (" + (root / folder.below).string() + ")"));
      }
      if (got == 0) break;
      for (long offset = 0; offset < got;) {
        const Dirent64* entry = reinterpret_cast<const Dirent64*>(buffer.data() + offset);
        offset += entry->d_reclen;
        const char* name = entry->d_name;
        if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
        unsigned char type = entry->d_type;
        // Some file systems do not report the type, so it is asked for without following links.
        // Whatever is neither folder nor regular file becomes DT_LNK here, which the next test
        // drops.
        if (type == DT_UNKNOWN) {
          struct stat st {};
          if (::fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
          type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_LNK;
        }
        if (type != DT_DIR && type != DT_REG) continue;
        std::string_view name_view(name);
        if (type == DT_DIR) {
          if (skip(name_view)) continue;
          Pending child;
          child.base = children_base;
          child.from_base = children_from.empty() ? std::string(name_view) : children_from + "/" + std::string(name_view);
          child.below = folder.below.empty() ? std::string(name_view) : folder.below + "/" + std::string(name_view);
          child.shown = folder.shown.empty() ? std::string() : folder.shown + "/";
          std::size_t from = child.shown.size();
          append_shown(child.shown, name_view);
          fix_separators(child.shown, from);
          pending.push_back(std::move(child));
          continue;
        }
        // One string is reused for the whole walk, so the view given to `visit` holds only during
        // that call and a visitor that keeps the name must copy it.
        relative.assign(folder.shown);
        if (!relative.empty()) relative += '/';
        std::size_t from = relative.size();
        append_shown(relative, name_view);
        fix_separators(relative, from);
        if (!visit(WalkEntry{dir, name, relative, folder.below})) return {};
      }
    }
  }
  return {};
}

}  // namespace velmoria::agent
