// The application log: every back-end log line, redacted and escaped, appended to
// <data home>/com.velmoria.studio/logs/app.log (both channels share the folder), rotated to
// app.log.1 before it would pass 1 MiB. Logging never fails its caller; every error is swallowed.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/context.h"
#include "core/error.h"
#include "core/log.h"
#include "core/text/redact.h"

namespace velmoria::telemetry {

// The same cut as standard error's (core/log.h).
inline constexpr std::size_t kMaxMessageBytes = kMaxLogMessageBytes;  // input cut after redaction
inline constexpr std::size_t kMaxRecordBytes = kMaxLogLineBytes;      // finished record cap
inline constexpr std::uintmax_t kRotateAtBytes = 1048576;
inline constexpr std::string_view kTruncatedMarker = kLogTruncatedMarker;

// The redaction table lives in core so the audit log can share it.
using text::Redactor;

// The whole record for `message`, prefix "<timestamp> pid=<pid>" on every line, each piece escaped
// with escape_log_piece (core/log.h), capped; none when the redaction table is absent.
std::optional<std::string> compose_record(std::string_view message, std::string_view timestamp, long pid);

// Creates the folder with its missing parents, then narrows it to 0700 (that step's error ignored).
Expected<void, IoError> create_log_dir(const std::filesystem::path& dir);

class AppLog {
 public:
  // `dir` absent: nothing is ever written.
  AppLog(std::optional<std::filesystem::path> dir, Context context);

  // The log folder of a home: <data home>/<release identifier>/logs; none without a home folder.
  static std::optional<std::filesystem::path> dir_for(const Context& context);

  void append(std::string_view message);

  const std::optional<std::filesystem::path>& dir() const { return dir_; }
  std::optional<std::filesystem::path> file() const;

 private:
  std::optional<std::filesystem::path> dir_;
  Context context_;
  std::mutex append_mutex_;  // rotation, open, write and close of one record at a time
  std::atomic<bool> tightened_{false};
};

// The process's log. Until install_app_log runs it is the one of the process environment.
std::shared_ptr<AppLog> process_app_log();
// Makes the log of `context`'s home the process's log and routes log_line to it.
void install_app_log(const Context& context);

// Appends one record to the process's log. Any thread, any time, never fails.
void append_to_app_log(std::string_view message);

}  // namespace velmoria::telemetry
