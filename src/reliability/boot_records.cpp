/*
 * Keeps a journal of launch outcomes as one JSON object per line, and builds, parses and drains
 * its records. Appending and draining share one lock within the process, and an append may also
 * trim the journal to its newest lines. A drain moves the journal aside, parses it line by line,
 * returns the records of other launches and writes the caller's own back. Failures to write a
 * record are dropped without an error, so recording does not stop the launch.
 */
#include "reliability/boot_records.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <mutex>

#include "core/app_paths.h"
#include "core/atomic_file.h"
#include "core/log.h"
#include "crash/crash_capture.h"
#include "crash/strict_json.h"
#include "reliability/text_lines.h"

namespace velmoria::reliability {
namespace fs = std::filesystem;
namespace {

constexpr std::uintmax_t kPruneAboveBytes = 131072;
constexpr std::size_t kKeepLines = 500;

// Appends, the drain's rename and the prune's rewrite are kept apart within the process.
std::mutex& journal_lock() {
  static std::mutex lock;
  return lock;
}

std::once_flag g_launch_once;
std::string g_launch_id;
// Lets a reader learn that g_launch_id is complete without entering the call_once, which would
// mint an id.
std::atomic<bool> g_launch_minted{false};

// The caller holds journal_lock(). Trimming comes after the append, so the new record counts among
// the lines kept, and a failure while trimming leaves the journal as it was with that record in
// it.
void append_locked(const fs::path& dir, const BootRecord& record, bool prune) {
  auto line = dump_json(write_json(record));
  if (!line) return;
  const fs::path file = dir / "records.jsonl";
  auto appended = append_line(file, *line + "\n", 0666);
  if (!appended) return;
  if (*appended)
    log_line("[boot-watchdog] records.jsonl ended in a torn line (a writer died part way); it is skipped, and this "
             "record starts a line of its own");
  if (!prune) return;
  std::error_code ec;
  auto size = fs::file_size(file, ec);
  // Both limits must be passed: a journal over 131072 bytes that has 500 lines or fewer is left
  // whole. The size is tested first so that an ordinary append does not read the file.
  if (ec || size <= kPruneAboveBytes) return;
  auto text = read_file(file);
  if (!text) return;
  auto lines = lines_of(*text);
  // An empty piece after the final newline is not a record and must not take one of the 500
  // places.
  if (!lines.empty() && lines.back().empty()) lines.pop_back();
  if (lines.size() <= kKeepLines) return;
  std::string kept;
  // With 620 lines the copy starts at index 120 and keeps 120 to 619, the newest, in their old
  // order.
  for (std::size_t i = lines.size() - kKeepLines; i < lines.size(); ++i) {
    kept.append(lines[i]);
    kept.push_back('\n');
  }
  (void)write_file_atomic(file, kept, 0666 & ~0022);
}

}  // namespace

// These texts go into the journal through make_record, so changing one makes new records differ
// from those already on disk. The switch has no default, which lets a compiler warn when a new
// step lacks a name.
std::string_view recovery_wire_name(Recovery r) {
  switch (r) {
    case Recovery::StoodDownBeforeClear: return "stood_down_before_clear";
    case Recovery::NoWindow: return "no_window";
    case Recovery::ClearFailed: return "clear_failed";
    case Recovery::StoodDownDuringSettle: return "stood_down_during_settle";
    case Recovery::ReloadFailed: return "reload_failed";
    case Recovery::Recovered: return "recovered";
    case Recovery::PreCleared: return "pre_cleared";
  }
  return "";
}

std::string_view recovery_variant_name(Recovery r) {
  switch (r) {
    case Recovery::StoodDownBeforeClear: return "StoodDownBeforeClear";
    case Recovery::NoWindow: return "NoWindow";
    case Recovery::ClearFailed: return "ClearFailed";
    case Recovery::StoodDownDuringSettle: return "StoodDownDuringSettle";
    case Recovery::ReloadFailed: return "ReloadFailed";
    case Recovery::Recovered: return "Recovered";
    case Recovery::PreCleared: return "PreCleared";
  }
  return "";
}

// True for the steps reached after stored state was cleared. Standing down during the settle
// counts, since the clear came before it; a failed clear does not.
bool cleared_state(Recovery r) {
  return r == Recovery::StoodDownDuringSettle || r == Recovery::ReloadFailed || r == Recovery::Recovered ||
         r == Recovery::PreCleared;
}

// Matches the outcomes that leave the first paint undecided; "painted" and "gave_up" are the ones
// that settle it.
bool is_unterminated(std::string_view outcome) {
  return outcome == kOutcomeArmed || outcome == kOutcomePreCleared || outcome == kOutcomeExitedUnresolved;
}

// A missing or wrongly typed required field rejects the whole line. Unknown keys are ignored, and
// the outcome text is not checked against the known ones, so a record with a new outcome still
// parses.
std::optional<BootRecord> parse_boot_record(std::string_view line) {
  auto value = crash::parse_json_unique_keys(line);
  if (!value || !value->is_object()) return std::nullopt;
  const Json& j = *value;
  BootRecord r;
  auto text = [&](const char* key, std::string& out) {
    auto it = j.find(key);
    if (it == j.end() || !it->is_string()) return false;
    out = it->get<std::string>();
    return true;
  };
  if (!text("outcome", r.outcome) || !text("launch_id", r.launch_id) || !text("app_version", r.app_version) ||
      !text("occurred_at", r.occurred_at))
    return std::nullopt;
  auto cleared = j.find("state_cleared");
  auto watched = j.find("watched_ms");
  // The unsigned test refuses a negative or fractional count, such as -5 or 12.5, before it is
  // read as a 64-bit value.
  if (cleared == j.end() || !cleared->is_boolean() || watched == j.end() || !watched->is_number_unsigned())
    return std::nullopt;
  r.state_cleared = cleared->get<bool>();
  r.watched_ms = watched->get<std::uint64_t>();
  // A missing recovery and a null one both mean that no step ran; any other value that is not a
  // string rejects the record.
  if (auto it = j.find("recovery"); it != j.end() && !it->is_null()) {
    if (!it->is_string()) return std::nullopt;
    r.recovery = it->get<std::string>();
  }
  return r;
}

std::string launch_id() {
  std::call_once(g_launch_once, [] {
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    // A clock set before the epoch gives 0 rather than a negative number, so process 4242 would
    // get "4242-0".
    g_launch_id = fmt::format("{}-{}", ::getpid(), ns > 0 ? ns : 0);
    // Stored with release order after the text is written, so a thread that loads true with
    // acquire order also sees the finished id.
    g_launch_minted.store(true, std::memory_order_release);
  });
  return g_launch_id;
}

std::string launch_id_if_minted() { return g_launch_minted.load(std::memory_order_acquire) ? g_launch_id : std::string(); }

BootRecord make_record(std::string_view version, std::string_view launch, std::string_view outcome,
                       std::optional<Recovery> recovery, std::uint64_t watched_ms, const Context& context) {
  BootRecord r;
  r.outcome = std::string(outcome);
  if (recovery) r.recovery = std::string(recovery_wire_name(*recovery));
  // Without a recovery step this is false; otherwise it follows from the step, so the two fields
  // cannot disagree.
  r.state_cleared = recovery && cleared_state(*recovery);
  r.launch_id = std::string(launch);
  r.app_version = std::string(version);
  r.occurred_at = crash::now_iso(context);
  r.watched_ms = watched_ms;
  return r;
}

// A failure turns off recording only, and the caller gets nothing instead of an error. The mode is
// set after creation as well, so a folder that already existed is also narrowed to its owner; the
// result of that call is ignored.
std::optional<fs::path> resolve_boot_dir(const Context& context) {
  auto app_data = resolve_app_data(context);
  if (!app_data) {
    log_line("[boot-watchdog] app-data unresolved, recording disabled (watchdog still armed): {}",
             app_data.error().display());
    return std::nullopt;
  }
  fs::path dir = *app_data / "boot";
  std::error_code ec;
  create_private_folders(dir, ec);
  if (ec) {
    log_line("[boot-watchdog] cannot create {}, recording disabled (watchdog still armed): {}", dir.string(),
             IoError::from_errno("", ec.value()).os_text());
    return std::nullopt;
  }
  ::chmod(dir.c_str(), 0700);
  return dir;
}

void append_record(const fs::path& boot_dir, const BootRecord& record, bool prune) {
  std::lock_guard lock(journal_lock());
  append_locked(boot_dir, record, prune);
}

std::vector<BootRecord> take_records(const fs::path& boot_dir, std::string_view own_launch) {
  std::lock_guard lock(journal_lock());
  const fs::path journal = boot_dir / "records.jsonl";
  const fs::path draining = boot_dir / "records.draining";
  // A drain that stopped before its last step leaves this file behind. It is read before the
  // rename, which would replace it.
  std::string text = read_file(draining).value_or(std::string());
  std::error_code ec;
  fs::rename(journal, draining, ec);
  // A failed rename, as when there is no journal yet, ends the drain only if no leftover was read;
  // otherwise the leftover is still handled.
  if (ec && text.empty()) return {};
  if (!ec) {
    // A leftover that ends in a torn line must not run into the journal's first line.
    if (!text.empty() && !text.ends_with('\n')) text.push_back('\n');
    text += read_file(draining).value_or(std::string());
  }
  std::vector<BootRecord> taken, own;
  std::size_t unreadable = 0;
  for (auto line : lines_of(text)) {
    auto record = parse_boot_record(line);
    if (!record) {
      if (!line.empty()) ++unreadable;
      continue;
    }
    (record->launch_id == own_launch ? own : taken).push_back(std::move(*record));
  }
  if (unreadable > 0) log_line("[boot-watchdog] skipped {} unreadable line(s) of the boot record journal", unreadable);
  // Uses append_locked because the lock is already held and a std::mutex cannot be locked twice by
  // one thread. The drained file is removed only afterwards, so a process that dies during this
  // loop leaves it for the next drain.
  for (const auto& record : own) append_locked(boot_dir, record, true);
  fs::remove(draining, ec);
  return taken;
}

}  // namespace velmoria::reliability
