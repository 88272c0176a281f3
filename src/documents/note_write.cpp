/*
 * Replaces a Markdown note by writing the new text to a temporary file beside it and renaming that
 * over the note, so a reader finds either the old text or the new. Work goes on through the folder
 * handle that came with the opened note, not through a path looked up again. Once the temporary
 * file exists, each refusal or failure on the way removes it before returning.
 */
#include "documents/note_write.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "documents/access.h"
#include "documents/open_document.h"
#include "core/fd_io.h"

namespace velmoria::documents {
namespace {

IpcError not_written() { return IpcError::runtime("document could not be written"); }

// Reads from the start whatever the handle's position. The loop stops at 262,145 bytes, one past
// the cap, so a longer file cannot compare equal to an opened text within the cap, and a huge one
// is not read whole.
Expected<bool, IpcError> note_holds(int fd, std::string_view opened) {
  if (::lseek(fd, 0, SEEK_SET) < 0) return std::unexpected(IpcError::runtime("document is unavailable"));
  std::string bytes;
  char buffer[65536];
  while (bytes.size() <= kMaxNoteBytes) {
    auto n = ::read(fd, buffer, std::min(sizeof buffer, kMaxNoteBytes + 1 - bytes.size()));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(IpcError::runtime("document is unavailable"));
    if (n == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  return bytes == opened;
}

}  // namespace

Expected<DocumentWriteOutcome, IpcError> write_note_in_folder(int folder_fd, std::string_view relative_path,
                                                              std::string_view contents, std::string_view opened_contents) {
  auto extension = TRY(validate_document_relative_path(relative_path));
  if (extension != "md" && extension != "markdown")
    return std::unexpected(IpcError::runtime("only Markdown notes can be edited"));
  if (contents.size() > kMaxNoteBytes) return DocumentWriteOutcome::TooLarge;
  auto note = TRY(open_document_at(folder_fd, relative_path, false));
  // An early conflict returns before anything has been created in the folder.
  if (!TRY(note_holds(note.fd.get(), opened_contents))) return DocumentWriteOutcome::Conflict;

  int dir = note.parent.get();
  std::string temp = "." + note.name + ".tmp";
  ::unlinkat(dir, temp.c_str(), 0);  // a leftover of a failed save
  // O_EXCL makes the open fail if the name has come back since the unlink, so the text goes into a
  // file created here. It sits in the note's own folder because a rename cannot cross file
  // systems.
  UniqueFd out(::openat(dir, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!out) return std::unexpected(not_written());
  auto discard = [&] { ::unlinkat(dir, temp.c_str(), 0); };
  if (!write_fully(out.get(), contents) || ::fsync(out.get()) != 0) {
    discard();
    return std::unexpected(not_written());
  }
  // The note again, just before the rename: a change made meanwhile is a conflict.
  UniqueFd again(::openat(dir, note.name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat st{};
  if (!again || ::fstat(again.get(), &st) != 0) {
    discard();
    return std::unexpected(IpcError::runtime("document is unavailable"));
  }
  auto stop = [&](DocumentWriteOutcome outcome) {
    discard();
    return outcome;
  };
  if (!S_ISREG(st.st_mode)) return stop(DocumentWriteOutcome::Conflict);
  auto holds = note_holds(again.get(), opened_contents);
  if (!holds) {
    discard();
    return std::unexpected(holds.error());
  }
  if (!*holds) return stop(DocumentWriteOutcome::Conflict);
  // No write bit for owner, group or others means read-only: 0444 & 0222 is 0, while 0644 & 0222
  // is 0200. The rename needs write access to the folder only, so it would replace such a note
  // without complaint.
  if ((st.st_mode & 0222) == 0) return stop(DocumentWriteOutcome::ReadOnly);
  // Mode bits do not say whether this process may write, so an open for writing asks the system.
  // Without O_TRUNC the note's text stays as it is.
  int probe = ::openat(dir, note.name.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (probe < 0 && errno == EACCES) return stop(DocumentWriteOutcome::ReadOnly);
  if (probe >= 0) ::close(probe);
  // The temporary file was created 0600; the rename would leave the note with that mode if its own
  // bits were not copied first.
  if (::fchmod(out.get(), st.st_mode & 07777) != 0) {
    discard();
    return std::unexpected(not_written());
  }
  // Linux has no settable creation time: there is nothing to carry over, as for a time that
  // cannot be represented.
  if (::renameat(dir, temp.c_str(), dir, note.name.c_str()) != 0) {
    discard();
    return std::unexpected(not_written());
  }
  ::fsync(dir);
  return DocumentWriteOutcome::Saved;
}

Expected<DocumentWriteOutcome, IpcError> write_note(const DocumentsEnv& env, std::string_view scope_id,
                                                    std::string_view root_id, std::string_view relative_path,
                                                    std::string_view contents, std::string_view opened_contents) {
  // The lock comes before the grant check and stays in a local until the write returns.
  auto lock = TRY(try_home_access_lock());
  auto folder = TRY(require_folder_access(env, scope_id, root_id));
  return write_note_in_folder(folder.fd.get(), relative_path, contents, opened_contents);
}

}  // namespace velmoria::documents
