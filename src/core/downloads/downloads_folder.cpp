#include "core/downloads/downloads_folder.h"

#include <string>

#include "core/atomic_file.h"

namespace velmoria {

namespace fs = std::filesystem;

namespace {

// The file xdg-user-dirs writes is small; anything larger is not one.
constexpr std::uintmax_t kMaxUserDirsBytes = 64 * 1024;

// The value of a shell-style double-quoted word, with backslash escapes; none when it is not one.
std::optional<std::string> quoted(std::string_view text) {
  if (text.size() < 2 || text.front() != '"' || text.back() != '"') return std::nullopt;
  std::string out;
  for (std::size_t i = 1; i + 1 < text.size(); ++i) {
    if (text[i] == '\\' && i + 2 < text.size()) ++i;
    else if (text[i] == '"') return std::nullopt;
    out += text[i];
  }
  return out;
}

std::string_view trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

}  // namespace

fs::path download_dir_in_user_dirs(std::string_view text, const fs::path& home) {
  fs::path found;
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = trimmed(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    constexpr std::string_view key = "XDG_DOWNLOAD_DIR=";
    if (!line.starts_with(key)) continue;
    auto value = quoted(trimmed(line.substr(key.size())));
    if (!value) continue;
    fs::path folder;
    if (*value == "$HOME") folder = home;
    else if (value->starts_with("$HOME/")) folder = home / value->substr(6);
    else if (value->starts_with('/')) folder = *value;
    else continue;
    // The last line naming the folder wins, as the shell reading the file would have it.
    found = folder.lexically_normal();
  }
  return found;
}

fs::path downloads_folder(const Context& context) {
  const fs::path home = context.home();
  if (auto set = context.var("XDG_DOWNLOAD_DIR"); set && fs::path(*set).is_absolute()) return fs::path(*set);
  if (home.empty() || !home.is_absolute()) return {};
  const fs::path user_dirs = context.config_home() / "user-dirs.dirs";
  std::error_code ec;
  if (fs::is_regular_file(user_dirs, ec) && fs::file_size(user_dirs, ec) <= kMaxUserDirsBytes && !ec) {
    if (auto text = read_file(user_dirs)) {
      fs::path named = download_dir_in_user_dirs(*text, home);
      // A line naming the home folder itself is how the desktop turns a user folder off.
      if (!named.empty() && (named / "").lexically_normal() != (home / "").lexically_normal()) return named;
    }
  }
  return home / "Downloads";
}

}  // namespace velmoria
