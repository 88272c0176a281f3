/*
 * Detects a main thread that has stopped answering and writes one text report per stall. Each
 * run_once() posts a heartbeat, measures the time since the last one and calls capture() when that
 * reaches the limit. capture() puts together the sampled stack, its class from classify_stack(),
 * the reported context and the recent probe events, then prunes old reports. The probe list and
 * the context are shared by the whole process, each behind its own mutex. run_once() has to be
 * called again and again, because one of its measurements is the time since its previous call.
 */
#include "reliability/hang_watchdog.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <deque>
#include <mutex>

#include "core/log.h"
#include "core/own_program.h"
#include "crash/crash_capture.h"
#include "crash/symbolizer.h"

namespace velmoria::reliability {
namespace fs = std::filesystem;
namespace {

// Guards the probe list and its time origin. initialise_context() takes it while holding
// g_context_mutex; code that needs both must keep that order, or two threads could deadlock.
std::mutex g_probe_mutex;
std::deque<MachineProbeEvent> g_probes;
// The zero point of the probe times, set by initialise_context() or by the first event, whichever
// comes first.
std::optional<std::chrono::steady_clock::time_point> g_probe_origin;
std::atomic<std::uint64_t> g_probe_sequence{0};

std::mutex g_context_mutex;
std::optional<HangContext> g_context;

// Returns the matching entry of `known`, not the caller's view, so the result points at a string
// literal and stays valid after the caller's text is gone. Other text becomes "unknown", which
// keeps free text out of the report.
std::string_view intern(std::string_view value, std::initializer_list<std::string_view> known) {
  for (auto k : known)
    if (k == value) return k;
  return "unknown";
}

// "draw @ view.cpp:12 (app + 0x40)" gives "draw". Where a mark is missing, the text is kept up to
// its end.
std::string_view symbol_part(std::string_view frame) {
  auto paren = frame.find(" (");
  std::string_view symbol = frame.substr(0, paren);
  auto at = symbol.find(" @ ");
  return symbol.substr(0, at);
}

bool is_libc_or_sanitizer(std::string_view image) {
  return image == "libc.so.6" || image.starts_with("libasan") || image.starts_with("libubsan") ||
         image.starts_with("libtsan");
}

std::string hex(std::uint64_t v) { return fmt::format("0x{:x}", v); }

}  // namespace

std::uint64_t now_ms() {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  return ms > 0 ? static_cast<std::uint64_t>(ms) : 0;
}

// Counts up before returning, so the first id is 1.
std::uint64_t next_probe_id() { return ++g_probe_sequence; }

void machine_probe_event(std::uint64_t correlation_id, std::string_view phase, std::string_view executable_class,
                         std::string_view outcome) {
  std::lock_guard lock(g_probe_mutex);
  auto now = std::chrono::steady_clock::now();
  if (!g_probe_origin) g_probe_origin = now;
  // Drops the oldest event once 20 are held, so the list cannot grow with the life of the process.
  if (g_probes.size() == 20) g_probes.pop_front();
  auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now - *g_probe_origin).count();
  g_probes.push_back(MachineProbeEvent{intern(phase, {"start", "end"}), correlation_id, static_cast<std::uint64_t>(elapsed),
                                       intern(executable_class, {"cli-presence", "cli-version", "login-shell-path"}),
                                       intern(outcome, {"started", "ok", "timeout", "error"})});
}

std::vector<MachineProbeEvent> recent_probe_events() {
  std::lock_guard lock(g_probe_mutex);
  // Hands out a copy, so the caller can read it without the lock.
  return {g_probes.begin(), g_probes.end()};
}

// Calling it again changes nothing: a context already reported and an origin already set are both
// kept.
void initialise_context() {
  std::lock_guard lock(g_context_mutex);
  if (!g_context) g_context = HangContext{};
  std::lock_guard probes(g_probe_mutex);
  if (!g_probe_origin) g_probe_origin = std::chrono::steady_clock::now();
}

void report_context(std::string surface, std::string scope_type) {
  std::lock_guard lock(g_context_mutex);
  // A report that comes before initialise_context() is dropped. Both fields are replaced under one
  // lock, so a reader never sees the surface of one report with the scope of another.
  if (g_context) *g_context = HangContext{std::move(surface), std::move(scope_type)};
}

HangContext current_context() {
  std::lock_guard lock(g_context_mutex);
  return g_context.value_or(HangContext{});
}

// Writes one line per address, in the same order. frame_image() and symbol_part() take these lines
// apart again, so a change to the format must be made in all three.
std::vector<std::string> frame_texts(const std::vector<std::uint64_t>& addresses) {
  std::vector<std::string> out;
  auto symbolizer = crash::Symbolizer::for_this_process();
  const std::optional<fs::path> own = own_program();
  for (std::size_t i = 0; i < addresses.size(); ++i) {
    const std::uint64_t address = addresses[i];
    auto r = symbolizer->resolve(address, i > 0);
    if (!r.in_image || r.image_base == 0) {
      out.push_back("? (unmapped @ " + crash::address_text(address) + ")");
      continue;
    }
    std::string image = fs::path(r.image).filename().string();
    if (image.empty()) image = r.image;
    std::string symbol = "?";
    // Names are given for this program's own image alone; frames in other libraries show "?" with
    // their image and offset.
    if (own && fs::path(r.image) == *own && !r.symbol.empty()) {
      symbol = r.symbol;
      if (!r.file.empty()) symbol += fmt::format(" @ {}:{}", r.file, r.line);
    }
    // Address 0x5000 in an image based at 0x4000 gives the offset 0x1000. The comparison keeps the
    // subtraction from wrapping.
    std::uint64_t offset = address >= r.image_base ? address - r.image_base : 0;
    out.push_back(fmt::format("{} ({} + {})  [load {} slide {}]", symbol, image, hex(offset), hex(r.image_base), hex(r.slide)));
  }
  return out;
}

std::optional<std::string> frame_image(std::string_view text) {
  // Searches from the end because a symbol may hold parentheses itself: "run(int) (app + 0x10)"
  // must give "app". Unmapped frames and placeholder lines give nothing.
  auto open = text.rfind('(');
  if (open == std::string_view::npos) return std::nullopt;
  auto close = text.find(')', open);
  if (close == std::string_view::npos) return std::nullopt;
  std::string_view content = text.substr(open + 1, close - open - 1);
  if (content.starts_with("unmapped @")) return std::nullopt;
  auto plus = content.find(" + 0x");
  if (plus == std::string_view::npos) return std::nullopt;
  std::string_view image = content.substr(0, plus);
  while (!image.empty() && image.front() == ' ') image.remove_prefix(1);
  while (!image.empty() && image.back() == ' ') image.remove_suffix(1);
  if (image.empty()) return std::nullopt;
  return std::string(image);
}

bool is_own_image_frame(std::string_view text, std::string_view own_image) {
  auto image = frame_image(text);
  // Accepts two ways of writing a frame, "(app + 0x10)" and "(in app)".
  return (image && *image == own_image) || text.find("(in " + std::string(own_image) + ")") != std::string_view::npos;
}

// Judges a stall from its stack, innermost frame first. It finds the frame where the program
// entered its main loop, then looks at what lies inside it: the application's own code, or else
// the libraries the thread was waiting in. A stack that fits no known pattern is "unknown".
std::string classify_stack(const std::vector<std::string>& frames, std::uint64_t stall_ms, std::uint64_t gap_ms,
                           std::string_view own_image) {
  std::optional<std::size_t> loop;
  for (std::size_t i = 0; i < frames.size() && !loop; ++i) {
    if (!is_own_image_frame(frames[i], own_image)) continue;
    std::string_view symbol = symbol_part(frames[i]);
    const auto& text = frames[i];
    if (symbol == "main" || symbol.find("StudioShell::run") != std::string_view::npos ||
        symbol.find("run_studio") != std::string_view::npos ||
        (text.find("velmoria_studio") != std::string::npos && text.find("main") != std::string::npos) ||
        text.find("main (in " + std::string(own_image) + ")") != std::string::npos)
      loop = i;
  }
  if (!loop) return "unknown";
  // A frame of the program's own image further in than the loop means that application code was
  // running when the thread stalled.
  for (std::size_t i = 0; i < *loop; ++i)
    if (is_own_image_frame(frames[i], own_image)) return "app_frame_blocked";
  // Skips the C library and sanitizer frames on top, since a waiting thread usually stops inside a
  // system call wrapper; the first image after them tells who was waiting.
  std::size_t j = 0;
  while (j < frames.size()) {
    auto image = frame_image(frames[j]);
    if (!image || !is_libc_or_sanitizer(*image)) break;
    ++j;
  }
  if (j >= frames.size()) return "unknown";
  auto first = frame_image(frames[j]);
  if (!first) return "unknown";
  if (*first == "libglib-2.0.so.0") {
    // Looks at no more than three frames past the GLib one for a sign that this is the toolkit's
    // own loop.
    for (std::size_t k = j + 1; k <= j + 3 && k < frames.size(); ++k) {
      auto image = frame_image(frames[k]);
      if (image && (*image == "libgtk-3.so.0" || *image == "libgdk-3.so.0" || *image == "libgio-2.0.so.0")) {
        // Compares the stall with the watchdog's own pause. A stall of 60000 ms with a gap of
        // 59500 differs by 500, so the watchdog stood still as well and the process was suspended.
        // With a gap of 1000 the watchdog kept running, and the answer is "idle_run_loop".
        std::uint64_t difference = stall_ms > gap_ms ? stall_ms - gap_ms : gap_ms - stall_ms;
        return difference > 2000 ? "idle_run_loop" : "process_suspended";
      }
    }
    return "unknown";
  }
  if (*first == "libdbus-1.so.3" || *first == "libgio-2.0.so.0") {
    // Passes over the message-bus and GLib plumbing to name the first other image, the one that
    // led into the blocked call. A frame without a readable image ends the search as "unknown".
    for (std::size_t k = j; k < frames.size(); ++k) {
      auto image = frame_image(frames[k]);
      if (!image) return "unknown";
      if (is_libc_or_sanitizer(*image) || *image == "libdbus-1.so.3" || *image == "libgio-2.0.so.0" ||
          *image == "libglib-2.0.so.0" || *image == "libgobject-2.0.so.0")
        continue;
      return "system_xpc_blocked:" + *image;
    }
    return "unknown";
  }
  return "unknown";
}

// Considers just the names that begin with "hang-", so other files in the folder are left alone.
// An entry whose time cannot be read is neither counted nor removed.
void prune_hangs(const fs::path& hangs_dir) {
  std::error_code ec;
  std::vector<std::pair<fs::path, fs::file_time_type>> entries;
  for (fs::directory_iterator it(hangs_dir, ec), end; !ec && it != end; it.increment(ec)) {
    if (!it->path().filename().string().starts_with("hang-")) continue;
    std::error_code time_error;
    auto time = fs::last_write_time(it->path(), time_error);
    if (!time_error) entries.emplace_back(it->path(), time);
  }
  if (entries.size() <= crash::kMaxRetainedReports) return;
  std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
  // The oldest come first after the sort. Adding the limit to `i`, not subtracting it from the
  // size, avoids unsigned wrap-around; with a limit of 10, 12 entries would lose indexes 0 and 1.
  for (std::size_t i = 0; i + crash::kMaxRetainedReports < entries.size(); ++i) fs::remove(entries[i].first, ec);
}

HangWatch::HangWatch(HangWatchSetup setup) : setup_(std::move(setup)) {
  if (!setup_.now) setup_.now = &now_ms;
  auto now = setup_.now();
  // Both times start at the present, so the first run_once() does not take the time before the
  // watch existed for a stall.
  last_heartbeat_.store(now);
  last_tick_.store(now);
}

void HangWatch::run_once() {
  std::uint64_t tick = setup_.now();
  // 1 means the heartbeat was handed to the loop, 2 that it was not; capture() writes the same
  // values out as "ok" and "err".
  int posted = 2;
  std::string post_error = "no event loop";
  if (setup_.loop) {
    auto queued = setup_.loop->post([this] { heartbeat(); });
    if (queued) posted = 1;
    else post_error = queued.error();
  }
  // Logs when the outcome changes, not on every round, so a lasting failure does not fill the log.
  if (heartbeat_post_.exchange(posted) != posted) {
    if (posted == 2)
      log_line("[hang-watchdog] heartbeat post FAILED ({}) — a stall verdict from here on describes the watchdog, not "
               "the main thread",
               post_error);
    else
      log_line("[hang-watchdog] heartbeat post reaching the main thread again");
  }
  std::uint64_t now = setup_.now();
  // An open modal notice counts as a live main thread. The heartbeat time is moved up to now, so
  // counting starts afresh when the notice closes.
  if (setup_.modal_notices && setup_.modal_notices->load() > 0) {
    captured_this_stall_.store(false);
    last_heartbeat_.store(now);
    last_tick_.store(tick);
    return;
  }
  std::uint64_t last = last_heartbeat_.load();
  // The heartbeat can be later than `now` if the wall clock is set back; that counts as no stall.
  std::uint64_t stall = now > last ? now - last : 0;
  // Below the limit the flag is cleared, so the next stall gets a report of its own. While a stall
  // lasts, exchange() lets the first round capture and holds back the later ones.
  if (stall < kStallMs) {
    captured_this_stall_.store(false);
  } else if (!captured_this_stall_.exchange(true)) {
    // The time since the previous round shows whether the watchdog itself kept running. last_tick_
    // must therefore be updated after the capture, not before it.
    std::uint64_t previous_tick = last_tick_.load();
    capture(stall, now > previous_tick ? now - previous_tick : 0);
  }
  last_tick_.store(tick);
}

void HangWatch::capture(std::uint64_t stall, std::uint64_t gap) {
  const Context& context = *setup_.context;
  std::optional<std::string> mode = setup_.loop ? setup_.loop->mode() : std::nullopt;
  HangContext crumb = current_context();
  std::string when = crash::now_iso(context);
  fs::path path = setup_.hangs_dir / fmt::format("hang-{}-{}.txt", crash::file_stamp(when), ::getpid());

  std::vector<std::string> frames;
  // A placeholder line stands for a missing stack, so the report is still written;
  // classify_stack() finds no image in it and answers "unknown".
  if (!setup_.sample_main_thread) {
    frames = {"<main thread port not captured>"};
  } else if (auto sampled = setup_.sample_main_thread(); !sampled || sampled->empty()) {
    frames = {"<no frames resolved>"};
  } else {
    frames = std::move(*sampled);
  }
  std::string stack_class = classify_stack(frames, stall, gap, setup_.own_image);
  double averages[3];
  long cores = ::sysconf(_SC_NPROCESSORS_ONLN);
  std::string load = (::getloadavg(averages, 3) == 3 && cores > 0)
                         ? fmt::format("{:.2f} {:.2f} {:.2f} cores={}", averages[0], averages[1], averages[2], cores)
                         : std::string("unavailable");
  // Uses the same 2000 ms bound as classify_stack(), so the two lines of the report agree on
  // whether the process was suspended.
  std::uint64_t difference = stall > gap ? stall - gap : gap - stall;
  int post = heartbeat_post_.load();

  std::string report = "Velmoria Studio — main-thread hang report\n";
  report += "version: " + setup_.version + "\n";
  report += fmt::format("os/arch: {}/{}\n", crash::os_name(), crash::arch_name());
  report += "when:    " + when + "\n";
  report += fmt::format("stalled_for_ms: {}\nwatchdog_gap_ms: {}\n", stall, gap);
  report += fmt::format("process_suspension: {}\n", difference <= 2000 ? "yes" : "no");
  if (!crumb.surface.empty()) report += "surface: " + crumb.surface + "\n";
  if (!crumb.scope_type.empty()) report += "scope_type: " + crumb.scope_type + "\n";
  report += "main_runloop_mode: " + mode.value_or("(unreadable or not running)") + "\n";
  // Any mode other than "default" means that a loop was running inside another; with no mode at
  // all the answer stays "unknown".
  report += fmt::format("nested_run_loop: {}\n", !mode ? "unknown" : (*mode == "default" ? "no" : "yes"));
  report += fmt::format("heartbeat_post: {}\n", post == 1 ? "ok" : (post == 2 ? "err" : "unknown"));
  report += "load_average: " + load + "\n";
  report += "stack_class: " + stack_class + "\n";
  report += "machine-probes (last 20, content-free):\n";
  for (const auto& e : recent_probe_events())
    report += fmt::format("  monotonic_ms={} correlation_id={} phase={} executable_class={} outcome={}\n", e.monotonic_ms,
                          e.correlation_id, e.phase, e.executable_class, e.outcome);
  report += "main-thread stack:\n";
  for (const auto& f : frames) report += "  " + f + "\n";

  // Mode 0600 keeps the report readable by its owner alone.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  // A partial write counts as a failure.
  bool written = fd >= 0 && ::write(fd, report.data(), report.size()) == static_cast<ssize_t>(report.size());
  // Saved before close(), which may overwrite errno.
  int error = errno;
  if (fd >= 0) ::close(fd);
  if (!written) {
    log_line("[hang-watchdog] could not write {}: {}", path.string(), IoError::from_errno("", error).os_text());
  } else {
    // Pruning follows a successful write, so a failed one does not cost an older report.
    last_report_ = path;
    prune_hangs(setup_.hangs_dir);
  }
  log_line("[hang-watchdog] STALL detected ({}ms unresponsive) — captured {}", stall, path.string());
}

}  // namespace velmoria::reliability
