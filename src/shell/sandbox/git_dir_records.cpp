#include "shell/sandbox/git_dir_records.h"

#include <sys/stat.h>

#include <fmt/format.h>

#include "core/atomic_file.h"
#include "core/safe_open.h"
#include "shell/sandbox/agent_cache.h"

namespace velmoria::shell {
namespace fs = std::filesystem;

namespace {

constexpr std::size_t kLargestRecord = 16 * 1024;

// Device and inode of what `path` names, links followed; none when it is gone.
std::optional<std::string> identity(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return fmt::format("{:x}-{:x}", static_cast<unsigned long long>(st.st_dev), static_cast<unsigned long long>(st.st_ino));
}

// One line a place: its path then its identity; none when a path cannot be one line or is gone.
std::optional<std::string> record_text(const fs::path& workspace_root, const GitDirFound& found) {
  std::string text;
  for (const fs::path& place : {workspace_root, found.entry, found.folder}) {
    const std::string& name = place.native();
    if (name.find_first_of(std::string_view("\n\0", 2)) != std::string::npos) return std::nullopt;
    auto id = identity(place);
    if (!id) return std::nullopt;
    text += *id + " " + name + "\n";
  }
  return text;
}

}  // namespace

GitDirRecords GitDirRecords::beside(const fs::path& agent_cache_base) {
  return GitDirRecords(agent_cache_base.parent_path() / "jail-git" / "records");
}

bool GitDirRecords::remember(const fs::path& workspace_root) const {
  const fs::path file = folder_ / agent_cache_key(workspace_root);
  std::error_code ec;
  auto found = verified_git_dir(workspace_root);
  auto text = found ? record_text(workspace_root, *found) : std::nullopt;
  if (!text) {
    fs::remove(file, ec);
    return false;
  }
  fs::create_directories(folder_, ec);
  ::chmod(folder_.c_str(), 0700);
  return write_file_atomic(file, *text, 0600).has_value();
}

bool GitDirRecords::vouches(const fs::path& workspace_root, const GitDirFound& found) const {
  auto recorded = read_regular_file(folder_ / agent_cache_key(workspace_root), kLargestRecord);
  auto now = record_text(workspace_root, found);
  return recorded && now && *recorded == *now;
}

}  // namespace velmoria::shell
