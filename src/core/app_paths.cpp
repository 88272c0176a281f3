#include "core/app_paths.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/channel.h"
#include "core/unique_fd.h"

#ifndef VELMORIA_BUNDLE_ID
#define VELMORIA_BUNDLE_ID "com.velmoria.studio.dev"
#endif

namespace velmoria {
namespace {

Expected<std::filesystem::path, IoError> base(const std::filesystem::path& folder, const char* what) {
  if (folder.empty() || !folder.is_absolute())
    return std::unexpected(IoError{std::string(what) + ": no home folder ($HOME is not set)", ENOENT});
  return folder;
}

}  // namespace

std::string_view configured_bundle_identifier() { return VELMORIA_BUNDLE_ID; }

Expected<std::filesystem::path, IoError> resolve_app_data(const Context& context) {
  auto data = TRY(base(context.data_home(), "app_data_dir"));
  // The recorded identity when the setup hook has run; the configured one before (tools, tests).
  auto identity = channel::bundle_identity().value_or(configured_bundle_identifier());
  return data / std::string(identity);
}

Expected<std::filesystem::path, IoError> resolve_product_folder(const Context& context) {
  auto data = TRY(base(context.data_home(), "product_dir"));
  return data / channel::tagged("Velmoria Studio", channel::suffix());
}

std::optional<std::filesystem::path> member_home_folder(const Context& context) {
  if (auto home = context.var("HOME"); home && !home->empty()) return std::filesystem::path(*home);
  struct passwd entry {};
  struct passwd* found = nullptr;
  char buffer[4096];
  if (::getpwuid_r(::getuid(), &entry, buffer, sizeof buffer, &found) == 0 && found && found->pw_dir &&
      found->pw_dir[0] == '/')
    return std::filesystem::path(found->pw_dir);
  return std::nullopt;
}

Expected<std::filesystem::path, IoError> resolve_member_config_folder(const Context& context) {
  std::filesystem::path config = context.config_home();
  // Without $HOME the member's home comes from the user database; with neither the root is refused
  // rather than put in a shared temporary folder.
  if (config.empty() || !config.is_absolute())
    if (auto home = member_home_folder(context)) config = *home / ".config";
  config = TRY(base(config, "config_dir"));
  return config / channel::tagged("velmoria", channel::suffix());
}

void create_private_folders(const std::filesystem::path& folder, std::error_code& ec) {
  ec.clear();
  std::filesystem::path at;
  for (const auto& part : folder.lexically_normal()) {
    at /= part;
    if (part.empty() || part == "/" || part == "." || part == "..") continue;
    if (::mkdir(at.c_str(), 0700) == 0) {
      // The umask only takes bits away; one that took the member's own would leave it unusable.
      (void)::chmod(at.c_str(), 0700);
      continue;
    }
    if (errno != EEXIST) {
      ec.assign(errno, std::generic_category());
      return;
    }
  }
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0) ec.assign(errno, std::generic_category());
  else if (!S_ISDIR(st.st_mode)) ec.assign(ENOTDIR, std::generic_category());
}

Expected<void, IoError> ensure_private_folder(const std::filesystem::path& folder) {
  std::error_code ec;
  if (folder.has_parent_path()) create_private_folders(folder.parent_path(), ec);
  if (ec) return std::unexpected(IoError{"create " + folder.parent_path().string(), ec.value()});
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
    return std::unexpected(IoError{"create " + folder.string(), errno});
  struct stat st {};
  if (::lstat(folder.c_str(), &st) != 0) return std::unexpected(IoError{"inspect " + folder.string(), errno});
  if (S_ISLNK(st.st_mode)) return {};
  UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd) return std::unexpected(IoError{"open " + folder.string(), errno});
  // Narrowed on the handle, so a folder swapped in after the look is not the one changed.
  if (::fstat(fd.get(), &st) != 0) return std::unexpected(IoError{"inspect " + folder.string(), errno});
  if (st.st_uid == ::geteuid() && (st.st_mode & 077) != 0 && ::fchmod(fd.get(), st.st_mode & 07700) != 0)
    return std::unexpected(IoError{"narrow " + folder.string(), errno});
  return {};
}

}  // namespace velmoria
