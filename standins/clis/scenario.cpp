/*
 * Turns scenario text into a checked Scenario, or into one message naming the first problem found
 * and its place. parse_scenario walks the document and hands values, rules and steps to
 * check_values, check_keys and check_steps, which compare keys and JSON types with the constant
 * tables. Those checks must run before a value is read, because get and get_ref throw on a wrong
 * type. A checker answers nullopt when it finds nothing wrong, and the path in `where` grows with
 * each level it descends.
 */
#include "scenario.h"

#include <fnmatch.h>

#include <algorithm>
#include <array>
#include <span>

namespace velmoria::standin::clis {

namespace {

// Messages are put together by hand: the programs load no formatting library, to start fast.
std::string str(std::string_view text) { return std::string(text); }
std::string str(std::size_t n) { return std::to_string(n); }

// text_or_null is separate from text because null means something here: overlay lets it replace a
// value underneath, where a key left out keeps it. `any` passes everything, so a key that needs a
// narrower type is checked again by hand, as "signal" is.
enum class Kind { text, text_or_null, boolean, integer, object, array, any };

struct Key {
  std::string_view name;
  Kind kind;
};

// The values each program reads; anything else in a scenario is a mistake worth hearing about.
constexpr Key kClaudeKeys[] = {
    {"version", Kind::text_or_null}, {"answer", Kind::text},          {"help", Kind::text},
    {"safe_mode", Kind::boolean},    {"account", Kind::object},       {"accepted_code", Kind::text_or_null},
    {"login_release", Kind::text},   {"after_address", Kind::text},   {"logout_clears", Kind::boolean},
    {"usage", Kind::object},         {"session_id", Kind::text_or_null}, {"model", Kind::text},
    {"control", Kind::object},       {"mcp_servers", Kind::array},    {"mcp_tools", Kind::object},
    {"transcript", Kind::array},     {"mcp_servers_later", Kind::object}, {"gmail_threads", Kind::array},
};
constexpr Key kCodexKeys[] = {
    {"version", Kind::text_or_null}, {"answer", Kind::text},        {"account", Kind::object},
    {"login_release", Kind::text},   {"after_address", Kind::text}, {"logout_clears", Kind::boolean},
    {"thread_id", Kind::text_or_null}, {"usage", Kind::object},     {"events", Kind::array},
};
constexpr Key kGeminiKeys[] = {
    {"version", Kind::text_or_null}, {"answer", Kind::text}, {"error", Kind::text_or_null}};
constexpr Key kVersionOnlyKeys[] = {{"version", Kind::text_or_null}};
constexpr Key kGhKeys[] = {{"version", Kind::text_or_null}, {"repo", Kind::text},      {"number", Kind::integer},
                           {"base", Kind::text},            {"error", Kind::text_or_null}, {"hang", Kind::boolean}};
constexpr Key kShellKeys[] = {{"path", Kind::text_or_null}, {"banner", Kind::text}, {"noise_bytes", Kind::integer}};

constexpr Key kClaudeAccountKeys[] = {
    {"email", Kind::text}, {"uuid", Kind::text}, {"organization_uuid", Kind::text}, {"subscription", Kind::text}};
constexpr Key kCodexAccountKeys[] = {{"email", Kind::text}, {"account_id", Kind::text}, {"plan", Kind::text}};
constexpr Key kControlKeys[] = {
    {"response", Kind::any}, {"error", Kind::text}, {"silent", Kind::boolean}, {"delay_ms", Kind::integer}};

// "note" may hold anything and is not copied into the Rule, so it changes nothing about how the
// rule behaves.
constexpr Key kRuleKeys[] = {{"program", Kind::text}, {"args", Kind::array},    {"argv", Kind::array},    {"env", Kind::object},
                             {"stdin", Kind::text},   {"input", Kind::array},   {"times", Kind::integer}, {"values", Kind::object},
                             {"play", Kind::array},   {"note", Kind::any}};

// A step names one action; the other keys it may carry are its modifiers.
struct StepForm {
  std::string_view action;
  Kind kind;
  std::array<Key, 2> modifiers{};  // unused places have an empty name
};
// "json" is the one name that is both an action and another action's modifier, so check_step
// decides from the whole step which role it plays.
const StepForm kSteps[] = {
    {"out", Kind::text, {{{"newline", Kind::boolean}}}},
    {"err", Kind::text, {{{"newline", Kind::boolean}}}},
    {"json", Kind::any, {{{"to", Kind::text}}}},
    {"noise", Kind::integer, {{{"to", Kind::text}}}},
    {"line_bytes", Kind::integer, {{{"to", Kind::text}}}},
    {"delay_ms", Kind::integer},
    {"wait", Kind::text},
    {"write", Kind::text, {{{"text", Kind::text}, {"json", Kind::any}}}},
    {"remove", Kind::text},
    {"read_stdin", Kind::boolean},
    {"exit", Kind::integer},
    {"signal", Kind::any},
    {"hang", Kind::boolean},
    {"builtin", Kind::boolean},
};

// The last return serves "ollama" and "lms", and would serve an unknown name just as readily, so
// callers check is_program first. A program added to kPrograms accepts only "version" until it
// gets a table here.
std::span<const Key> keys_of(std::string_view program) {
  if (program == "claude") return kClaudeKeys;
  if (program == "codex") return kCodexKeys;
  if (program == "gemini") return kGeminiKeys;
  if (program == "login-shell") return kShellKeys;
  if (program == "gh") return kGhKeys;
  return kVersionOnlyKeys;
}

// An integer must be written as one: 3 passes and 3.0 does not, since the parser keeps it as a
// floating-point number.
bool has_kind(const Json& v, Kind kind) {
  switch (kind) {
    case Kind::text: return v.is_string();
    case Kind::text_or_null: return v.is_string() || v.is_null();
    case Kind::boolean: return v.is_boolean();
    case Kind::integer: return v.is_number_integer();
    case Kind::object: return v.is_object();
    case Kind::array: return v.is_array();
    case Kind::any: return true;
  }
  return false;
}

std::string_view kind_name(Kind kind) {
  switch (kind) {
    case Kind::text: return "a string";
    case Kind::text_or_null: return "a string or null";
    case Kind::boolean: return "true or false";
    case Kind::integer: return "an integer";
    case Kind::object: return "an object";
    case Kind::array: return "an array";
    case Kind::any: return "a value";
  }
  return "a value";
}

// Checks `object`'s keys against `keys`; answers the first problem.
std::optional<std::string> check_keys(const Json& object, std::span<const Key> keys, const std::string& where) {
  for (const auto& [name, value] : object.items()) {
    auto key = std::ranges::find(keys, std::string_view(name), &Key::name);
    if (key == keys.end()) return str(where) + ": unknown key \"" + str(name) + "\"";
    if (!has_kind(value, key->kind))
      return str(where) + "." + str(name) + ": expected " + str(kind_name(key->kind));
  }
  return std::nullopt;
}

std::optional<std::string> check_step(const Json& step, const std::string& where) {
  if (!step.is_object()) return where + ": a step is an object";
  // The action is the one key every other action key present is a modifier of ("write" with "json").
  const StepForm* form = nullptr;
  // With {"write": "f", "json": 1}, "write" qualifies because "json" is among its modifiers, while
  // "json" fails because "write" is not among its own. With {"out": "a", "exit": 0} neither
  // qualifies and form stays null. No two actions in kSteps list each other as modifiers, so at
  // most one candidate can win.
  for (const auto& candidate : kSteps) {
    if (!step.contains(std::string(candidate.action))) continue;
    const bool owns_rest = std::ranges::all_of(kSteps, [&](const StepForm& other) {
      return &other == &candidate || !step.contains(std::string(other.action)) ||
             std::ranges::find(candidate.modifiers, other.action, &Key::name) != candidate.modifiers.end();
    });
    if (owns_rest) form = &candidate;
  }
  // A stray name is reported before a clash of actions, so {"to": "stdout"} complains of the
  // unknown key "to". The last message is left for steps in which every key is an action.
  if (!form) {
    if (step.empty()) return where + ": an empty step";
    for (const auto& [name, value] : step.items())
      if (std::ranges::find(kSteps, std::string_view(name), &StepForm::action) == std::end(kSteps))
        return str(where) + ": unknown key \"" + str(name) + "\"";
    return where + ": more than one action in a step";
  }
  for (const auto& [name, value] : step.items()) {
    if (name == form->action) {
      if (!has_kind(value, form->kind)) return str(where) + "." + str(name) + ": expected " + str(kind_name(form->kind));
      continue;
    }
    auto key = std::ranges::find(form->modifiers, std::string_view(name), &Key::name);
    // An unused modifier place has an empty name, so without the first test a key "" would match
    // it and be accepted as a modifier.
    if (name.empty() || key == form->modifiers.end()) return str(where) + ": unknown key \"" + str(name) + "\"";
    if (!has_kind(value, key->kind)) return str(where) + "." + str(name) + ": expected " + str(kind_name(key->kind));
  }
  if (step.contains("to")) {
    const auto& to = step["to"].get_ref<const std::string&>();
    if (to != "stdout" && to != "stderr") return where + ".to: expected \"stdout\" or \"stderr\"";
  }
  if (step.contains("wait") && !is_release_name(step["wait"].get_ref<const std::string&>()))
    return where + ".wait: not a release name";
  if (step.contains("signal")) {
    const Json& s = step["signal"];
    if (!s.is_number_integer() && !s.is_string()) return where + ".signal: expected a number or a name";
  }
  return std::nullopt;
}

std::optional<std::string> check_steps(const Json& steps, const std::string& where) {
  for (std::size_t i = 0; i < steps.size(); ++i)
    if (auto problem = check_step(steps[i], str(where) + "[" + str(i) + "]")) return problem;
  return std::nullopt;
}

// check_keys goes first because the rest relies on its type checks: the lists are arrays,
// "account" and "control" are objects, "login_release" is a string. It also refuses these keys for
// programs whose table lacks them, so only the account check has to ask which program it is.
std::optional<std::string> check_values(const std::string& program, const Json& values, const std::string& where) {
  if (auto problem = check_keys(values, keys_of(program), where)) return problem;
  for (const char* list : {"transcript", "events"})
    if (values.contains(list))
      if (auto problem = check_steps(values[list], where + "." + list)) return problem;
  if (values.contains("account")) {
    // Without the explicit span both arrays would decay to pointers and lose their lengths, which
    // differ.
    std::span<const Key> keys = program == "codex" ? std::span<const Key>(kCodexAccountKeys) : kClaudeAccountKeys;
    if (auto problem = check_keys(values["account"], keys, where + ".account")) return problem;
  }
  if (values.contains("control")) {
    for (const auto& [subtype, entry] : values["control"].items()) {
      const std::string at = where + ".control." + subtype;
      if (!entry.is_object()) return at + ": expected an object";
      if (auto problem = check_keys(entry, kControlKeys, at)) return problem;
    }
  }
  if (values.contains("login_release") && !is_release_name(values["login_release"].get_ref<const std::string&>()))
    return where + ".login_release: not a release name";
  return std::nullopt;
}

// Gives sixteen hex digits, zero-padded, filled from the last place back while h gives up four
// bits at a time. The multiplication wraps at 64 bits, which unsigned arithmetic defines. The raw
// text is hashed, so spacing and key order count too.
std::string fingerprint_of(std::string_view text) {
  std::uint64_t h = 1469598103934665603ull;  // FNV-1a: enough to tell one scenario from the next
  for (unsigned char c : text) h = (h ^ c) * 1099511628211ull;
  static const char digits[] = "0123456789abcdef";
  std::string hex(16, '0');
  for (int i = 15; i >= 0; --i, h >>= 4) hex[static_cast<std::size_t>(i)] = digits[h & 0xf];
  return hex;
}

}  // namespace

bool is_program(std::string_view name) { return std::ranges::find(kPrograms, name) != kPrograms.end(); }

StatePaths state_paths(const std::filesystem::path& home) { return {home / ".velmoria-standin-cli"}; }

bool is_release_name(std::string_view name) {
  // A name that passes has no slash and no leading dot, so it is a single plain path component and
  // cannot be "..". A length of 100 passes and 101 does not.
  if (name.empty() || name.size() > 100 || name.front() == '.') return false;
  return std::ranges::all_of(name, [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
           c == '-';
  });
}

// The whole text has to match: "log" does not match "login" but "log*" does. An error from fnmatch
// counts as no match.
bool pattern_matches(const std::string& pattern, const std::string& text) {
  return ::fnmatch(pattern.c_str(), text.c_str(), 0) == 0;
}

// With base {"a": {"x": 1, "y": 2}, "b": 3} and top {"a": {"y": 5}, "b": null} the result is {"a":
// {"x": 1, "y": 5}, "b": null}: "a" is an object on both sides and recurses, "b" is replaced.
// Arrays are replaced whole. A key can be set to null this way but not removed.
Json overlay(Json base, const Json& top) {
  if (!base.is_object() || !top.is_object()) return top;
  for (const auto& [name, value] : top.items()) {
    auto it = base.find(name);
    if (it != base.end() && it->is_object() && value.is_object()) *it = overlay(std::move(*it), value);
    else base[name] = value;
  }
  return base;
}

// The first problem ends the parse, and no partial Scenario comes out. Both top-level keys are
// optional, so {} is valid.
Expected<Scenario, std::string> parse_scenario(std::string_view text) {
  auto parsed = parse_json(text);
  if (!parsed) return std::unexpected(parsed.error().message);
  const Json& root = *parsed;
  if (!root.is_object()) return std::unexpected("a scenario is a JSON object");
  Scenario scenario;
  scenario.fingerprint = fingerprint_of(text);
  for (const auto& [name, value] : root.items()) {
    if (name != "programs" && name != "rules") return std::unexpected("unknown key \"" + str(name) + "\"");
  }
  if (root.contains("programs")) {
    const Json& programs = root["programs"];
    if (!programs.is_object()) return std::unexpected("programs: expected an object");
    for (const auto& [name, values] : programs.items()) {
      if (!is_program(name)) return std::unexpected("programs: unknown program \"" + str(name) + "\"");
      if (!values.is_object()) return std::unexpected("programs." + str(name) + ": expected an object");
      if (auto problem = check_values(name, values, "programs." + name)) return std::unexpected(*problem);
      scenario.programs[name] = values;
    }
  }
  if (root.contains("rules")) {
    const Json& rules = root["rules"];
    if (!rules.is_array()) return std::unexpected("rules: expected an array");
    for (std::size_t i = 0; i < rules.size(); ++i) {
      const std::string where = "rules[" + str(i) + "]";
      const Json& r = rules[i];
      if (!r.is_object()) return std::unexpected(where + ": a rule is an object");
      if (auto problem = check_keys(r, kRuleKeys, where)) return std::unexpected(*problem);
      Rule rule;
      // "program" is read before "values", because its name picks the table the values are checked
      // against. The contains tests matter: operator[] on a const Json must not be asked for a key
      // it lacks.
      if (r.contains("program")) {
        rule.program = r["program"].get<std::string>();
        if (!is_program(*rule.program))
          return std::unexpected(str(where) + ".program: unknown program \"" + str(*rule.program) + "\"");
      }
      if (r.contains("args")) {
        for (const auto& a : r["args"]) {
          if (!a.is_string()) return std::unexpected(where + ".args: expected strings");
          rule.args.push_back(a.get<std::string>());
        }
      }
      if (r.contains("argv")) {
        // Set before the loop so that "argv": [] gives an empty list and not an unset one: the
        // first asks for a run without arguments, the second asks nothing.
        rule.argv.emplace();
        for (const auto& a : r["argv"]) {
          if (!a.is_string()) return std::unexpected(where + ".argv: expected strings");
          rule.argv->push_back(a.get<std::string>());
        }
      }
      if (r.contains("env")) {
        for (const auto& [name, value] : r["env"].items()) {
          if (!value.is_string() && !value.is_null())
            return std::unexpected(str(where) + ".env." + str(name) + ": expected a string or null");
          // A JSON null becomes nullopt, which asks for the variable to be unset; an empty string
          // stays a pattern.
          rule.env.emplace_back(name, value.is_null() ? std::nullopt : std::optional(value.get<std::string>()));
        }
      }
      if (r.contains("input")) {
        for (const auto& a : r["input"]) {
          if (!a.is_string()) return std::unexpected(where + ".input: expected strings");
          rule.input.push_back(a.get<std::string>());
        }
      }
      if (r.contains("stdin")) rule.stdin_pattern = r["stdin"].get<std::string>();
      if (r.contains("times")) {
        rule.times = r["times"].get<int>();
        if (rule.times < 0) return std::unexpected(where + ".times: expected 0 or more");
      }
      if (r.contains("values")) {
        // A rule for every program has no single table to check its values against.
        if (!rule.program) return std::unexpected(where + ".values: needs a program");
        if (auto problem = check_values(*rule.program, r["values"], where + ".values")) return std::unexpected(*problem);
        rule.values = r["values"];
      }
      // An empty "play" still sets rule.play, which keeps it apart from a rule that leaves the
      // program's own answer in place.
      if (r.contains("play")) {
        if (auto problem = check_steps(r["play"], where + ".play")) return std::unexpected(*problem);
        rule.play = r["play"];
      }
      scenario.rules.push_back(std::move(rule));
    }
  }
  return scenario;
}

}  // namespace velmoria::standin::clis
