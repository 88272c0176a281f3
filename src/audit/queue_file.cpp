/*
 * Keeps audit rows as one JSON object per line in a file beside the database, under an exclusive
 * lock that lasts as long as the descriptor. claim opens and locks the file, records its size and
 * inode, then drops an unfinished last line, so later work starts from whole lines. size_ is the
 * length of those lines: append rolls back to it on failure and read_rows stops at it. replace
 * renames a new file over the old one and moves the descriptor, lock and recorded identity to it.
 */
#include "audit/queue_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/fd_io.h"
#include "core/json_text.h"
#include "core/log.h"
#include "core/safe_open.h"

namespace velmoria::audit {
namespace {

// Reads errno, so call it right after the failed call, before anything else can change the value.
AuditError io_error(std::string_view what, const std::filesystem::path& path) {
  return AuditError::io(fmt::format("{} {}: {}", what, path.string(), std::strerror(errno)));
}

// Opens `path` for appending, made 0600 when missing, and locks it for this process.
Expected<std::optional<UniqueFd>, AuditError> open_locked(const std::filesystem::path& path, int extra_flags) {
  // Only a regular file, opened without waiting on a FIFO planted at the name.
  auto opened = open_regular_file(path, O_RDWR | O_APPEND | O_CREAT | extra_flags, 0600);
  if (!opened) return std::unexpected(AuditError::io("could not " + opened.error().display()));
  UniqueFd fd = std::move(*opened);
  if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
    // Another holder is an expected outcome, not an error: the caller gets an empty optional.
    if (errno == EWOULDBLOCK) return std::optional<UniqueFd>();
    return std::unexpected(io_error("could not lock", path));
  }
  return std::optional<UniqueFd>(std::move(fd));
}

// Up to `size` bytes from `from` on; fewer where the file ends first.
Expected<std::string, AuditError> read_bytes(int fd, const std::filesystem::path& path, std::uint64_t from,
                                             std::uint64_t size) {
  std::string text(size, '\0');
  std::size_t got = 0;
  while (got < text.size()) {
    // A read may return less than asked. With size 100 and 60 bytes got, the next round asks for
    // 40 at from + 60.
    ssize_t n = ::pread(fd, text.data() + got, text.size() - got, static_cast<off_t>(from + got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(io_error("could not read", path));
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  text.resize(got);
  return text;
}

}  // namespace

std::filesystem::path queue_path(const std::filesystem::path& db_path) { return db_path.native() + ".queue"; }

// The payload goes in as a JSON string, not a nested object, so reading it back gives the same
// text. The closing newline marks the row as complete for cut_partial_line.
Expected<std::string, AuditError> queued_line(const PreparedRow& row) {
  if (!row.id || !row.timestamp_utc) return std::unexpected(AuditError::io("a queued row needs its id and time"));
  // Written as text: a tree built and dumped for every row costs more than the rest of the line.
  std::string text;
  text.reserve(row.payload_text.size() + 192);
  try {
    text += R"({"id":)";
    json_text::append_string(text, *row.id);
    text += R"(,"timestamp_utc":)";
    json_text::append_string(text, *row.timestamp_utc);
    text += R"(,"action_type":)";
    json_text::append_string(text, as_str(row.action));
    text += R"(,"source_workflow":)";
    if (row.source_workflow) json_text::append_string(text, *row.source_workflow);
    else text += "null";
    text += R"(,"payload":)";
    json_text::append_string(text, row.payload_text);
    text += R"(,"user_confirmed":)";
    text += row.user_confirmed ? "true" : "false";
    text += "}\n";
  } catch (const Json::exception& e) {
    return std::unexpected(AuditError::json(e.what()));
  }
  return text;
}

// Reverses queued_line. A missing key, a wrong type or an unknown action refuses the whole line;
// source_workflow may be null but must be present.
std::optional<PreparedRow> read_queued_line(std::string_view line) {
  auto parsed = parse_json(line);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  const Json& j = *parsed;
  auto text = [&](const char* key) -> const std::string* {
    auto it = j.find(key);
    // The pointer leads into `parsed`, so it is valid only while that lives.
    return it != j.end() && it->is_string() ? &it->get_ref<const std::string&>() : nullptr;
  };
  const std::string* id = text("id");
  const std::string* time = text("timestamp_utc");
  const std::string* action = text("action_type");
  const std::string* payload = text("payload");
  auto source = j.find("source_workflow");
  auto confirmed = j.find("user_confirmed");
  if (!id || !time || !action || !payload || source == j.end() || !(source->is_string() || source->is_null()) ||
      confirmed == j.end() || !confirmed->is_boolean())
    return std::nullopt;
  auto type = action_type_from_str(*action);
  if (!type) return std::nullopt;
  PreparedRow row;
  row.action = *type;
  if (source->is_string()) row.source_workflow = source->get<std::string>();
  row.payload_text = *payload;
  row.user_confirmed = confirmed->get<bool>();
  row.id = *id;
  row.timestamp_utc = *time;
  row.replayed = true;
  return row;
}

Expected<std::optional<QueueFile>, AuditError> QueueFile::claim(const std::filesystem::path& db_path) {
  auto path = queue_path(db_path);
  auto fd = TRY(open_locked(path, 0));
  if (!fd) return std::optional<QueueFile>();
  (void)::fchmod(fd->get(), 0600);
  QueueFile file(std::move(*fd), path);
  // Must come before the cut, which relies on size_ being set.
  TRY_VOID(file.take_identity());
  TRY_VOID(file.cut_partial_line());
  return std::optional<QueueFile>(std::move(file));
}

Expected<void, AuditError> QueueFile::cut_partial_line() {
  if (size_ == 0) return {};
  // A line without its end was being written when its process died: its caller had no answer. It
  // goes, so that the next line does not run on from it.
  const std::string text = TRY(read_bytes(fd_.get(), path_, 0, size_));
  if (text.empty() || text.back() == '\n') return {};
  const auto last = text.rfind('\n');
  // For "{a}\n{b" the last newline is at 3, so 4 bytes stay. With no newline at all the file
  // becomes empty.
  const std::uint64_t whole = last == std::string::npos ? 0 : last + 1;
  if (::ftruncate(fd_.get(), static_cast<off_t>(whole)) != 0) return std::unexpected(io_error("could not cut", path_));
  log_line("[audit] {} ended in the middle of a line; the unfinished row was left out", path_.string());
  size_ = whole;
  return {};
}

Expected<void, AuditError> QueueFile::take_identity() {
  struct stat st {};
  if (::fstat(fd_.get(), &st) != 0) return std::unexpected(io_error("could not read", path_));
  size_ = static_cast<std::uint64_t>(st.st_size);
  device_ = st.st_dev;
  inode_ = st.st_ino;
  return {};
}

// False once the name is gone or leads to another file, as after a rename over it; the descriptor
// would still work on the old inode.
bool QueueFile::still_at_path() const {
  struct stat st {};
  return ::stat(path_.c_str(), &st) == 0 && st.st_dev == device_ && st.st_ino == inode_;
}

// Adds no newline itself: `lines` must hold whole lines, each with its end.
Expected<void, AuditError> QueueFile::append(std::string_view lines) {
  if (write_fully(fd_.get(), lines)) {
    size_ += lines.size();
    return {};
  }
  // Built before the truncation, which could overwrite errno.
  auto error = io_error("could not write", path_);
  // Part of a line would join the next one: the file goes back to its whole lines.
  (void)::ftruncate(fd_.get(), static_cast<off_t>(size_));
  return std::unexpected(std::move(error));
}

// `from` is a byte offset and should be the start of a line, or the first piece read is a mere
// tail.
Expected<std::vector<PreparedRow>, AuditError> QueueFile::read_rows(std::uint64_t from) const {
  // The test keeps the unsigned subtraction from wrapping: with size_ 500, from 200 reads 300
  // bytes and from 600 reads none.
  const std::string text = TRY(read_bytes(fd_.get(), path_, from, from < size_ ? size_ - from : 0));
  std::vector<PreparedRow> rows;
  std::size_t skipped = 0;
  std::string_view rest = text;
  while (!rest.empty()) {
    auto end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (line.empty()) continue;
    if (auto row = read_queued_line(line)) rows.push_back(std::move(*row));
    else ++skipped;
  }
  if (skipped > 0) log_line("[audit] {} line(s) of {} are not rows and were left out", skipped, path_.string());
  return rows;
}

// Keeps the same inode and lock; because of O_APPEND the next append lands at offset 0.
Expected<void, AuditError> QueueFile::clear() {
  if (::ftruncate(fd_.get(), 0) != 0) return std::unexpected(io_error("could not empty", path_));
  size_ = 0;
  return {};
}

Expected<void, AuditError> QueueFile::replace(std::string_view lines) {
  auto next_path = path_.native() + ".next";
  (void)::unlink(next_path.c_str());
  // Locked before the rename, so the file is already held when it appears under the real name.
  // O_EXCL insists on a newly made file.
  auto next = TRY(open_locked(next_path, O_EXCL));
  if (!next) return std::unexpected(AuditError::io("another process holds " + next_path));
  // The rename happens only after a full write; on either failure the old file, its descriptor and
  // size_ stay as they were.
  if (!write_fully(next->get(), lines) || ::rename(next_path.c_str(), path_.c_str()) != 0) {
    auto error = io_error("could not replace", path_);
    (void)::unlink(next_path.c_str());
    return std::unexpected(std::move(error));
  }
  fd_ = std::move(*next);
  // Without this, size_ and the inode would still describe the old file and still_at_path would
  // return false.
  return take_identity();
}

}  // namespace velmoria::audit
