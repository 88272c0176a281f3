/*
 * Turns a relative path into an open read-only handle, kept together with the folder that holds
 * it. Both entry points check the whole path first and then give open_checked a folder handle to
 * walk from; they differ in where that handle comes from. The final type check is made on the
 * opened handle, because a name can be pointed at something else between a look-up and an open.
 */
#include "documents/open_document.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <vector>

#include "core/text/unicode_text.h"
#include "documents/catalog.h"
#include "documents/granted_folder.h"
#include "documents/policy.h"

namespace velmoria::documents {
namespace {

IpcError invalid() { return IpcError::runtime("invalid document path"); }
IpcError unavailable() { return IpcError::runtime("document is unavailable"); }
IpcError not_regular() { return IpcError::runtime("document is not a regular file"); }

// Splits the path into the names to open. "a/./b.md" gives a and b.md, and a trailing slash is
// dropped, but a leading ".", any ".." and a root are refused, as is a path with no names left.
Expected<std::vector<std::string>, IpcError> components(std::string_view relative) {
  std::vector<std::string> parts;
  bool first = true;
  for (const auto& part : std::filesystem::path(std::string(relative))) {
    const auto& name = part.native();
    if (name.empty()) continue;
    if (name == ".") {
      if (first) return std::unexpected(invalid());
      continue;
    }
    if (name == ".." || name == "/") return std::unexpected(invalid());
    first = false;
    parts.push_back(name);
  }
  if (parts.empty()) return std::unexpected(invalid());
  return parts;
}

}  // namespace

bool is_supported_document_extension(std::string_view extension) {
  static constexpr std::string_view extra[] = {"json", "yaml", "yml", "xml", "log"};
  return document_kind_for_extension(extension).has_value() ||
         std::find(std::begin(extra), std::end(extra), extension) != std::end(extra);
}

Expected<std::string, IpcError> validate_document_relative_path(std::string_view relative) {
  if (text::trim_unicode_whitespace(relative).empty() || relative.starts_with('/')) return std::unexpected(invalid());
  auto parts = TRY(components(relative));
  TRY(validate_selected_root_path_policy(std::string(relative)));
  // The type is judged by the last component alone; dots in folder names do not matter.
  auto extension = extension_of(std::filesystem::path(parts.back()));
  if (!extension || !is_supported_document_extension(*extension))
    return std::unexpected(IpcError::runtime("document type is not supported"));
  return *extension;
}

namespace {

// Walks the checked `relative` from the open folder `current`.
Expected<OpenedDocument, IpcError> open_checked(UniqueFd current, std::string_view relative, std::string extension,
                                                bool listed) {
  auto parts = TRY(components(relative));
  // Stops one short of the last part: for "a/b/c.md" it opens a, then b inside it, and leaves c.md
  // for the steps below. O_NOFOLLOW covers only the last name of an open, which is why each folder
  // is opened by itself.
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    UniqueFd next(::openat(current.get(), parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st{};
    if (!next || ::fstat(next.get(), &st) != 0) return std::unexpected(unavailable());
    current = std::move(next);
  }
  const auto& name = parts.back();
  OpenedDocument opened{{}, {}, name, false, extension, std::filesystem::path(std::string(relative))};
  if (listed && iwork_package_extension(name)) {
    // O_DIRECTORY makes this fail for an ordinary file with a package extension, which then goes
    // on to the regular file path below.
    UniqueFd package(::openat(current.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (package) {
      struct stat st{};
      if (::fstat(package.get(), &st) != 0) return std::unexpected(unavailable());
      opened.fd = std::move(package);
      opened.package = true;
      opened.parent = std::move(current);
      return opened;
    }
  }
  struct stat st{};
  // Refuses pipes, sockets and devices without opening them, since opening a device can have
  // effects of its own. Links and folders pass on: O_NOFOLLOW makes the open fail for a link, and
  // the check on the handle turns a folder away.
  if (::fstatat(current.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(st.st_mode) &&
      !S_ISDIR(st.st_mode) && !S_ISLNK(st.st_mode))
    return std::unexpected(not_regular());
  // O_NONBLOCK: a pipe swapped in after the look-up must not hold the open.
  UniqueFd file(::openat(current.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!file) return std::unexpected(unavailable());
  if (::fstat(file.get(), &st) != 0) return std::unexpected(unavailable());
  // Checked again on the handle, which stays on the same file even if the name was swapped after
  // the look-up.
  if (!S_ISREG(st.st_mode)) return std::unexpected(not_regular());
  // O_NONBLOCK was wanted for the open only; it is cleared so that later users get a plain handle.
  // A failure to read the flags is ignored.
  int flags = ::fcntl(file.get(), F_GETFL);
  if (flags >= 0) ::fcntl(file.get(), F_SETFL, flags & ~O_NONBLOCK);
  opened.fd = std::move(file);
  opened.parent = std::move(current);
  return opened;
}

}  // namespace

Expected<OpenedDocument, IpcError> open_document_beneath(const std::filesystem::path& canonical_root,
                                                         std::string_view relative, bool listed) {
  auto extension = TRY(validate_document_relative_path(relative));
  UniqueFd current = open_folder_nofollow(canonical_root);
  if (!current) return std::unexpected(IpcError::runtime("home directory could not be opened safely"));
  return open_checked(std::move(current), relative, std::move(extension), listed);
}

Expected<OpenedDocument, IpcError> open_document_at(int folder_fd, std::string_view relative, bool listed) {
  auto extension = TRY(validate_document_relative_path(relative));
  // open_checked takes over the handle it is given and replaces it while walking, so it gets a
  // duplicate and the caller's folder_fd stays open.
  UniqueFd current(::fcntl(folder_fd, F_DUPFD_CLOEXEC, 0));
  if (!current) return std::unexpected(unavailable());
  return open_checked(std::move(current), relative, std::move(extension), listed);
}

}  // namespace velmoria::documents
