// The programs stand-in from a test: installs claude, codex, gemini, ollama, lms, login-shell and gh in
// a folder, sets the scenario they play, reads what they were started with, and releases the runs
// that wait (a sign-in waiting for the browser's hand-back).
//
//   standin::clis::CliStandins clis(home);                 // state in <home>/.velmoria-standin-cli
//   clis.install(home / "bin");
//   clis.scenario({{"programs", {{"claude", {{"answer", "hi"}}}}}});
//   ... run <home>/bin/claude with HOME=<home> ...
//   clis.wait_for_invocations(1);                          // no sleeping in tests
//   clis.release("codex-login");
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/json.h"

namespace velmoria::standin::clis {

// One run of a program, from its start line and (once it ended) its end line.
struct CliInvocation {
  std::string id;
  std::string program;
  std::vector<std::string> argv;  // argv[0] as started
  std::string cwd;
  std::map<std::string, std::string> env;
  bool finished = false;              // false: still running, or killed from outside
  std::optional<std::string> stdin_text;  // what it read of standard input; nullopt: never read
  std::vector<std::string> input_lines;   // each line it read, logged as read (also for a run killed)
  std::optional<int> exit_code;
  std::optional<int> signal;           // it killed itself with this signal (a scripted death)
  std::optional<int> rule;             // the index of the rule that played it
  std::optional<std::string> error;    // the stderr line of a bad scenario or unknown invocation
  std::string started, ended;          // RFC 3339 with milliseconds
  double ms = 0;

  // The arguments after the program's name.
  std::vector<std::string> args() const { return {argv.begin() + (argv.empty() ? 0 : 1), argv.end()}; }
};

class CliStandins {
 public:
  // `home` is the HOME the programs run with; `program` the velmoria-standin-cli executable.
  explicit CliStandins(std::filesystem::path home, std::filesystem::path program = default_program());

  static std::filesystem::path default_program();
  const std::filesystem::path& home() const { return home_; }
  std::filesystem::path state_folder() const;

  // Places the seven programs in `dir` (created when missing).
  Expected<void, std::string> install(const std::filesystem::path& dir) const;
  // Checks the scenario as the programs will, then writes it; rule counters start afresh.
  Expected<void, std::string> scenario(const Json& scenario) const;
  // Writes text as it stands, unchecked (to play a broken scenario).
  Expected<void, std::string> scenario_text(std::string_view text) const;

  // Every run so far, in the order they started.
  std::vector<CliInvocation> invocations() const;
  // Waits until `count` runs have finished (or, with `started_only`, started); answers them all.
  Expected<std::vector<CliInvocation>, std::string> wait_for_invocations(
      std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10), bool started_only = false) const;
  // Forgets the runs so far.
  void clear_invocations() const;

  // Lets one run waiting for `name` go on (now, or when it comes to wait).
  Expected<void, std::string> release(std::string_view name) const;
  // Waits until a run is waiting for `name`.
  Expected<void, std::string> wait_for_waiter(std::string_view name,
                                              std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

 private:
  std::filesystem::path home_;
  std::filesystem::path program_;
};

// Reads an invocation log's lines into runs (a torn or unreadable line is skipped).
std::vector<CliInvocation> parse_invocations(std::string_view log);

}  // namespace velmoria::standin::clis
