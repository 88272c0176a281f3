/*
 * Tells whether a launch ever got past a blank webview, tries to repair it once, and journals the
 * outcome. BootWatch::arm() has to run before watch(): it judges earlier launches from the
 * journal, may clear the stored state, and only then adds this launch's own record. watch() counts
 * credited time in two windows, with the recovery ladder between them and a terminal record at the
 * end. Paint reports and the exit record reach the watch only through the shared BootFlags. The
 * storage probe stands apart: it runs a script in the main webview and handles the answer in a
 * callback.
 */
#include "reliability/boot_watchdog.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <set>

#include "core/atomic_file.h"
#include "core/log.h"
#include "core/state_file.h"
#include "core/text/utf8.h"
#include "crash/crash_capture.h"
#include "platform/process_control.h"
#include "reliability/env_number.h"
#include "reliability/text_lines.h"

namespace velmoria::reliability {
namespace fs = std::filesystem;
namespace {

// Saturating sum: the test subtracts b from the maximum instead of adding first, so the comparison
// itself cannot wrap. With a at the maximum and b = 1 the result stays at the maximum; a wrapped
// total would read 0 and start a watch window over.
std::uint64_t add(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

}  // namespace

// Returns views of string literals, so the result stays valid without a copy. Each text claims
// only what its rung proves: NoWindow and ClearFailed say the cause was not tested, and Recovered
// says only that two requests were made.
std::string_view give_up_reason(std::optional<Recovery> rung) {
  constexpr std::string_view kInvariantBroken =
      "the give-up branch was reached with NO recovery recorded — internal invariant broken";
  if (!rung) return kInvariantBroken;
  switch (*rung) {
    case Recovery::StoodDownBeforeClear:
    case Recovery::StoodDownDuringSettle:
      return "recovery stood down because paint was reported, yet this deadline expired without one — contradictory "
             "readings, and nothing about the cause was established";
    case Recovery::NoWindow:
      return "recovery DID NOT RUN: there was no webview window to act on. Nothing was cleared, so nothing about the "
             "cause was tested";
    case Recovery::ClearFailed:
      return "recovery DID NOT RUN: clearing the webview state failed. No reload was requested, so nothing about the "
             "cause was tested";
    case Recovery::ReloadFailed:
      return "the state WAS cleared but the reload could not be requested, so this window is running on cleared state "
             "that was never re-loaded";
    case Recovery::Recovered:
      return "a clear and a reload were REQUESTED. Both calls only enqueue, and a reload is a no-op on a webview that "
             "never committed a document, so neither whether the clear took effect nor whether anything reloaded is "
             "established here — persisted state is NOT ruled out";
    case Recovery::PreCleared:
      // The ladder never answers this rung (it belongs to the pre-clear before "armed"), and a pre-clear
      // requests no reload: as a first rung it can only mean the ladder's record broke.
      return kInvariantBroken;
  }
  return kInvariantBroken;
}

namespace {

std::string_view surface_label(PaintedSurface surface) {
  return surface == PaintedSurface::app ? "the app" : "the root error card";
}

}  // namespace

// Only the first call takes effect. Later calls leave the instant alone, so a time once read
// through armed_at() does not change.
void BootFlags::set_armed_at(std::chrono::steady_clock::time_point at) {
  std::call_once(armed_at_once_, [&] {
    armed_at_ = at;
    // This release store must stay after the plain write to armed_at_. It pairs with the acquire
    // load in armed_at(), so a reader that sees true also sees the finished time point.
    armed_at_set_.store(true, std::memory_order_release);
  });
}

std::optional<std::chrono::steady_clock::time_point> BootFlags::armed_at() const {
  if (!armed_at_set_.load(std::memory_order_acquire)) return std::nullopt;
  return armed_at_;
}

BootFlags& boot_flags() {
  static BootFlags flags;
  return flags;
}

// Turns the gap between two ticks into watch time. A gap of 500 ms counts in full, while one of an
// hour, as after a long stall, counts 2,000 ms, so a single late tick cannot use up a 20,000 ms
// window. Zero and negative gaps give 0 before the cast, which would turn a negative number into a
// huge unsigned one.
std::uint64_t credited_ms(std::chrono::steady_clock::duration since_previous) {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since_previous).count();
  if (ms <= 0) return 0;
  return std::min<std::uint64_t>(static_cast<std::uint64_t>(ms), kMaxCreditMs);
}

BootWatch::BootWatch(BootWatchSetup setup) : s_(std::move(setup)) {}

// Without a boot folder nothing is journalled and the watch goes on as before. With one, the
// setup's context must be non-null, since it is dereferenced here.
void BootWatch::record(std::string_view outcome, std::optional<Recovery> recovery, std::uint64_t watched_ms) {
  if (!s_.boot_dir) return;
  append_record(*s_.boot_dir, make_record(s_.version, s_.launch, outcome, recovery, watched_ms, *s_.context), true);
}

// Returns no rung when the decision was not to act: no boot folder, no readable journal, fewer
// than three trailing unterminated launches, or no crash class. Once it decides to act, the rung
// is journalled even if the clear failed or there was no window.
std::optional<Recovery> BootWatch::pre_clear() {
  if (!s_.boot_dir) return std::nullopt;
  auto journal = read_state_bytes(*s_.boot_dir / "records.jsonl");
  if (!journal) return std::nullopt;
  std::vector<std::string> order;
  // A launch starts as unterminated and a single record with another outcome turns it false for
  // good, whatever records follow. The separate order list is needed because the map sorts by
  // launch id, not by first appearance in the journal.
  std::map<std::string, bool, std::less<>> all_unterminated;
  for (auto line : lines_of(*journal)) {
    auto record = parse_boot_record(line);
    if (!record) continue;
    auto [it, fresh] = all_unterminated.emplace(record->launch_id, true);
    if (fresh) order.push_back(record->launch_id);
    if (!is_unterminated(record->outcome)) it->second = false;
  }
  std::size_t launches = 0;
  // Counts back from the newest launch and stops at the first that terminated. For launches A, B,
  // C, D where only A terminated, the count is 3 and the threshold is met; had C terminated, it
  // would be 1.
  for (auto it = order.rbegin(); it != order.rend() && all_unterminated[*it]; ++it) ++launches;
  if (launches < 3) return std::nullopt;
  std::size_t crashes = 0;
  if (s_.crash_dir) {
    if (auto classes = read_state_bytes(*s_.crash_dir / "reports.jsonl"))
      for (auto line : lines_of(*classes))
        if (crash::read_crash_class(line)) ++crashes;
  }
  // Blank launches alone are not enough evidence to discard stored state. A missing crash folder
  // or an unreadable reports.jsonl leaves the count at 0 and so also ends here.
  if (crashes == 0) {
    log_line("[boot-watchdog] {} trailing unterminated launches but only {} corroborating crash report(s) — standing "
             "down, NOT clearing (VMA-3501): indistinguishable from an ordinary force-quit without one",
             launches, crashes);
    return std::nullopt;
  }
  log_line("[boot-watchdog] {} consecutive unterminated launches corroborated by {} crash report(s) — pre-clearing "
           "webview state before this launch arms (VMA-3501)",
           launches, crashes);
  Recovery rung;
  auto labels = s_.windows ? s_.windows->labels() : std::vector<std::string>{};
  if (std::find(labels.begin(), labels.end(), "main") == labels.end()) {
    log_line("[boot-watchdog] pre-clear: no webview window to act on yet");
    rung = Recovery::NoWindow;
  } else if (auto cleared = s_.windows->clear_state("main"); !cleared) {
    log_line("[boot-watchdog] pre-clear failed: {}", cleared.error());
    rung = Recovery::ClearFailed;
  } else {
    rung = Recovery::PreCleared;
  }
  record(kOutcomePreCleared, rung, 0);
  return rung;
}

// The order matters: pre_clear() reads the journal before this launch's armed record is in it, so
// the launch does not count itself among the unterminated ones. The armed instant comes last;
// without a boot folder it is never set here.
void BootWatch::arm() {
  if (!s_.boot_dir) return;
  pre_clear();
  record(kOutcomeArmed, std::nullopt, 0);
  s_.flags->set_armed_at(s_.clock->steady_now());
}

// Sleeps in ticks of at most 500 ms, shortened near the deadline, and checks the flag after each
// sleep before looking at the clock again, so a paint during the last sleep still counts. False
// means either that time ran out or that the sleep was told to stop.
bool BootWatch::wait_for_paint(int seconds) {
  auto deadline = s_.clock->steady_now() + std::chrono::seconds(seconds);
  if (s_.flags->painted.load()) return true;
  for (;;) {
    auto now = s_.clock->steady_now();
    if (now >= deadline) return false;
    auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
    if (!s_.sleep(std::min(remaining, std::chrono::milliseconds(kTickMs)))) return false;
    if (s_.flags->painted.load()) return true;
  }
}

// One pass of the ladder; the returned rung names the step where it stopped. Paint is checked
// first so that a window which has just come up does not lose its state, and a failed clear ends
// the pass before any reload.
Recovery BootWatch::recover_seq(const std::optional<std::string>& target, int settle_seconds) {
  if (s_.flags->painted.load()) {
    log_line("[boot-watchdog] paint landed as recovery began — standing down, nothing cleared");
    return Recovery::StoodDownBeforeClear;
  }
  if (!target || !s_.windows) {
    log_line("[boot-watchdog] no webview window to recover — cannot self-heal");
    return Recovery::NoWindow;
  }
  if (auto cleared = s_.windows->clear_state(*target); !cleared) {
    log_line("[boot-watchdog] could not clear webview state: {}", cleared.error());
    return Recovery::ClearFailed;
  }
  // The clear is only enqueued, so the settle gives it time before the reload is requested. A
  // paint in that time makes the reload pointless, and it would disturb a window that already
  // works.
  if (wait_for_paint(settle_seconds)) {
    log_line("[boot-watchdog] paint landed during the settle — skipping the reload");
    return Recovery::StoodDownDuringSettle;
  }
  if (auto reloaded = s_.windows->reload(*target); !reloaded) {
    log_line("[boot-watchdog] could not reload after clearing state: {}", reloaded.error());
    return Recovery::ReloadFailed;
  }
  log_line("[boot-watchdog] webview state cleared and a reload REQUESTED after a {}s settle (enqueued, not confirmed)",
           settle_seconds);
  return Recovery::Recovered;
}

// Prefers "main" and otherwise takes the alphabetically smallest label, so the choice does not
// depend on the order in which labels are listed: "settings" and "about" give "about".
std::optional<std::string> BootWatch::ladder_target() {
  if (!s_.windows) return std::nullopt;
  auto labels = s_.windows->labels();
  if (labels.empty()) return std::nullopt;
  if (std::find(labels.begin(), labels.end(), "main") != labels.end()) return std::string("main");
  return *std::min_element(labels.begin(), labels.end());
}

// At 500 ms a tick, each window takes about 40 ticks. Paint is tested before either limit, so a
// paint seen on the very tick that reaches 20,000 ms is recorded as painted and not as a failure.
// A stopped sleep returns false without a terminal record.
bool BootWatch::watch() {
  int window = 1;
  std::uint64_t second = 0;
  auto previous = s_.clock->steady_now();
  for (;;) {
    if (!s_.sleep(std::chrono::milliseconds(kTickMs))) return false;
    auto now = s_.clock->steady_now();
    std::uint64_t credit = credited_ms(now - previous);
    previous = now;
    total_ms_ = add(total_ms_, credit);
    if (window == 2) second = add(second, credit);

    if (s_.flags->painted.load()) {
      // Raised before the record is written, so that record_exit_if_unresolved does not add a
      // second outcome for the same launch when the process exits meanwhile.
      s_.flags->terminal_recorded.store(true);
      record(kOutcomePainted, rung_, total_ms_);
      return true;
    }
    if (window == 1 && total_ms_ >= kWatchWindowMs) {
      // The exchange lets one watch per BootFlags run the ladder. A watch that finds it claimed
      // goes straight to the second window with rung_ still empty.
      if (!s_.flags->recovery_claimed.exchange(true)) {
        log_line("[boot-watchdog] no paint within {}ms — treating the persisted webview state as poisoned (VMA-3487). "
                 "Clearing it and requesting a reload, once.",
                 kWatchWindowMs);
        auto target = ladder_target();
        rung_ = recover_seq(target, 1);
        // Escalates only when both requests of the first pass went through; after any other rung a
        // repeat is not tried. The second pass's rung is logged but not kept, so rung_, and with
        // it the final record, describes the first attempt.
        if (rung_ == Recovery::Recovered && !wait_for_paint(5)) {
          log_line("[boot-watchdog] still blank after the first settle — clearing again behind a longer barrier, once");
          Recovery escalated = recover_seq(target, 5);
          if (escalated != Recovery::Recovered)
            log_line("[boot-watchdog] the escalated attempt stopped at {}", recovery_variant_name(escalated));
        }
      }
      window = 2;
      second = 0;
      // Restarting the tick here keeps the time spent in the ladder out of both the second window
      // and total_ms_.
      previous = s_.clock->steady_now();
      continue;
    }
    if (window == 2 && second >= kWatchWindowMs) {
      log_line("[boot-watchdog] window STILL blank {}ms later: {}. Not retrying. Please report this with any crash/hang "
               "report in app data.",
               kWatchWindowMs, give_up_reason(rung_));
      s_.flags->terminal_recorded.store(true);
      record(kOutcomeGaveUp, rung_, total_ms_);
      return true;
    }
  }
}

// Writes only if the launch was armed, never painted and has no terminal record yet. The armed
// instant is checked first, so a launch that did not reach the end of arm() leaves before the
// folder is resolved.
void record_exit_if_unresolved(const Context& context, std::string_view version, BootFlags& flags) {
  auto armed_at = flags.armed_at();
  if (!armed_at) return;
  auto dir = resolve_boot_dir(context);
  if (!dir) return;
  // This is plain elapsed time on the steady clock, without the per-tick cap that watch() applies,
  // so the figure can exceed the credited total of the same launch.
  auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - *armed_at).count();
  std::uint64_t watched = elapsed > 0 ? static_cast<std::uint64_t>(elapsed) : 0;
  if (flags.armed.load() && !flags.painted.load() && !flags.terminal_recorded.load())
    append_record(*dir, make_record(version, launch_id_if_minted(), kOutcomeExitedUnresolved, std::nullopt, watched, context),
                  false);
}

bool note_first_paint(const Context& context, PaintedSurface surface, BootFlags& flags) {
  if (context.var(kForceNoFirstPaintVariable)) {
    log_line("[boot-watchdog] first paint report ({}) IGNORED — {} is set (test-only injection, VMA-3859): PAINTED will "
             "not become true this launch",
             surface_label(surface), kForceNoFirstPaintVariable);
    return false;
  }
  // The exchange makes only the first report log; repeated reports are still accepted and return
  // true.
  if (!flags.painted.exchange(true))
    log_line("[boot-watchdog] first paint confirmed ({}) — watchdog stood down", surface_label(surface));
  return true;
}

// ---- the storage probe --------------------------------------------------------------------------

bool isolated_home_valid(const Context& context) {
  // Resolves links and requires the path to exist, so the comparisons below are between real
  // locations. Unset, empty and unresolvable paths all come back as none, which fails the check.
  auto canonical = [](const std::optional<std::string>& path) -> std::optional<fs::path> {
    if (!path || path->empty()) return std::nullopt;
    std::error_code ec;
    auto resolved = fs::canonical(*path, ec);
    if (ec) return std::nullopt;
    return resolved;
  };
  auto home = canonical(context.var("HOME"));
  if (!home) return false;
  // The web view keeps its storage under the data and cache homes, the counterparts of the
  // Library folders: both must be the isolated home's own.
  auto data = canonical((*home / ".local/share").string());
  auto cache = canonical((*home / ".cache").string());
  // An unset XDG variable falls back to the folder under HOME, its standard default, and then
  // matches by itself. A set one must resolve to that same folder.
  auto data_home = canonical(context.var("XDG_DATA_HOME").value_or((*home / ".local/share").string()));
  auto cache_home = canonical(context.var("XDG_CACHE_HOME").value_or((*home / ".cache").string()));
  if (!data || !cache || !data_home || !cache_home) return false;
  std::string parent = home->parent_path().filename().string();
  constexpr std::string_view kPrefix = "velmoria-webkit-paint-gate.";
  // The parent folder's name is the 27-character prefix plus exactly six ASCII letters or digits,
  // 33 characters in all, and the home inside it must be called "home".
  if (!text::is_valid_utf8(parent) || parent.size() != kPrefix.size() + 6 || !parent.starts_with(kPrefix)) return false;
  if (!std::all_of(parent.begin() + static_cast<std::ptrdiff_t>(kPrefix.size()), parent.end(),
                   [](char c) { return std::isalnum(static_cast<unsigned char>(c)); }))
    return false;
  if (home->filename() != "home") return false;
  return *data == *data_home && *cache == *cache_home;
}

// Does nothing unless the mode variable is set and the application itself painted. The result
// arrives later in the evaluate callback, which holds windows and process as raw pointers, so both
// must outlive it.
void run_storage_probe(const Context& context, WebviewWindows* windows, ProcessControl* process, PaintedSurface surface) {
  if (surface == PaintedSurface::root_error) return;
  auto mode = context.var("VELMORIA_PAINT_GATE_STORAGE_PROBE");
  if (!mode) return;
  auto nonce = context.var("VELMORIA_PAINT_GATE_STORAGE_NONCE");
  bool nonce_ok = nonce && nonce->size() == 64 &&
                  std::all_of(nonce->begin(), nonce->end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
  if ((*mode != "write" && *mode != "read") || !nonce_ok) {
    log_line("[boot-storage-probe] invalid harness directive");
    return;
  }
  if (!isolated_home_valid(context)) {
    log_line("[boot-storage-probe] isolated home validation failed");
    return;
  }
  log_line("[boot-storage-probe] isolated home confirmed");
  auto labels = windows ? windows->labels() : std::vector<std::string>{};
  // A null windows pointer gives an empty label list and also returns here, which is why it can be
  // dereferenced further down.
  if (std::find(labels.begin(), labels.end(), "main") == labels.end()) {
    log_line("[boot-storage-probe] main webview unavailable");
    return;
  }
  // Dumping the values as JSON yields quoted and escaped strings that can stand in the script as
  // JavaScript literals.
  const std::string key = Json("velmoria.paint-gate.storage-probe").dump();
  const std::string quoted_nonce = Json(*nonce).dump();
  const bool writing = *mode == "write";
  std::string script =
      writing ? "(() => { try { localStorage.setItem(" + key + ", " + quoted_nonce + "); return localStorage.getItem(" +
                    key + "); } catch (_) { return null; } })()"
              : "(() => { try { return localStorage.getItem(" + key + "); } catch (_) { return null; } })()";
  auto evaluated = windows->evaluate("main", std::move(script), [windows, process, writing, expected = *nonce](std::string value) {
    auto parsed = parse_json(value);
    // The script returns null when storage throws, and null is not a string, so a storage error
    // counts as a mismatch. In write mode the value compared was read back after the write.
    bool matches = parsed && parsed->is_string() && parsed->get<std::string>() == expected;
    if (!writing) {
      if (matches) log_line("[boot-storage-probe] persisted nonce confirmed");
      else log_line("[boot-storage-probe] persisted nonce missing or mismatched");
      return;
    }
    if (!matches) {
      log_line("[boot-storage-probe] write failed");
      return;
    }
    log_line("[boot-storage-probe] write confirmed");
    // The guard is raised only after the close was accepted. Until then the destroyed handler
    // returns without exiting, so a refused close leaves the process running; the exchange also
    // keeps the exit from happening twice.
    auto guard = std::make_shared<std::atomic<bool>>(false);
    (void)windows->on_destroyed("main", [guard, process] {
      if (!guard->exchange(false)) return;
      log_line("[boot-storage-probe] generation-1 webview closed");
      if (process) process->exit(0);
    });
    if (auto closed = windows->close("main"); !closed) {
      log_line("[boot-storage-probe] webview close failed");
      return;
    }
    guard->store(true);
  });
  if (!evaluated) log_line("[boot-storage-probe] evaluation dispatch failed");
}

}  // namespace velmoria::reliability
