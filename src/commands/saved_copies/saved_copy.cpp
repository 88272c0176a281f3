/*
 * Saves bytes from the interface as a new file in the Downloads folder. The command decodes the
 * Base64 and looks up the folder, then a worker runs save_copy_in, which checks the name, writes a
 * temporary file and gives it the first free name. The order matters: write, flush and close come
 * before naming, so a failure up to that point leaves nothing under the wanted name. Each failure
 * is a kind plus a detail, from which the interface gets a fixed sentence and the log gets both.
 */
#include "commands/saved_copies/saved_copy.h"

#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include <fmt/format.h>

#include "core/downloads/downloads_folder.h"
#include "core/downloads/numbered_name.h"
#include "core/fd_io.h"
#include "core/log.h"
#include "core/text/base64.h"
#include "core/text/unicode_text.h"
#include "core/text/utf8.h"
#include "core/unique_fd.h"

namespace velmoria::commands {

namespace fs = std::filesystem;

namespace {

SavedCopyError os_failure(std::string_view what, int code) {
  SavedCopyFailure failure = SavedCopyFailure::Other;
  // A used-up quota counts as a full disk, and a read-only file system below counts as not
  // writable; codes that match none of these stay Other.
  if (code == ENOSPC || code == EDQUOT) failure = SavedCopyFailure::DiskFull;
  else if (code == EACCES || code == EPERM || code == EROFS) failure = SavedCopyFailure::NotWritable;
  else if (code == ENOENT || code == ENOTDIR) failure = SavedCopyFailure::FolderMissing;
  return {failure, fmt::format("{}: {}", what, std::error_code(code, std::generic_category()).message())};
}

std::string random_hex() {
  std::uint64_t value = 0;
  // GRND_NONBLOCK makes the call fail instead of waiting when the random pool is not ready;
  // process id and time then stand in.
  if (::getrandom(&value, sizeof value, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof value))
    value = static_cast<std::uint64_t>(::getpid()) ^ static_cast<std::uint64_t>(::time(nullptr));
  return fmt::format("{:016x}", value);
}

// Gives the temporary its name only when nothing has that name; false with EEXIST when something has.
bool name_without_replacing(int dir, const std::string& from, const std::string& to) {
  if (::renameat2(dir, from.c_str(), dir, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  // Only these two codes lead to the hard link. Any other, EEXIST among them, goes back with errno
  // as the rename set it.
  if (errno != EINVAL && errno != ENOSYS) return false;
  // A file system without the no-replace rename: a hard link fails the same way on a taken name.
  if (::linkat(dir, from.c_str(), dir, to.c_str(), 0) != 0) return false;
  ::unlinkat(dir, from.c_str(), 0);
  // The copy has its name by now, so a temporary that could not be unlinked does not turn the
  // result into a failure.
  return true;
}

}  // namespace

std::string SavedCopyError::display() const {
  switch (failure) {
    // The only kind that shows its detail, since checked_copy_name words it itself and no system
    // text gets in.
    case SavedCopyFailure::BadName: return "saved copy refused: " + detail;
    case SavedCopyFailure::FolderMissing: return "saved copy failed: the Downloads folder is missing";
    case SavedCopyFailure::NotWritable: return "saved copy failed: the Downloads folder cannot be written to";
    case SavedCopyFailure::DiskFull: return "saved copy failed: the disk is full";
    case SavedCopyFailure::Other: break;
  }
  return "saved copy failed: the copy could not be written";
}

std::string SavedCopyError::log_text() const { return display() + " (" + detail + ")"; }

Expected<std::string, SavedCopyError> checked_copy_name(std::string_view name) {
  auto refuse = [](std::string why) { return std::unexpected(SavedCopyError{SavedCopyFailure::BadName, std::move(why)}); };
  if (name.empty() || name == "." || name == "..") return refuse("the file has no name");
  if (name.find('/') != std::string_view::npos) return refuse("a file name holds no \"/\"");
  if (!text::is_valid_utf8(name) || text::contains_control(name)) return refuse("the file name is not plain text");
  // size() counts bytes, not characters: with a NAME_MAX of 255, 128 letters of two bytes each
  // make 256 and are refused.
  if (name.size() > NAME_MAX) return refuse("the file name is too long for the folder");
  return std::string(name);
}

Expected<std::string, SavedCopyError> save_copy_in(const fs::path& folder, std::string_view name,
                                                   std::string_view bytes) {
  std::string checked = TRY(checked_copy_name(name));
  // A relative path would be resolved against the process's working directory, so it is treated as
  // no folder at all.
  if (folder.empty() || !folder.is_absolute())
    return std::unexpected(SavedCopyError{SavedCopyFailure::FolderMissing, "this computer names no Downloads folder"});
  // The calls that create, name and remove files go through this descriptor, so they stay in the
  // same folder even if its path changes meanwhile.
  UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // Made when missing, as a browser makes it; its parent must be there.
  if (!dir && errno == ENOENT) {
    // EEXIST means someone else made the folder after the first open; the second open then
    // decides.
    if (::mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) return std::unexpected(os_failure("make " + folder.string(), errno));
    dir = UniqueFd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  }
  if (!dir) return std::unexpected(os_failure("open " + folder.string(), errno));

  // Made in the target folder itself because a rename or hard link cannot cross file systems.
  const std::string temp = ".velmoria-copy-" + random_hex() + ".partial";
  // O_EXCL fails on a name that exists, so the file written and later removed is one this call
  // created.
  UniqueFd out(::openat(dir.get(), temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
  if (!out) return std::unexpected(os_failure("create a file in " + folder.string(), errno));
  // Takes an error that is already built, so the unlink inside cannot change the errno it was made
  // from.
  auto drop_temp = [&](SavedCopyError error) {
    ::unlinkat(dir.get(), temp.c_str(), 0);
    return std::unexpected(std::move(error));
  };
  if (!write_fully(out.get(), bytes)) return drop_temp(os_failure("write " + temp, errno));
  if (::fsync(out.get()) != 0) return drop_temp(os_failure("flush " + temp, errno));
  // Closed by hand because close can still report a write error; release() gives up ownership
  // first, so the descriptor is not closed twice.
  if (::close(out.release()) != 0) return drop_temp(os_failure("close " + temp, errno));

  auto named = take_numbered_name(
      checked, [&](const std::string& candidate) { return name_without_replacing(dir.get(), temp, candidate); });
  if (!named) {
    // Code 0 means that no system call failed and the names ran out; os_failure would have no
    // error to describe.
    if (named.error().code == 0)
      return drop_temp(SavedCopyError{SavedCopyFailure::Other, "every numbered name of " + checked + " is taken"});
    return drop_temp(os_failure("name " + named.error().name, named.error().code));
  }
  ::fsync(dir.get());
  // The result of the folder flush above is ignored: the file already has its name and is reported
  // as saved.
  return std::move(*named);
}

Async<Expected<std::string, std::string>> save_copy_to_downloads(AppHandle& app, std::string name,
                                                                 std::string bytes_b64) {
  using Result = Expected<std::string, std::string>;
  auto bytes = text::base64_decode(bytes_b64);
  // Bad Base64 is answered at once, without starting a worker.
  if (!bytes) return Async<Result>::ready(std::unexpected("saved copy refused: the copy's bytes are not Base64"));
  return run_blocking_or(
      [folder = downloads_folder(app.context()), name = std::move(name), bytes = std::move(*bytes)]() -> Result {
        auto saved = save_copy_in(folder, name, bytes);
        if (!saved) {
          log_line("[saved copy] {}", saved.error().log_text());
          return std::unexpected(saved.error().display());
        }
        return std::move(*saved);
      },
      []() -> Result { return std::unexpected("saved copy failed: the worker did not finish"); });
}

void declare_saved_copy_commands(CommandTable& table) {
  table.add("save_copy_to_downloads", &save_copy_to_downloads, {"name", "bytes_b64"})
      .owner(1)
      .doc(" Saves the bytes the interface made (`bytes_b64`, Base64) as a file named `name` in the\n"
           " member's Downloads folder (the desktop's user folder), or as \"name (2).ext\" and so on when\n"
           " that name is taken: no file is ever replaced. The copy is written whole and flushed before it\n"
           " gets its name; the answer is the name written. Runs on a worker.");
}

}  // namespace velmoria::commands
