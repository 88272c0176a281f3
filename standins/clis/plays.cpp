// What each program answers when no rule plays a script of its own: versions, help, one-shot
// answers, the streaming control protocol and transcript, sign-in, sign-out and status from the
// files the real programs keep, the exec event stream and the login shell's PATH.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <sstream>
#include <cstring>
#include <thread>

#include "core/atomic_file.h"
#include "core/text/base64.h"
#include "core/text/time_text.h"
#include "run.h"

namespace velmoria::standin::clis {

namespace {

std::string text_of(const Json& values, const char* key, std::string fallback = {}) {
  auto it = values.find(key);
  return it != values.end() && it->is_string() ? it->get<std::string>() : fallback;
}

bool flag_of(const Json& values, const char* key, bool fallback) {
  auto it = values.find(key);
  return it != values.end() && it->is_boolean() ? it->get<bool>() : fallback;
}

std::string trim(std::string_view s) {
  const char* ws = " \t\r\n";
  auto b = s.find_first_not_of(ws);
  if (b == std::string_view::npos) return {};
  return std::string(s.substr(b, s.find_last_not_of(ws) - b + 1));
}

// "--version": the version line, or nothing at all when the scenario says null.
int play_version(Run& run, const Json& values) {
  auto it = values.find("version");
  if (it != values.end() && it->is_string()) run.out(it->get<std::string>() + "\n");
  return 0;
}

std::optional<Json> read_json_file(const std::filesystem::path& path) {
  auto text = read_file(path);
  if (!text) return std::nullopt;
  auto parsed = parse_json(*text);
  if (!parsed) return std::nullopt;
  return *parsed;
}

void write_json_file(const std::filesystem::path& path, const Json& value) {
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  if (auto written = write_file_atomic(path, value.dump(2) + "\n"); !written)
    throw PlayError{"cannot write " + path.string() + ": " + written.error().display()};
}

// Strings of a played line with {session_id} / {thread_id} / {prompt} / {cwd} filled in.
Json substitute(const Json& value, const std::vector<std::pair<std::string, std::string>>& names) {
  if (value.is_string()) {
    std::string s = value.get<std::string>();
    for (const auto& [name, replacement] : names) {
      const std::string key = "{" + name + "}";
      for (auto pos = s.find(key); pos != std::string::npos; pos = s.find(key, pos + replacement.size()))
        s.replace(pos, key.size(), replacement);
    }
    return s;
  }
  if (value.is_array() || value.is_object()) {
    Json out = value;
    for (auto& item : out) item = substitute(item, names);
    return out;
  }
  return value;
}

std::string cwd_text() {
  std::error_code ec;
  auto cwd = std::filesystem::current_path(ec);
  return ec ? std::string() : cwd.string();
}

// ---------------------------------------------------------------------------------------------
// claude

constexpr std::string_view kHelpHead =
    "Usage: claude [options] [command] [prompt]\n"
    "\n"
    "Claude Code - starts an interactive session by default, use -p/--print for non-interactive output\n"
    "\n"
    "Arguments:\n"
    "  prompt                                            Your prompt\n"
    "\n"
    "Options:\n"
    "  -d, --debug [filter]                              Enable debug mode\n"
    "  --verbose                                         Override verbose mode setting from config\n"
    "  -p, --print                                       Print response and exit (useful for pipes)\n"
    "  --output-format <format>                          Output format (only works with --print): \"text\", \"json\", or \"stream-json\"\n"
    "  --input-format <format>                           Input format (only works with --print): \"text\" or \"stream-json\"\n"
    "  --max-turns <turns>                               Maximum number of agentic turns in non-interactive mode\n"
    "  --system-prompt <prompt>                          System prompt to use for the session\n"
    "  --append-system-prompt <prompt>                   Append a system prompt to the default system prompt\n"
    "  --tools <tools...>                                Tools the model may use; \"\" for none\n"
    "  --disallowed-tools <tools...>                     Tool names to deny\n"
    "  --settings <file-or-json>                         Path to a settings JSON file or a JSON string\n"
    "  --model <model>                                   Model for the current session\n"
    "  -r, --resume [sessionId]                          Resume a conversation\n"
    "  --no-session-persistence                          Do not save the session to disk\n"
    "  --permission-mode <mode>                          Permission mode to use for the session\n";
constexpr std::string_view kHelpSafeMode =
    "  -s, --safe-mode                                   Start without user hooks, plugins or MCP servers\n";
constexpr std::string_view kHelpTail =
    "  -v, --version                                     Output the version number\n"
    "  -h, --help                                        Display help for command\n"
    "\n"
    "Commands:\n"
    "  auth                                              Manage authentication\n"
    "    login                                           Sign in to your account\n"
    "    logout                                          Sign out\n"
    "    status [options]                                Show the sign-in state as JSON\n"
    "  mcp                                               Configure and manage MCP servers\n"
    "    serve [options]                                 Start the Claude Code MCP server\n"
    "      --safe-mode                                   Serve without user hooks\n"
    "  update                                            Check for updates and install if available\n";

// Options that take a value, and those that take every following word up to the next option.
constexpr std::string_view kClaudeValued[] = {
    "--system-prompt", "--append-system-prompt", "--model", "--max-turns", "--tools", "--output-format",
    "--input-format", "--settings", "--resume", "-r", "--permission-mode", "--effort", "--session-id",
    "--fallback-model", "--mcp-config", "--debug", "-d"};
constexpr std::string_view kClaudeVariadic[] = {"--disallowed-tools", "--allowed-tools", "--allowedTools",
                                                "--disallowedTools", "--add-dir"};

struct ClaudeArgs {
  bool print = false;
  bool safe_mode = false;
  std::string output_format = "text";
  std::string input_format = "text";
  std::optional<std::string> resume;
  std::optional<std::string> settings;
  std::optional<std::string> model;
  std::optional<std::string> prompt;
};

ClaudeArgs parse_claude(const std::vector<std::string>& args) {
  ClaudeArgs out;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto next = [&]() -> std::optional<std::string> {
      if (i + 1 < args.size()) return args[++i];
      return std::nullopt;
    };
    if (a == "--") {
      if (i + 1 < args.size()) out.prompt = args[i + 1];
      break;
    }
    if (a == "-p" || a == "--print") out.print = true;
    else if (a == "-s" || a == "--safe-mode") out.safe_mode = true;
    else if (std::ranges::find(kClaudeValued, a) != std::end(kClaudeValued)) {
      auto v = next();
      if (a == "--output-format") out.output_format = v.value_or("");
      else if (a == "--input-format") out.input_format = v.value_or("");
      else if (a == "--resume" || a == "-r") out.resume = v;
      else if (a == "--settings") out.settings = v;
      else if (a == "--model") out.model = v;
    } else if (std::ranges::find(kClaudeVariadic, a) != std::end(kClaudeVariadic)) {
      while (i + 1 < args.size() && !args[i + 1].starts_with("-")) ++i;
    } else if (!a.starts_with("-") && !out.prompt) {
      out.prompt = a;
    }
  }
  return out;
}

Json claude_usage(const Json& values) {
  Json usage = {{"input_tokens", 12}, {"cache_creation_input_tokens", 0}, {"cache_read_input_tokens", 0},
                {"output_tokens", 3}};
  if (auto it = values.find("usage"); it != values.end()) usage = overlay(usage, *it);
  return usage;
}

Json claude_account(const Json& values) {
  Json account = {{"email", "member@velmoria.test"},
                  {"uuid", "5b1c7c8e-0d55-4c5e-9a53-6f2c1d7e9a10"},
                  {"organization_uuid", "0f7d3c1a-8e2b-4f6a-b1c9-2d4e6f8a0b13"},
                  {"subscription", "max"}};
  if (auto it = values.find("account"); it != values.end()) account = overlay(account, *it);
  return account;
}

Json claude_result(const Json& values, const std::string& session_id) {
  const std::string answer = text_of(values, "answer", "OK");
  return {{"type", "result"},         {"subtype", "success"}, {"is_error", false},    {"duration_ms", 850},
          {"num_turns", 1},           {"result", answer},     {"session_id", session_id},
          {"total_cost_usd", 0.0},    {"usage", claude_usage(values)},                {"permission_denials", Json::array()}};
}

std::string claude_session_id(const Json& values, const ClaudeArgs& args) {
  if (args.resume) return *args.resume;
  if (auto it = values.find("session_id"); it != values.end() && it->is_string()) return it->get<std::string>();
  return random_uuid();
}

// Where a run's sign-in lives: the slot in CLAUDE_CONFIG_DIR, else the member's home.
struct ClaudeFiles {
  std::filesystem::path identity;
  std::filesystem::path credentials;
};

ClaudeFiles claude_files(const Run& run) {
  if (auto dir = run.env("CLAUDE_CONFIG_DIR"); dir && !dir->empty())
    return {std::filesystem::path(*dir) / ".claude.json", std::filesystem::path(*dir) / ".credentials.json"};
  return {run.home() / ".claude.json", run.home() / ".claude" / ".credentials.json"};
}

// Signed in: the identity names an account and the tokens, when there is a tokens file, are there.
std::optional<Json> claude_signed_in(const Run& run) {
  ClaudeFiles files = claude_files(run);
  auto identity = read_json_file(files.identity);
  if (!identity || !identity->is_object()) return std::nullopt;
  auto oauth = identity->find("oauthAccount");
  if (oauth == identity->end() || !oauth->is_object()) return std::nullopt;
  if (std::filesystem::exists(files.credentials)) {
    auto creds = read_json_file(files.credentials);
    if (!creds || !creds->is_object() || !creds->contains("claudeAiOauth")) return std::nullopt;
    const Json& c = (*creds)["claudeAiOauth"];
    if (!c.is_object() || !c.contains("accessToken") || !c["accessToken"].is_string() ||
        c["accessToken"].get<std::string>().empty())
      return std::nullopt;
  }
  return *oauth;
}

int claude_auth_status(Run& run, const Json& values) {
  auto account = claude_signed_in(run);
  if (!account) {
    run.out_json({{"loggedIn", false}, {"authMethod", "none"}, {"apiProvider", "firstParty"}});
    return 1;
  }
  run.out_json({{"loggedIn", true},
                {"authMethod", "claude.ai"},
                {"apiProvider", "firstParty"},
                {"email", account->value("emailAddress", "")},
                {"orgId", account->value("organizationUuid", "")},
                {"subscriptionType", claude_account(values).value("subscription", "max")}});
  return 0;
}

int claude_auth_logout(Run& run, const Json& values) {
  if (flag_of(values, "logout_clears", true)) {
    ClaudeFiles files = claude_files(run);
    if (auto identity = read_json_file(files.identity); identity && identity->is_object()) {
      identity->erase("oauthAccount");
      write_json_file(files.identity, *identity);
    }
    std::error_code ec;
    std::filesystem::remove(files.credentials, ec);
  }
  run.out("Successfully logged out from your Anthropic account.\n");
  return 0;
}

}  // namespace

void claude_write_login(Run& run, const Json& values) {
  ClaudeFiles files = claude_files(run);
  const Json account = claude_account(values);
  Json identity = Json::object();
  if (auto existing = read_json_file(files.identity); existing && existing->is_object()) identity = *existing;
  identity["oauthAccount"] = {{"accountUuid", account.value("uuid", "")},
                              {"emailAddress", account.value("email", "")},
                              {"organizationUuid", account.value("organization_uuid", "")}};
  write_json_file(files.identity, identity);
  const auto expires = std::chrono::duration_cast<std::chrono::milliseconds>(
                           (std::chrono::system_clock::now() + std::chrono::hours(8)).time_since_epoch())
                           .count();
  write_json_file(files.credentials,
                  {{"claudeAiOauth",
                    {{"accessToken", "sk-ant-oat01-standin-" + random_hex(32)},
                     {"refreshToken", "sk-ant-ort01-standin-" + random_hex(32)},
                     {"expiresAt", expires},
                     {"scopes", {"user:inference", "user:profile"}},
                     {"subscriptionType", account.value("subscription", "max")}}}});
}

namespace {

// Prints the address, then waits for a pasted code (or the browser's hand-back, played by a
// release) and writes the slot's files when the code is the accepted one.
int claude_auth_login(Run& run, const Json& values) {
  run.out("Opening browser to sign in…\n");
  run.out("If the browser didn't open, visit: https://claude.ai/oauth/authorize?code=true&client_id=standin&state=" +
          random_hex(24) + "\n");
  if (auto after = text_of(values, "after_address"); !after.empty()) run.out(after + "\n");
  run.out("Paste code here if prompted > ");
  std::string line;
  switch (run.wait_line_or_release(text_of(values, "login_release", "claude-login"), line)) {
    case Run::Woken::end:
      run.err("\nOAuth error: no code was entered\n");
      return 1;
    case Run::Woken::released:
      break;
    case Run::Woken::line: {
      const std::string code = trim(line);
      auto accepted = values.find("accepted_code");
      const bool ok = accepted != values.end() && accepted->is_string() ? code == accepted->get<std::string>()
                                                                         : !code.empty();
      if (!ok) {
        run.err("\nOAuth error: Invalid code\n");
        return 1;
      }
    }
  }
  claude_write_login(run, values);
  run.out("\nLogin successful.\n");
  return 0;
}

Json claude_settings(const ClaudeArgs& args) {
  Json effective = {{"env", {{"ANTHROPIC_BASE_URL", ""}}}};
  if (args.settings) {
    if (auto parsed = parse_json(*args.settings); parsed && parsed->is_object()) effective = overlay(effective, *parsed);
  }
  return effective;
}

// The lower-cased addresses of a brace query's from:/to:/cc: terms ("{from:a to:a cc:a}").
std::vector<std::string> query_addresses(std::string query) {
  std::vector<std::string> out;
  if (query.size() < 2 || query.front() != '{' || query.back() != '}') return out;
  std::istringstream terms(query.substr(1, query.size() - 2));
  for (std::string term; terms >> term;) {
    const auto colon = term.find(':');
    if (colon == std::string::npos) continue;
    const std::string op = term.substr(0, colon);
    if (op != "from" && op != "to" && op != "cc") continue;
    std::string address = term.substr(colon + 1);
    for (auto& c : address) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    out.push_back(address);
  }
  return out;
}

bool header_names(const Json& header, const std::vector<std::string>& wanted) {
  auto lower = [](std::string t) {
    for (auto& c : t) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return t;
  };
  auto one = [&](const Json& h) {
    if (!h.is_string()) return false;
    const std::string text = lower(h.get<std::string>());
    return std::any_of(wanted.begin(), wanted.end(), [&](const std::string& a) { return text.find(a) != std::string::npos; });
  };
  if (header.is_array()) return std::any_of(header.begin(), header.end(), one);
  return one(header);
}

// The Gmail fixture: search_threads keeps the threads one of whose messages names an address of
// the brace query (as sender, To or Cc) and answers them with their snippets only; get_thread
// answers one whole thread, its JSON split over two text items.
std::optional<Json> gmail_call(const std::string& tool, const Json& arguments, const Json& threads) {
  if (tool.ends_with("__search_threads")) {
    const auto wanted = query_addresses(arguments.value("query", ""));
    Json found = Json::array();
    for (const auto& thread : threads) {
      bool named = false;
      for (const auto& m : thread.value("messages", Json::array()))
        named = named || header_names(m.value("sender", Json()), wanted) || header_names(m.value("toRecipients", Json()), wanted) ||
                header_names(m.value("ccRecipients", Json()), wanted);
      if (!named) continue;
      Json summary = thread;
      for (auto& m : summary["messages"]) m.erase("plaintextBody");
      found.push_back(summary);
    }
    return Json{{"structuredContent", {{"threads", found}}}};
  }
  if (tool.ends_with("__get_thread")) {
    const Json id = arguments.value("threadId", Json());
    for (const auto& thread : threads)
      if (thread.value("id", Json()) == id) {
        const std::string text = thread.dump();
        const std::size_t half = text.size() / 2;
        return Json{{"content", Json::array({{{"type", "text"}, {"text", text.substr(0, half)}},
                                             {{"type", "text"}, {"text", text.substr(half)}}})}};
      }
    return Json{{"isError", true}, {"content", Json::array({{{"type", "text"}, {"text", "thread not found"}}})}};
  }
  return std::nullopt;
}

// The answer to one control request when the scenario's table has none.
std::optional<Json> control_default(const std::string& subtype, const Json& request, const Json& values,
                                    const ClaudeArgs& args, std::string& error, int status_polls) {
  const Json account = claude_account(values);
  if (subtype == "initialize") {
    return Json{{"commands", Json::array()},
                {"output_style", "default"},
                {"capabilities", {"mcp_call_result_not_for_model_v1"}},
                {"account",
                 {{"email", account.value("email", "")},
                  {"organization", "Personal"},
                  {"subscriptionType", account.value("subscription", "max")},
                  {"apiProvider", "firstParty"}}}};
  }
  if (subtype == "get_usage") {
    return Json{{"subscription_type", account.value("subscription", "max")},
                {"five_hour", {{"utilization", 12}}},
                {"seven_day", {{"utilization", 30}}}};
  }
  if (subtype == "get_settings") {
    return Json{{"effective", claude_settings(args)},
                {"sources", Json::array({{{"source", "userSettings"}}, {{"source", "flagSettings"}}})}};
  }
  if (subtype == "mcp_status") {
    Json servers = values.contains("mcp_servers") ? values["mcp_servers"] : Json::array();
    // Servers that appear only from the given poll of this session on, as connectors still starting.
    if (auto later = values.find("mcp_servers_later"); later != values.end() && status_polls >= later->value("after", 0))
      for (const auto& server : later->value("servers", Json::array())) servers.push_back(server);
    return Json{{"mcpServers", servers}};
  }
  if (subtype == "mcp_call") {
    const std::string tool = request.value("tool", "");
    if (auto threads = values.find("gmail_threads"); threads != values.end())
      if (auto answer = gmail_call(tool, request.value("arguments", Json::object()), *threads)) return answer;
    if (auto tools = values.find("mcp_tools"); tools != values.end() && tools->contains(tool)) return (*tools)[tool];
    error = "unknown tool: " + tool;
    return std::nullopt;
  }
  error = "unsupported control request subtype: " + subtype;
  return std::nullopt;
}

void answer_control(Run& run, const Json& line, const Json& values, const ClaudeArgs& args, int& status_polls) {
  const Json request = line.contains("request") && line["request"].is_object() ? line["request"] : Json::object();
  const std::string subtype = request.value("subtype", "");
  const Json id = line.contains("request_id") ? line["request_id"] : Json(nullptr);
  std::optional<Json> payload;
  std::string error;
  const Json* entry = nullptr;
  if (subtype == "mcp_status") ++status_polls;
  if (auto table = values.find("control"); table != values.end() && table->contains(subtype)) entry = &(*table)[subtype];
  if (entry && entry->is_object()) {
    if (entry->contains("delay_ms"))
      std::this_thread::sleep_for(std::chrono::milliseconds((*entry)["delay_ms"].get<std::int64_t>()));
    if (entry->value("silent", false)) return;
    if (entry->contains("error")) error = (*entry)["error"].get<std::string>();
    else if (entry->contains("response")) payload = (*entry)["response"];
    else payload = control_default(subtype, request, values, args, error, status_polls);
  } else {
    payload = control_default(subtype, request, values, args, error, status_polls);
  }
  Json response = {{"subtype", payload ? "success" : "error"}, {"request_id", id}};
  if (payload) response["response"] = *payload;
  else response["error"] = error;
  run.out_json({{"type", "control_response"}, {"response", response}});
}

Json default_transcript(const Json& values) {
  const std::string answer = text_of(values, "answer", "OK");
  const std::string model = text_of(values, "model", "claude-sonnet-4-5");
  return Json::array(
      {{{"json",
         {{"type", "system"},
          {"subtype", "init"},
          {"session_id", "{session_id}"},
          {"apiKeySource", "none"},
          {"model", model},
          {"cwd", "{cwd}"},
          {"tools", Json::array()}}}},
       {{"json",
         {{"type", "assistant"},
          {"message", {{"role", "assistant"}, {"content", Json::array({{{"type", "text"}, {"text", answer}}})}}},
          {"parent_tool_use_id", nullptr},
          {"session_id", "{session_id}"}}}},
       {{"json", {{"type", "result"}, {"subtype", "success"}, {"is_error", false}, {"result", answer},
                  {"session_id", "{session_id}"}, {"permission_denials", Json::array()}}}}});
}

Json transcript_steps(const Json& values, const std::string& session_id, const std::string& prompt) {
  Json steps = values.contains("transcript") ? values["transcript"] : default_transcript(values);
  // The usage of the default result comes from the values, like the one-shot envelope's.
  if (!values.contains("transcript")) steps.back()["json"]["usage"] = claude_usage(values);
  return substitute(steps, {{"session_id", session_id}, {"prompt", prompt}, {"cwd", cwd_text()}});
}

// The streaming session: control requests answered as they come, the transcript after each user
// line, and the end when standard input closes.
int claude_stream(Run& run, const Json& values, const ClaudeArgs& args) {
  const std::string session_id = claude_session_id(values, args);
  int status_polls = 0;
  while (auto line = run.read_line()) {
    auto parsed = parse_json(*line);
    if (!parsed || !parsed->is_object()) continue;
    const std::string type = parsed->value("type", "");
    if (type == "control_request") {
      answer_control(run, *parsed, values, args, status_polls);
    } else if (type == "user") {
      std::string prompt;
      if (auto m = parsed->find("message"); m != parsed->end() && m->is_object() && (*m)["content"].is_string())
        prompt = (*m)["content"].get<std::string>();
      int code = play_steps(run, transcript_steps(values, session_id, prompt), values);
      if (code != 0) return code;
    }
  }
  return 0;
}

int claude_print(Run& run, const Json& values, const ClaudeArgs& args) {
  if (args.input_format == "stream-json") return claude_stream(run, values, args);
  std::string prompt = args.prompt ? *args.prompt : run.read_all();
  const std::string session_id = claude_session_id(values, args);
  if (args.output_format == "json") {
    run.out_json(claude_result(values, session_id));
  } else if (args.output_format == "stream-json") {
    return play_steps(run, transcript_steps(values, session_id, prompt), values);
  } else {
    run.out(text_of(values, "answer", "OK") + "\n");
  }
  return 0;
}

std::optional<int> play_claude(Run& run, const Json& values) {
  const auto args = run.args();
  if (args.size() == 1 && (args[0] == "--version" || args[0] == "-v")) return play_version(run, values);
  if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
    if (values.contains("help")) run.out(values["help"].get<std::string>());
    else {
      std::string help(kHelpHead);
      if (flag_of(values, "safe_mode", true)) help += kHelpSafeMode;
      help += kHelpTail;
      run.out(help);
    }
    return 0;
  }
  if (args.size() == 2 && args[0] == "auth") {
    if (args[1] == "status") return claude_auth_status(run, values);
    if (args[1] == "logout") return claude_auth_logout(run, values);
    if (args[1] == "login") return claude_auth_login(run, values);
    return std::nullopt;
  }
  const ClaudeArgs parsed = parse_claude(args);
  if (!parsed.print) return std::nullopt;
  // An older program refuses an option its help does not list.
  if (parsed.safe_mode && !flag_of(values, "safe_mode", true)) {
    run.err("error: unknown option '--safe-mode'\n");
    return 1;
  }
  return claude_print(run, values, parsed);
}

// ---------------------------------------------------------------------------------------------
// codex

Json codex_account(const Json& values) {
  Json account = {{"email", "member@velmoria.test"}, {"account_id", "acct-standin-0001"}, {"plan", "plus"}};
  if (auto it = values.find("account"); it != values.end()) account = overlay(account, *it);
  return account;
}

std::filesystem::path codex_auth_file(const Run& run) {
  if (auto dir = run.env("CODEX_HOME"); dir && !dir->empty()) return std::filesystem::path(*dir) / "auth.json";
  return run.home() / ".codex" / "auth.json";
}

// An identity token as the program stores it: unsigned, its claims readable by anyone.
std::string unsigned_id_token(const Json& account) {
  const Json header = {{"alg", "none"}, {"typ", "JWT"}};
  const Json claims = {{"email", account.value("email", "")},
                       {"https://api.openai.com/auth",
                        {{"chatgpt_account_id", account.value("account_id", "")},
                         {"chatgpt_plan_type", account.value("plan", "plus")}}}};
  return text::base64url_encode(header.dump(), text::Base64Padding::without) + "." +
         text::base64url_encode(claims.dump(), text::Base64Padding::without) + ".";
}

int codex_login_status(Run& run) {
  auto auth = read_json_file(codex_auth_file(run));
  if (auth && auth->is_object()) {
    if (auto tokens = auth->find("tokens"); tokens != auth->end() && tokens->is_object()) {
      for (const char* key : {"id_token", "access_token"})
        if (tokens->contains(key) && (*tokens)[key].is_string() && !(*tokens)[key].get<std::string>().empty()) {
          run.err("Logged in using ChatGPT\n");
          return 0;
        }
    }
    if (auto key = auth->find("OPENAI_API_KEY"); key != auth->end() && key->is_string() && !key->get<std::string>().empty()) {
      const std::string k = key->get<std::string>();
      run.err("Logged in using an API key - " + k.substr(0, std::min<std::size_t>(8, k.size())) + "***\n");
      return 0;
    }
  }
  run.err("Not logged in\n");
  return 1;
}

int codex_login(Run& run, const Json& values) {
  run.err("Starting local login server on http://localhost:1455.\n"
          "If your browser did not open, navigate to this URL to authenticate:\n\n"
          "https://auth.openai.com/oauth/authorize?response_type=code&client_id=standin&state=" +
          random_hex(24) + "\n\n");
  if (auto after = text_of(values, "after_address"); !after.empty()) run.err(after + "\n");
  run.wait_release(text_of(values, "login_release", "codex-login"));
  codex_write_login(run, values);
  run.err("Successfully logged in\n");
  return 0;
}

}  // namespace

void codex_write_login(Run& run, const Json& values) {
  const Json account = codex_account(values);
  write_json_file(codex_auth_file(run),
                  {{"OPENAI_API_KEY", nullptr},
                   {"tokens",
                    {{"id_token", unsigned_id_token(account)},
                     {"access_token", "standin-access-" + random_hex(32)},
                     {"refresh_token", "standin-refresh-" + random_hex(32)},
                     {"account_id", account.value("account_id", "")}}},
                   {"last_refresh", text::rfc3339_utc_millis(std::chrono::system_clock::now())}});
}

bool signed_in_already(const Run& run) {
  if (run.program() == "claude") return claude_signed_in(run).has_value();
  auto auth = read_json_file(codex_auth_file(run));
  return auth && auth->is_object() && auth->contains("tokens");
}

namespace {

int codex_logout(Run& run, const Json& values) {
  const auto path = codex_auth_file(run);
  if (!std::filesystem::exists(path)) {
    run.err("Not logged in\n");
    return 0;
  }
  if (flag_of(values, "logout_clears", true)) {
    std::error_code ec;
    std::filesystem::remove(path, ec);
  }
  run.err("Successfully logged out\n");
  return 0;
}

constexpr std::string_view kCodexValued[] = {"-c", "--config", "-C", "--cd", "-s", "--sandbox", "-m", "--model",
                                             "-p", "--profile", "--color", "-o", "--output-last-message", "-i",
                                             "--image"};

int codex_exec(Run& run, const Json& values, const std::vector<std::string>& args) {
  bool json = false;
  std::optional<std::string> resume, prompt;
  bool after_dashes = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (after_dashes) {
      if (!prompt) prompt = a;
      continue;
    }
    if (a == "--") after_dashes = true;
    else if (a == "--json") json = true;
    else if (std::ranges::find(kCodexValued, a) != std::end(kCodexValued)) ++i;
    else if (a.starts_with("-") && a != "-") continue;
    else if (a == "resume" && !resume && !prompt && i + 1 < args.size()) resume = args[++i];
    else if (!prompt) prompt = a;
  }
  if (!prompt || *prompt == "-") prompt = trim(run.read_all());
  const std::string answer = text_of(values, "answer", "OK");
  if (!json) {
    run.out(answer + "\n");
    return 0;
  }
  std::string thread_id = resume ? *resume : text_of(values, "thread_id", random_uuid());
  Json usage = {{"input_tokens", 24}, {"cached_input_tokens", 0}, {"output_tokens", 5}};
  if (auto it = values.find("usage"); it != values.end()) usage = overlay(usage, *it);
  Json steps = values.contains("events")
                   ? values["events"]
                   : Json::array({{{"json", {{"type", "thread.started"}, {"thread_id", "{thread_id}"}}}},
                                  {{"json", {{"type", "turn.started"}}}},
                                  {{"json", {{"type", "item.completed"},
                                             {"item", {{"id", "item_0"}, {"type", "agent_message"}, {"text", answer}}}}}},
                                  {{"json", {{"type", "turn.completed"}, {"usage", usage}}}}});
  return play_steps(run, substitute(steps, {{"thread_id", thread_id}, {"prompt", *prompt}, {"cwd", cwd_text()}}), values);
}

std::optional<int> play_codex(Run& run, const Json& values) {
  auto args = run.args();
  // Global "-c key=value" settings come before the subcommand.
  std::size_t i = 0;
  while (i + 1 < args.size() && (args[i] == "-c" || args[i] == "--config")) i += 2;
  std::vector<std::string> rest(args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
  if (rest.empty()) return std::nullopt;
  if (rest.size() == 1 && (rest[0] == "--version" || rest[0] == "-V")) return play_version(run, values);
  if (rest[0] == "login") {
    if (rest.size() == 2 && rest[1] == "status") return codex_login_status(run);
    if (rest.size() == 1) return codex_login(run, values);
    return std::nullopt;
  }
  if (rest.size() == 1 && rest[0] == "logout") return codex_logout(run, values);
  if (rest[0] == "exec" || rest[0] == "e") return codex_exec(run, values, {rest.begin() + 1, rest.end()});
  return std::nullopt;
}

// ---------------------------------------------------------------------------------------------
// gemini, ollama, lms

std::optional<int> play_gemini(Run& run, const Json& values) {
  const auto args = run.args();
  if (args.size() == 1 && (args[0] == "--version" || args[0] == "-v")) return play_version(run, values);
  std::optional<std::string> prompt;
  bool json = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a.starts_with("--prompt=")) prompt = a.substr(9);
    else if ((a == "--prompt" || a == "-p") && i + 1 < args.size()) prompt = args[++i];
    else if ((a == "--output-format" || a == "-o") && i + 1 < args.size()) json = args[++i] == "json";
    else if (a == "--model" || a == "-m" || a == "--approval-mode") ++i;
  }
  if (!prompt) return std::nullopt;
  if (auto error = values.find("error"); error != values.end() && error->is_string()) {
    if (json) run.out_json({{"error", {{"type", "Error"}, {"message", error->get<std::string>()}, {"code", 1}}}});
    else run.err(error->get<std::string>() + "\n");
    return 1;
  }
  const std::string answer = text_of(values, "answer", "OK");
  if (json) run.out_json({{"response", answer}, {"stats", Json::object()}});
  else run.out(answer + "\n");
  return 0;
}

std::optional<int> play_version_only(Run& run, const Json& values) {
  const auto args = run.args();
  if (args.size() == 1 && (args[0] == "--version" || args[0] == "-v")) return play_version(run, values);
  return std::nullopt;
}

// ---------------------------------------------------------------------------------------------
// gh: `pr create` with its head, title and body given (it has no terminal to ask on) tells its
// progress on standard error and prints the new pull request's address; `error` fails it, `hang`
// leaves it running after the progress line, for the caller's time limit to end.

std::optional<int> play_gh(Run& run, const Json& values) {
  const auto args = run.args();
  if (args.size() == 1 && args[0] == "--version") return play_version(run, values);
  if (args.size() < 2 || args[0] != "pr" || args[1] != "create") return std::nullopt;
  std::optional<std::string> head, title, body;
  std::string base = text_of(values, "base", "main");
  for (std::size_t i = 2; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (i + 1 >= args.size()) return std::nullopt;
    if (a == "--head" || a == "-H") head = args[++i];
    else if (a == "--title" || a == "-t") title = args[++i];
    else if (a == "--body" || a == "-b") body = args[++i];
    else if (a == "--base" || a == "-B") base = args[++i];
    else return std::nullopt;
  }
  if (!head || !title || !body) return std::nullopt;
  const std::string repo = text_of(values, "repo", "velmoria-standin/app");
  run.err("\nCreating pull request for " + *head + " into " + base + " in " + repo + "\n\n");
  if (flag_of(values, "hang", false)) {
    Json steps = Json::array({{{"hang", true}}});
    return play_steps(run, steps, values);
  }
  if (auto error = values.find("error"); error != values.end() && error->is_string()) {
    run.err(error->get<std::string>() + "\n");
    return 1;
  }
  const std::int64_t number = values.value("number", std::int64_t{1});
  run.out("https://github.com/" + repo + "/pull/" + std::to_string(number) + "\n");
  return 0;
}

// ---------------------------------------------------------------------------------------------
// login-shell: a banner, noise, then the command run by /bin/sh with the PATH the scenario gives.

std::optional<int> play_login_shell(Run& run, const Json& values) {
  const auto args = run.args();
  std::optional<std::string> command;
  bool login = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a.size() < 2 || a[0] != '-' || a.find_first_not_of("ilc", 1) != std::string::npos) return std::nullopt;
    if (a.find('l') != std::string::npos) login = true;
    if (a.find('c') != std::string::npos) {
      if (i + 1 >= args.size()) return std::nullopt;
      command = args[i + 1];
      break;
    }
  }
  if (!command || !login) return std::nullopt;
  if (auto banner = text_of(values, "banner"); !banner.empty()) run.out(banner + "\n");
  if (auto n = values.find("noise_bytes"); n != values.end() && n->is_number_integer()) {
    Json steps = Json::array({{{"noise", n->get<std::int64_t>()}}});
    play_steps(run, steps, values);
  }
  if (auto path = values.find("path"); path != values.end() && path->is_string())
    ::setenv("PATH", path->get<std::string>().c_str(), 1);
  pid_t pid = ::fork();
  if (pid < 0) throw PlayError{std::string("fork: ") + std::strerror(errno)};
  if (pid == 0) {
    ::signal(SIGPIPE, SIG_DFL);
    ::execl("/bin/sh", "sh", "-c", command->c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return 128 + WTERMSIG(status);
}

}  // namespace

Json default_values(std::string_view program) {
  if (program == "claude") return {{"version", "2.1.3 (Claude Code)"}, {"answer", "OK"}};
  if (program == "codex") return {{"version", "codex-cli 0.166.0"}, {"answer", "OK"}};
  if (program == "gemini") return {{"version", "0.9.0"}, {"answer", "OK"}};
  if (program == "ollama") return {{"version", "ollama version is 0.12.6"}};
  if (program == "lms") return {{"version", "lms version 0.3.31"}};
  if (program == "gh") return {{"version", "gh version 2.46.0"}};
  return Json::object();
}

std::optional<int> play_builtin(Run& run, const Json& values) {
  const std::string& p = run.program();
  if (p == "claude") return play_claude(run, values);
  if (p == "codex") return play_codex(run, values);
  if (p == "gemini") return play_gemini(run, values);
  if (p == "login-shell") return play_login_shell(run, values);
  if (p == "gh") return play_gh(run, values);
  return play_version_only(run, values);
}

}  // namespace velmoria::standin::clis
