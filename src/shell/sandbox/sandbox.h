// Helper programs run under the bubblewrap helper jail with a deadline and a stop probe: the
// router runs the member's `claude`, `codex` and `gemini` programs this way for single calls.
//
// The jail is the helper profile (resources/sandbox/sandbox-helper.sb): the system folders read-only,
// a private /tmp, HOME writable but for ~/.ssh, ~/.gnupg, ~/.aws and ~/.local/share/keyrings
// (shown empty and read-only), the network shared (the programs reach their services), every other
// namespace private. Our own launcher (handed in as an open file, so nothing more of the machine is
// bound for it) starts the program and waits for it, so that a program a signal ended can be told
// from one that exited with 128 + that signal. The program's folder (and the working folder) are added read-only where their
// links really lead (never the root or a folder holding HOME), nothing else of the machine is
// visible. The program runs as an unprivileged id without capabilities (see jail_identity.h). The environment is cleared to HOME, USER, PATH and the command's
// own pairs (and PWD, the starting folder, which the launcher sets). The launcher runs in a process
// group of its own and the jailed processes die with it, so a stop or the deadline kills everything
// the program started. Each stream is bounded to a head and a tail with an elision line between
// them, so a reply cut short reads as malformed rather than as a shorter whole one. Without a
// working bubblewrap nothing runs: SpawnFailed names it.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/child_process.h"
#include "core/context.h"
#include "core/error.h"
#include "shell/sandbox/jail_status.h"

namespace velmoria::shell {

struct ShellCommand {
  std::optional<std::uint32_t> timeout_seconds;  // none: 120 s; more than 600 s: 600 s
  std::filesystem::path program;                 // a path, or a bare name looked up in the jail's PATH
  std::vector<std::string> args;
  // Set in order after HOME, USER and PATH; a pair may replace one of those.
  std::vector<std::pair<std::string, std::string>> env;
  std::optional<std::string> stdin_text;  // written, then closed; none: the null device
  // Where the program starts (made readable when it lies outside HOME); none: HOME.
  std::optional<std::filesystem::path> working_folder;
};

struct ShellOutput {
  // Decoded as UTF-8, each ill-formed byte run replaced by U+FFFD.
  std::string stdout_text;
  std::string stderr_text;
  // The program's exit code; -1 when a signal ended it (or the jail itself).
  std::int32_t exit_code = 0;
  // Bytes left out of the middle of a stream longer than its bound (head and tail are kept).
  std::uint64_t stdout_dropped = 0;
  std::uint64_t stderr_dropped = 0;
  // Sentences on a bound of the jail the command reached (its processes, its /tmp); none mostly.
  std::vector<std::string> notes{};
  bool operator==(const ShellOutput&) const = default;
};

class ShellError {
 public:
  enum class Kind { SpawnFailed, TimedOut, Stopped, ProfileNotFound, CacheUnavailable };

  static ShellError spawn_failed(std::string reason) { return ShellError(Kind::SpawnFailed, std::move(reason)); }
  static ShellError timed_out(std::chrono::seconds timeout) {
    ShellError e(Kind::TimedOut);
    e.timeout_ = timeout;
    return e;
  }
  static ShellError stopped() { return ShellError(Kind::Stopped); }
  static ShellError profile_not_found(std::string path) { return ShellError(Kind::ProfileNotFound, std::move(path)); }
  static ShellError cache_unavailable(std::string reason) { return ShellError(Kind::CacheUnavailable, std::move(reason)); }

  Kind kind() const { return kind_; }
  // The reason or path; empty for TimedOut and Stopped.
  const std::string& detail() const { return detail_; }
  std::chrono::seconds timeout() const { return timeout_; }
  // Sentences on a bound of the jail the command reached before it was ended (see ShellOutput).
  const std::vector<std::string>& notes() const { return notes_; }
  ShellError with_notes(std::vector<std::string> notes) const {
    ShellError e = *this;
    e.notes_ = std::move(notes);
    return e;
  }
  // "spawn failed: …", "exec timed out after 300s", "the run was stopped before this command
  // finished", "sandbox profile not found at …", "agent cache directory unavailable: …".
  std::string display() const;
  bool operator==(const ShellError&) const = default;

 private:
  explicit ShellError(Kind kind, std::string detail = {}) : kind_(kind), detail_(std::move(detail)) {}
  Kind kind_;
  std::string detail_;
  std::chrono::seconds timeout_{0};
  std::vector<std::string> notes_;
};

// Answers true once the caller's run was stopped. Asked on the calling thread before the start
// and at least every 200 ms while the program runs.
using StopProbe = std::function<bool()>;

inline constexpr std::chrono::seconds kDefaultTimeout{120};
inline constexpr std::chrono::seconds kLargestTimeout{600};
inline constexpr std::chrono::milliseconds kStopPoll{200};
// The system's own folders come first, so a program of the same name elsewhere never shadows them;
// a folder that does not exist on this computer is passed over by the shell.
inline constexpr std::string_view kDefaultSearchPath = "/usr/bin:/bin:/usr/sbin:/sbin:/opt/homebrew/bin:/usr/local/bin";
inline constexpr std::string_view kFallbackHome = "/tmp";
// Of each stream, the first and the last this many bytes are kept (8 MiB a stream).
inline constexpr std::size_t kStreamHeadBytes = 4u << 20;
inline constexpr std::size_t kStreamTailBytes = 4u << 20;

// The length of the longest prefix of `bytes` that does not end inside an incomplete UTF-8 character.
std::size_t trim_partial_char_at_end(std::string_view bytes);
// What a bounded stream reads as: `kept` (head then tail, as run_child keeps them) unchanged when
// nothing was dropped; otherwise the head without a character cut at its end, the line
// "\n[... N bytes elided from the middle — re-run narrowed (grep / tail) if you need them ...]\n",
// and the tail without the continuation bytes of a character cut at its start. Decoded as UTF-8
// with ill-formed bytes replaced.
std::string bounded_stream_text(std::string_view kept, std::size_t head_bytes, std::uint64_t dropped);

// The command's timeout as it applies: 120 s when none, at most 600 s.
std::chrono::seconds effective_timeout(std::optional<std::uint32_t> timeout_seconds);

// Where bubblewrap finds the helper jail's launcher, an open file it inherits.
inline constexpr int kJailExecFd = 4;

// Where the jail comes from and whose HOME and USER it gets.
struct HelperJail {
  std::filesystem::path launcher = "/usr/bin/bwrap";
  // The profile; none: the installed helper profile.
  std::optional<std::filesystem::path> profile;
  // The launcher that waits for the program inside; none: the installed one.
  std::optional<std::filesystem::path> jail_exec;
  std::string home;  // HOME when set, valid UTF-8 and absolute; else "/tmp"
  std::string user;  // USER, else empty
  static HelperJail from(const Context& context);
};

// The folder of the program, a colon and the default search path; the default search path alone
// for a bare name.
std::string search_path_for(const std::filesystem::path& program);

// "NAME=value" entries: HOME, USER, PATH, then the command's pairs (a later pair with the same name
// replaces the earlier value in place).
Expected<std::vector<std::string>, ShellError> helper_environment(const ShellCommand& command, const HelperJail& jail);

// The launcher's whole command line for this command: bubblewrap runs our launcher from the
// descriptor kJailExecFd, which reports the program's end on descriptor 3 (kStatusFd).
Expected<std::vector<std::string>, ShellError> helper_jail_argv(const ShellCommand& command, const HelperJail& jail);

// A launcher that failed before the program ran (one "bwrap: " or "velmoria-jail-exec: " line):
// SpawnFailed with that line.
std::optional<ShellError> launcher_failure(const ChildResult& ran);

// What a jailed run answers: Stopped, TimedOut (naming `timeout`), SpawnFailed for a launch that
// failed, else the output with each stream bounded (`head_bytes` of it kept before the elision).
// `end` is how the command ended as the launcher inside told it: a signal reads as -1. Without it
// the command never ran (a launch failure), or the launcher itself was ended before it could tell,
// which reads as a command ended by a signal (-1): the jail's own status is the launcher's.
Expected<ShellOutput, ShellError> jailed_outcome(const Expected<ChildResult, IoError>& ran,
                                                 std::chrono::seconds timeout, std::size_t head_bytes,
                                                 std::optional<jail_status::CommandEnd> end);

// Runs the command in the helper jail on the calling thread, which it blocks for at most the
// effective timeout plus one probe slice: call it from a blocking worker, never the main thread. At the deadline or on a stop the whole process group is
// killed and the answer is TimedOut or Stopped; a probe that is already true starts nothing.
Expected<ShellOutput, ShellError> exec_sandboxed_until(const ShellCommand& command, const StopProbe& stopped,
                                                       const HelperJail& jail);
Expected<ShellOutput, ShellError> exec_sandboxed_until(const ShellCommand& command, const StopProbe& stopped,
                                                       const Context& context = Context::process());

}  // namespace velmoria::shell
