// The file beside the audit log where an earlier version kept rows it answered ahead of their
// commit (rows are now answered only once committed to the disk). One JSON line per row, in the
// order the rows were answered. A process killed before their commit left them for the next one,
// which writes them first; a row whose id the log already holds (committed before the kill) is
// skipped. The file is emptied once it has grown past a bound and every row in it is
// in the log: emptying it after every commit would cost the next caller more than its row.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "audit/audit_store.h"
#include "core/unique_fd.h"

namespace velmoria::audit {

// "<log>.queue"
std::filesystem::path queue_path(const std::filesystem::path& db_path);

// One row as its line in the file, newline included; an error when the row's text cannot be
// written as JSON. The row must carry its id and time.
Expected<std::string, AuditError> queued_line(const PreparedRow& row);
// The row a line holds, marked as read back; none for a line that is not one (a write cut short).
std::optional<PreparedRow> read_queued_line(std::string_view line);

class QueueFile {
 public:
  // Opens the file (made 0600 when missing) and takes it for this process for as long as the
  // QueueFile lives; none when another live process holds it.
  static Expected<std::optional<QueueFile>, AuditError> claim(const std::filesystem::path& db_path);

  std::uint64_t size() const { return size_; }
  // False once the file at the path is another one (removed, or replaced by another process's).
  bool still_at_path() const;
  // Appends lines; on a failure the file is cut back to what it held.
  Expected<void, AuditError> append(std::string_view lines);
  // Every row in the file from byte `from` on, in order. Lines that are not rows are skipped with a
  // log line.
  Expected<std::vector<PreparedRow>, AuditError> read_rows(std::uint64_t from = 0) const;
  // Empties the file.
  Expected<void, AuditError> clear();
  // Replaces the file's content with `lines` in one step (a new file renamed over it), so that a
  // kill at any moment leaves either the old rows or the new ones.
  Expected<void, AuditError> replace(std::string_view lines);

 private:
  QueueFile(UniqueFd fd, std::filesystem::path path) : fd_(std::move(fd)), path_(std::move(path)) {}
  Expected<void, AuditError> take_identity();  // size, device and inode of the open file
  Expected<void, AuditError> cut_partial_line();  // ends the file at its last whole line
  UniqueFd fd_;
  std::filesystem::path path_;
  std::uint64_t size_ = 0;
  dev_t device_ = 0;
  ino_t inode_ = 0;
};

}  // namespace velmoria::audit
