// velmoria-standin-cli: plays claude, codex, gemini, ollama, lms, login-shell or gh, by the name it
// runs as; "velmoria-standin-cli install DIR" puts those seven names in DIR, and
// "velmoria-standin-cli signed-in" leaves claude's and codex's sign-in files in the home.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/atomic_file.h"
#include "core/lock_file.h"
#include "run.h"
#include "scenario.h"

using namespace velmoria;
using namespace velmoria::standin::clis;

namespace {

constexpr int kBadScenario = 97;
constexpr int kUnknownInvocation = 2;

int install(const std::filesystem::path& dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) {
    std::fprintf(stderr, "velmoria-standin-cli: cannot create %s: %s\n", dir.c_str(), ec.message().c_str());
    return 1;
  }
  const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) {
    std::fprintf(stderr, "velmoria-standin-cli: cannot find its own program: %s\n", ec.message().c_str());
    return 1;
  }
  for (std::string_view name : kPrograms) {
    const auto target = dir / name;
    std::filesystem::remove(target, ec);
    // A hard link is an ordinary file with its own name; across file systems, a copy.
    std::filesystem::create_hard_link(self, target, ec);
    if (ec) {
      std::filesystem::copy_file(self, target, std::filesystem::copy_options::overwrite_existing, ec);
      if (!ec) std::filesystem::permissions(target, std::filesystem::perms(0755), ec);
    }
    if (ec) {
      std::fprintf(stderr, "velmoria-standin-cli: cannot place %s: %s\n", target.c_str(), ec.message().c_str());
      return 1;
    }
  }
  return 0;
}

bool rule_matches(Run& run, const Rule& rule) {
  if (rule.program && *rule.program != run.program()) return false;
  const auto args = run.args();
  for (const auto& pattern : rule.args)
    if (std::ranges::none_of(args, [&](const std::string& a) { return pattern_matches(pattern, a); })) return false;
  if (rule.argv) {
    if (rule.argv->size() != args.size()) return false;
    for (std::size_t i = 0; i < args.size(); ++i)
      if (!pattern_matches((*rule.argv)[i], args[i])) return false;
  }
  for (const auto& [name, pattern] : rule.env) {
    auto value = run.env(name.c_str());
    if (!pattern ? value.has_value() : (!value || !pattern_matches(*pattern, *value))) return false;
  }
  if (rule.stdin_pattern && !pattern_matches(*rule.stdin_pattern, run.read_all())) return false;
  // Last, so the other conditions keep it from waiting on the input of a program that streams.
  for (const auto& pattern : rule.input)
    if (std::ranges::none_of(args, [&](const std::string& a) { return pattern_matches(pattern, a); }) &&
        !pattern_matches(pattern, run.read_all()))
      return false;
  return true;
}

// Counts one use of a rule with `times`; false once it is used up. The counts belong to one
// scenario text, so writing a new scenario starts them afresh.
Expected<bool, std::string> take_use(const Run& run, const Scenario& scenario, std::size_t index, int times) {
  const auto path = run.state().counters();
  auto lock = LockFile::acquire(path, std::chrono::seconds(10));
  if (!lock) return std::unexpected(lock.error().display());
  Json counters = {{"scenario", scenario.fingerprint}, {"counts", Json::object()}};
  if (auto text = read_file(path)) {
    if (auto parsed = parse_json(*text);
        parsed && parsed->is_object() && parsed->value("scenario", "") == scenario.fingerprint &&
        parsed->contains("counts") && (*parsed)["counts"].is_object())
      counters = *parsed;
  }
  const std::string key = std::to_string(index);
  const int used = counters["counts"].value(key, 0);
  if (used >= times) return false;
  counters["counts"][key] = used + 1;
  if (auto written = write_file_atomic(path, counters.dump() + "\n"); !written)
    return std::unexpected(written.error().display());
  return true;
}

int fail(Run& run, int code, const std::string& message) {
  std::fprintf(stderr, "velmoria-standin-cli: %s\n", message.c_str());
  run.log_end(code, std::nullopt, message);
  return code;
}

// The scenario of the run's home, empty when there is none, or why it cannot be played.
Expected<Scenario, std::string> load_scenario(const Run& run) {
  const auto scenario_path = run.state().scenario();
  auto text = read_file(scenario_path);
  if (!text) {
    if (text.error().code == ENOENT) return Scenario{};
    return std::unexpected(scenario_path.string() + ": " + text.error().display());
  }
  auto parsed = parse_scenario(*text);
  if (!parsed) return std::unexpected(scenario_path.string() + ": " + parsed.error());
  return std::move(*parsed);
}

// A member who signed in long ago: `claude` and `codex` find their sign-in files in the home, as
// the real programs leave them, with the scenario's accounts. A sign-in already there is kept.
int sign_in_at_home() {
  for (std::string name : {"claude", "codex"}) {
    Run run(name, {name});
    auto scenario = load_scenario(run);
    if (!scenario) {
      std::fprintf(stderr, "velmoria-standin-cli: %s\n", scenario.error().c_str());
      return kBadScenario;
    }
    Json values = default_values(name);
    if (auto it = scenario->programs.find(name); it != scenario->programs.end()) values = overlay(values, it->second);
    if (signed_in_already(run)) continue;
    try {
      if (name == "claude") claude_write_login(run, values);
      else codex_write_login(run, values);
    } catch (const PlayError& e) {
      std::fprintf(stderr, "velmoria-standin-cli: %s: %s\n", name.c_str(), e.message.c_str());
      return 1;
    }
  }
  return 0;
}

int play(Run& run) {
  auto loaded = load_scenario(run);
  if (!loaded) return fail(run, kBadScenario, loaded.error());
  Scenario scenario = std::move(*loaded);

  Json values = default_values(run.program());
  if (auto it = scenario.programs.find(run.program()); it != scenario.programs.end()) values = overlay(values, it->second);
  const Rule* chosen = nullptr;
  for (std::size_t i = 0; i < scenario.rules.size() && !chosen; ++i) {
    const Rule& rule = scenario.rules[i];
    if (!rule_matches(run, rule)) continue;
    if (rule.times > 0) {
      auto taken = take_use(run, scenario, i, rule.times);
      if (!taken) return fail(run, kBadScenario, "rule counters: " + taken.error());
      if (!*taken) continue;
    }
    chosen = &rule;
    run.set_rule(static_cast<int>(i));
  }
  if (chosen) values = overlay(values, chosen->values);

  try {
    std::optional<int> code = chosen && chosen->play ? std::optional(play_steps(run, *chosen->play, values))
                                                     : play_builtin(run, values);
    if (!code) return fail(run, kUnknownInvocation, run.program() + ": unknown invocation");
    run.log_end(*code, std::nullopt, std::nullopt);
    return *code;
  } catch (const UnknownInvocation&) {
    return fail(run, kUnknownInvocation, run.program() + ": unknown invocation");
  } catch (const PlayError& e) {
    return fail(run, kBadScenario, run.program() + ": " + e.message);
  } catch (const std::exception& e) {
    return fail(run, kBadScenario, run.program() + ": " + e.what());
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  const std::string name = args.empty() ? std::string() : std::filesystem::path(args[0]).filename().string();
  if (!is_program(name)) {
    if (args.size() == 3 && args[1] == "install") return install(args[2]);
    if (args.size() == 2 && args[1] == "signed-in") return sign_in_at_home();
    std::fprintf(stderr,
                 "usage: velmoria-standin-cli install DIR\n"
                 "  places claude, codex, gemini, ollama, lms, login-shell and gh in DIR; run as one of those names,\n"
                 "  it plays that program from ~/.velmoria-standin-cli/scenario.json\n"
                 "       velmoria-standin-cli signed-in\n"
                 "  writes the sign-in files claude and codex keep in the home, as a member signed in long ago has them\n");
    return 2;
  }
  // A reader that went away must not kill the run before it is logged.
  ::signal(SIGPIPE, SIG_IGN);
  Run run(name, std::move(args));
  run.log_start();
  return play(run);
}
