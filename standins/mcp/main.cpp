// velmoria-standin-mcp: a scripted tool server.
//   velmoria-standin-mcp stdio [--scenario NAME] [--tools N] [--page-size N]
//   velmoria-standin-mcp http [--port N] [--scenario NAME] [--tools N] [--page-size N] [--issuer URL]
// stdio speaks one JSON-RPC message per line on standard input and output. http serves POST /mcp
// on 127.0.0.1 and prints its base URL as the first line. docs/standins.md lists the scenarios.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include <httplib.h>

#include "core/fd_io.h"
#include "plays.h"
#include "standins/common/loopback_server.h"
#include "standins/common/standin_main.h"

namespace {

using velmoria::Json;
using namespace velmoria::standin;
using namespace velmoria::standin::mcp;

std::size_t count_option(const std::optional<std::string>& value) {
  return value ? static_cast<std::size_t>(std::stoul(*value)) : 0;
}

// ---- stdio ----------------------------------------------------------------------------------------

bool write_out(std::string_view bytes) { return velmoria::write_fully(STDOUT_FILENO, bytes); }

bool write_message(const Json& message) { return write_out(message.dump() + "\n"); }

// Notifications as fast as the pipe takes them, never the answer.
[[noreturn]] void flood() {
  const std::string line = Json{{"jsonrpc", "2.0"}, {"method", "notifications/message"},
                                {"params", {{"level", "info"}, {"data", std::string(200, 'x')}}}}
                               .dump() + "\n";
  while (write_out(line)) {
  }
  std::_Exit(0);
}

// The misbehaviour of a stdio scenario when a tool is called; true when it took over the answer.
bool misbehave_on_call(const std::string& scenario, const Json& request) {
  const Json& id = request["id"];
  if (scenario == "silent") return true;
  if (scenario == "stops-reading") {
    // Neither answers nor reads any more: the client's next writes fill the pipe.
    ::pause();
    std::_Exit(0);
  }
  if (scenario == "flood") flood();
  if (scenario == "invalid-json") return write_out("this is not json {\n"), true;
  if (scenario == "not-an-object") return write_out("[1,2,3]\n" + Json{{"jsonrpc", "2.0"}, {"id", id}, {"result", 5}}.dump() + "\n"), true;
  if (scenario == "die-mid-call") {
    write_out(Json{{"jsonrpc", "2.0"}, {"method", "notifications/progress"}, {"params", {{"progress", 1}}}}.dump() + "\n");
    std::_Exit(3);
  }
  if (scenario == "huge") {
    // A 50 MB message: a reader that refuses it stops reading, and then the write fails.
    std::string chunk(1 << 20, 'a');
    write_out("{\"jsonrpc\":\"2.0\",\"id\":" + id.dump() + ",\"result\":{\"blob\":\"");
    for (int i = 0; i < 50; ++i)
      if (!write_out(chunk)) std::_Exit(0);
    write_out("\"}}\n");
    return true;
  }
  if (scenario == "no-newline") {
    write_out("{\"jsonrpc\":\"2.0\",\"id\":");
    std::_Exit(0);
  }
  if (scenario == "bad-utf8") return write_out("{\"jsonrpc\":\"2.0\",\"note\":\"\xff\xfe\"}\n"), true;
  return false;
}

int run_stdio(const Play& play) {
  ::signal(SIGPIPE, SIG_IGN);
  if (play.scenario == "exit-at-start") return 0;
  if (play.scenario == "stderr-flood") {
    std::string noise(64 * 1024, 'e');
    for (int i = 0; i < 64; ++i) velmoria::write_fully(STDERR_FILENO, noise);
  }
  std::string line;
  while (std::getline(std::cin, line)) {
    auto request = Json::parse(line, nullptr, false);
    if (request.is_discarded()) continue;
    if (play.scenario == "flood-at-start" && request.is_object() && request.value("method", "") == "initialize") flood();
    if (request.is_object() && request.value("method", "") == "tools/call" && request.contains("id") &&
        misbehave_on_call(play.scenario, request))
      continue;
    answer(play, request, [](const Json& message) { return write_message(message); });
    if (play.scenario == "stops-reading-after-list" && request.is_object() && request.value("method", "") == "tools/list") {
      // Listed, then takes nothing more: the client's next writes fill the pipe.
      ::pause();
      std::_Exit(0);
    }
  }
  return 0;
}

// ---- http -----------------------------------------------------------------------------------------

constexpr const char* kSessionId = "standin-session-1";

struct HttpPlay {
  Play play;
  std::mutex mutex;
  Json received = Json::array();
  std::map<std::string, int> attempts;  // per JSON-RPC method
  int replies = 0;
  // The meeting-notes account: answered as `account` for `account_keeps` more calls, then `next`.
  std::string account = velmoria::standin::mcp::kGranolaAccount;
  std::optional<std::string> next_account;
  int account_keeps = 0;
  // Set: the identity stand-in issues the tokens, and any access token of its form is taken.
  bool issuer_tokens = false;
};

bool bearer_accepted(const HttpPlay& state, const std::string& authorization) {
  if (state.issuer_tokens) return authorization.starts_with("Bearer ga_");
  return authorization == std::string("Bearer ") + kProfileToken;
}

// Sets the account `get_account_info` answers: {"text": ..., "after": N} switches after N more answers.
void set_account(HttpPlay& state, const httplib::Request& req, httplib::Response& res) {
  auto body = Json::parse(req.body, nullptr, false);
  if (!body.is_object() || !body.contains("text") || !body["text"].is_string()) return res.status = 400, void();
  std::lock_guard lock(state.mutex);
  state.next_account = body["text"].get<std::string>();
  state.account_keeps = body.value("after", 0);
  if (state.account_keeps <= 0) state.account = *std::exchange(state.next_account, std::nullopt);
  res.status = 204;
}

std::string current_account(HttpPlay& state) {
  std::lock_guard lock(state.mutex);
  std::string answer = state.account;
  if (state.next_account && --state.account_keeps <= 0) state.account = *std::exchange(state.next_account, std::nullopt);
  return answer;
}

// The tool a `tools/call` names; empty for anything else.
std::string tool_name(const Json& request) {
  if (!request.is_object() || !request.contains("params") || !request["params"].is_object()) return "";
  const Json& params = request["params"];
  return params.contains("name") && params["name"].is_string() ? params["name"].get<std::string>() : "";
}

void serve_mcp(HttpPlay& state, const httplib::Request& req, httplib::Response& res) {
  auto request = Json::parse(req.body, nullptr, false);
  const std::string method = request.is_object() ? request.value("method", "") : "";
  const std::string& scenario = state.play.scenario;
  int attempt = 0;
  int reply_number = 0;
  {
    std::lock_guard lock(state.mutex);
    state.received.push_back({{"method", method},
                              {"session_id", req.get_header_value("Mcp-Session-Id")},
                              {"protocol_version", req.get_header_value("MCP-Protocol-Version")},
                              {"authorization", req.get_header_value("Authorization")},
                              {"tool", tool_name(request)},
                              {"accept", req.get_header_value("Accept")}});
    attempt = ++state.attempts[method];
    reply_number = ++state.replies;
  }
  if (request.is_discarded()) return res.status = 400, void();
  if (scenario == "redirect") {
    res.status = 302;
    res.set_header("Location", "http://127.0.0.1:9/elsewhere");
    return;
  }
  // Requests only: a failed notification would end the handshake, since nothing retries it.
  if (scenario == "flaky" && attempt == 1 && request.contains("id")) return res.status = 503, void();
  if (scenario == "status-501") return res.status = 501, void();
  if (scenario == "unauthorized") {
    res.status = 401;
    res.set_content(R"({"detail":"github_token_expired"})", "application/json");
    return;
  }
  if (is_profile(scenario) && !bearer_accepted(state, req.get_header_value("Authorization"))) {
    res.status = 401;
    res.set_content(R"({"error":"invalid_token","detail":"token abc123 rejected by /srv/auth"})", "application/json");
    return;
  }
  if (!request.contains("id")) return res.status = 202, void();  // a notification

  // The session id: given on the first reply; "new-session" names another one later.
  if (scenario == "new-session" && reply_number > 1) {
    res.set_header("Mcp-Session-Id", "standin-session-2");
  } else {
    res.set_header("Mcp-Session-Id", kSessionId);
  }
  std::vector<Json> messages;
  answer(state.play, request, [&](const Json& message) {
    messages.push_back(message);
    return true;
  });
  if (scenario == "sse" || scenario == "comments-only") {
    std::string body = ": stream open\n\n";
    if (scenario == "sse")
      for (const auto& m : messages) body += "event: message\ndata: " + m.dump() + "\n\n";
    res.set_content(body, "text/event-stream");
  } else {
    std::string body = messages.empty() ? "{}" : messages.back().dump();
    res.set_content(body, "application/json; charset=utf-8");
  }
}

velmoria::Expected<StartedStandin, std::string> start_http(const StandinArguments& arguments) {
  auto state = std::make_shared<HttpPlay>();
  state->play.scenario = arguments.value("--scenario").value_or("ok");
  state->play.tools = count_option(arguments.value("--tools"));
  state->play.page_size = count_option(arguments.value("--page-size"));
  HttpPlay* raw = state.get();
  state->play.granola_account = [raw] { return current_account(*raw); };
  auto server = std::make_shared<LoopbackServer>();
  // The document service's endpoint path is the real one's; every profile answers on both.
  for (const char* path : {"/mcp", "/apis/mcp"})
    server->http().Post(path, [state](const httplib::Request& req, httplib::Response& res) { serve_mcp(*state, req, res); });
  // With an issuer, the service describes itself as a protected resource of that authorization
  // server, as the meeting-notes service does, so a sign-in can start from this address.
  if (auto issuer = arguments.value("--issuer")) {
    state->issuer_tokens = true;
    server->http().Get("/.well-known/oauth-protected-resource/mcp",
                       [listening = server.get(), issuer = *issuer](const httplib::Request&, httplib::Response& res) {
                         const Json metadata{{"resource", listening->base_url() + "/mcp"},
                                             {"authorization_servers", Json::array({issuer})},
                                             {"bearer_methods_supported", Json::array({"header"})},
                                             {"scopes_supported", Json::array({"mcp"})}};
                         res.set_content(metadata.dump(), "application/json");
                       });
  }
  server->http().Post("/__standin/granola/account",
                      [state](const httplib::Request& req, httplib::Response& res) { set_account(*state, req, res); });
  server->http().Get("/__standin/requests", [state](const httplib::Request&, httplib::Response& res) {
    std::lock_guard lock(state->mutex);
    res.set_content(state->received.dump(), "application/json");
  });
  if (auto listening = server->listen(arguments.port); !listening) return std::unexpected(listening.error());
  return StartedStandin{.base_url = server->base_url(),
                        .summary = "scenario " + state->play.scenario,
                        .stop = [server] { server->stop(); }};
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "http") {
    return run_standin_main(argc - 1, argv + 1,
                            {.name = "velmoria-standin-mcp http",
                             .usage = "[--port N] [--scenario NAME] [--tools N] [--page-size N] [--issuer URL]",
                             .options = {"--scenario", "--tools", "--page-size", "--issuer"},
                             .start = start_http});
  }
  if (mode != "stdio") {
    std::cerr << "usage: velmoria-standin-mcp stdio|http [--scenario NAME] [--tools N] [--page-size N]\n";
    return 2;
  }
  Play play;
  for (int i = 2; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    const std::string value = argv[i + 1];
    if (option == "--scenario") play.scenario = value;
    else if (option == "--tools") play.tools = std::stoul(value);
    else if (option == "--page-size") play.page_size = std::stoul(value);
    else return std::cerr << "unknown option " << option << "\n", 2;
  }
  return run_stdio(play);
}
