/*
 * Finds the active granted folders of a scope and reads, writes and lists inside them through open
 * handles. A grant that resolves becomes an ActiveRoot, a path with a pin and no open handle, so
 * each operation on it opens the folder again and compares the pin. The overloads taking a
 * canonical path have no pin to compare but end in the same helpers. Relative paths are checked
 * before a root is opened. A folder passed as an int stays the caller's, while a UniqueFd passed
 * by value is used up by the walk or the listing.
 */
#include "documents/granted_roots.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "core/text/unicode_text.h"
#include "core/text/utf8.h"
#include "documents/granted_folder.h"
#include "documents/open_document.h"

namespace velmoria::documents {
namespace fs = std::filesystem;
namespace {

// Gives "a" and "b" for "a/./b/", since the trailing slash yields an empty part. A ".." is kept,
// and step_into refuses it on folder walks.
std::vector<std::string> plain_components(std::string_view relative) {
  std::vector<std::string> parts;
  for (const auto& part : fs::path(std::string(relative))) {
    const auto& name = part.native();
    if (name.empty() || name == ".") continue;
    parts.push_back(name);
  }
  return parts;
}

}  // namespace

Expected<DocumentGrantRegistry, IpcError> registry_for_owners_unlocked(
    const DocumentsEnv& env, const std::vector<std::pair<std::string, std::string>>& owners) {
  if (env.app_data.empty()) return std::unexpected(IpcError::runtime("document consent store is unavailable"));
  auto registry = TRY(load_document_grants(env.app_data));
  // The rebinding is tried on a copy to learn whether it would change anything. If not, the
  // registry is returned as loaded and the lock is never taken.
  auto copy = registry;
  if (rebind_legacy_grants(copy, owners, std::nullopt).empty()) return registry;
  // The store is loaded again under the lock instead of saving the copy, as it may have changed
  // since the unlocked read.
  std::lock_guard lock(home_access_lock());
  return load_document_grants_for_owners(env.app_data, owners, std::nullopt, env.audit);
}

// A failure to get the owner, the registry or the policy fails the whole call, but a single grant
// that does not resolve is just left out of the answer.
Expected<OwnerRoots, IpcError> active_folder_roots_with_principal(const DocumentsEnv& env, std::string_view scope_id) {
  auto owner = TRY(current_document_owner(env.owner_sources, scope_id));
  auto registry = TRY(registry_for_owners_unlocked(env, {{owner.principal, std::string(scope_id)}}));
  auto policy = TRY(managed_policy_for_scope(*env.context, scope_id));
  OwnerRoots out{owner.principal, {}};
  for (const auto* grant : grants_for_owner(registry.grants, scope_id, owner.owner_id)) {
    // Only the pin outlives this step: the handle closes with root, so a long list of grants does
    // not hold descriptors open. If the pin cannot be read the root is still listed, but no open
    // of it succeeds.
    if (auto root = resolve_active_grant_root(env, owner, scope_id, policy, *grant))
      out.roots.push_back({text::ascii_lower(grant->id), grant->name, root->canonical, pin_of(root->fd.get())});
  }
  return out;
}

Expected<std::vector<ActiveRoot>, IpcError> active_folder_roots(const DocumentsEnv& env, std::string_view scope_id) {
  auto roots = TRY(active_folder_roots_with_principal(env, scope_id));
  return std::move(roots.roots);
}

namespace {

Expected<std::string, IpcError> read_opened_text(const OpenedDocument& opened, std::size_t limit) {
  std::string bytes;
  char buffer[65536];
  // Reads up to one byte past the limit to tell a full file from one too large. With a limit of
  // 10, a 10-byte file is followed by a read of 1 that returns 0, while an 11-byte file reaches 11
  // and is refused below.
  while (bytes.size() <= limit) {
    auto n = ::read(opened.fd.get(), buffer, std::min(sizeof buffer, limit + 1 - bytes.size()));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(IpcError::runtime("document is unavailable"));
    if (n == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  if (bytes.size() > limit) return std::unexpected(IpcError::runtime("document is too large to read"));
  // Checked on the whole text, not on each chunk, since a character may be split between two
  // reads.
  if (!text::is_valid_utf8(bytes)) return std::unexpected(IpcError::runtime("document is not text"));
  return bytes;
}

}  // namespace

Expected<std::string, IpcError> read_text_in_granted_root(const fs::path& canonical_root, std::string_view relative,
                                                          std::size_t limit) {
  return read_opened_text(TRY(open_document_beneath(canonical_root, relative, false)), limit);
}

UniqueFd open_active_root(const ActiveRoot& root) { return open_pinned_folder(root.root, root.pin); }

// The same words open_granted_folder uses when the grant's identity differs, so both checks read
// alike to the member.
IpcError active_root_unavailable() {
  return IpcError::runtime("document folder identity changed; remove it and choose it again");
}

Expected<std::string, IpcError> read_text_in_granted_root(const ActiveRoot& root, std::string_view relative,
                                                          std::size_t limit) {
  // Checked before the root is opened, so a bad path is reported as such even when the folder has
  // been replaced.
  TRY(validate_document_relative_path(relative));
  UniqueFd folder = open_active_root(root);
  if (!folder) return std::unexpected(active_root_unavailable());
  return read_text_beneath(folder.get(), relative, limit);
}

Expected<std::string, IpcError> read_text_beneath(int folder_fd, std::string_view relative, std::size_t limit) {
  return read_opened_text(TRY(open_document_at(folder_fd, relative, false)), limit);
}

namespace {

// Walks to the file's folder, writes a temporary file there, syncs it, runs the check and renames
// it over the target. The target keeps its old content until the rename. The answer is false only
// when the check declined; every failure is an error.
Expected<bool, IpcError> write_text_from(UniqueFd current, std::string_view relative, std::string_view text,
                                         const WriteCheck& check) {
  if (!current) return std::unexpected(IpcError::runtime("folder could not be opened safely"));
  auto parts = plain_components(relative);
  // Stops before the last part, which is the file name: "a/b/c.txt" enters a and b. Writing i + 1
  // keeps the unsigned comparison right even for an empty list.
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    const char* name = parts[i].c_str();
    UniqueFd next(::openat(current.get(), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!next) {
      ::mkdirat(current.get(), name, 0777);
      // The open decides, not the result of mkdirat: another process may have made the folder
      // first, which is fine, while a link or a file at that name still fails.
      next = UniqueFd(::openat(current.get(), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    }
    struct stat st{};
    if (!next || ::fstat(next.get(), &st) != 0) return std::unexpected(IpcError::runtime("folder is unavailable"));
    current = std::move(next);
  }
  // Needs at least one component, so relative must name a file. Both callers run check_write
  // first.
  const auto& name = parts.back();
  if (!text::is_valid_utf8(name)) return std::unexpected(IpcError::runtime("invalid document path"));
  // Placed beside the target so the rename stays within one folder. For notes.txt it is
  // .notes.txt.tmp, and the leading dot keeps it out of list_folder. The name is fixed, so a
  // leftover of an earlier write is removed first.
  std::string temp = "." + name + ".tmp";
  ::unlinkat(current.get(), temp.c_str(), 0);
  UniqueFd out(::openat(current.get(), temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (!out) return std::unexpected(IpcError::runtime("document could not be written"));
  std::string_view rest = text;
  // One write may take only part of the text, so the rest is sent again. A result of 0 counts as
  // failure, or the loop could spin without progress.
  while (!rest.empty()) {
    auto n = ::write(out.get(), rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::unexpected(IpcError::runtime("document could not be written"));
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
  // The content must reach the disk before the rename, or a crash could leave the final name on an
  // incomplete file.
  if (::fsync(out.get()) != 0) return std::unexpected(IpcError::runtime("document could not be written"));
  if (check) {
    auto go_on = check(current.get(), name, out.get());
    // An error and a plain false both drop the temporary file and leave the target as it was. They
    // differ only in what the caller gets.
    if (!go_on || !*go_on) {
      ::unlinkat(current.get(), temp.c_str(), 0);
      if (!go_on) return std::unexpected(go_on.error());
      return false;
    }
  }
  out.reset();
  // Replaces an existing file in one step, so a reader opening the name finds the old text or the
  // new, never a part. The folder sync after it makes the new name last through a crash; its
  // result is not reported, as the file is already in place.
  if (::renameat(current.get(), temp.c_str(), current.get(), name.c_str()) != 0)
    return std::unexpected(IpcError::runtime("document could not be written"));
  ::fsync(current.get());
  return true;
}

// The checks before anything is opened.
Expected<void, IpcError> check_write(std::string_view relative, std::string_view text) {
  // Counted in bytes, not characters: exactly 262144 passes and one more is refused.
  if (text.size() > kMaxGrantedWriteBytes) return std::unexpected(IpcError::runtime("document is too large to write"));
  TRY(validate_document_relative_path(relative));
  return {};
}

}  // namespace

Expected<bool, IpcError> write_text_in_granted_root_with(const fs::path& canonical_root, std::string_view relative,
                                                         std::string_view text, const WriteCheck& check) {
  TRY_VOID(check_write(relative, text));
  // The open is not tested here, because write_text_from refuses an invalid handle itself.
  return write_text_from(open_folder_nofollow(canonical_root), relative, text, check);
}

Expected<bool, IpcError> write_text_in_granted_root_with(const ActiveRoot& root, std::string_view relative,
                                                         std::string_view text, const WriteCheck& check) {
  TRY_VOID(check_write(relative, text));
  UniqueFd folder = open_active_root(root);
  // Tested here and not left to write_text_from, so the caller gets the identity message instead
  // of the general one.
  if (!folder) return std::unexpected(active_root_unavailable());
  return write_text_from(std::move(folder), relative, text, check);
}

Expected<void, IpcError> write_text_in_granted_root(const ActiveRoot& root, std::string_view relative,
                                                    std::string_view text) {
  // With no check given the answer can only be true or an error, so the bool is dropped.
  TRY(write_text_in_granted_root_with(root, relative, text, {}));
  return {};
}

Expected<void, IpcError> write_text_in_granted_root(const fs::path& canonical_root, std::string_view relative,
                                                    std::string_view text) {
  TRY(write_text_in_granted_root_with(canonical_root, relative, text, {}));
  return {};
}

namespace {

Expected<void, IpcError> check_folder_path(std::string_view relative_folder) {
  // A leading slash has to be refused: plain_components would keep "/" as the first part, and
  // openat ignores the folder handle for an absolute name.
  if (text::trim_unicode_whitespace(relative_folder).empty() || relative_folder.starts_with('/'))
    return std::unexpected(IpcError::runtime("invalid document path"));
  return validate_selected_root_path_policy(std::string(relative_folder));
}

// A link anywhere on the root's canonical path is a folder swapped since it was resolved.
UniqueFd open_root(const fs::path& canonical_root) { return open_folder_nofollow(canonical_root); }

// One step of a walk: the folder `part` of the open folder `from`, never through a link.
Expected<UniqueFd, IpcError> step_into(int from, const std::string& part) {
  // O_NOFOLLOW does not stop "..", which is no link and would climb out of the granted root.
  if (part == "..") return std::unexpected(IpcError::runtime("invalid document path"));
  UniqueFd next(::openat(from, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!next) {
    // Keeps the error's kind, so a missing folder reads as absent to the caller.
    if (errno == ENOTDIR) return std::unexpected(IpcError::runtime("document path is outside the visible catalog"));
    return std::unexpected(IpcError::io(IoError::from_errno("directory is unavailable in this folder")));
  }
  struct stat st{};
  if (::fstat(next.get(), &st) != 0) return std::unexpected(IpcError::runtime("directory is unavailable"));
  return next;
}

// Walks the checked folder path from `current`, one component at a time, never through a link.
Expected<UniqueFd, IpcError> walk_folder(UniqueFd current, std::string_view relative_folder) {
  // Each step is opened from the previous handle before the assignment closes that one. With no
  // parts left the starting handle is returned unchanged.
  for (const auto& part : plain_components(relative_folder)) current = TRY(step_into(current.get(), part));
  return current;
}

// Lists the regular files directly in the folder, sorted, and uses up the handle. It gives either
// the full list or an error, never a shortened list.
Expected<std::vector<std::string>, IpcError> list_folder(UniqueFd current) {
  DIR* dir = ::fdopendir(current.get());
  if (!dir) return std::unexpected(IpcError::runtime("directory is unavailable"));
  // On success fdopendir has taken over the descriptor and closedir will close it, so it is
  // released here to avoid a second close. On failure current still owns it.
  current.release();
  std::vector<std::string> names;
  // Carries an error out of the loop, so that every way out passes the closedir below. The names
  // themselves are returned separately.
  Expected<std::vector<std::string>, IpcError> answer = names;
  while (auto* entry = ::readdir(dir)) {
    std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    // Tested before hidden names and other kinds of entry are skipped, so an unreadable name fails
    // the listing even on a hidden file or a folder.
    if (!text::is_valid_utf8(name)) {
      answer = std::unexpected(IpcError::runtime("this folder contains a file name this app cannot read"));
      break;
    }
    if (name.starts_with('.') || name.find('\\') != std::string_view::npos) continue;
    // The entry's own type where the file system gives it; a look at the entry only where not.
    if (entry->d_type == DT_UNKNOWN) {
      struct stat st{};
      // A link is looked at as a link, not as its target, so it is skipped just as it is when the
      // entry gives its type.
      if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        answer = std::unexpected(IpcError::runtime("directory is unavailable"));
        break;
      }
      if (!S_ISREG(st.st_mode)) continue;
    } else if (entry->d_type != DT_REG) {
      continue;
    }
    // Only files that would be listed count. The 512th is still taken and the 513th fails the
    // call; folders, links and hidden names do not use up the limit.
    if (names.size() >= kMaxListedChildren) {
      answer = std::unexpected(IpcError::runtime("this folder holds more files than can be read at once"));
      break;
    }
    names.emplace_back(name);
  }
  ::closedir(dir);
  if (!answer) return answer;
  // readdir promises no order, so sorting by bytes gives the same list for the same files.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

Expected<std::vector<std::string>, IpcError> list_direct_children_nofollow(const fs::path& canonical_root,
                                                                           std::string_view relative_folder) {
  TRY(check_folder_path(relative_folder));
  UniqueFd root = open_root(canonical_root);
  if (!root) return std::unexpected(IpcError::runtime("home directory could not be opened safely"));
  return list_folder(TRY(walk_folder(std::move(root), relative_folder)));
}

Expected<UniqueFd, IpcError> open_folder_in_granted_root(const fs::path& canonical_root, std::string_view relative_folder) {
  TRY(check_folder_path(relative_folder));
  UniqueFd root = open_root(canonical_root);
  if (!root) return std::unexpected(IpcError::runtime("home directory could not be opened safely"));
  return walk_folder(std::move(root), relative_folder);
}

Expected<std::vector<std::string>, IpcError> list_direct_children_beneath(int folder_fd,
                                                                          std::string_view relative_folder) {
  TRY(check_folder_path(relative_folder));
  // The walk closes the handle it starts from, so it gets a duplicate and the caller's folder_fd
  // stays open.
  UniqueFd start(::fcntl(folder_fd, F_DUPFD_CLOEXEC, 0));
  if (!start) return std::unexpected(IpcError::runtime("directory is unavailable"));
  return list_folder(TRY(walk_folder(std::move(start), relative_folder)));
}

Expected<UniqueFd, IpcError> open_folder_beneath(int folder_fd, std::string_view relative_folder) {
  TRY(check_folder_path(relative_folder));
  auto parts = plain_components(relative_folder);
  // Nothing is left when the path held only "." parts. The answer is then a duplicate of the
  // folder itself, which the caller can close without closing folder_fd.
  if (parts.empty()) {
    UniqueFd same(::fcntl(folder_fd, F_DUPFD_CLOEXEC, 0));
    if (!same) return std::unexpected(IpcError::runtime("directory is unavailable"));
    return same;
  }
  // The first step starts from the open folder itself, without a duplicate of it.
  UniqueFd current = TRY(step_into(folder_fd, parts.front()));
  // Starts at 1 because the first part is already open: for "a/b", a was opened from folder_fd and
  // b is opened from a.
  for (std::size_t i = 1; i < parts.size(); ++i) current = TRY(step_into(current.get(), parts[i]));
  return current;
}

Expected<std::vector<std::string>, IpcError> list_open_folder(int folder_fd) {
  // list_folder closes what it is given, so it works on a duplicate.
  UniqueFd own(::fcntl(folder_fd, F_DUPFD_CLOEXEC, 0));
  if (!own) return std::unexpected(IpcError::runtime("directory is unavailable"));
  // A duplicate shares the offset: start the listing from the top.
  ::lseek(own.get(), 0, SEEK_SET);
  return list_folder(std::move(own));
}

Expected<std::string, IpcError> read_listed_text(int folder_fd, const std::string& name, std::size_t limit) {
  // The listing gave a plain name of a regular file; the handle is checked again, as the entry may
  // have been swapped since. O_NONBLOCK: a pipe swapped in must not hold the open (a regular
  // file's reads ignore it).
  UniqueFd file(::openat(folder_fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!file) return std::unexpected(IpcError::runtime("document is unavailable"));
  struct stat st{};
  if (::fstat(file.get(), &st) != 0) return std::unexpected(IpcError::runtime("document is unavailable"));
  if (!S_ISREG(st.st_mode)) return std::unexpected(IpcError::runtime("document is not a regular file"));
  std::string bytes;
  // One read of the size the handle gave (and a byte more, to see growth) is the whole file when
  // it comes back short at exactly that size; otherwise reading goes on to the end.
  const auto size = static_cast<std::size_t>(st.st_size);
  // For a size of 100 and a limit of 1000 this asks for 101 bytes, and getting 100 proves the end
  // in one read. For a size of 2000 it asks for 1001, enough to see that the limit is passed.
  std::size_t want = std::min(size, limit) + 1;
  for (;;) {
    const std::size_t had = bytes.size();
    bytes.resize(had + want);
    auto n = ::read(file.get(), bytes.data() + had, want);
    if (n < 0 && errno == EINTR) {
      // Takes back the space added for the interrupted read, or its zero bytes would stay in the
      // text.
      bytes.resize(had);
      continue;
    }
    if (n < 0) return std::unexpected(IpcError::runtime("document is unavailable"));
    bytes.resize(had + static_cast<std::size_t>(n));
    // A read of 0 is the end even if the file shrank below the size the handle gave.
    if (n == 0 || bytes.size() > limit) break;
    if (static_cast<std::size_t>(n) < want && bytes.size() == size) break;
    // Reached when the file grew or a read came back short of that size. The length is at most
    // limit here, so want is at least 1; a read of 0 bytes would look like the end of the file.
    want = std::min<std::size_t>(65536, limit + 1 - bytes.size());
  }
  if (bytes.size() > limit) return std::unexpected(IpcError::runtime("document is too large to read"));
  if (!text::is_valid_utf8(bytes)) return std::unexpected(IpcError::runtime("document is not text"));
  return bytes;
}

Expected<std::vector<std::string>, IpcError> list_direct_children_nofollow(const ActiveRoot& root,
                                                                           std::string_view relative_folder) {
  TRY(check_folder_path(relative_folder));
  UniqueFd folder = open_active_root(root);
  if (!folder) return std::unexpected(active_root_unavailable());
  // The pinned handle itself starts the walk, so the path is not resolved again between the pin
  // check and the listing.
  return list_folder(TRY(walk_folder(std::move(folder), relative_folder)));
}

Expected<UniqueFd, IpcError> open_folder_in_granted_root(const ActiveRoot& root, std::string_view relative_folder) {
  TRY(check_folder_path(relative_folder));
  UniqueFd folder = open_active_root(root);
  if (!folder) return std::unexpected(active_root_unavailable());
  return walk_folder(std::move(folder), relative_folder);
}

}  // namespace velmoria::documents
