#include "shell/sandbox/git_settings.h"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <string>

#include "core/atomic_file.h"
#include "core/safe_open.h"
#include "core/text/sha256.h"
#include "shell/sandbox/git_config_filter.h"

namespace velmoria::shell {
namespace fs = std::filesystem;

namespace {

constexpr std::size_t kLargestSettings = 1 << 20;
constexpr std::string_view kGitconfig = "gitconfig";
constexpr std::string_view kGitFolder = "git";

// The member's file; none when it is missing, no regular file (never waits on a FIFO) or a link
// other than the member's own to a file of theirs (a dotfiles folder linked back).
std::optional<std::string> member_file(const fs::path& path) {
  auto text = read_own_file(path, kLargestSettings);
  if (!text) return std::nullopt;
  return std::move(*text);
}

// A file copied as it is: only a regular file with no other name. Its bytes reach the jail
// unfiltered, so no link is followed to it (one planted where a command writes, in a dotfiles
// checkout the agent works in, could lead to a key) and no hard link's other name stands for it.
std::optional<std::string> member_verbatim_file(const fs::path& path) {
  auto text = read_sole_regular_file(path, kLargestSettings);
  if (!text) return std::nullopt;
  return std::move(*text);
}

struct Copy {
  fs::path relative;
  std::string text;
};

bool write_copies(const fs::path& folder, const std::vector<Copy>& copies) {
  std::error_code ec;
  fs::create_directories(folder / std::string(kGitFolder), ec);
  if (ec) return false;
  for (const Copy& copy : copies)
    if (!write_file_atomic(folder / copy.relative, copy.text, 0600)) return false;
  return true;
}

}  // namespace

JailGitSettings jail_git_settings(const GitSettingsSources& sources, const fs::path& store) {
  std::vector<Copy> copies;
  // A filtered copy that keeps nothing is not made: there is nothing of the member's to show.
  auto add_filtered = [&](const fs::path& source, fs::path relative) {
    auto text = member_file(source);
    if (!text) return;
    std::string kept = filtered_git_config(*text);
    if (!kept.empty()) copies.push_back({std::move(relative), std::move(kept)});
  };
  if (sources.gitconfig) add_filtered(*sources.gitconfig, std::string(kGitconfig));
  if (sources.git_folder) {
    const fs::path& git = *sources.git_folder;
    add_filtered(git / "config", fs::path(kGitFolder) / "config");
    for (std::string_view verbatim : {"ignore", "attributes"})
      if (auto text = member_verbatim_file(git / verbatim)) copies.push_back({fs::path(kGitFolder) / verbatim, std::move(*text)});
  }
  if (copies.empty()) return {};

  std::string whole;
  for (const Copy& copy : copies) whole += copy.relative.string() + '\0' + std::to_string(copy.text.size()) + '\0' + copy.text;
  const fs::path folder = store / text::sha256_hex(whole).substr(0, 32);
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) {
    // Made whole beside its place, then moved there: a jail never shows half of it.
    static std::atomic<unsigned> made = 0;
    const fs::path fresh = store / (".new-" + std::to_string(::getpid()) + "-" + std::to_string(++made));
    fs::create_directories(store, ec);
    ::chmod(store.c_str(), 0700);
    const bool written = write_copies(fresh, copies);
    if (!written || (::rename(fresh.c_str(), folder.c_str()) != 0 && !fs::is_directory(folder, ec))) {
      fs::remove_all(fresh, ec);
      return {};
    }
    fs::remove_all(fresh, ec);  // another start made the same folder first
  }
  JailGitSettings settings;
  for (const Copy& copy : copies) {
    if (copy.relative == kGitconfig) settings.gitconfig = folder / copy.relative;
    else settings.git_folder = folder / std::string(kGitFolder);
  }
  return settings;
}

}  // namespace velmoria::shell
