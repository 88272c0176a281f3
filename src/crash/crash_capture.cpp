/*
 * Records how a run dies and lets a later process explain it. arm() first finishes files already
 * in the crashes folder, then opens this run's pending file, publishes its descriptor and path
 * through atomics, and only then installs the hooks that read them. The signal handler appends raw
 * addresses with plain system calls; the fatal-error and terminate path appends names it has
 * already looked up. parse_pending() reads both forms back, finalize_pending() names the raw
 * frames, and write_report() leaves a text report plus a line in reports.jsonl, which
 * take_reports() hands out and deletes.
 */
#include "crash/crash_capture.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstring>
#include <exception>

#include "core/app_paths.h"
#include "core/atomic_file.h"
#include "core/lazy/lazy_binding.h"
#include "core/log.h"
#include "core/text/sha256.h"
#include "core/text/time_text.h"
#include "core/text/utf8.h"
#include "crash/stack_capture.h"
#include "crash/strict_json.h"
#include "crash/symbolizer.h"

namespace velmoria::crash {
namespace fs = std::filesystem;

namespace {

// ---- process-wide state -------------------------------------------------------------------------

std::atomic<bool> g_armed{false};
// Stays -1 until arm() has written the header, so a handler that finds a descriptor can rely on
// the key lines being in the file. It is not closed afterwards, because a signal may need it at
// any moment.
std::atomic<int> g_crash_fd{-1};
// Null until capture is armed. The path object is allocated once and not freed, so the fatal paths
// can read it at any point, even during static destruction.
std::atomic<const fs::path*> g_pending_path{nullptr};
// Set by the first fatal signal to arrive. Later ones, from another thread or from inside the
// handler, skip the recording and go straight to hand_on().
std::atomic<bool> g_handling{false};
// Set when a panic record begins. The abort() that ends a panic raises SIGABRT, and without this
// flag the handler would append a second kind line; parse_pending() keeps the last one, so the
// panic would read as a signal.
std::atomic<bool> g_panicking{false};
std::terminate_handler g_previous_terminate = nullptr;
// What this run's reports say of it, once armed.
struct RunFacts {
  std::string version, armed_at;
};
// Stored after g_pending_path; on_library_failure() needs both and does nothing while either is
// null.
std::atomic<const RunFacts*> g_run_facts{nullptr};

constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP, SIGSYS};
// Indexed by signal number. Only the slots of kFatalSignals are filled, by
// attach_signal_handler(), and hand_on() puts them back.
struct sigaction g_previous_actions[NSIG];

// ---- small file helpers -------------------------------------------------------------------------

bool write_whole(const fs::path& path, std::string_view bytes, int flags, mode_t mode) {
  // The caller's flags decide what happens to existing content, such as O_TRUNC to replace it. A
  // false result can leave a partly written file behind.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | flags, mode);
  if (fd < 0) return false;
  bool ok = true;
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    // A write of zero bytes counts as a failure too; otherwise the loop could spin without
    // progress.
    if (n <= 0) {
      ok = false;
      break;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  ::close(fd);
  return ok;
}

// The views point into `text`, which must outlive them. A final newline adds no empty line, but
// blank lines inside are kept: "a\n\nb\n" gives "a", "" and "b". A last line without a newline, as
// a torn write leaves it, is still returned.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

std::optional<std::int32_t> parse_i32(std::string_view s) {
  // from_chars does not accept a leading plus sign, so it is dropped first.
  if (s.starts_with('+')) s.remove_prefix(1);
  std::int32_t value = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  // The whole text must be the number: "12x" stops early, an overflow sets ec, and a lone "+" is
  // empty by now. Each gives nothing.
  if (s.empty() || ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return value;
}

std::optional<std::uint64_t> parse_hex(std::string_view s) {
  s = trim(s);
  if (s.starts_with('+')) s.remove_prefix(1);
  // from_chars in base 16 does not skip a "0x" prefix, and format_address() writes one.
  if (s.starts_with("0x") || s.starts_with("0X")) s.remove_prefix(2);
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value, 16);
  if (s.empty() || ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return value;
}

// The pending file holds one key per line, so a line break inside a message would let the rest of
// it be read as a key or a frame. Each break character becomes one space, so the length stays the
// same.
std::string one_line(std::string_view text) {
  std::string out(text);
  std::replace(out.begin(), out.end(), '\n', ' ');
  std::replace(out.begin(), out.end(), '\r', ' ');
  return out;
}

std::string self_executable() {
  char buffer[4096];
  ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return {};
  // readlink() adds no terminating zero, so the length it returned marks the end.
  std::string path(buffer, static_cast<std::size_t>(n));
  // The path goes into the header of the pending file, and finalize_pending() passes over a file
  // that is not valid UTF-8. One odd byte here would cost the whole crash record, so such a path
  // is left empty.
  return text::is_valid_utf8(path) ? path : std::string();
}

// ---- the fatal-signal handler (async-signal-safe from here to its end) -------------------------

void write_raw(int fd, const char* data, std::size_t size) {
  // Short writes are continued and interrupted ones repeated; on another error the rest is
  // dropped, since a dying process has no way to report it.
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

void write_cstr(int fd, const char* text) { write_raw(fd, text, std::strlen(text)); }

// Stands in for printf, which is not async-signal-safe. It writes no terminator and returns the
// length: for -42 the digits are collected as "24", then "-42" is written and 3 returned.
std::size_t format_decimal(long value, char* out) {
  char digits[24];
  std::size_t n = 0;
  bool negative = value < 0;
  // Negating in unsigned arithmetic keeps the smallest long correct, whose positive value does not
  // fit in a long.
  unsigned long v = negative ? 0ul - static_cast<unsigned long>(value) : static_cast<unsigned long>(value);
  // The body runs at least once, so zero gives "0" and not an empty text.
  do {
    digits[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  std::size_t k = 0;
  if (negative) out[k++] = '-';
  while (n > 0) out[k++] = digits[--n];
  return k;
}

std::size_t format_address(std::uint64_t value, char* out) {
  static const char kDigits[] = "0123456789abcdef";
  out[0] = '0';
  out[1] = 'x';
  // Takes the highest four bits first, with a shift of 60 down to 0, so leading zeros stay and the
  // length is always 18: 0x1f becomes 0x000000000000001f.
  for (int i = 0; i < 16; ++i) out[2 + i] = kDigits[(value >> (60 - 4 * i)) & 0xf];
  return 18;
}

// These buffers are static because the handler must not allocate and its stack may be small. They
// have no lock; g_handling lets only one handler reach them.
std::uint64_t g_frames[kMaxFrames];
char g_maps_chunk[16384];
char g_maps_line[4096];

// Copies the file-backed lines of /proc/self/maps as "MAP " lines: the next launch needs them to
// find which image each raw address belongs to.
void copy_image_list(int fd) {
  int maps = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
  if (maps < 0) return;
  // The line length and overflow flag live outside the read loop, so a line split between two
  // chunks is put together before it is judged.
  std::size_t length = 0;
  bool overflow = false;
  for (;;) {
    ssize_t n = ::read(maps, g_maps_chunk, sizeof g_maps_chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    for (ssize_t i = 0; i < n; ++i) {
      char c = g_maps_chunk[i];
      if (c != '\n') {
        if (length < sizeof g_maps_line) g_maps_line[length++] = c;
        else overflow = true;
        continue;
      }
      bool file_backed = false;
      // A path follows a space and starts with a slash, while entries such as [heap] or anonymous
      // memory have no such pair. Writing the bound as k + 1 < length avoids an unsigned wrap on
      // an empty line.
      for (std::size_t k = 0; k + 1 < length; ++k)
        if (g_maps_line[k] == ' ' && g_maps_line[k + 1] == '/') file_backed = true;
      // A line longer than the 4096-byte buffer is left out whole, since a cut path would name the
      // wrong file.
      if (file_backed && !overflow) {
        write_raw(fd, "MAP ", 4);
        write_raw(fd, g_maps_line, length);
        write_raw(fd, "\n", 1);
      }
      length = 0;
      overflow = false;
    }
  }
  ::close(maps);
}

void hand_on(int signal_number, const siginfo_t* info) {
  // The previous owner of the signal (a sanitizer, or the default action) handles it next: a
  // fault returns and strikes again, anything else is raised again once this handler returns.
  ::sigaction(signal_number, &g_previous_actions[signal_number], nullptr);
  // The kernel gives its own faults a positive si_code, while kill() gives 0 and raise() a
  // negative one. A SIGSEGV sent by kill() would not strike again by itself, so it takes the raise
  // below.
  bool fault = info && info->si_code > 0 &&
               (signal_number == SIGSEGV || signal_number == SIGBUS || signal_number == SIGILL ||
                signal_number == SIGFPE || signal_number == SIGTRAP);
  if (!fault) ::raise(signal_number);
}

void on_fatal_signal(int signal_number, siginfo_t* info, void* ucontext) {
  // The system calls below change errno, and the interrupted code may go on running after this
  // handler returns.
  int saved_errno = errno;
  if (!g_handling.exchange(true)) {
    int fd = g_crash_fd.load();
    if (fd >= 0) {
      if (!g_panicking.load(std::memory_order_acquire)) {
        // The kind goes out before the stack is walked. finalize_pending() makes a report only of
        // a file with a kind, so the crash still counts if the walk or the image list does not
        // finish.
        write_cstr(fd, "kind=signal\nsignal=");
        char number[32];
        std::size_t n = format_decimal(signal_number, number);
        number[n++] = '\n';
        write_raw(fd, number, n);
        std::size_t count = capture_interrupted(ucontext, g_frames, kMaxFrames);
        for (std::size_t i = 0; i < count; ++i) {
          char line[32] = "RAW ";
          // The prefix takes 4 characters, the address 18 and the newline 1: 23 in all, within the
          // 32 of the buffer.
          std::size_t k = 4 + format_address(g_frames[i], line + 4);
          line[k++] = '\n';
          write_raw(fd, line, k);
        }
        copy_image_list(fd);
      }
      ::fsync(fd);
    }
  }
  hand_on(signal_number, info);
  errno = saved_errno;
}

// ---- the fatal-error hook -----------------------------------------------------------------------

void record_fatal_error(std::string_view message) {
  // Set before any other work, so that a signal from here on adds no record of its own to the
  // panic's.
  g_panicking.store(true, std::memory_order_release);
  const fs::path* path = g_pending_path.load();
  if (!path) return;
  // The record is built in memory and written in one go after the frames are named. This path may
  // allocate, unlike the signal handler.
  std::string record = "kind=panic\npanic_message=" + one_line(message.empty() ? "fatal error without a message" : message) + "\n";
  auto symbolizer = Symbolizer::for_this_process();
  for (std::uint64_t address : current_thread_frames(1)) {
    auto resolved = symbolizer->resolve(address, true);
    record += "SYM " + resolved.symbol;
    // The location is added only when both file and line are known, as in "SYM app::run @
    // run.cpp:12"; parse_pending() splits at the same " @ " separator.
    if (!resolved.file.empty() && resolved.line > 0) record += fmt::format(" @ {}:{}", resolved.file, resolved.line);
    record += "\n";
  }
  int fd = ::open(path->c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return;
  write_raw(fd, record.data(), record.size());
  ::fsync(fd);
  ::close(fd);
}

void on_fatal(std::string_view message) { record_fatal_error(message); }

void on_terminate() {
  std::string message = "terminate called without an active exception";
  if (auto current = std::current_exception()) {
    try {
      // Rethrowing is how the stored exception's type becomes visible, so that what() can be read
      // from those derived from std::exception.
      std::rethrow_exception(current);
    } catch (const std::exception& e) {
      message = std::string("uncaught exception: ") + e.what();
    } catch (...) {
      message = "uncaught exception of a type that is not std::exception";
    }
  }
  record_fatal_error(message);
  if (g_previous_terminate) g_previous_terminate();
  // Reached when there was no earlier handler or it returned; a terminate handler must not return.
  // The SIGABRT then passes through on_fatal_signal(), which adds nothing while g_panicking is
  // set.
  std::abort();
}

void install_fatal_error_hook() {
  set_fatal_sink(&on_fatal);
  g_previous_terminate = std::set_terminate(&on_terminate);
}

// The handler runs on an alternate stack, so a stack overflow of this thread is recorded too. A
// stack that someone (a sanitizer) already set up is kept.
void ensure_alternate_stack() {
  stack_t current{};
  // An existing stack is kept only if it is enabled and has at least 64 KiB; a smaller one is
  // replaced.
  if (::sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE) && current.ss_size >= 65536) return;
  constexpr std::size_t kSize = 256 * 1024;
  void* memory = ::mmap(nullptr, kSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
  // Without an alternate stack, SA_ONSTACK has no effect and the handler runs on the thread's
  // normal stack.
  if (memory == MAP_FAILED) return;
  stack_t stack{};
  // The mapping is not released, because the handler may run on it for as long as the thread
  // lives.
  stack.ss_sp = memory;
  stack.ss_size = kSize;
  ::sigaltstack(&stack, nullptr);
}

Expected<void, std::string> attach_signal_handler() {
  // The capture code and the alternate stack are prepared before the first handler goes in, since
  // a signal can arrive right after sigaction().
  prepare_stack_capture();
  ensure_alternate_stack();
  for (int signal_number : kFatalSignals) {
    struct sigaction action {};
    action.sa_sigaction = &on_fatal_signal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    // Only the signal being handled is blocked during the handler. Its raise() in hand_on()
    // therefore waits until the handler returns, while a different fatal signal can still nest,
    // which g_handling covers.
    sigemptyset(&action.sa_mask);
    if (::sigaction(signal_number, &action, &g_previous_actions[signal_number]) != 0)
      return std::unexpected(fmt::format("sigaction({}): {}", signal_number, std::strerror(errno)));
  }
  return {};
}

// ---- the noise filter of the top symbol ---------------------------------------------------------

constexpr std::string_view kNoise[] = {
    "crash::",      "__restore_rt",   "__pthread",    "libsystem",    "__libc_",
    "abort",        "raise",          "__gnu_cxx::",  "backtrace",    "std::terminate",
    "__cxxabiv1::", "__cxa_",         "_Unwind_",     "__interceptor_", "velmoria::fatal(",
};

// A match anywhere in the symbol counts, so "velmoria::crash::arm" is skipped because of
// "crash::".
bool is_noise(std::string_view symbol) {
  return std::any_of(std::begin(kNoise), std::end(kNoise), [&](std::string_view n) { return symbol.find(n) != std::string_view::npos; });
}

// Writes the readable report of one crash as `file_name` in `crashes`, then its class line. The
// report goes first: the class's signature needs the digest, which a crash of its own may lack.
void write_report(const fs::path& crashes, const Parsed& parsed,
                  const std::vector<std::pair<std::string, std::string>>& pairs, const std::string& file_name) {
  // The kind must be set: finalize_pending() checks it first and on_library_failure() fills it in.
  const std::string& kind = *parsed.kind;
  std::string report = "Velmoria Studio — native crash report\n";
  report += "version: " + parsed.version + "\n";
  report += "os/arch: " + parsed.os + "/" + parsed.arch + "\n";
  report += "armed:   " + parsed.armed_at + "\n";
  if (kind == "signal") report += fmt::format("kind:    signal {}\n", parsed.signal.value_or(0));
  else report += "kind:    " + kind + "\n";
  if (parsed.panic_message) report += "message: " + *parsed.panic_message + "\n";
  if (parsed.panic_location) report += "location: " + *parsed.panic_location + "\n";
  report += "frames:\n";
  for (const auto& [symbol, location] : pairs)
    report += location.empty() ? "  " + symbol + "\n" : "  " + symbol + " @ " + location + "\n";
  write_whole(crashes / file_name, report, O_TRUNC, 0600);

  // Signals carry their number, as in "signal:11", so different signals give different classes;
  // other kinds stand as they are.
  const std::string label = kind == "signal" ? fmt::format("signal:{}", parsed.signal.value_or(0)) : kind;
  std::vector<std::string> symbols;
  for (const auto& [symbol, location] : pairs) symbols.push_back(symbol);
  // The signature starts empty because it is computed from the top symbol chosen here. The message
  // and its location stay out of the class and appear only in the text report.
  CrashClass crash_class{label, "", top_symbol_of(symbols), parsed.version, parsed.armed_at};
  crash_class.signature = CrashClass::signature_for(label, crash_class.top_symbol);
  if (auto line = dump_json(write_json(crash_class))) {
    auto appended = append_line(crashes / "reports.jsonl", *line + "\n", 0666);
    if (appended && *appended)
      log_line("[crash] reports.jsonl ended in a torn line (a writer died part way); it is skipped, and this class "
               "starts a line of its own");
  }
}

// A library bound on first call that cannot be: the process goes on without it, and this run
// gets a report of it now, under a name of its own (the run may still end in a crash of its own,
// whose report takes the run's name).
void on_library_failure(std::string_view file, std::string_view function, std::string_view sentence) {
  const fs::path* pending = g_pending_path.load();
  const RunFacts* facts = g_run_facts.load();
  // Before arm() has finished there is no folder or version to report with.
  if (!pending || !facts) return;
  Parsed parsed;
  parsed.version = facts->version;
  parsed.os = os_name();
  parsed.arch = arch_name();
  parsed.armed_at = facts->armed_at;
  parsed.pid = static_cast<std::int32_t>(::getpid());
  parsed.kind = "library";
  parsed.panic_message = one_line(sentence);
  parsed.panic_location = std::string(function);
  // No frames are passed, so the class has no top symbol. The name uses the current time and the
  // library file, which keeps it apart from the "crash-<armed>-<pid>.txt" of the run itself.
  write_report(pending->parent_path(), parsed, {},
               fmt::format("crash-{}-{}-{}.txt", file_stamp(now_iso(Context::process())), parsed.pid, file));
  log_line("[crash] {} (for {})", one_line(sentence), function);
}

}  // namespace

// ---- public -------------------------------------------------------------------------------------

std::string now_iso(const Context& context) { return text::rfc3339_utc(context.now()); }

std::string file_stamp(std::string_view iso) {
  std::string out(iso);
  std::replace(out.begin(), out.end(), ':', '-');
  return out;
}

std::string_view os_name() { return "linux"; }

std::string_view arch_name() {
#if defined(__aarch64__)
  return "aarch64";
#else
  return "x86_64";
#endif
}

std::optional<Parsed> parse_pending(std::string_view text) {
  auto lines = split_lines(text);
  if (lines.empty() || lines[0] != kHeader) return std::nullopt;
  Parsed p;
  bool have_pid = false;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    std::string_view line = lines[i];
    // The tagged lines are tested before the search for '=', because symbols such as "operator=="
    // and paths may contain that sign.
    if (line.starts_with("SYM ")) {
      std::string_view rest = line.substr(4);
      auto at = rest.find(" @ ");
      Frame f;
      f.symbol = std::string(rest.substr(0, at));
      if (at != std::string_view::npos) f.location = std::string(rest.substr(at + 3));
      p.frames.push_back(std::move(f));
      continue;
    }
    if (line.starts_with("RAW ")) {
      // An address that does not parse drops only its own frame.
      if (auto address = parse_hex(line.substr(4))) p.frames.push_back(Frame{true, {}, {}, *address});
      continue;
    }
    if (line.starts_with("MAP ")) {
      // Cutting the tag and restoring the newline rebuilds text in the layout of /proc/self/maps
      // for Symbolizer::from_maps().
      p.maps.append(line.substr(4));
      p.maps.push_back('\n');
      continue;
    }
    auto eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    // The split is at the first '=', so values may contain more of them. Unknown keys are ignored,
    // and for a repeated key the later value replaces the earlier one.
    std::string_view key = line.substr(0, eq), value = line.substr(eq + 1);
    if (key == "version") p.version = value;
    else if (key == "os") p.os = value;
    else if (key == "arch") p.arch = value;
    else if (key == "armed_at" || key == "when") p.armed_at = value;
    else if (key == "module_path") p.module_path = std::string(value);
    else if (key == "kind") p.kind = std::string(value);
    else if (key == "panic_message") p.panic_message = std::string(value);
    else if (key == "panic_location") p.panic_location = std::string(value);
    else if (key == "pid") {
      if (auto pid = parse_i32(value)) {
        p.pid = *pid;
        have_pid = true;
      }
    } else if (key == "signal") {
      p.signal = parse_i32(value);
    }
  }
  // finalize_pending() tells this process's own file by the pid, so a file without a readable one
  // cannot be used.
  if (!have_pid) return std::nullopt;
  return p;
}

// The separator is there even without a symbol: "signal:11|app::run" against "signal:11|". Any
// change to this input changes the signatures, and new crashes would no longer match classes
// recorded earlier.
std::string CrashClass::signature_for(std::string_view kind_label, const std::optional<std::string>& top_symbol) {
  std::string input(kind_label);
  input += "|";
  if (top_symbol) input += *top_symbol;
  return text::sha256_hex(input).substr(0, 16);
}

std::optional<CrashClass> read_crash_class(std::string_view line) {
  auto value = parse_json_unique_keys(line);
  if (!value || !value->is_object()) return std::nullopt;
  CrashClass c;
  auto text_of = [&](const char* key, std::string& out) {
    auto it = value->find(key);
    if (it == value->end() || !it->is_string()) return false;
    out = it->get<std::string>();
    return true;
  };
  if (!text_of("kind", c.kind) || !text_of("signature", c.signature) || !text_of("app_version", c.app_version) ||
      !text_of("occurred_at", c.occurred_at))
    return std::nullopt;
  // Missing and null both mean no symbol; a value of any other type refuses the whole line.
  if (auto it = value->find("top_symbol"); it != value->end()) {
    if (it->is_string()) c.top_symbol = it->get<std::string>();
    else if (!it->is_null()) return std::nullopt;
  }
  return c;
}

std::optional<std::string> top_symbol_of(const std::vector<std::string>& symbols) {
  for (const auto& symbol : symbols) {
    // A frame without a name, or one still named by its address, was not resolved.
    if (symbol.empty() || symbol.starts_with("0x") || is_noise(symbol)) continue;
    auto cut = symbol.rfind("::h");
    // Only exactly 16 hex digits after the last "::h" are cut. "app::run::h0123456789abcdef" has
    // 27 characters and the cut at 8, so 27 - 11 = 16 and "app::run" remains; "app::help" leaves 3
    // and is kept whole.
    if (cut != std::string::npos && symbol.size() - (cut + 3) == 16 &&
        std::all_of(symbol.begin() + static_cast<std::ptrdiff_t>(cut + 3), symbol.end(),
                    [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); }))
      return symbol.substr(0, cut);
    return symbol;
  }
  return std::nullopt;
}

std::size_t finalize_pending(const fs::path& crashes, std::int32_t own_pid) {
  std::error_code ec;
  // The names are collected first because the loop below renames, deletes and creates files in the
  // same folder. A folder that cannot be read gives no names and a result of 0.
  std::vector<std::string> names;
  for (fs::directory_iterator it(crashes, ec), end; !ec && it != end; it.increment(ec))
    names.push_back(it->path().filename().string());
  std::size_t made = 0;
  for (const auto& name : names) {
    if (!name.starts_with("pending-") || !name.ends_with(".crash")) continue;
    const fs::path path = crashes / name;
    auto content = read_file(path);
    if (!content || !text::is_valid_utf8(*content)) continue;
    auto parsed = parse_pending(*content);
    if (!parsed) {
      std::string bad = name;
      // For example, "pending-12.crash" becomes "bad-12.crash": it is not parsed again at the next
      // start, and prune_reports() limits how many are kept.
      bad.replace(0, std::string_view("pending-").size(), "bad-");
      fs::rename(path, crashes / bad, ec);
      continue;
    }
    if (parsed->pid == own_pid) continue;
    if (!parsed->kind) {
      log_line("[crash] discarding header-only sentinel from pid {} (armed {}, v{}) — armed but never crashed and never "
               "exited cleanly",
               parsed->pid, parsed->armed_at, parsed->version);
      fs::remove(path, ec);
      continue;
    }

    // Created at the first raw frame and shared by the rest of this file; a panic record with only
    // named frames does not need one.
    std::unique_ptr<Symbolizer> symbolizer;
    std::vector<std::pair<std::string, std::string>> pairs;
    bool innermost = true;
    for (const auto& frame : parsed->frames) {
      // The first frame is the instruction that was running; the outer ones are return addresses,
      // which point just past their call, so the lookup has to know which it is given.
      bool return_address = !innermost;
      innermost = false;
      if (!frame.raw) {
        pairs.emplace_back(frame.symbol, frame.location);
        continue;
      }
      // The addresses belong to the layout of the process that crashed, so its own image list is
      // used when the file has one.
      if (!symbolizer)
        symbolizer = parsed->maps.empty() ? Symbolizer::for_this_process() : Symbolizer::from_maps(parsed->maps);
      auto named = symbolize_with(*symbolizer, frame.address, return_address);
      pairs.emplace_back(std::move(named.symbol), std::move(named.location));
    }

    // The report is written before the pending file is removed. If this process dies in between,
    // the next start finds the file again and writes over the same name, since both parts come
    // from the crashed run.
    write_report(crashes, *parsed, pairs, fmt::format("crash-{}-{}.txt", file_stamp(parsed->armed_at), parsed->pid));
    fs::remove(path, ec);
    ++made;
  }
  return made;
}

void prune_reports(const fs::path& crashes) {
  // Each prefix is counted by itself, so many bad files cannot push out readable reports. Pending
  // files and reports.jsonl match neither.
  for (std::string_view prefix : {"crash-", "bad-"}) {
    std::error_code ec;
    std::vector<std::pair<fs::path, fs::file_time_type>> entries;
    for (fs::directory_iterator it(crashes, ec), end; !ec && it != end; it.increment(ec)) {
      if (!it->path().filename().string().starts_with(prefix)) continue;
      // A separate error code, so that a file whose time cannot be read is passed over without
      // ending the listing.
      std::error_code time_error;
      auto time = fs::last_write_time(it->path(), time_error);
      if (!time_error) entries.emplace_back(it->path(), time);
    }
    if (entries.size() <= kMaxRetainedReports) continue;
    std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
    // The oldest come first: with 27 entries, i + 25 < 27 holds for 0 and 1, so two are deleted.
    // Adding to i avoids an unsigned subtraction.
    for (std::size_t i = 0; i + kMaxRetainedReports < entries.size(); ++i) fs::remove(entries[i].first, ec);
  }
}

std::vector<CrashClass> take_reports(const fs::path& crashes) {
  const fs::path file = crashes / "reports.jsonl";
  auto content = read_file(file);
  if (!content) return {};
  std::vector<CrashClass> classes;
  // A line that does not parse, such as a torn one, is skipped and does not hold back the others.
  for (auto line : split_lines(*content))
    if (auto c = read_crash_class(line)) classes.push_back(std::move(*c));
  std::error_code ec;
  fs::remove(file, ec);
  return classes;
}

void arm(const Context& context, std::string_view version) {
  auto app_data = resolve_app_data(context);
  if (!app_data) {
    log_line("[crash] app-data unresolved, crash capture disabled: {}", app_data.error().display());
    return;
  }
  const fs::path crashes = *app_data / "crashes";
  std::size_t made = finalize_pending(crashes, static_cast<std::int32_t>(::getpid()));
  if (made >= 1) {
    prune_reports(crashes);
    log_line("[crash] finalized {} crash report(s) from a prior run", made);
  }
  const std::string armed_at = now_iso(context);
  std::string header = fmt::format("{}\nversion={}\nos={}\narch={}\narmed_at={}\nmodule_path={}\npid={}\n", kHeader,
                                   version, os_name(), arch_name(), armed_at, self_executable(), ::getpid());
  // Only the first call gets past here. The flag stays set if a later step fails, so capture is
  // not tried again in this process.
  if (g_armed.exchange(true)) return;

  std::error_code ec;
  create_private_folders(crashes, ec);
  if (ec) {
    log_line("[crash] arm failed, crash capture disabled: {}", IoError::from_errno("create " + crashes.string(), ec.value()).display());
    return;
  }
  ::chmod(crashes.c_str(), 0700);
  const fs::path pending = crashes / fmt::format("pending-{}.crash", ::getpid());
  // The file is opened for appending, so content left by an earlier process with the same pid
  // would otherwise stand before the new header.
  fs::remove(pending, ec);
  int fd = ::open(pending.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) {
    log_line("[crash] arm failed, crash capture disabled: {}", IoError::from_errno("open " + pending.string()).display());
    return;
  }
  // A short write is treated as a failure too, because a file without its pid line could not be
  // parsed. The descriptor is not published, so the handlers stay uninstalled.
  if (::write(fd, header.data(), header.size()) != static_cast<ssize_t>(header.size())) {
    log_line("[crash] arm failed, crash capture disabled: {}", IoError::from_errno("write " + pending.string()).display());
    ::close(fd);
    return;
  }
  // Not synced: the file is there for the next start to find after this process dies, and what
  // was written lives in the kernel's page cache, which outlives any death of the process (a
  // signal, an abort, the out-of-memory killer). Only the machine's own crash loses it, and that
  // is no crash of this program to report; a sync here cost every start a disk flush.
  g_crash_fd.store(fd);
  // The path and facts are stored before the sinks and handlers below are installed, so whichever
  // of them runs first finds both.
  g_pending_path.store(new fs::path(pending));
  g_run_facts.store(new RunFacts{std::string(version), armed_at});
  lazy::set_failure_sink(&on_library_failure);
  install_fatal_error_hook();
  // A failure here is only logged; the fatal-error hook installed just before stays active.
  if (auto attached = attach_signal_handler(); !attached)
    log_line("[crash] fatal-signal handler attach failed: {}", attached.error());
}

std::optional<bool> records_crash(std::string_view text) {
  auto parsed = parse_pending(text);
  if (!parsed) return std::nullopt;
  // The kind line alone decides, even if no frames follow it.
  return parsed->kind.has_value();
}

std::optional<fs::path> pending_path() {
  const fs::path* path = g_pending_path.load();
  if (!path) return std::nullopt;
  return *path;
}

}  // namespace velmoria::crash
