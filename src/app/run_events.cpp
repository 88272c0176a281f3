/*
 * Answers a reopen request by trying ever stronger remedies: raise an open window, build a new
 * one, and last raise a notice with the reason. Host calls return their failures as values, and
 * the text of the failure that ended the attempt travels into that notice. A shared count and a
 * per-object flag are taken before the notice goes up and released together on dismissal. The exit
 * path is separate and works only through the probes it was given.
 */
#include "app/run_events.h"

#include <algorithm>

#include "core/atomic_file.h"
#include "core/log.h"
#include "core/text/utf8.h"

namespace velmoria {

std::atomic<std::uint64_t>& modal_notice_count() {
  static std::atomic<std::uint64_t> count{0};
  return count;
}

RunEvents::RunEvents(WindowHost& host, std::vector<WindowConfig> windows, ExitProbes probes,
                     std::atomic<std::uint64_t>& modal_notices)
    : host_(host), windows_(std::move(windows)), probes_(std::move(probes)), modal_notices_(modal_notices) {}

void RunEvents::on_reopen(bool has_visible_windows) {
  if (has_visible_windows) return;

  std::optional<std::string> target;
  if (host_.has("main")) {
    target = "main";
  } else {
    // The smallest label makes the choice independent of the host's listing order: {"b", "a"}
    // gives "a".
    auto labels = host_.labels();
    if (!labels.empty()) target = *std::min_element(labels.begin(), labels.end());
  }

  std::optional<std::string> reason;
  if (target) {
    auto shown = host_.show(*target);
    if (shown) shown = host_.unminimize(*target);
    if (shown) shown = host_.focus(*target);
    if (shown) return;
    log_line("[reopen] could not show the existing window ({})", shown.error());
    // A failed step may still leave the window on screen, so visibility decides: a visible window
    // gets a second try without show and is never rebuilt, which would open a duplicate. Hidden,
    // or an error from the query, leads to a rebuild.
    auto visible = host_.is_visible(*target);
    if (visible && *visible) {
      auto forward = host_.unminimize(*target);
      if (forward) forward = host_.focus(*target);
      if (forward) return;
      reason = "the window is open but would not come forward (" + forward.error() + ")";
    } else {
      log_line("[reopen] the window did not appear; rebuilding instead");
    }
  }
  if (!reason) {
    reason = recreate();
    if (!reason) return;
  }
  log_line("[reopen] the dock click produced no window: {}", *reason);
  show_stuck_notice(*reason);
}

std::optional<std::string> RunEvents::recreate() {
  if (windows_.empty()) return "this build has no window configuration to rebuild from";
  if (auto created = host_.create(windows_.front()); !created)
    return "the window could not be rebuilt (" + created.error() + ")";
  log_line("[reopen] recreated the main window (it had been closed)");
  return std::nullopt;
}

void RunEvents::show_stuck_notice(const std::string& reason) {
  // The exchange tests and claims the flag in one step, so of two concurrent callers one raises
  // the notice.
  if (notice_outstanding_.exchange(true, std::memory_order_acq_rel)) {
    log_line("[reopen] a stuck notice is already on screen; not stacking another");
    return;
  }
  // Counted before the raise: a dismissal arriving first would find zero, subtract nothing and
  // leave the count stuck at 1.
  modal_notices_.fetch_add(1, std::memory_order_acq_rel);
  std::string message =
      "Velmoria is still running, but it could not open a window.\n\n"
      "Quit Velmoria (right-click its icon in the Dock and choose Quit), then open it again. It should come back "
      "within a few seconds.\n\n"
      "What went wrong: " +
      reason;
  // The callback keeps a plain this, so the object must outlive the notice.
  auto raised = host_.raise_notice(std::string(kStuckNoticeTitle), std::move(message), [this] { notice_dismissed(); });
  if (!raised) {
    // No dialog means no dismissal: release at once, or the hang watchdog stays off for the run.
    log_line("[reopen] the stuck notice could not be raised: {}", raised.error());
    notice_dismissed();
  }
}

void RunEvents::notice_dismissed() {
  std::uint64_t count = modal_notices_.load(std::memory_order_acquire);
  // A failed exchange reloads count, so the zero test is repeated on the fresh value; 0 - 1 would
  // wrap to a huge unsigned number.
  while (count > 0 && !modal_notices_.compare_exchange_weak(count, count - 1, std::memory_order_acq_rel)) {
  }
  notice_outstanding_.store(false, std::memory_order_release);
}

void run_exit_clean_up(const ExitProbes& probes) {
  if (probes.pending_crash_path && probes.crash_recorded) {
    if (auto path = probes.pending_crash_path()) {
      auto sentinel = read_file(*path);
      if (sentinel && text::is_valid_utf8(*sentinel)) {
        auto recorded = probes.crash_recorded(*sentinel);
        std::error_code ec;
        // Only a definite "no crash" deletes; an unreadable or unrecognised file stays.
        if (recorded && !*recorded && std::filesystem::remove(*path, ec) && !ec)
          log_line("[crash] clean exit — removed this run's arm-time sentinel");
      }
    }
  }
  if (probes.record_unpainted_boot) probes.record_unpainted_boot();
}

void RunEvents::on_exit() { run_exit_clean_up(probes_); }

}  // namespace velmoria
