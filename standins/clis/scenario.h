// The programs stand-in's scenario: per program values (answer, version, account...) and ordered
// rules that pick out invocations by their arguments, environment and standard input, and either
// change the values for that run or play a script of their own. Read by every run of the program
// and checked by CliStandins before it is written, so a test learns of a bad scenario at once.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.h"
#include "core/json.h"

namespace velmoria::standin::clis {

// The programs one executable plays, by the name it runs as.
inline constexpr std::array<std::string_view, 7> kPrograms = {"claude", "codex", "gemini", "ollama", "lms",
                                                              "login-shell", "gh"};
bool is_program(std::string_view name);

// Where a home's stand-in state lives: "<home>/.velmoria-standin-cli/".
struct StatePaths {
  std::filesystem::path root;
  std::filesystem::path scenario() const { return root / "scenario.json"; }
  std::filesystem::path invocations() const { return root / "invocations.jsonl"; }
  std::filesystem::path counters() const { return root / "counters.json"; }
  std::filesystem::path releases() const { return root / "releases"; }
};
StatePaths state_paths(const std::filesystem::path& home);

// A release name: letters, digits, '.', '_' and '-', at most 100 of them, not starting with '.'.
bool is_release_name(std::string_view name);

struct Rule {
  std::optional<std::string> program;  // unset: every program
  std::vector<std::string> args;       // patterns; each must match one argument after the name
  // Patterns for all the arguments after the name, one each, in order.
  std::optional<std::vector<std::string>> argv;
  // NAME -> pattern the value must match; nullopt: the variable must be unset.
  std::vector<std::pair<std::string, std::optional<std::string>>> env;
  std::optional<std::string> stdin_pattern;  // matched against the whole standard input
  // Patterns for the text a program was given, wherever it came: each must match one argument
  // or else the whole standard input (read only when no argument matches).
  std::vector<std::string> input;
  int times = 0;                              // 0: every matching run
  Json values = Json::object();               // laid over the program's values for this run
  std::optional<Json> play;                   // steps played instead of the program's own answer
};

struct Scenario {
  std::map<std::string, Json> programs;  // program name -> its values
  std::vector<Rule> rules;
  std::string fingerprint;  // of the scenario text, so rule counters start afresh with a new one
};

// Parses and checks a scenario. An unknown key anywhere, a value of the wrong type or an unknown
// program or step is an error naming where it is ("rules[2].play[0]: unknown key \"sleep\"").
Expected<Scenario, std::string> parse_scenario(std::string_view text);

// Shell-style pattern match ('*', '?', '[...]'), '*' also across '/' and newlines.
bool pattern_matches(const std::string& pattern, const std::string& text);

// `top` laid over `base`: objects merge key by key, everything else (null included) replaces.
Json overlay(Json base, const Json& top);

}  // namespace velmoria::standin::clis
