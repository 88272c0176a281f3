#include "telemetry/app_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <vector>

#include "core/app_paths.h"
#include "core/channel.h"
#include "core/log.h"
#include "core/text/text_cut.h"
#include "core/text/time_text.h"
#include "core/text/unicode_text.h"
#include "core/text/utf8.h"

namespace velmoria::telemetry {

// ---- composing a record ---------------------------------------------------------------------------

std::optional<std::string> compose_record(std::string_view message, std::string_view timestamp, long pid) {
  const Redactor* redactor = Redactor::shared();
  if (!redactor) return std::nullopt;
  const std::string prefix = fmt::format("{} pid={}", timestamp, pid);

  // Ill-formed bytes could pair up with what follows into a control sequence of a terminal that
  // shows the file; they become U+FFFD before anything looks at the text.
  // A line may quote what a provider or a program sent back: the wider reading. The message is
  // masked before it is cut, so a key standing across the cut is gone rather than halved.
  const std::string redacted = text::mask_then_cut_bytes(message, kMaxMessageBytes, [&](std::string_view part) {
    return redactor->redact_returned(text::is_valid_utf8(part) ? std::string(part) : text::repair_utf8(part));
  });

  std::string record;
  record.reserve(redacted.size() + prefix.size() + 16);
  std::size_t start = 0;
  for (bool first = true;; first = false) {
    std::size_t end = redacted.find('\n', start);
    std::string_view piece =
        std::string_view(redacted).substr(start, end == std::string::npos ? std::string::npos : end - start);
    record += prefix;
    record += first ? " " : " | ";
    record += escape_log_piece(piece);
    record.push_back('\n');
    if (end == std::string::npos) break;
    start = end + 1;
  }
  if (record.size() > kMaxRecordBytes) {
    // The record's own escapes ("\u{1b}", "\r") stay whole.
    record.resize(text::cut_bytes(record, kMaxRecordBytes, {.backslash = true}).size());
    record += kTruncatedMarker;
    record.push_back('\n');
  }
  return record;
}

// ---- the file ---------------------------------------------------------------------------------------

Expected<void, IoError> create_log_dir(const std::filesystem::path& dir) {
  std::error_code ec;
  create_private_folders(dir, ec);
  if (ec) return std::unexpected(IoError{"create " + dir.string(), ec.value()});
  (void)::chmod(dir.c_str(), 0700);
  return {};
}

AppLog::AppLog(std::optional<std::filesystem::path> dir, Context context)
    : dir_(std::move(dir)), context_(std::move(context)) {}

std::optional<std::filesystem::path> AppLog::dir_for(const Context& context) {
  auto data = context.data_home();
  if (data.empty() || !data.is_absolute()) return std::nullopt;
  // The release identifier on both channels: one log folder per member.
  return data / std::string(channel::kReleaseBundleIdentifier) / "logs";
}

std::optional<std::filesystem::path> AppLog::file() const {
  if (!dir_) return std::nullopt;
  return *dir_ / "app.log";
}

namespace {

int open_for_append(const std::filesystem::path& file) {
  return ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
}

void write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace

void AppLog::append(std::string_view message) {
  if (!dir_) return;
  auto record = compose_record(message, text::rfc3339_utc(context_.now()), static_cast<long>(::getpid()));
  if (!record) return;
  const auto file = *dir_ / "app.log";

  std::lock_guard lock(append_mutex_);
  struct stat st {};
  if (::stat(file.c_str(), &st) == 0 && st.st_size > 0 &&
      static_cast<std::uintmax_t>(st.st_size) + record->size() > kRotateAtBytes) {
    const auto previous = *dir_ / "app.log.1";
    if (::rename(file.c_str(), previous.c_str()) != 0) {
      // The file must not outgrow its bound even when it cannot be moved aside.
      int fd = ::open(file.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
      if (fd >= 0) ::close(fd);
    }
  }
  int fd = open_for_append(file);
  if (fd < 0) {
    if (!create_log_dir(*dir_)) return;
    fd = open_for_append(file);
    if (fd < 0) return;
  }
  if (!tightened_.exchange(true)) {
    // Files left by older runs get the same narrow modes.
    (void)::chmod(dir_->c_str(), 0700);
    (void)::fchmod(fd, 0600);
  }
  write_all(fd, *record);
  ::close(fd);
}

// ---- the process's log --------------------------------------------------------------------------------

namespace {

std::mutex& process_log_mutex() {
  static std::mutex m;
  return m;
}

std::shared_ptr<AppLog>& process_log_slot() {
  static std::shared_ptr<AppLog> slot;
  return slot;
}

}  // namespace

std::shared_ptr<AppLog> process_app_log() {
  std::lock_guard lock(process_log_mutex());
  auto& slot = process_log_slot();
  if (!slot) slot = std::make_shared<AppLog>(AppLog::dir_for(Context::process()), Context::process());
  return slot;
}

void install_app_log(const Context& context) {
  {
    std::lock_guard lock(process_log_mutex());
    process_log_slot() = std::make_shared<AppLog>(AppLog::dir_for(context), context);
  }
  set_log_sink(&append_to_app_log);
}

void append_to_app_log(std::string_view message) { process_app_log()->append(message); }

}  // namespace velmoria::telemetry
