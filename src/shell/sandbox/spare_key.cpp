/*
 * Flattens what shapes a spare jail into one string, so that two starts can be matched by
 * comparing keys. The command line, environment and paths go in as text, followed by what the bind
 * sources, mask targets and both programs are on disk. Those lookups happen at each call, so equal
 * parts can give another key later.
 */
#include "shell/sandbox/spare_key.h"

#include <sys/stat.h>

#include <array>
#include <string_view>

#include <fmt/format.h>

namespace velmoria::shell {
namespace {

constexpr std::array<std::string_view, 6> kBinds = {"--bind",    "--bind-try",    "--ro-bind",
                                                    "--ro-bind-try", "--dev-bind", "--dev-bind-try"};

// Where `path` leads (links followed, as bubblewrap follows them): device and inode, and the change
// time when asked; "-" when nothing is there.
std::string identity(const std::string& path, bool with_change_time) {
  struct stat st {};
  // A path that appears later replaces the "-" and so changes the key.
  if (::stat(path.c_str(), &st) != 0) return "-";
  if (!with_change_time) return fmt::format("{:x}:{:x}", st.st_dev, st.st_ino);
  return fmt::format("{:x}:{:x}:{}.{}:{}", st.st_dev, st.st_ino, st.st_ctim.tv_sec, st.st_ctim.tv_nsec, st.st_size);
}

void add_field(std::string& key, std::string_view field) {
  key += field;
  // The NUL keeps field borders apart: "ab", "c" and "a", "bc" give different keys.
  key += '\0';
}

}  // namespace

std::string spare_key(const SpareKeyParts& parts) {
  std::string key;
  for (const std::string& arg : parts.argv) add_field(key, arg);
  add_field(key, "\x01env");
  for (const std::string& entry : parts.env) add_field(key, entry);
  add_field(key, "\x01profile");
  add_field(key, parts.profile.string());
  add_field(key, parts.launcher.string());
  add_field(key, "\x01identities");
  for (std::size_t i = 0; i + 2 < parts.argv.size(); ++i)
    for (std::string_view bind : kBinds)
      if (parts.argv[i] == bind) add_field(key, identity(parts.argv[i + 1], false));
  // A mask is "--tmpfs T --remount-ro T" or "--ro-bind /dev/null T".
  for (std::size_t i = 0; i + 1 < parts.masks.size(); ++i) {
    if (parts.masks[i] == "--tmpfs") add_field(key, identity(parts.masks[i + 1], true));
    // The mask's target is at i + 2; i + 1 would only describe /dev/null.
    if (parts.masks[i] == "--ro-bind" && i + 2 < parts.masks.size()) add_field(key, identity(parts.masks[i + 2], true));
  }
  add_field(key, identity(parts.launcher.string(), true));
  if (!parts.argv.empty()) add_field(key, identity(parts.argv.front(), true));
  return key;
}

}  // namespace velmoria::shell
