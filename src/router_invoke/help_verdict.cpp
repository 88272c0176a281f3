/*
 * Decides whether a program accepts an option by running it with `--help` and parsing what it
 * printed. HelpVerdictStore::isolation_args looks up a remembered verdict for the program file
 * and, without a usable one, calls check_help_once, which spawns the program, waits with a
 * deadline and hands the captured text to help_declares_option. The child writes into a nameless
 * temporary file that is read only after it exits, so long help cannot block it on a full pipe. A
 * failure at whatever stage ends as an empty argument list.
 */
#include "router_invoke/help_verdict.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <thread>

#include "core/text/utf8.h"
#include "core/error.h"
#include "core/log.h"

extern char** environ;

namespace velmoria::router_invoke {

namespace {

// Help text past this many bytes is ignored, so an option declared later counts as not listed.
constexpr std::size_t kHelpReadLimit = 1'048'576;
constexpr std::chrono::milliseconds kStatusPoll{10};

// '\r' counts as blank, so with CRLF line ends a trailing "--safe-mode\r" still gives the token
// "--safe-mode".
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

// An fd that closes itself.
class Fd {
 public:
  // Takes ownership of `fd`; a negative one is held as a failed open and never closed. Copying is
  // deleted because two owners would close the same number twice.
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

// A file in the temporary folder with no name: only the handle keeps it.
int anonymous_temp_file() {
  const char* tmp = "/tmp";
  // Close-on-exec keeps this handle out of the child, which gets only the copy that dup2 makes as
  // its standard output.
  int fd = ::open(tmp, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) return fd;
  // File systems without O_TMPFILE: a private name, unlinked at once.
  char name[] = "/tmp/velmoria-help-XXXXXX";
  fd = ::mkostemp(name, O_CLOEXEC);
  if (fd < 0) return -1;
  ::unlink(name);
  return fd;
}

// Blocks until the killed child is collected; without the wait it would stay a zombie for the life
// of this process. A wait interrupted by a signal is retried.
void kill_and_reap(pid_t pid) {
  ::kill(pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

Expected<std::string, int> read_back(int fd) {
  // The child's standard output shares this handle's file offset, so after the run it stands at
  // the end of the output. Without the rewind the first read would return nothing.
  if (::lseek(fd, 0, SEEK_SET) < 0) return std::unexpected(errno);
  std::string bytes;
  char buffer[65536];
  while (bytes.size() < kHelpReadLimit) {
    // Never asks for more than the room left under the limit, so the result cannot exceed it: at
    // most 16 full buffers of 65536 bytes.
    const std::size_t want = std::min(sizeof buffer, kHelpReadLimit - bytes.size());
    const ssize_t got = ::read(fd, buffer, want);
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errno);
    }
    if (got == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
  return bytes;
}

}  // namespace

// Works in two passes, because the smallest indent is known only once every line has been seen.
// For "  -p, --print <text>  Print it" the column is "-p, --print <text>", its pieces are "-p" and
// " --print <text>", and the tokens compared are "-p" and "--print".
bool help_declares_option(std::string_view help, std::string_view option) {
  struct OptionLine {
    std::size_t indent;
    std::string_view text;
  };
  std::vector<OptionLine> lines;
  std::size_t smallest = std::string_view::npos;
  while (!help.empty()) {
    const std::size_t end = help.find('\n');
    std::string_view line = help.substr(0, end);
    help = end == std::string_view::npos ? std::string_view() : help.substr(end + 1);
    std::size_t indent = 0;
    while (indent < line.size() && is_blank(line[indent])) ++indent;
    if (indent >= line.size() || line[indent] != '-') continue;
    lines.push_back({indent, line.substr(indent)});
    smallest = std::min(smallest, indent);
  }
  for (const OptionLine& line : lines) {
    // Deeper lines starting with "-" are not top-level options, for instance a wrapped description
    // that happens to begin with a flag.
    if (line.indent != smallest) continue;
    std::string_view column = line.text.substr(0, line.text.find("  "));
    while (true) {
      const std::size_t comma = column.find(',');
      std::string_view piece = column.substr(0, comma);
      auto delimiter = [](char c) { return is_blank(c) || c == '<' || c == '=' || c == '['; };
      std::size_t start = 0;
      while (start < piece.size() && delimiter(piece[start])) ++start;
      std::size_t stop = start;
      while (stop < piece.size() && !delimiter(piece[stop])) ++stop;
      // The whole token must match: "--safe-mode[=level]" gives "--safe-mode" and matches, while
      // "--safe-mode-x" does not.
      if (piece.substr(start, stop - start) == option) return true;
      if (comma == std::string_view::npos) break;
      column.remove_prefix(comma + 1);
    }
  }
  return false;
}

std::string_view verdict_word(HelpVerdict verdict) {
  switch (verdict) {
    case HelpVerdict::Listed: return "listed";
    case HelpVerdict::NotListed: return "not listed";
    case HelpVerdict::TimedOut: return "timed out";
    case HelpVerdict::Error: return "error";
  }
  return "error";
}

// Error covers a run that could not be started, followed or read, and one ended by a signal. The
// caller does not remember it, unlike NotListed, so the distinction decides whether the program is
// asked again.
HelpVerdict check_help_once(const std::filesystem::path& program, std::chrono::milliseconds limit,
                            const std::optional<std::vector<std::string>>& env) {
  const Fd file(anonymous_temp_file());
  if (file.get() < 0) return HelpVerdict::Error;

  posix_spawn_file_actions_t actions;
  if (::posix_spawn_file_actions_init(&actions) != 0) return HelpVerdict::Error;
  // The first action that cannot be recorded stops the chain, and `prepared` then keeps the
  // program from being spawned with its streams half redirected.
  bool prepared = ::posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0) == 0 &&
                  ::posix_spawn_file_actions_adddup2(&actions, file.get(), 1) == 0 &&
                  ::posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0) == 0;
  const std::string path = program.string();
  std::string help_arg = "--help";
  char* argv[] = {const_cast<char*>(path.c_str()), help_arg.data(), nullptr};
  // Holds pointers into the strings of `env`, so those must stay unchanged until the spawn. An
  // `env` that is present but empty gives the child an empty environment, not this process's.
  std::vector<char*> envp;
  if (env) {
    for (const std::string& entry : *env) envp.push_back(const_cast<char*>(entry.c_str()));
    envp.push_back(nullptr);
  }
  pid_t pid = -1;
  const bool started =
      prepared && ::posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, env ? envp.data() : environ) == 0;
  ::posix_spawn_file_actions_destroy(&actions);
  if (!started) return HelpVerdict::Error;

  // The run is bounded in real time: the help of a hung program is not worth more.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  int status = 0;
  while (true) {
    // Polled before the deadline is tested, so a child that has already exited is judged by its
    // exit status even when the limit has just passed.
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (done < 0 && errno != EINTR) {
      kill_and_reap(pid);
      return HelpVerdict::Error;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      kill_and_reap(pid);
      return HelpVerdict::TimedOut;
    }
    std::this_thread::sleep_for(kStatusPoll);
  }
  if (WIFSIGNALED(status)) return HelpVerdict::Error;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return HelpVerdict::NotListed;
  auto bytes = read_back(file.get());
  if (!bytes) return HelpVerdict::Error;
  return help_declares_option(text::repair_utf8(*bytes)) ? HelpVerdict::Listed : HelpVerdict::NotListed;
}

// Keyed by resolved path and modification time, so an updated program or a link pointed elsewhere
// is asked afresh. A path that cannot be resolved or dated gives no arguments and runs nothing.
std::vector<std::string> HelpVerdictStore::isolation_args(const std::filesystem::path& program) {
  std::error_code error;
  const std::filesystem::path canonical = std::filesystem::canonical(program, error);
  if (error) return {};
  const auto modified = std::filesystem::last_write_time(canonical, error);
  if (error) return {};
  const Key key{canonical.string(), modified.time_since_epoch().count()};

  auto answer = [](HelpVerdict verdict) {
    return verdict == HelpVerdict::Listed ? std::vector<std::string>{std::string(kSafeModeOption)}
                                          : std::vector<std::string>{};
  };
  std::lock_guard lock(mutex_);
  if (auto found = verdicts_.find(key); found != verdicts_.end()) {
    const Entry& entry = found->second;
    if (entry.verdict != HelpVerdict::TimedOut) return answer(entry.verdict);
    // A hung run is trusted for a while so that callers do not each wait out the limit: at 299
    // seconds the answer is still empty, at 300 the program is run again.
    if (context_.clock().steady_now() - entry.at < kTimedOutKept) return {};
  }

  // Measured on the real clock because it times an actual process; the age of an entry is counted
  // on the context's clock.
  const auto started = std::chrono::steady_clock::now();
  const HelpVerdict verdict = check_help_once(program, help_limit_, env_);
  const auto took =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
  const std::string line =
      fmt::format("claude_isolation: {} {} {}ms", program.string(), verdict_word(verdict), took);
  write_log_line(line);

  // Assignment replaces an expired timed-out entry and restarts its age.
  if (verdict != HelpVerdict::Error) verdicts_[key] = Entry{verdict, context_.clock().steady_now()};
  return answer(verdict);
}

// The store is built on the first call and shared by all later ones, which is what makes verdicts
// last for the process.
std::vector<std::string> claude_isolation_args(const std::filesystem::path& program) {
  static HelpVerdictStore store(Context::process());
  return store.isolation_args(program);
}

}  // namespace velmoria::router_invoke
