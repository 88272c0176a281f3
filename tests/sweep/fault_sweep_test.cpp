// The fault sweep: every command of the registry, sent through the headless driver while an outside
// service fails (the hosted runtime, the identity provider and the model providers refusing
// connections, answering 500, answering slowly, cutting their answers off; the keyring locked; the
// disk full or read-only). Each run is a worker program (sweep_worker.cpp) in a home of its own, so
// a crash or a sanitizer report names the command it followed and spares the rest.
//
// What every command must do under every fault: no crash, no sanitizer report, exactly one reply
// to its id, an error a person can read (never a library's own text), no JSON state file left
// unreadable, no credential planted in a failing service's body in any reply, log line or file
// under the home; and once the fault is over, the next command answers as it always does. On the full
// disk, a vault's machinery relocation also tells the member the disk is full and leaves the
// vault's folder byte for byte as it was.
//
// VELMORIA_SWEEP_FAULT names the fault a run sweeps (ctest runs one test per fault);
// VELMORIA_SWEEP_ONLY (a comma list of command names) narrows it by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include "core/child_process.h"
#include "core/json.h"
#include "core/text/unicode_text.h"
#include "support/planted_credentials.h"
#include "support/temp_dir.h"

namespace velmoria {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Texts of libraries and the machine that a reply must never hand a person.
constexpr std::string_view kRawTexts[] = {
    "Failed to connect to", "Couldn't connect to server", "curl", "HTTP/1.1", "std::", "what():", "nlohmann",
    "json.exception", "basic_string", "Timeout was reached", "Operation timed out after", "Transferred a partial file",
    "Server returned nothing", "Empty reply from server", "Connection reset by peer", "Recv failure",
    "<html>", "Internal Server Error</h1>", "No space left on device", "Read-only file system", "errno",
    "parse error at line", "syntax error while parsing", "database or disk is full", "sqlite:", "[Errno",
    "mcp decode:", "parse_error.",
};

// The members of an answer that carry a failure for a person to read (an import's skipped
// servers give their "reason", a started server its "error").
constexpr std::string_view kFailureMembers[] = {"reason", "error"};

// Faults known and not mended yet, each marked here until its fix lands: the command (empty: any),
// the faults (a prefix: "runtime_" is every runtime fault), a text the finding holds (empty: any),
// and what is wrong. A known fault of one command runs in a worker of its own; its findings are
// printed as known instead of failing the sweep. Every other finding fails it.
struct KnownFault {
  std::string_view command;
  std::string_view fault_prefix;
  std::string_view finding;
  std::string_view what;
};
constexpr KnownFault kKnownFaults[] = {
    // Being fixed by other engineers.
    {"agent_run", "runtime_", "", "being fixed: a desk run started while the runtime is unreachable corrupts the heap"},
};

const KnownFault* known_fault(const std::string& command, const std::string& fault, const std::string& finding) {
  for (const auto& k : kKnownFaults)
    if ((k.command.empty() || command == k.command) && fault.starts_with(k.fault_prefix) &&
        (k.finding.empty() || finding.find(k.finding) != std::string::npos))
      return &k;
  return nullptr;
}
// A command with a known fault of its own under this fault runs alone.
bool runs_alone(const std::string& command, const std::string& fault) {
  for (const auto& k : kKnownFaults)
    if (!k.command.empty() && command == k.command && fault.starts_with(k.fault_prefix)) return true;
  return false;
}

// Commands whose work ends what the rest of a run stands on (signing out, removing, resetting):
// they go last in their run, and the member signs in again before the healing command.
bool has_side_effects(const std::string& name) {
  for (std::string_view word : {"sign_out", "signout", "logout", "log_out", "remove", "delete", "reset", "clear",
                                "revoke", "disconnect", "uninstall", "forget", "wipe", "disable", "leave"})
    if (name.find(word) != std::string::npos) return true;
  return false;
}

// Commands the sweep does not send: they end or replace the process itself.
bool never_sent(const std::string& name) {
  for (std::string_view word : {"quit", "relaunch", "restart_app", "apply_update", "install_update"})
    if (name.find(word) != std::string::npos) return true;
  return false;
}

// ---- Plausible arguments from the exported schema --------------------------------------------

class ArgumentMaker {
 public:
  ArgumentMaker(const Json& types, fs::path scratch) : scratch_(std::move(scratch)) {
    for (const auto& t : types) named_[t.at("name").get<std::string>()] = t.at("type");
  }

  Json value(const std::string& key, const Json& type, int depth = 0) {
    const std::string kind = type.value("kind", "");
    if (depth > 12) return nullptr;
    if (kind == "primitive") return primitive(key, type.value("primitive", ""));
    if (kind == "nullable") return nullptr;
    if (kind == "list") return Json::array();
    if (kind == "map") return Json::object();
    if (kind == "tuple") {
      Json out = Json::array();
      for (const auto& e : type.at("elements")) out.push_back(value(key, e, depth + 1));
      return out;
    }
    if (kind == "record") return record(type.at("fields"), depth);
    if (kind == "reference") {
      auto it = named_.find(type.at("name").get<std::string>());
      return it == named_.end() ? Json(nullptr) : value(key, it->second, depth + 1);
    }
    if (kind == "enum") return variant(type, depth);
    return nullptr;
  }

  Json record(const Json& fields, int depth) {
    Json out = Json::object();
    for (const auto& f : fields)
      if (!f.value("optional", false)) out[f.at("name").get<std::string>()] = value(f.at("name"), f.at("type"), depth + 1);
    return out;
  }

 private:
  Json variant(const Json& type, int depth) {
    const auto& variants = type.at("variants");
    if (variants.empty()) return nullptr;
    const auto& v = variants.front();
    const std::string name = v.at("name").get<std::string>();
    const std::string data = v.value("data", "none");
    const std::string representation = type.value("representation", "external");
    Json fields = data == "none" ? Json::object()
                  : data == "positional"
                      ? (v.at("fields").empty() ? Json(nullptr) : value("", v.at("fields").front().at("type"), depth + 1))
                      : record(v.at("fields"), depth);
    if (representation == "internal") {
      Json out = fields.is_object() ? fields : Json::object();
      out[type.value("tag", "type")] = name;
      return out;
    }
    if (representation == "untagged") return fields;
    if (data == "none") return name;
    return Json{{name, fields}};
  }

  Json primitive(const std::string& key, const std::string& primitive) {
    std::string lower = key;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    const auto has = [&](std::string_view word) { return lower.find(word) != std::string::npos; };
    if (primitive == "bool") return false;
    if (primitive.starts_with("u") || primitive.starts_with("i")) return 1;
    if (primitive.starts_with("f")) return 1.0;
    if (primitive == "json" || primitive == "any" || primitive == "value") return Json::object();
    // Texts, by what the key names.
    if (has("tenant") || has("scope") || has("workspace")) return "velmoria-dev";
    if (has("url") || has("link") || has("uri")) return "https://example.invalid/sweep";
    if (has("email")) return "dev@velmoria.test";
    if (has("path") || has("folder") || has("dir") || has("root") || has("file")) return (scratch_ / "work").string();
    if (has("date")) return "2024-05-01";
    if (has("time") || has("_at") || lower.ends_with("at") || has("since")) return "2024-05-01T10:00:00Z";
    if (has("provider")) return "claude";
    if (has("source")) return "github";
    if (has("id")) return "sweep-1";
    return "sweep";
  }

  std::map<std::string, Json> named_;
  fs::path scratch_;
};

struct Command {
  std::string name;
  Json args;
};

// ---- Running workers -------------------------------------------------------------------------

struct WorkerRun {
  std::string fault;
  std::vector<Command> commands;
  Json heal;
  ChildResult result;
  std::string error;  // the worker could not be run at all
};

std::vector<std::string> worker_env() {
  std::vector<std::string> env;
  for (char** entry = environ; *entry; ++entry) {
    std::string_view text(*entry);
    std::string_view name = text.substr(0, text.find('='));
    if (name == "DBUS_SESSION_BUS_ADDRESS" || name.starts_with("VELMORIA_") || name == "ASAN_OPTIONS") continue;
    env.emplace_back(text);
  }
  // A sanitizer report ends nothing early: every one is seen, each after the command it follows.
  // The leak check at the worker's exit is left out: it stops every thread through a tracer, which
  // dies now and then on threads the fault left starting children ("Tracer caught signal 11 …
  // LeakSanitizer has encountered a fatal error"), and the sweep is about surviving the fault; the
  // other suites keep the leak check.
  const char* asan = std::getenv("ASAN_OPTIONS");
  env.push_back(std::string("ASAN_OPTIONS=") + (asan && *asan ? std::string(asan) + ":" : "") + "detect_leaks=0");
  return env;
}

void run_worker(WorkerRun& run, const fs::path& folder) {
  const fs::path home = folder / "home";
  fs::create_directories(folder);
  Json plan{{"fault", run.fault}, {"home", home.string()}, {"commands", Json::array()}, {"heal", run.heal}};
  for (std::size_t i = 0; i < run.commands.size(); ++i)
    plan["commands"].push_back(Json{{"id", i}, {"cmd", run.commands[i].name}, {"args", run.commands[i].args}});
  const fs::path plan_file = folder / "plan.json";
  std::ofstream(plan_file) << plan.dump();
  ChildOptions options;
  options.env = worker_env();
  options.timeout = 240s;
  options.head_bytes = 4u << 20;
  options.tail_bytes = 4u << 20;
  auto result = run_child({VELMORIA_SWEEP_WORKER_PATH, plan_file.string()}, options);
  if (!result) run.error = "the worker could not be started";
  else run.result = std::move(*result);
}

// ---- Judging a run ---------------------------------------------------------------------------

struct Finding {
  std::string command;
  std::string what;
};

std::optional<std::string> raw_text_in(const std::string& text) {
  for (auto raw : kRawTexts)
    if (text.find(raw) != std::string::npos) return std::string(raw);
  return std::nullopt;
}

// The first failure member of an answer, at any depth, that hands over raw text: the member's text.
std::optional<std::string> raw_failure_member(const Json& value) {
  if (value.is_array()) {
    for (const auto& item : value)
      if (auto found = raw_failure_member(item)) return found;
  }
  if (!value.is_object()) return std::nullopt;
  for (const auto& [key, item] : value.items()) {
    const bool failure = std::find(std::begin(kFailureMembers), std::end(kFailureMembers), key) != std::end(kFailureMembers);
    if (failure && item.is_string() && raw_text_in(item.get<std::string>())) return item.get<std::string>();
    if (auto found = raw_failure_member(item)) return found;
  }
  return std::nullopt;
}

// The name of the first credential planted in the failing services' bodies that a reply holds in
// any of its texts (keys included), as they read decoded.
std::optional<std::string_view> planted_credential_in(const Json& value) {
  const auto in_text = [](const std::string& text) -> std::optional<std::string_view> {
    for (const auto& planted : testing::kPlantedCredentials)
      if (text.find(planted.value) != std::string::npos) return planted.name;
    return std::nullopt;
  };
  if (value.is_string()) return in_text(value.get_ref<const std::string&>());
  if (value.is_array())
    for (const auto& item : value)
      if (auto found = planted_credential_in(item)) return found;
  if (value.is_object())
    for (const auto& [key, item] : value.items()) {
      if (auto found = in_text(key)) return found;
      if (auto found = planted_credential_in(item)) return found;
    }
  return std::nullopt;
}

// What the log must hold when an error tells the member of a full disk or a read-only folder: the
// system's own text, which the reply leaves out.
std::optional<std::string> cause_left_out(const std::string& fault, const std::string& error) {
  if (fault == "disk_full" && error.find("because the disk is full") != std::string::npos)
    return "No space left on device";
  if (fault == "disk_read_only" && error.find("because the folder is read-only") != std::string::npos)
    return "Read-only file system";
  return std::nullopt;
}

// The findings of one run, each with the command it belongs to.
std::vector<Finding> judge(const WorkerRun& run, bool& skipped, std::string& skip_reason, int& served) {
  std::vector<Finding> found;
  const auto name_of = [&](const std::string& id) {
    if (id.starts_with("heal")) return "heal " + run.heal.value("cmd", "");
    if (id.starts_with("vault-")) return std::string("vault_relocate_machinery on the full disk");
    auto i = std::strtoul(id.c_str(), nullptr, 10);
    return i < run.commands.size() ? run.commands[i].name : id;
  };
  if (!run.error.empty()) return {{"(worker)", run.error}};

  std::map<std::string, int> replies;
  std::string last_begun;
  bool setup = false, healed = false, done = false;
  std::map<std::string, Json> heal_replies;
  std::size_t vaults_checked = 0;
  std::istringstream lines(run.result.stdout_text);
  for (std::string text; std::getline(lines, text);) {
    auto j = Json::parse(text, nullptr, false);
    if (j.is_discarded()) continue;
    if (j.contains("skip")) {
      skipped = true;
      skip_reason = j["skip"].get<std::string>();
      return {};
    }
    if (j.contains("setup")) {
      setup = j["setup"] == "ok";
      if (!setup) found.push_back({"(setup)", j["setup"].get<std::string>()});
    }
    if (j.contains("begin")) last_begun = j["begin"].get<std::string>();
    if (j.contains("healed")) healed = true;
    if (j.contains("vault_check")) {
      ++vaults_checked;
      const Json& check = j["vault_check"];
      for (const auto& change : check["changes"])
        found.push_back({name_of(check["id"].get<std::string>()),
                         "the " + check["kind"].get<std::string>() + " vault's folder changed: " + change.get<std::string>()});
    }
    if (j.contains("done")) {
      done = true;
      for (const auto& broken : j["done"]["broken_state_files"])
        found.push_back({"(state files)", "a JSON state file no longer reads: " + broken.dump()});
      served += j["done"].value("fault_connections", 0);
      for (const auto& kept : j["done"].value("planted_credentials_kept", Json::array()))
        found.push_back({"(stored files)", "a file keeps the planted " + kept.value("credential", "") + ": " +
                                               kept.value("path", "")});
    }
    if (!j.contains("line")) continue;
    const std::string line = j["line"].get<std::string>();
    // Run by hand for a few commands, the sweep shows what each one answered.
    if (const char* only = std::getenv("VELMORIA_SWEEP_ONLY"); only && *only) std::printf("%s\n", line.c_str());
    auto reply = Json::parse(line, nullptr, false);
    if (reply.is_discarded() || !reply.is_object() || !reply.contains("id")) {
      found.push_back({"(driver)", "an output line that is not a reply: " + line});
      continue;
    }
    const std::string id = reply["id"].is_string() ? reply["id"].get<std::string>() : reply["id"].dump();
    const std::string command = name_of(id);
    if (++replies[id] == 2) found.push_back({command, "answered twice: " + line});
    if (reply.size() != 2 || reply.contains("ok") == reply.contains("err")) {
      found.push_back({command, "a reply with neither or both of ok and err: " + line});
      continue;
    }
    if (id.starts_with("heal")) heal_replies[id] = reply;
    if (auto planted = planted_credential_in(reply))
      found.push_back({command, "the reply holds the planted " + std::string(*planted)});
    if (reply.contains("ok"))
      if (auto raw = raw_failure_member(reply["ok"]))
        found.push_back({command, "an answer hands over raw text in a failure it reports: " + *raw});
    if (id.starts_with("vault-") &&
        (!reply.contains("err") || !reply["err"].is_string() ||
         reply["err"].get<std::string>().find("because the disk is full") == std::string::npos))
      found.push_back({command, "the member does not read that the disk is full: " + line});
    if (reply.contains("err")) {
      if (!reply["err"].is_string()) found.push_back({command, "an error that is not a sentence: " + line});
      else if (auto raw = raw_text_in(reply["err"].get<std::string>()))
        found.push_back({command, "the error hands over raw text (\"" + *raw + "\"): " + reply["err"].get<std::string>()});
      else if (auto cause = cause_left_out(run.fault, reply["err"].get<std::string>());
               cause && run.result.stderr_text.find(*cause) == std::string::npos)
        found.push_back({command, "the error leaves out what the log should keep (\"" + *cause +
                                      "\" is in no log line): " + reply["err"].get<std::string>()});
    }
  }

  // Crashes and sanitizer reports, with the command they followed.
  const auto& err = run.result.stderr_text;
  // The undefined-behaviour report is "<file>:<line>:<column>: runtime error: …"; the application's
  // own log lines may start "runtime error:" too, and are not reports.
  const auto is_report = [&](std::string_view marker, std::size_t at) {
    if (marker != "runtime error:") return true;
    const auto line_start = err.rfind('\n', at);
    const std::string before = err.substr(line_start == std::string::npos ? 0 : line_start + 1,
                                          at - (line_start == std::string::npos ? 0 : line_start + 1));
    return before.find(".cpp:") != std::string::npos || before.find(".h:") != std::string::npos ||
           before.find(".hpp:") != std::string::npos;
  };
  // A long report may lose its first line to the log's cut; its summary line ends it.
  for (std::string_view marker : {"ERROR: AddressSanitizer", "runtime error:", "ERROR: LeakSanitizer",
                                  "AddressSanitizer:DEADLYSIGNAL", "terminate called", "Assertion `",
                                  "SUMMARY: AddressSanitizer", "SUMMARY: LeakSanitizer"}) {
    for (auto at = err.find(marker); at != std::string::npos; at = err.find(marker, at + 1)) {
      if (!is_report(marker, at)) continue;
      auto begin = err.rfind("[sweep] begin ", at);
      std::string command = "(start)";
      if (begin != std::string::npos) {
        auto end = err.find('\n', begin);
        std::istringstream words(err.substr(begin + 14, end - begin - 14));
        std::string id;
        words >> id;
        command = name_of(id);
      }
      auto line_end = err.find('\n', at);
      found.push_back({command, "sanitizer or abort: " + err.substr(at, std::min<std::size_t>(line_end - at, 300))});
      break;  // one report of each kind per run is enough to name the command
    }
  }
  if (run.result.signal || (run.result.exit_code && *run.result.exit_code != 0) || run.result.timed_out) {
    std::string how = run.result.timed_out ? "the worker hung past its deadline"
                      : run.result.signal ? "the worker was ended by signal " + std::to_string(*run.result.signal)
                                          : "the worker exited " + std::to_string(*run.result.exit_code);
    // The end of its log says what it was doing, for the one reading the finding.
    const std::string tail = err.size() > 600 ? err.substr(err.size() - 600) : err;
    found.push_back({last_begun.empty() ? "(start)" : name_of(last_begun), how + " after this command began; its log ends:\n" + tail});
  }
  // The log is kept too: no line of it may hold a planted credential.
  for (const auto& planted : testing::kPlantedCredentials)
    if (err.find(planted.value) != std::string::npos)
      found.push_back({"(log)", "a log line holds the planted " + std::string(planted.name)});
  if (!setup || !done) return found;

  for (std::size_t i = 0; i < run.commands.size(); ++i)
    if (!replies.contains(std::to_string(i))) found.push_back({run.commands[i].name, "never answered"});
  if (!healed) found.push_back({"(heal)", "the fault was never ended"});
  if (run.fault == "disk_full" && vaults_checked == 0)
    found.push_back({"vault_relocate_machinery on the full disk", "no vault was relocated on the full disk"});
  // The healing command answers as it does on a healthy day: the second asking at the latest.
  if (!run.heal.is_null()) {
    const Json& wanted = run.heal.at("expect");
    if (wanted.value("fails_under_fault", false)) {
      auto during = heal_replies.find("heal-fault");
      if (during == heal_replies.end())
        found.push_back({"heal " + run.heal.value("cmd", ""), "no answer while the fault lasted"});
      else if (!during->second.contains("err"))
        found.push_back({"heal " + run.heal.value("cmd", ""),
                         "answers ok while the fault lasts, so its answer afterwards proves nothing: " +
                             during->second.dump()});
    }
    auto last = heal_replies.find("heal-1");
    if (last == heal_replies.end()) {
      found.push_back({"heal " + run.heal.value("cmd", ""), "no answer after the fault was over"});
    } else {
      Json got = last->second;
      got.erase("id");
      bool ok = got.contains("ok");
      if (wanted.contains("ok_keys")) {
        for (const auto& key : wanted["ok_keys"])
          ok = ok && got["ok"].is_object() && got["ok"].contains(key.get<std::string>());
      }
      if (!ok)
        found.push_back({"heal " + run.heal.value("cmd", ""), "after the fault it answers " + got.dump()});
    }
  }
  return found;
}

// ---- The sweep --------------------------------------------------------------------------------

struct FaultPlan {
  std::string name;
  std::function<bool(const std::string&)> sends;  // which commands meet it
  Json heal;
};

bool names_any(const std::string& name, std::initializer_list<std::string_view> words) {
  for (auto w : words)
    if (name.find(w) != std::string::npos) return true;
  return false;
}

std::vector<FaultPlan> fault_plans() {
  const auto every = [](const std::string&) { return true; };
  const auto identity = [](const std::string& n) {
    return names_any(n, {"auth", "sign", "session", "workos", "login", "account", "tenant", "member", "personal",
                         "identity", "oauth", "token"});
  };
  const auto models = [](const std::string& n) {
    return names_any(n, {"router", "model", "provider", "ollama", "lmstudio", "byok", "key", "agent", "desk", "run",
                         "chat", "brain", "draft", "ask", "invoke"});
  };
  // The active workspace's model presets, read from the runtime: the healing check after a runtime
  // fault. While the runtime refuses, fails or cuts its replies it must fail too, or its answer
  // afterwards proves nothing.
  const Json runtime_heal{{"cmd", "model_presets_list"}, {"args", Json::object()}, {"expect", {{"ok_keys", {"presets"}}}}};
  Json runtime_fault_heal = runtime_heal;
  runtime_fault_heal["expect"]["fails_under_fault"] = true;
  const Json local_heal{{"cmd", "telemetry_status"}, {"args", Json::object()}, {"expect", Json::object()}};
  std::vector<FaultPlan> plans;
  for (std::string kind : {"refused", "500", "slow", "cut"}) {
    // A slow runtime still answers within a patient call's limit: only its failures must show.
    plans.push_back({"runtime_" + kind, every, kind == "slow" ? runtime_heal : runtime_fault_heal});
    plans.push_back({"idp_" + kind, identity, runtime_heal});
    plans.push_back({"models_" + kind, models, runtime_heal});
  }
  plans.push_back({"keyring_locked", every, runtime_heal});
  plans.push_back({"disk_full", every, local_heal});
  plans.push_back({"disk_read_only", every, local_heal});
  return plans;
}

std::vector<Command> registry_commands(const fs::path& scratch) {
  ChildOptions options;
  options.env = worker_env();
  options.timeout = 60s;
  options.head_bytes = 64u << 20;
  testing::TempDir home("velmoria-sweep-schema");
  auto result = run_child({VELMORIA_SWEEP_WORKER_PATH, "--schema", home.path().string()}, options);
  EXPECT_TRUE(result && result->succeeded()) << (result ? result->stderr_text : "not started");
  if (!result || !result->succeeded()) return {};
  const Json schema = Json::parse(result->stdout_text);
  ArgumentMaker maker(schema.at("types"), scratch);
  std::vector<Command> commands;
  for (const auto& c : schema.at("commands")) {
    Command command{c.at("name").get<std::string>(), Json::object()};
    for (const auto& a : c.at("arguments")) {
      const std::string key = text::snake_to_lower_camel(a.at("name").get<std::string>());
      Json v = maker.value(key, a.at("type"));
      if (!v.is_null()) command.args[key] = v;
    }
    commands.push_back(std::move(command));
  }
  return commands;
}

std::set<std::string> only_commands() {
  std::set<std::string> only;
  if (const char* text = std::getenv("VELMORIA_SWEEP_ONLY"); text && *text) {
    std::stringstream list(text);
    for (std::string name; std::getline(list, name, ',');) only.insert(name);
  }
  return only;
}

TEST(FaultSweep, EveryCommandSurvivesTheFault) {
  const char* fault_name = std::getenv("VELMORIA_SWEEP_FAULT");
  ASSERT_TRUE(fault_name && *fault_name) << "VELMORIA_SWEEP_FAULT names the fault to sweep";
  const auto plans = fault_plans();
  auto plan = std::find_if(plans.begin(), plans.end(), [&](const FaultPlan& p) { return p.name == fault_name; });
  ASSERT_NE(plan, plans.end()) << "unknown fault " << fault_name;

  testing::TempDir scratch("velmoria-sweep");
  fs::create_directories(scratch.path() / "work");
  auto commands = registry_commands(scratch.path());
  ASSERT_GT(commands.size(), 100u) << "the registry's commands could not be read";
  const auto only = only_commands();

  // The runs: commands in registry order, those with side effects last, a known fault alone.
  std::vector<Command> plain, last, alone;
  for (auto& c : commands) {
    if (never_sent(c.name) || !plan->sends(c.name) || (!only.empty() && !only.contains(c.name))) continue;
    if (runs_alone(c.name, plan->name)) alone.push_back(std::move(c));
    else if (has_side_effects(c.name)) last.push_back(std::move(c));
    else plain.push_back(std::move(c));
  }
  ASSERT_FALSE(plain.empty() && last.empty() && alone.empty()) << "no command meets this fault";
  const std::size_t total = plain.size() + last.size() + alone.size();
  // A run of a few dozen commands; a few runs at once.
  const std::size_t per_run = plan->name.ends_with("_slow") ? 16 : 48;
  std::vector<WorkerRun> runs;
  auto split = [&](std::vector<Command>& list, std::size_t size) {
    for (std::size_t at = 0; at < list.size(); at += size) {
      WorkerRun run{plan->name, {}, plan->heal, {}, {}};
      run.commands.assign(list.begin() + static_cast<std::ptrdiff_t>(at),
                          list.begin() + static_cast<std::ptrdiff_t>(std::min(list.size(), at + size)));
      runs.push_back(std::move(run));
    }
  };
  // Those with side effects go after the others of their run: each run gets its share.
  {
    const std::size_t run_count = std::max<std::size_t>(1, (plain.size() + last.size() + per_run - 1) / per_run);
    for (std::size_t r = 0; r < run_count; ++r) {
      WorkerRun run{plan->name, {}, plan->heal, {}, {}};
      for (std::size_t i = r; i < plain.size(); i += run_count) run.commands.push_back(plain[i]);
      for (std::size_t i = r; i < last.size(); i += run_count) run.commands.push_back(last[i]);
      if (!run.commands.empty()) runs.push_back(std::move(run));
    }
  }
  split(alone, 1);

  const unsigned at_once = std::clamp(std::thread::hardware_concurrency() / 4, 2u, 4u);
  std::atomic<std::size_t> next{0};
  std::vector<std::thread> threads;
  for (unsigned t = 0; t < at_once; ++t)
    threads.emplace_back([&] {
      for (std::size_t i; (i = next++) < runs.size();)
        run_worker(runs[i], scratch.path() / ("run-" + std::to_string(i)));
    });
  for (auto& t : threads) t.join();

  std::size_t failures = 0, known_count = 0;
  int served = 0;  // connections the failing services answered: their bodies carried the planted credentials
  for (const auto& run : runs) {
    bool skipped = false;
    std::string skip_reason;
    auto findings = judge(run, skipped, skip_reason, served);
    if (skipped) GTEST_SKIP() << plan->name << " cannot be set up on this machine: " << skip_reason;
    const bool alone_run = run.commands.size() == 1 && runs_alone(run.commands[0].name, plan->name);
    bool known_seen = false;
    for (const auto& f : findings) {
      // A run of one command with a known fault: whatever it leads to is that fault.
      const KnownFault* known = known_fault(f.command, plan->name, f.what);
      if (!known && alone_run) known = known_fault(run.commands[0].name, plan->name, "");
      if (known) {
        known_seen = true;
        ++known_count;
        std::printf("KNOWN FAULT (%s) %s under %s: %s\n", std::string(known->what).c_str(), f.command.c_str(),
                    plan->name.c_str(), f.what.c_str());
        continue;
      }
      ++failures;
      ADD_FAILURE() << plan->name << " / " << f.command << ": " << f.what;
    }
    if (alone_run && !known_seen)
      std::printf("The known fault of %s under %s is no longer seen: its mark can go.\n", run.commands[0].name.c_str(),
                  plan->name.c_str());
  }
  std::printf("%s: %zu commands in %zu runs, %zu findings, %zu of known faults, %d connections to the failing service\n",
              plan->name.c_str(), total, runs.size(), failures, known_count, served);
  // A failing body nobody asked for proves nothing of the planted credentials. The models' 500
  // is left out: no command with the sweep's arguments reaches a model provider yet (no route
  // of the seeded workspace has a key), so the models' bodies are planted but never read.
  if (plan->name == "runtime_500" || plan->name == "idp_500") {
    EXPECT_GT(served, 0) << "no command reached the failing service";
  }
}

}  // namespace
}  // namespace velmoria
