// Whether the installed `claude` program takes "--safe-mode": its own "--help" is asked once per
// program file (canonical path and modification time), and the verdict is remembered for the
// process, except a help run that hung, which is asked again after 300 seconds. The answer is the
// extra arguments a confined one-off call adds: "--safe-mode" or nothing. Nothing here fails; an
// unknown outcome only leaves the option out.
#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/context.h"

namespace velmoria::router_invoke {

inline constexpr std::string_view kSafeModeOption = "--safe-mode";

// Whether the help text's top-level option list declares `option` ("--safe-mode") as a flag:
// option lines are those starting (after white space) with "-"; only the least indented ones count;
// a flag is the first token of a comma-separated piece of the column before two spaces.
bool help_declares_option(std::string_view help, std::string_view option = kSafeModeOption);

enum class HelpVerdict { Listed, NotListed, TimedOut, Error };
std::string_view verdict_word(HelpVerdict verdict);

// Runs `program --help` once, its standard output into an anonymous temporary file, and reads the
// verdict from it. A run past `limit` is killed ("timed out"); a non-zero exit is "not listed".
// `env` ("NAME=value") is the program's environment; none: this process's.
HelpVerdict check_help_once(const std::filesystem::path& program, std::chrono::milliseconds limit,
                            const std::optional<std::vector<std::string>>& env = std::nullopt);

class HelpVerdictStore {
 public:
  static constexpr std::chrono::milliseconds kHelpLimit{10'000};
  static constexpr std::chrono::seconds kTimedOutKept{300};

  // `context` gives the clock the 300 seconds are counted on; `help_limit` bounds one help run;
  // `env` is the help run's environment (none: this process's).
  explicit HelpVerdictStore(const Context& context, std::chrono::milliseconds help_limit = kHelpLimit,
                            std::optional<std::vector<std::string>> env = std::nullopt)
      : context_(context), help_limit_(help_limit), env_(std::move(env)) {}

  // The isolation arguments for the program at `program` (as detection found it).
  std::vector<std::string> isolation_args(const std::filesystem::path& program);

 private:
  struct Entry {
    HelpVerdict verdict;
    std::chrono::steady_clock::time_point at;
  };
  using Key = std::pair<std::string, std::filesystem::file_time_type::rep>;

  const Context& context_;
  std::chrono::milliseconds help_limit_;
  std::optional<std::vector<std::string>> env_;
  std::mutex mutex_;  // held through a fresh check: one help run at a time
  std::map<Key, Entry> verdicts_;
};

// The process's store (on the process clock).
std::vector<std::string> claude_isolation_args(const std::filesystem::path& program);

}  // namespace velmoria::router_invoke
