// One run of the programs stand-in: what it was started with, its standard input as far as it was
// read, its output (unbuffered, so a run killed mid-output leaves exactly what it wrote), and the
// invocation log. The plays of each program are written against this.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "scenario.h"

namespace velmoria::standin::clis {

// Raised by a play when a step cannot be carried out (a file it must write); ends the run with
// status 97 like a bad scenario, since the scenario asked for the impossible.
struct PlayError {
  std::string message;
};

// Raised by a `builtin` step when the program has no answer of its own for the arguments.
struct UnknownInvocation {};

class Run {
 public:
  Run(std::string program, std::vector<std::string> argv);

  const std::string& program() const { return program_; }
  const std::vector<std::string>& argv() const { return argv_; }
  // The arguments after the program's name.
  std::vector<std::string> args() const { return {argv_.begin() + 1, argv_.end()}; }
  std::optional<std::string> env(const char* name) const;
  const std::filesystem::path& home() const { return home_; }
  const StatePaths& state() const { return state_; }

  // Standard input. read_line answers nullopt at the end of input; the line has no "\n".
  std::optional<std::string> read_line();
  const std::string& read_all();
  bool stdin_read() const { return stdin_touched_; }
  // Waits for a line on standard input or for the release `name`, whichever comes first.
  // Answers the line, or nullopt once released (or at the end of input when `name` is empty).
  enum class Woken { line, released, end };
  Woken wait_line_or_release(const std::string& name, std::string& line);
  // Blocks until `name` is released, then takes the release.
  void wait_release(const std::string& name);

  void out(std::string_view text) const;
  void err(std::string_view text) const;
  void out_json(const Json& value) const;

  // The invocation log: a start line now, an end line when the run ends.
  void log_start();
  void log_end(std::optional<int> exit_code, std::optional<int> signal, const std::optional<std::string>& error);
  void set_rule(int index) { rule_ = index; }
  // One line read from standard input, logged at once.
  void log_input(const std::string& line);

 private:
  bool fill();  // reads more of stdin into the buffer; false at its end
  std::string program_;
  std::vector<std::string> argv_;
  std::filesystem::path home_;
  StatePaths state_;
  std::string id_;
  std::chrono::system_clock::time_point started_;
  std::chrono::steady_clock::time_point started_steady_;
  std::string buffer_;    // read but not yet handed out
  std::string consumed_;  // everything read from stdin, for the log
  bool stdin_touched_ = false;
  bool stdin_ended_ = false;
  std::optional<int> rule_;
};

// Random identifiers from the kernel: a version 4 UUID, and `n` hex digits.
std::string random_uuid();
std::string random_hex(std::size_t n);

// Writes all of `text` to `fd`, retrying short writes; errors (a closed pipe) end it quietly.
void write_all(int fd, std::string_view text);

// The play of a program: runs its own answer to `run`'s arguments with `values`, or nullopt when
// it has none for them (an unknown invocation).
std::optional<int> play_builtin(Run& run, const Json& values);

// Writes the files the program writes once a member has signed in (`claude`: `.claude.json` and
// `.credentials.json`; `codex`: `auth.json`), in the run's slot or home, from the scenario's account.
void claude_write_login(Run& run, const Json& values);
void codex_write_login(Run& run, const Json& values);
// Whether the run's slot or home already holds a sign-in of the program.
bool signed_in_already(const Run& run);

// The values a program answers with before the scenario changes any.
Json default_values(std::string_view program);

// Plays scripted steps. `builtin` runs the program's own answer where a step asks for it.
int play_steps(Run& run, const Json& steps, const Json& values);

// "$NAME" / "${NAME}" replaced from the environment and a leading "~/" from HOME.
std::string expand_path(const Run& run, const std::string& text);

}  // namespace velmoria::standin::clis
