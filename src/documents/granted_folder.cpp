/*
 * Turns a stored grant into an open folder handle. The stored root is made canonical and walked
 * from "/", then the grant id is computed again from what the handle shows and compared with the
 * stored one. A pin taken from such a handle lets a later open of the same path prove that it
 * reached the same folder.
 */
#include "documents/granted_folder.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "core/text/unicode_text.h"
#include "documents/owner.h"

namespace velmoria::documents {

UniqueFd open_folder_nofollow(const std::filesystem::path& absolute) {
  if (!absolute.is_absolute()) return {};
  std::vector<std::string> names;
  for (const auto& part : absolute.relative_path()) {
    const auto& name = part.native();
    if (name.empty() || name == ".") continue;
    // A canonical path holds neither; a NUL would cut the name the system sees.
    if (name == ".." || name.find('\0') != std::string::npos) return {};
    names.push_back(name);
  }
  // The path is "/" itself. It is opened for reading here, as the walk below would leave only its
  // O_PATH handle.
  if (names.empty()) return UniqueFd(::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // The folders on the way need only be searchable, not readable.
  UniqueFd current(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
  // For /srv/a/b, srv and a are opened with O_PATH and b with O_RDONLY. A failed step leaves
  // current invalid, which ends the loop and is the answer.
  for (std::size_t i = 0; current && i < names.size(); ++i) {
    const int access = i + 1 == names.size() ? O_RDONLY : O_PATH;
    current = UniqueFd(::openat(current.get(), names[i].c_str(), access | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  }
  return current;
}

FolderPin pin_of(int fd) {
  struct stat st{};
  if (fd < 0 || ::fstat(fd, &st) != 0) return {};
  return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

UniqueFd open_pinned_folder(const std::filesystem::path& absolute, const FolderPin& pin) {
  // An empty pin has to be refused first: pin_of also gives an empty pin when fstat fails, and the
  // two would compare equal.
  if (pin.inode == 0) return {};
  UniqueFd fd = open_folder_nofollow(absolute);
  if (!fd || pin_of(fd.get()) != pin) return {};
  return fd;
}

Expected<GrantedFolder, IpcError> open_granted_folder(std::string_view principal, std::string_view scope_id,
                                                      const StoredDocumentGrant& grant) {
  auto unavailable = [] { return std::unexpected(IpcError::runtime("document folder is unavailable")); };
  std::error_code ec;
  // Links in the stored root are resolved here, because the walk that follows refuses them.
  auto canonical = std::filesystem::canonical(grant.root, ec);
  if (ec) return unavailable();
  UniqueFd fd = open_folder_nofollow(canonical);
  struct stat st{};
  if (!fd || ::fstat(fd.get(), &st) != 0) return unavailable();
  auto identity = folder_identity(canonical, static_cast<std::uint32_t>(st.st_uid), static_cast<std::uint64_t>(st.st_ino));
  // The stored id is lowercased, so its letter case alone does not count as a changed identity.
  if (grant_id_from_identity(principal, scope_id, identity) != text::ascii_lower(grant.identity()))
    return std::unexpected(IpcError::runtime("document folder identity changed; remove it and choose it again"));
  return GrantedFolder{std::move(canonical), std::move(fd)};
}

}  // namespace velmoria::documents
