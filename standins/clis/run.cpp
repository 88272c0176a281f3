/*
 * Plays a JSON list of steps as a running process and keeps a record of that run. play_steps takes
 * the steps in order and prints, writes files, sleeps, waits, exits or raises a signal through a
 * Run, which owns the input state and the log. Input passes through fill into two strings:
 * buffer_, from which lines are cut, and consumed_, which keeps the whole input for the end
 * record. log_start has to come before the other log calls, because it sets the id_ without which
 * they write nothing. Waits are settled through files in a releases folder, where a run goes on
 * once it has removed the file it waits for.
 */
#include "run.h"

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "core/atomic_file.h"
#include "core/text/time_text.h"
#include "core/unique_fd.h"

// POSIX leaves this declaration to the program; log_start walks the array up to its null end.
extern char** environ;

namespace velmoria::standin::clis {

namespace {

// An empty HOME counts as unset, so the user database is asked next and the root folder is the
// last resort.
std::filesystem::path home_folder() {
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return "/";
}

// Compact output keeps each record on one line of the log. The replace handler matters because
// arguments, environment and input may hold bytes that are not UTF-8, on which the default handler
// would throw.
std::string dump(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

// The file is created on first use, readable by its owner alone; if it can't be opened the line is
// dropped and the run goes on.
void append_line(const std::filesystem::path& path, const std::string& line) {
  // One write of the whole line with O_APPEND: lines of concurrent runs never interleave.
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600));
  if (!fd) return;
  write_all(fd.get(), line + "\n");
}

}  // namespace

namespace {

// getrandom may be interrupted or return fewer bytes than asked, so the loop continues from where
// it stopped. Any other failure aborts, so no caller ever gets a partly filled buffer.
void random_bytes(unsigned char* out, std::size_t n) {
  while (n > 0) {
    ssize_t got = ::getrandom(out, n, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) std::abort();
    out += got;
    n -= static_cast<std::size_t>(got);
  }
}

}  // namespace

// Not the core's generator: that one loads the crypto library, and the programs must start fast.
std::string random_uuid() {
  unsigned char b[16];
  random_bytes(b, sizeof b);
  // Sets the version 4 and variant bits that a random UUID must carry: 0xab in byte 6 becomes
  // 0x4b, and 0xff in byte 8 becomes 0xbf.
  b[6] = static_cast<unsigned char>((b[6] & 0x0f) | 0x40);
  b[8] = static_cast<unsigned char>((b[8] & 0x3f) | 0x80);
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    out += digits[b[i] >> 4];
    out += digits[b[i] & 0xf];
  }
  return out;
}

// Returns exactly n digits. An odd n rounds the bytes up and cuts the spare digit: n = 5 draws 3
// bytes, makes 6 digits and keeps 5.
std::string random_hex(std::size_t n) {
  std::string bytes((n + 1) / 2, '\0');
  random_bytes(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size());
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 0xf];
  }
  out.resize(n);
  return out;
}

// Continues after a short write or an interruption. On any other error the rest is dropped without
// a report, so callers can't tell that output was lost.
void write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

// state_ is computed from home_, so home_ must stay declared before it in the class. Two clocks
// are read: the system clock gives the logged start time, while the steady one measures the
// duration, which a clock change can't distort.
Run::Run(std::string program, std::vector<std::string> argv)
    : program_(std::move(program)),
      argv_(std::move(argv)),
      home_(home_folder()),
      state_(state_paths(home_)),
      started_(std::chrono::system_clock::now()),
      started_steady_(std::chrono::steady_clock::now()) {}

std::optional<std::string> Run::env(const char* name) const {
  const char* value = std::getenv(name);
  if (!value) return std::nullopt;
  return std::string(value);
}

// Blocks for one read and adds the bytes to both buffer_ and consumed_. False means the input is
// over; a read error counts as the end too, and stdin_ended_ keeps later calls from reading again.
bool Run::fill() {
  if (stdin_ended_) return false;
  stdin_touched_ = true;
  char chunk[8192];
  for (;;) {
    ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      stdin_ended_ = true;
      return false;
    }
    buffer_.append(chunk, static_cast<std::size_t>(n));
    consumed_.append(chunk, static_cast<std::size_t>(n));
    return true;
  }
}

// Returns the next line without its newline. At the end of input a last line without a newline is
// still handed out once, and after that the result is nullopt.
std::optional<std::string> Run::read_line() {
  stdin_touched_ = true;
  for (;;) {
    if (auto nl = buffer_.find('\n'); nl != std::string::npos) {
      std::string line = buffer_.substr(0, nl);
      buffer_.erase(0, nl + 1);
      log_input(line);
      return line;
    }
    if (!fill()) {
      if (buffer_.empty()) return std::nullopt;
      log_input(buffer_);
      return std::exchange(buffer_, {});
    }
  }
}

// Returns everything read since the start of the run, including lines that read_line has already
// handed out. buffer_ isn't emptied, so a later read_line still finds its lines.
const std::string& Run::read_all() {
  stdin_touched_ = true;
  while (fill()) {
  }
  return consumed_;
}

// Waits for a line of input or for the named release, whichever comes first; a complete line
// already in the buffer wins over a release. With an empty name only input counts, and its end
// gives Woken::end. With a name, the end of input doesn't stop the wait.
Run::Woken Run::wait_line_or_release(const std::string& name, std::string& line) {
  stdin_touched_ = true;
  std::filesystem::path releases = state_.releases();
  std::error_code ec;
  std::filesystem::create_directories(releases, ec);
  UniqueFd watch(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK));
  // The watch is set before the token is first tried. A release created between that try and the
  // poll then leaves an event queued and can't be missed.
  if (watch) ::inotify_add_watch(watch.get(), releases.c_str(), IN_CREATE | IN_MOVED_TO);
  const std::filesystem::path token = releases / name;
  // One marker a waiting run, named by its process, so runs waiting together are told apart.
  const std::filesystem::path marker = releases / (name + ".waiting." + std::to_string(::getpid()));
  append_line(marker, "");
  auto done = [&](Woken w) {
    ::unlink(marker.c_str());
    return w;
  };
  for (;;) {
    if (auto nl = buffer_.find('\n'); nl != std::string::npos) {
      line = buffer_.substr(0, nl);
      buffer_.erase(0, nl + 1);
      log_input(line);
      return done(Woken::line);
    }
    // Taking the release is its removal: of two runs waiting for one release, one goes on.
    if (!name.empty() && ::unlink(token.c_str()) == 0) return done(Woken::released);
    // poll skips negative descriptors. An ended input must be taken out this way, or its hang-up
    // would wake every poll at once and the loop would spin.
    pollfd fds[2] = {{stdin_ended_ ? -1 : STDIN_FILENO, POLLIN, 0}, {watch ? watch.get() : -1, POLLIN, 0}};
    // Without inotify the folder is looked at again every 50 ms.
    int n = ::poll(fds, 2, watch ? -1 : 50);
    if (n < 0 && errno != EINTR) return done(Woken::end);
    if (fds[1].revents & POLLIN) {
      char events[4096];
      // The events only serve as a wake-up, so they are drained unread and the token is tried
      // again above. IN_NONBLOCK is what ends this loop once the queue is empty.
      while (::read(watch.get(), events, sizeof events) > 0) {
      }
    }
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
      if (!fill()) {
        if (!buffer_.empty()) {
          line = std::exchange(buffer_, {});
          return done(Woken::line);
        }
        if (name.empty()) return done(Woken::end);
      }
    }
    if (stdin_ended_ && name.empty()) return done(Woken::end);
  }
}

void Run::wait_release(const std::string& name) {
  // Standard input is left alone: only the release wakes this wait.
  std::filesystem::path releases = state_.releases();
  std::error_code ec;
  std::filesystem::create_directories(releases, ec);
  UniqueFd watch(::inotify_init1(IN_CLOEXEC));
  if (watch) ::inotify_add_watch(watch.get(), releases.c_str(), IN_CREATE | IN_MOVED_TO);
  const std::filesystem::path token = releases / name;
  // One marker a waiting run, named by its process, so runs waiting together are told apart.
  const std::filesystem::path marker = releases / (name + ".waiting." + std::to_string(::getpid()));
  append_line(marker, "");
  // Removing the token is both the test and the claim. An event for some other file, such as this
  // run's own marker, only leads to another try.
  while (::unlink(token.c_str()) != 0) {
    pollfd fd{watch ? watch.get() : -1, POLLIN, 0};
    if (::poll(&fd, 1, watch ? -1 : 50) > 0) {
      char events[4096];
      [[maybe_unused]] auto n = ::read(watch.get(), events, sizeof events);
    }
  }
  ::unlink(marker.c_str());
}

void Run::out(std::string_view text) const { write_all(STDOUT_FILENO, text); }
void Run::err(std::string_view text) const { write_all(STDERR_FILENO, text); }
void Run::out_json(const Json& value) const { out(dump(value) + "\n"); }

void Run::log_start() {
  std::error_code ec;
  std::filesystem::create_directories(state_.root, ec);
  id_ = random_uuid();
  Json env = Json::object();
  for (char** e = environ; e && *e; ++e) {
    std::string_view pair(*e);
    auto eq = pair.find('=');
    // Splits at the first equals sign, so A=b=c gives the name A and the value b=c; entries
    // without one are left out.
    if (eq == std::string_view::npos) continue;
    env[std::string(pair.substr(0, eq))] = std::string(pair.substr(eq + 1));
  }
  std::error_code cwd_ec;
  auto cwd = std::filesystem::current_path(cwd_ec);
  Json line = {{"id", id_},
               {"phase", "start"},
               {"program", program_},
               {"argv", argv_},
               {"cwd", cwd_ec ? "" : cwd.string()},
               {"env", std::move(env)},
               {"pid", ::getpid()},
               {"started", text::rfc3339_utc_millis(started_)}};
  append_line(state_.invocations(), dump(line));
}

void Run::log_input(const std::string& line) {
  // Logged as it is read, so a run killed from outside still shows what it was sent.
  if (id_.empty()) return;
  append_line(state_.invocations(), dump(Json{{"id", id_}, {"phase", "input"}, {"line", line}}));
}

// Closes the record opened by log_start under the same id. A null stdin means the run never tried
// to read, whereas an empty string means it tried and got nothing.
void Run::log_end(std::optional<int> exit_code, std::optional<int> signal, const std::optional<std::string>& error) {
  if (id_.empty()) return;
  const auto ended = std::chrono::system_clock::now();
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started_steady_).count();
  Json line = {{"id", id_},
               {"phase", "end"},
               {"stdin", stdin_touched_ ? Json(consumed_) : Json(nullptr)},
               {"exit", exit_code ? Json(*exit_code) : Json(nullptr)},
               {"signal", signal ? Json(*signal) : Json(nullptr)},
               {"rule", rule_ ? Json(*rule_) : Json(nullptr)},
               {"error", error ? Json(*error) : Json(nullptr)},
               {"ended", text::rfc3339_utc_millis(ended)},
               {"ms", ms}};
  append_line(state_.invocations(), dump(line));
}

// Expands a leading ~/ and the forms $NAME and ${NAME}; unset variables become empty. Inserted
// values aren't scanned again, so a dollar sign inside one stays as it is.
std::string expand_path(const Run& run, const std::string& text) {
  std::string out;
  std::size_t i = 0;
  if (text.starts_with("~/")) {
    out = run.home().string();
    // Skips only the tilde and keeps the slash: with the home /h, ~/x becomes /h/x.
    i = 1;
  }
  while (i < text.size()) {
    if (text[i] != '$') {
      out += text[i++];
      continue;
    }
    std::size_t start = i + 1, end;
    bool braced = start < text.size() && text[start] == '{';
    if (braced) {
      end = text.find('}', start);
      if (end == std::string::npos) {
        // A brace that is never closed leaves the rest of the text unexpanded.
        out += text.substr(i);
        break;
      }
      out += run.env(text.substr(start + 1, end - start - 1).c_str()).value_or("");
      i = end + 1;
      continue;
    }
    end = start;
    while (end < text.size() && (std::isalnum(static_cast<unsigned char>(text[end])) || text[end] == '_')) ++end;
    // No name follows the dollar sign, as in a$-b, so it is kept as plain text.
    if (end == start) {
      out += '$';
      ++i;
      continue;
    }
    out += run.env(text.substr(start, end - start).c_str()).value_or("");
    i = end;
  }
  return out;
}

namespace {

// Takes a number as it stands, or a name with or without its prefix: SIGTERM and TERM give the
// same result. A name outside the table throws PlayError.
int signal_number(const Json& s) {
  if (s.is_number_integer()) return s.get<int>();
  std::string name = s.get<std::string>();
  if (name.starts_with("SIG")) name.erase(0, 3);
  static const std::pair<const char*, int> kNames[] = {{"KILL", SIGKILL}, {"TERM", SIGTERM}, {"INT", SIGINT},
                                                       {"SEGV", SIGSEGV}, {"ABRT", SIGABRT}, {"HUP", SIGHUP}};
  for (const auto& [n, number] : kNames)
    if (name == n) return number;
  throw PlayError{"unknown signal " + s.get<std::string>()};
}

// One line of `bytes` filler bytes and its newline, written in pieces as a chatty program would.
void long_line(const Run& run, std::int64_t bytes, bool to_err) {
  const std::string chunk(65536, 'y');
  while (bytes > 0) {
    // A count of 100000 goes out as 65536 and then 34464 bytes; the newline comes on top of the
    // count.
    const std::size_t n = static_cast<std::size_t>(std::min<std::int64_t>(bytes, 65536));
    to_err ? run.err(std::string_view(chunk).substr(0, n)) : run.out(std::string_view(chunk).substr(0, n));
    bytes -= static_cast<std::int64_t>(n);
  }
  to_err ? run.err("\n") : run.out("\n");
}

void noise(const Run& run, std::int64_t bytes, bool to_err) {
  // Lines of filler, like a chatty start-up file: 64 bytes a line.
  std::string line(63, 'x');
  line += '\n';
  std::string chunk;
  while (bytes > 0) {
    std::size_t n = static_cast<std::size_t>(std::min<std::int64_t>(bytes, 64));
    // Takes the tail of the line, so a short last piece still ends in a newline and the total is
    // exact: for 100 bytes, one line of 64 and then 35 fillers with their newline.
    chunk.append(line, 64 - n, n);
    bytes -= static_cast<std::int64_t>(n);
    // Output is gathered into pieces of 8192 bytes, which is 128 lines, and the remainder is
    // flushed when the count reaches zero.
    if (chunk.size() >= 8192 || bytes == 0) {
      to_err ? run.err(chunk) : run.out(chunk);
      chunk.clear();
    }
  }
}

}  // namespace

// The first matching key decides what a step does, so the order of the tests matters: a step with
// both write and json must reach the file branch first. A step with none of the keys does nothing.
// Without an exit step the result is the code of the last builtin, or 0.
int play_steps(Run& run, const Json& steps, const Json& values) {
  int exit_code = 0;
  for (const Json& step : steps) {
    const bool to_err = step.value("to", "stdout") == "stderr";
    if (step.contains("write")) {
      std::filesystem::path path = expand_path(run, step["write"].get<std::string>());
      std::string bytes = step.contains("json") ? dump(step["json"]) + "\n" : step.value("text", "");
      std::error_code ec;
      // A failure to create the folders is ignored here; the result of the write decides whether
      // the step throws.
      if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), ec);
      if (auto written = write_file_atomic(path, bytes); !written)
        throw PlayError{"cannot write " + path.string() + ": " + written.error().display()};
    } else if (step.contains("out") || step.contains("err")) {
      const bool err = step.contains("err");
      std::string text = step[err ? "err" : "out"].get<std::string>();
      if (step.value("newline", true)) text += '\n';
      err ? run.err(text) : run.out(text);
    } else if (step.contains("json")) {
      std::string text = dump(step["json"]) + "\n";
      to_err ? run.err(text) : run.out(text);
    } else if (step.contains("line_bytes")) {
      long_line(run, step["line_bytes"].get<std::int64_t>(), to_err);
    } else if (step.contains("noise")) {
      noise(run, step["noise"].get<std::int64_t>(), to_err);
    } else if (step.contains("delay_ms")) {
      std::this_thread::sleep_for(std::chrono::milliseconds(step["delay_ms"].get<std::int64_t>()));
    } else if (step.contains("wait")) {
      run.wait_release(step["wait"].get<std::string>());
    } else if (step.contains("remove")) {
      std::error_code ec;
      std::filesystem::remove_all(expand_path(run, step["remove"].get<std::string>()), ec);
    } else if (step.contains("read_stdin")) {
      run.read_all();
    } else if (step.contains("exit")) {
      // Ends the play at once, so later steps don't run and an earlier builtin's code is
      // overridden.
      return step["exit"].get<int>();
    } else if (step.contains("signal")) {
      const int number = signal_number(step["signal"]);
      // The end record must be written before the signal is raised, since a killed process can't
      // log any more.
      run.log_end(std::nullopt, number, std::nullopt);
      ::signal(number, SIG_DFL);
      ::kill(::getpid(), number);
      ::pause();
    } else if (step.contains("hang")) {
      // pause returns after a handled signal, so the loop is needed to keep the process hanging.
      for (;;) ::pause();
    } else if (step.contains("builtin")) {
      auto code = play_builtin(run, values);
      if (!code) throw UnknownInvocation{};
      // A builtin doesn't end the play: its code is kept while the following steps still run.
      exit_code = *code;
    }
  }
  return exit_code;
}

}  // namespace velmoria::standin::clis
