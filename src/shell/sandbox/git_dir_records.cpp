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
// The second line of a record of a folder whose files verified nothing.
constexpr std::string_view kNothing = "none\n";

// Device and inode of what `path` names, links followed; none when it is gone.
std::optional<std::string> identity(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return fmt::format("{:x}-{:x}", static_cast<unsigned long long>(st.st_dev), static_cast<unsigned long long>(st.st_ino));
}

// One line a place: its path then its identity; none when a path cannot be one line or is gone.
std::optional<std::string> place_line(const fs::path& place) {
  const std::string& name = place.native();
  if (name.find_first_of(std::string_view("\n\0", 2)) != std::string::npos) return std::nullopt;
  auto id = identity(place);
  if (!id) return std::nullopt;
  return *id + " " + name + "\n";
}

std::optional<std::string> record_text(const fs::path& workspace_root, const std::optional<GitDirFound>& found) {
  auto text = place_line(workspace_root);
  if (!text) return std::nullopt;
  if (!found) return *text + std::string(kNothing);
  for (const fs::path& place : {found->entry, found->folder}) {
    auto line = place_line(place);
    if (!line) return std::nullopt;
    *text += *line;
  }
  return text;
}

bool write_record(const fs::path& folder, const fs::path& file, const std::string& text) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  ::chmod(folder.c_str(), 0700);
  return write_file_atomic(file, text, 0600).has_value();
}

}  // namespace

GitDirRecords GitDirRecords::in_app_data(const fs::path& app_data, const std::optional<fs::path>& agent_cache_base) {
  std::optional<fs::path> earlier;
  if (agent_cache_base) earlier = agent_cache_base->parent_path() / "jail-git" / "records";
  return GitDirRecords(app_data / "jail-git-records", std::move(earlier));
}

std::optional<std::string> GitDirRecords::recorded(const fs::path& workspace_root) const {
  const std::string key = agent_cache_key(workspace_root);
  if (auto text = read_regular_file(folder_ / key, kLargestRecord)) return std::move(*text);
  if (!earlier_) return std::nullopt;
  auto text = read_regular_file(*earlier_ / key, kLargestRecord);
  if (!text) return std::nullopt;
  // Moved with the application's data, where no cache clean-up reaches it.
  if (write_record(folder_, folder_ / key, *text)) {
    std::error_code ec;
    fs::remove(*earlier_ / key, ec);
  }
  return std::move(*text);
}

bool GitDirRecords::remember(const fs::path& workspace_root) const {
  const fs::path file = folder_ / agent_cache_key(workspace_root);
  auto found = verified_git_dir(workspace_root);
  auto text = record_text(workspace_root, found);
  if (!text) {
    std::error_code ec;
    fs::remove(file, ec);
    return false;
  }
  return write_record(folder_, file, *text) && found.has_value();
}

bool GitDirRecords::remember_unless_recorded(const fs::path& workspace_root) const {
  // A record of this very folder (its first line names it by inode) stands; one of a folder that
  // stood here before is replaced.
  if (auto text = recorded(workspace_root); text) {
    if (auto first = place_line(workspace_root); first && text->starts_with(*first))
      return text->substr(first->size()) != kNothing;
  }
  return remember(workspace_root);
}

bool GitDirRecords::vouches(const fs::path& workspace_root, const GitDirFound& found) const {
  auto text = recorded(workspace_root);
  auto now = record_text(workspace_root, found);
  return text && now && *text == *now;
}

}  // namespace velmoria::shell
