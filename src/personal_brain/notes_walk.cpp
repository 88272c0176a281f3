/*
 * Walks a folder tree depth first and collects the notes in it, with two names for each: the raw
 * bytes that open it and a repaired, normalised path that identifies it. Both entry points start
 * one walker at depth 0, and its recursion shares a single result. Places that cannot be examined
 * are recorded and the walk goes on; reaching the file limit sets a flag that stops every level.
 */
#include "personal_brain/notes_walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <unordered_set>

#include "core/text/unicode_text.h"
#include "core/text/utf8.h"
#include "documents/catalog.h"

namespace velmoria::personal_brain {
namespace {

// Whole milliseconds, rounded down: 12 s and 345678901 ns give 12345. A negative time would wrap
// to a huge unsigned value, hence the 0.
std::uint64_t mtime_ms(const struct stat& st) {
  if (st.st_mtim.tv_sec < 0) return 0;
  return static_cast<std::uint64_t>(st.st_mtim.tv_sec) * 1000 + static_cast<std::uint64_t>(st.st_mtim.tv_nsec) / 1'000'000;
}

// Counts code points, not bytes, and refuses control characters, including the two-byte ones: C2
// 85 decodes to (2 << 6) | 5 = 0x85. The decoding relies on valid UTF-8, which the walker ensures
// by repairing names first.
bool acceptable_path(std::string_view path) {
  std::size_t chars = 0;
  for (std::size_t i = 0; i < path.size();) {
    const auto c = static_cast<unsigned char>(path[i]);
    char32_t cp = c;
    std::size_t len = 1;
    if (c >= 0xF0) { len = 4; cp = c & 0x07; }
    else if (c >= 0xE0) { len = 3; cp = c & 0x0F; }
    else if (c >= 0xC0) { len = 2; cp = c & 0x1F; }
    for (std::size_t k = 1; k < len && i + k < path.size(); ++k) cp = (cp << 6) | (path[i + k] & 0x3F);
    if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F)) return false;
    i += len;
    if (++chars > kNotesMaxPathChars) return false;
  }
  return true;
}

bool is_ascii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

struct Walker {
  const WalkOptions& options;
  Walk walk;
  // Two paths can meet only when repair or normalisation changed one of them: names as found on
  // disk are distinct. Until a changed one turns up the set is not needed; from then on it holds
  // every path kept.
  std::unordered_set<std::string> seen;
  bool any_changed = false;

  // False when an earlier entry has the same identity, as when one name on disk has a composed
  // accent and another the decomposed form: the first one listed is kept. Entries kept before the
  // first change enter the set at that moment.
  bool first_of_its_name(const std::string& relative, const std::string& path) {
    if (!any_changed) {
      if (relative == path) return true;
      any_changed = true;
      seen.reserve(walk.entries.size() + 1);
      for (const auto& entry : walk.entries) seen.insert(entry.relative_path);
    }
    return seen.insert(relative).second;
  }

  // `prefix` is built from repaired names and goes into results; `raw_prefix` keeps the disk
  // bytes. Each level holds two descriptors open while its children are walked, so depth also
  // bounds descriptor use.
  void dir(int fd, const std::string& prefix, const std::string& raw_prefix, int depth) {
    // The listing works on its own descriptor; `fd` stays ours for the fstatat/openat below.
    const int list_fd = ::dup(fd);
    // On success the listing owns list_fd and closedir releases it; on failure it is still ours to
    // close.
    DIR* listing = list_fd < 0 ? nullptr : ::fdopendir(list_fd);
    if (!listing) {
      if (list_fd >= 0) ::close(list_fd);
      walk.unreadable.push_back(prefix);
      return;
    }
    for (;;) {
      if (walk.truncated) break;
      // readdir returns null both at the end and on an error; a cleared errno is what tells them
      // apart.
      errno = 0;
      const dirent* e = ::readdir(listing);
      if (!e) {
        if (errno != 0) walk.unreadable.push_back(prefix);
        break;
      }
      const std::string raw = e->d_name;
      if (raw == "." || raw == "..") continue;
      const std::string name = text::repair_utf8(raw);
      if (documents::should_skip_catalog_name(name)) continue;
      std::string rel = prefix + name;
      struct stat st {};
      // Links are examined as links, so they are neither folder nor regular file and are passed
      // over without counting as skipped.
      if (::fstatat(fd, raw.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        walk.unreadable.push_back(rel + "/");
        continue;
      }
      if (S_ISDIR(st.st_mode)) {
        const int child = options.open_dir(fd, raw.c_str());
        if (child < 0) {
          walk.unreadable.push_back(rel + "/");
          continue;
        }
        // The root is depth 0, so folders down to depth 32 are listed; one at depth 33 is recorded
        // as unreadable, since its contents stay unknown.
        if (depth < kNotesMaxDepth) dir(child, rel + "/", raw_prefix + raw + "/", depth + 1);
        else walk.unreadable.push_back(rel + "/");
        ::close(child);
        continue;
      }
      if (!S_ISREG(st.st_mode)) continue;
      std::string relative = is_ascii(rel) ? std::move(rel) : text::nfc(rel);
      std::string format = note_format(relative);
      std::string path = raw_prefix + raw;
      // The name check comes last because it records the path: a file refused for its format or
      // characters must not claim a name.
      if (format.empty() || !acceptable_path(relative) || !first_of_its_name(relative, path)) {
        ++walk.skipped;
        continue;
      }
      // Tested only once another acceptable note turns up, so a folder with exactly max_files
      // notes is not marked truncated.
      if (walk.entries.size() >= options.max_files) {
        walk.truncated = true;
        break;
      }
      walk.entries.push_back(WalkEntry{std::move(relative), std::move(path), std::move(format),
                                       static_cast<std::uint64_t>(st.st_size), mtime_ms(st)});
    }
    ::closedir(listing);
  }
};

}  // namespace

int open_child_dir_nofollow(int parent_fd, const char* name) {
  return ::openat(parent_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// Looks at the last component alone, so "a.md/notes" has no format while "a/README.MD" is
// markdown.
std::string note_format(std::string_view relative_path) {
  const auto slash = relative_path.rfind('/');
  const std::string_view last = slash == std::string_view::npos ? relative_path : relative_path.substr(slash + 1);
  const auto dot = last.rfind('.');
  if (dot == std::string_view::npos) return {};
  const std::string ext = text::ascii_lower(last.substr(dot + 1));
  if (ext == "md" || ext == "markdown") return "markdown";
  if (ext == "txt" || ext == "text") return "text";
  return {};
}

// A root that cannot be opened is the one error returned. If it opens but cannot be listed, the
// walk succeeds with "" among the unreadable places.
Expected<Walk, std::string> walk_notes(const std::filesystem::path& root, const WalkOptions& options) {
  const int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(std::string("folder could not be opened safely"));
  Walker walker{options, {}, {}, false};
  walker.dir(fd, "", "", 0);
  ::close(fd);
  return std::move(walker.walk);
}

Walk walk_notes_at(int folder_fd, const WalkOptions& options) {
  // The walk's listing shares this handle's offset: start it from the top.
  ::lseek(folder_fd, 0, SEEK_SET);
  Walker walker{options, {}, {}, false};
  walker.dir(folder_fd, "", "", 0);
  return std::move(walker.walk);
}

}  // namespace velmoria::personal_brain
