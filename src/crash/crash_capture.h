// Crash capture: every run that ends without a clean exit leaves its pending crash file in
// <app data>/crashes, and the next launch turns it into a readable report and a content-free
// crash class for product analytics.
//
// The file of a run is written whole at start-up (header and key lines, flushed), so a crash only
// appends. A fatal signal appends "kind=signal", the signal number, the raw frame addresses and
// the image list of the process, using only async-signal-safe calls on the descriptor opened at
// start-up; names are looked up at the next launch, never in the handler. A fatal error of the
// program itself (fatal(), an uncaught exception) appends "kind=panic", its message and the
// symbolised frames of the failing thread before the process aborts.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/context.h"
#include "core/record.h"

namespace velmoria::crash {

// Crash reports and hang reports kept on disk, and the listing cap per kind of the inbox.
inline constexpr std::size_t kMaxRetainedReports = 25;
inline constexpr std::string_view kHeader = "VELMORIA-CRASH-V1";

// The current time as RFC 3339 UTC text, the stamp of every reliability record.
std::string now_iso(const Context& context);
// A stamp for a file name: every ":" replaced by "-".
std::string file_stamp(std::string_view iso);

// "linux" and the processor architecture ("x86_64", "aarch64").
std::string_view os_name();
std::string_view arch_name();

struct Frame {
  bool raw = false;
  std::string symbol;     // symbol frame
  std::string location;   // symbol frame; may be empty
  std::uint64_t address = 0;  // raw frame
};

// One pending crash file as read back.
struct Parsed {
  std::string version, os, arch, armed_at;
  std::int32_t pid = 0;
  std::optional<std::string> kind;
  std::optional<std::int32_t> signal;
  std::optional<std::string> panic_message, panic_location, module_path;
  std::vector<Frame> frames;
  std::string maps;  // the image list a fatal signal left ("/proc/self/maps" lines)
};

// Nothing when the first line is not exactly the header or no valid "pid=" line follows.
std::optional<Parsed> parse_pending(std::string_view text);

struct CrashClass {
  std::string kind;
  std::string signature;
  std::optional<std::string> top_symbol;
  std::string app_version;
  std::string occurred_at;
  VELMORIA_RECORD(CrashClass,
                  " A content-free crash signature for product analytics: a stable class and the symbol name of the\n"
                  " top application frame (no file, line, address or message), the application version and the\n"
                  " start of the crashed run (a lower bound of the crash time, recorded when capture was armed).")
  static constexpr auto fields() {
    return std::tuple{
        field("kind", &CrashClass::kind, " \"panic\", or \"signal:\" followed by the signal number."),
        field("signature", &CrashClass::signature,
              " The first 8 bytes of SHA-256 over the kind and the top symbol, in hexadecimal."),
        field("top_symbol", &CrashClass::top_symbol,
              " The first frame symbol that is not crash machinery; null when none qualifies."),
        field("app_version", &CrashClass::app_version, " The application version recorded on the clean path when crash capture was armed."),
        field("occurred_at", &CrashClass::occurred_at, " RFC 3339 UTC: when the crashed run was armed.")};
  }
  static std::string signature_for(std::string_view kind_label, const std::optional<std::string>& top_symbol);
};

// Reads one line of reports.jsonl: the four texts required, top_symbol optional, unknown keys
// ignored, a duplicated key refused.
std::optional<CrashClass> read_crash_class(std::string_view line);

// The first resolved symbol that is not crash machinery, with a trailing "::h" + 16 hex digits cut
// off.
std::optional<std::string> top_symbol_of(const std::vector<std::string>& symbols);

// Turns other processes' pending files in `crashes` into reports and class lines; answers the
// number of reports made. Files of `own_pid` are left alone.
std::size_t finalize_pending(const std::filesystem::path& crashes, std::int32_t own_pid);
// Keeps the newest kMaxRetainedReports "crash-" and "bad-" files each.
void prune_reports(const std::filesystem::path& crashes);
// Reads and deletes reports.jsonl; an unreadable file is left alone and answers nothing.
std::vector<CrashClass> take_reports(const std::filesystem::path& crashes);

// The start-up step: finalize, prune, write this run's file, install the fatal-error hook and the
// fatal-signal handler. Once per process; every failure is logged and leaves capture off.
void arm(const Context& context, std::string_view version);
// Whether a pending file's text records a crash kind; nothing when it is no pending file. The exit
// step deletes this run's file only when it records none.
std::optional<bool> records_crash(std::string_view text);
// This run's pending file, once armed.
std::optional<std::filesystem::path> pending_path();

}  // namespace velmoria::crash
