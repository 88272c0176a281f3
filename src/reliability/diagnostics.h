// The diagnostics inbox: the hang and crash reports this machine holds, listed from their headers
// (a bounded read of each), and the export of chosen reports into one text file at a place the
// member picks, only with the member's consent. Nothing leaves the machine by itself.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/record.h"

namespace velmoria::reliability {

// Each enumerator has a text spelling in the `variants` array of the EnumTraits specialization at
// the end of this header. That array is written by hand, so an enumerator added here needs its own
// entry there.
enum class DiagnosticKind { hang, crash };

// 33554432 is 32 * 1,048,576, which makes 32 MiB.
inline constexpr std::uint64_t kBundleLimitBytes = 33554432;

// The optional fields keep an absent value apart from a real one: an empty `stalled_for_ms` is not
// a stall of 0 ms, and an empty `process_suspension` is not false.
struct DiagnosticReport {
  std::string id;
  // A default-constructed report counts as a hang, so code that builds one for a crash has to set
  // this.
  DiagnosticKind kind = DiagnosticKind::hang;
  std::optional<std::string> app_version;
  std::optional<std::string> occurred_at;
  std::uint64_t size_bytes = 0;
  std::optional<std::string> surface;
  std::optional<std::string> scope_type;
  std::optional<std::uint64_t> stalled_for_ms;
  std::optional<std::string> stack_class;
  std::optional<bool> process_suspension;
  std::optional<double> load_average_1m;
  std::optional<std::uint32_t> cores;
  VELMORIA_RECORD(DiagnosticReport, " One captured hang or crash report as the inbox lists it; never its body.")
  static constexpr auto fields() {
    using R = DiagnosticReport;
    // Each entry pairs a text name with a pointer to the member, so renaming the member leaves the
    // text as it was. The list is kept by hand: a new member appears in this tuple only when a
    // line is added for it.
    return std::tuple{field("id", &R::id),
                      field("kind", &R::kind),
                      field("app_version", &R::app_version),
                      field("occurred_at", &R::occurred_at),
                      field("size_bytes", &R::size_bytes),
                      field("surface", &R::surface),
                      field("scope_type", &R::scope_type),
                      field("stalled_for_ms", &R::stalled_for_ms),
                      field("stack_class", &R::stack_class),
                      field("process_suspension", &R::process_suspension),
                      field("load_average_1m", &R::load_average_1m),
                      field("cores", &R::cores)};
  }
};

// The counts and stamps are plain members with no link to `reports`: adding a report to the vector
// leaves `total` at its old value, so whoever fills the inbox has to set them together.
struct DiagnosticsInbox {
  std::vector<DiagnosticReport> reports;
  std::size_t total = 0;
  std::size_t hang_count = 0;
  std::size_t crash_count = 0;
  std::vector<std::string> app_versions;
  std::optional<std::string> oldest_occurred_at;
  std::optional<std::string> newest_occurred_at;
  std::vector<std::string> unreadable;
  bool hang_at_cap = false;
  bool crash_at_cap = false;
  std::size_t starved_count = 0;
  std::size_t system_count = 0;
  VELMORIA_RECORD(DiagnosticsInbox,
                  " The whole inbox: what was captured, on which builds, since when. When `unreadable` is not empty,\n"
                  " every count is a floor.")
  static constexpr auto fields() {
    using I = DiagnosticsInbox;
    // In this header `std::size_t` members go through `size_field` and fixed-width integers
    // through plain `field`; compare `total` here with `size_bytes` above.
    return std::tuple{field("reports", &I::reports, " Newest first; reports without a stamp last."),
                      size_field("total", &I::total),
                      size_field("hang_count", &I::hang_count),
                      size_field("crash_count", &I::crash_count),
                      field("app_versions", &I::app_versions, " The distinct application versions across the reports, in ascending order."),
                      field("oldest_occurred_at", &I::oldest_occurred_at, " The stamp of the oldest report: since when reports were captured."),
                      field("newest_occurred_at", &I::newest_occurred_at),
                      field("unreadable", &I::unreadable, " Report folders that exist but could not be read, with why."),
                      field("hang_at_cap", &I::hang_at_cap, " True when the hang store is at its retention maximum, so that its count is a floor."),
                      field("crash_at_cap", &I::crash_at_cap, " True when the crash store is at its retention maximum, so that its count is a floor."),
                      size_field("starved_count", &I::starved_count,
                            " Hang reports whose main thread was at its resting point, not blocked."),
                      size_field("system_count", &I::system_count, " Hang reports whose main thread waited on a system service.")};
  }
};

struct DiagnosticsExportReceipt {
  std::string path;
  std::size_t report_count = 0;
  std::uint64_t bytes_written = 0;
  VELMORIA_RECORD(DiagnosticsExportReceipt, " The receipt of a completed export: facts the write established.")
  static constexpr auto fields() {
    using E = DiagnosticsExportReceipt;
    return std::tuple{field("path", &E::path, " The absolute path actually written."), size_field("report_count", &E::report_count),
                      field("bytes_written", &E::bytes_written, " The file's size read back after the write.")};
  }
};

bool is_report_file_name(std::string_view name, DiagnosticKind kind);
bool has_report_header(std::string_view text);
// The result owns its text, so it may outlive the buffer behind `text`.
std::optional<std::string> header_field(std::string_view text, std::string_view key);

// There is no error result: a folder that could not be read is named in `unreadable`, so a caller
// checks that list before taking the counts as exact.
DiagnosticsInbox list_inbox(const std::filesystem::path& app_data);

// The bundle text for the ids, or the refusal sentence (without its "diagnostics error: " prefix).
Expected<std::string, std::string> build_bundle(const std::filesystem::path& app_data, const std::vector<std::string>& ids,
                                                std::string_view exported_at);
// Writes the bundle and answers the size confirmed on disk, or the refusal sentence.
Expected<std::uint64_t, std::string> write_bundle(const std::filesystem::path& destination, std::string_view bundle);

}  // namespace velmoria::reliability

namespace velmoria {
// A specialization has to stand in a namespace that encloses the primary template, which is why
// `velmoria::reliability` is closed first and `velmoria` opened again here.
template <>
struct EnumTraits<reliability::DiagnosticKind> {
  static constexpr std::string_view name = "DiagnosticKind";
  static constexpr std::string_view docs = " A main-thread hang report or a finalized native crash report.";
  // `current()` is called in the body and not as a default argument, so it yields this place in
  // this header, whoever calls `where()`.
  static constexpr std::source_location where() { return std::source_location::current(); }
  static constexpr std::array variants = {
      EnumVariant<reliability::DiagnosticKind>{reliability::DiagnosticKind::hang, "hang"},
      EnumVariant<reliability::DiagnosticKind>{reliability::DiagnosticKind::crash, "crash"},
  };
};
}  // namespace velmoria
