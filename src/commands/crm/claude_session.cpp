/*
 * Drives a command-line program as a child process and trades newline-ended JSON messages with it
 * over its standard input and output. AccountConnectors::open finds the program and the account's
 * config folder, and open_session then makes the working folder, spawns the child and completes
 * the handshake before a session is handed out. After that, servers and call both go through
 * exchange, which writes one request and waits for the response carrying its id. Output is read on
 * a detached thread that shares just the channel with the session, so closing the channel from
 * either end is how one side learns that the other has finished.
 */
#include "commands/crm/claude_session.h"

#include <array>
#include <cerrno>
#include <cstdlib>
#include <system_error>
#include <thread>

#include <unistd.h>

#include "core/child_process.h"
#include "core/log.h"
#include "core/text/utf8.h"
#include "mcp_host/reply_channel.h"
#include "router/detect.h"
#include "router_invoke/account_descriptors.h"
#include "router_invoke/account_registry.h"

namespace velmoria::commands::crm {
namespace {

namespace fs = std::filesystem;
using SteadyClock = std::chrono::steady_clock;

// Lines wait here for the exchange; a full channel holds the reader (and so the program's output)
// rather than our memory.
constexpr std::size_t kQueuedLines = 256;

// The child sees just these names, plus CLAUDE_CONFIG_DIR when an account folder is given; a
// variable it newly depends on has to be added here. The proxy names stand in both cases because
// environment names are case-sensitive and programs differ in which spelling they read.
constexpr std::array kPassedVariables{
    std::string_view("HOME"),        std::string_view("USER"),        std::string_view("PATH"),
    std::string_view("TMPDIR"),      std::string_view("LANG"),        std::string_view("DISABLE_TELEMETRY"),
    std::string_view("CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC"),     std::string_view("HTTPS_PROXY"),
    std::string_view("HTTP_PROXY"),  std::string_view("NO_PROXY"),    std::string_view("https_proxy"),
    std::string_view("http_proxy"),  std::string_view("no_proxy")};

// The program's output, line by line, into the channel; ends at the end of the output, a read
// error, a line that is not UTF-8 or past the limit, or once the session has gone.
void read_lines(UniqueFd out, std::shared_ptr<mcp_host::ReplyChannel> channel) {
  // Carries an unfinished line from one read to the next: "ab" followed by "c\n" comes out as
  // "abc".
  std::string line;
  std::array<char, 8192> buffer{};
  bool ended = false;
  while (!ended) {
    const ssize_t n = ::read(out.get(), buffer.data(), buffer.size());
    // A signal can interrupt the read without the output having ended, so it is tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    for (std::string_view chunk(buffer.data(), static_cast<std::size_t>(n)); !chunk.empty() && !ended;) {
      const auto end = chunk.find('\n');
      line.append(chunk.substr(0, end));
      // Tested before looking at whether a newline was found, so output that never breaks its line
      // is bounded too. The buffer can pass the limit by one chunk at most.
      if (line.size() > kLineLimit) {
        ended = true;
        break;
      }
      if (end == std::string_view::npos) break;
      chunk.remove_prefix(end + 1);
      if (line.ends_with('\r')) line.pop_back();
      if (!text::is_valid_utf8(line)) {
        ended = true;
        break;
      }
      // Lines that are not JSON are dropped here and take no place in the channel. The parsed
      // value serves just as a test; the text is sent and exchange parses it again. The clear
      // below also returns the moved-from string to a known empty state.
      if (session_message(line) && !channel->send(std::move(line))) ended = true;
      line.clear();
    }
  }
  // The ways out of the loop all lead here, so a waiting exchange hears that no more lines will
  // come instead of sitting out its deadline. A last line without a newline is not sent.
  channel->close_sending();
}

// Owns the child and its folder and shares the channel with the reader thread. The context is held
// by reference and must outlive the session. The counter and the channel are used without a lock
// here, so requests must not overlap.
class ClaudeSession final : public ConnectorSession {
 public:
  ClaudeSession(const Context& context, std::unique_ptr<PipedChild> child, fs::path folder,
                std::shared_ptr<mcp_host::ReplyChannel> channel, std::chrono::milliseconds answer_limit)
      : context_(context), child_(std::move(child)), folder_(std::move(folder)), channel_(std::move(channel)),
        answer_limit_(answer_limit) {}

  ~ClaudeSession() override {
    // End of input first, so the program may leave on its own; the wait is on its pidfd.
    child_->close_stdin();
    if (!child_->wait_exit(kTeardownLimit)) log_line("claude session: pid {} still running after its input closed; ending it", child_->pid());
    // Runs after a voluntary exit as well as after a timeout. With the two waits around it,
    // destroying a session can block for about twice kTeardownLimit, that is four seconds.
    child_->kill_group();
    child_->wait_exit(kTeardownLimit);
    child_.reset();
    // The reader is detached and nobody joins it; a send that fails from now on is what ends it if
    // it still has lines to deliver.
    channel_->close_receiving();
    // The folder is the child's working directory, so it goes after the child has been ended. A
    // destructor has no way to report a failed removal.
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }

  // Sends one request and skips output until the matching response arrives. Unavailable means that
  // no answer was obtained; Refused means the program answered with something other than success.
  // If request studio-1 times out and its answer turns up while studio-2 is waiting, the id check
  // discards it.
  Expected<Json, ConnectorError> exchange(Json request) {
    const std::string id = "studio-" + std::to_string(++counter_);
    const Json envelope{{"type", "control_request"}, {"request_id", id}, {"request", std::move(request)}};
    auto line = dump_json(envelope);
    if (!line) return std::unexpected(ConnectorError::unavailable("claude stopped"));
    line->push_back('\n');
    // The limit starts before the write, so time spent writing counts against the answer. The
    // deadline is kept on the context's clock, while the channel takes a real steady time, so the
    // remainder is converted on each turn: with 45 s allowed and 5 s used, the wait ends 40 s from
    // now.
    const auto started = context_.clock().steady_now();
    const auto deadline = started + answer_limit_;
    if (!child_->write_stdin(*line, SteadyClock::now() + answer_limit_))
      return std::unexpected(ConnectorError::unavailable("claude stopped"));
    for (;;) {
      const auto left = deadline - context_.clock().steady_now();
      if (left <= SteadyClock::duration::zero()) return std::unexpected(ConnectorError::unavailable("claude did not answer"));
      auto received = channel_->receive_until(SteadyClock::now() + left);
      if (received.outcome != mcp_host::ReplyChannel::Outcome::Received)
        return std::unexpected(ConnectorError::unavailable("claude did not answer"));
      const auto* text = std::get_if<std::string>(&received.entry);
      if (text == nullptr) continue;
      auto message = session_message(*text);
      if (!message || !message->is_object()) continue;
      // Compared as a JSON value, so a missing type or one that is not a string is merely unequal
      // and the line is skipped.
      if (message->value("type", Json()) != "control_response") continue;
      const Json& response = message->contains("response") ? (*message)["response"] : Json();
      if (!response.is_object() || response.value("request_id", Json()) != id) continue;
      // A success without a payload gives JSON null, so callers check the shape before reading
      // members.
      if (response.value("subtype", Json()) == "success") return response.contains("response") ? response["response"] : Json();
      const Json error = response.value("error", Json());
      return std::unexpected(ConnectorError::refused(error.is_string() ? error.get<std::string>() : "refused"));
    }
  }

  // A refusal is turned into Unavailable with its message kept, so this method does not return
  // Refused. An answer without an mcpServers array gives an empty list, not an error.
  Expected<std::vector<Json>, ConnectorError> servers() override {
    auto answer = exchange(Json{{"subtype", "mcp_status"}});
    if (!answer) {
      if (answer.error().kind == ConnectorError::Kind::Refused)
        return std::unexpected(ConnectorError::unavailable(answer.error().message));
      return std::unexpected(answer.error());
    }
    std::vector<Json> list;
    if (answer->is_object() && answer->contains("mcpServers") && (*answer)["mcpServers"].is_array())
      for (auto& server : (*answer)["mcpServers"]) list.push_back(server);
    return list;
  }

  Expected<Json, ConnectorError> call(std::string_view tool, Json arguments) override {
    // The result_not_for_model flag relies on the capability that open_session checks for before
    // it returns a session.
    auto answer = exchange(Json{{"subtype", "mcp_call"}, {"tool", std::string(tool)}, {"arguments", std::move(arguments)},
                                {"result_not_for_model", true}});
    if (!answer) return std::unexpected(answer.error());
    return tool_result(*answer);
  }

 private:
  const Context& context_;
  std::unique_ptr<PipedChild> child_;
  fs::path folder_;
  std::shared_ptr<mcp_host::ReplyChannel> channel_;
  std::chrono::milliseconds answer_limit_;
  std::uint64_t counter_ = 0;
};

// A fresh folder in the system temporary folder (TMPDIR, else /tmp; a relative one taken from the
// current folder), made 0700 by mkdtemp.
Expected<fs::path, ConnectorError> private_folder(const Environment& env) {
  std::error_code error;
  const auto tmpdir = env.get("TMPDIR");
  fs::path base = tmpdir && !tmpdir->empty() ? fs::path(*tmpdir) : fs::path("/tmp");
  base = fs::absolute(base, error);
  if (error) return std::unexpected(ConnectorError::unavailable("no temporary folder"));
  std::string pattern = (base / "velmoria-claude-XXXXXX").string();
  // mkdtemp overwrites the six X characters in place, so the pattern must be a writable string and
  // holds the real folder name afterwards.
  if (::mkdtemp(pattern.data()) == nullptr) return std::unexpected(ConnectorError::unavailable("no temporary folder"));
  return fs::path(pattern);
}

}  // namespace

std::optional<Json> session_message(std::string_view line) {
  if (line.find_first_not_of(" \t") == std::string_view::npos) return std::nullopt;
  // The JSON text null gives a filled optional holding a null value, so a caller must still test
  // for an object, as exchange does.
  auto parsed = parse_json(line);
  if (!parsed) return std::nullopt;
  return std::move(*parsed);
}

Expected<Json, ConnectorError> tool_result(const Json& answer) {
  if (!answer.is_object()) return std::unexpected(ConnectorError::refused("the connector's answer was not JSON"));
  if (auto e = answer.find("isError"); e != answer.end() && e->is_boolean() && e->get<bool>())
    return std::unexpected(ConnectorError::refused("the connector reported an error"));
  // A structured object wins over text items, but the error flag above is tested first, so an
  // error that carries data is still refused.
  if (auto s = answer.find("structuredContent"); s != answer.end() && s->is_object()) return *s;
  // Text items are joined with nothing between them, so one JSON value may be split across items:
  // {"a": and 1} parse as {"a":1}. Without text items the string stays empty, which is not JSON,
  // and the answer is refused.
  std::string joined;
  if (auto content = answer.find("content"); content != answer.end() && content->is_array())
    for (const auto& item : *content)
      if (item.is_object() && item.contains("text") && item["text"].is_string()) joined += item["text"].get<std::string>();
  auto parsed = parse_json(joined);
  if (!parsed) return std::unexpected(ConnectorError::refused("the connector's answer was not JSON"));
  return std::move(*parsed);
}

std::vector<std::string> session_command(std::string_view program) {
  // Both formats must stay stream-json: exchange writes one JSON value per line and read_lines
  // expects the same back.
  return {std::string(program), "-p", "--input-format", "stream-json", "--output-format", "stream-json", "--verbose",
          "--restricted", "--tools", "", "--no-session-persistence"};
}

std::vector<std::string> session_environment(const Environment& env, const std::optional<fs::path>& config_dir) {
  std::vector<std::string> out;
  // Unset names are left out. A CLAUDE_CONFIG_DIR in the application's own environment is not
  // passed on; just the config_dir argument can set it.
  for (auto name : kPassedVariables)
    if (auto value = env.get(name)) out.push_back(std::string(name) + "=" + *value);
  if (config_dir) out.push_back("CLAUDE_CONFIG_DIR=" + config_dir->string());
  return out;
}

Expected<std::unique_ptr<ConnectorSession>, ConnectorError> open_session(const Context& context, const std::string& program,
                                                                         const std::optional<fs::path>& config_dir,
                                                                         std::chrono::milliseconds answer_limit) {
  auto folder = private_folder(context.env());
  if (!folder) return std::unexpected(folder.error());
  PipedChildOptions options;
  options.env = session_environment(context.env(), config_dir);
  options.cwd = *folder;
  options.stderr_keep = 0;
  auto child = PipedChild::spawn(session_command(program), options);
  if (!child) {
    // No session owns the folder yet, so the early returns before the session is built must remove
    // it themselves.
    std::error_code ignored;
    fs::remove_all(*folder, ignored);
    return std::unexpected(ConnectorError::unavailable("claude did not start"));
  }
  UniqueFd out = (*child)->take_stdout();
  if (!out) {
    std::error_code ignored;
    fs::remove_all(*folder, ignored);
    return std::unexpected(ConnectorError::unavailable("no stdout"));
  }
  // Shared ownership, because the detached reader may still hold the channel after the session is
  // destroyed.
  auto channel = std::make_shared<mcp_host::ReplyChannel>(kQueuedLines);
  try {
    std::thread(read_lines, std::move(out), channel).detach();
  } catch (const std::system_error&) {
    // `out` went with the failed start; the session below sees its channel closed at once.
    channel->close_sending();
  }
  // From here the session owns the child and the folder, so an early return below runs its full
  // teardown.
  auto session = std::make_unique<ClaudeSession>(context, std::move(*child), *folder, channel, answer_limit);
  auto hello = session->exchange(Json{{"subtype", "initialize"}});
  if (!hello) return std::unexpected(hello.error());
  const Json capabilities = hello->is_object() ? hello->value("capabilities", Json()) : Json();
  const bool can_call = capabilities.is_array() && std::ranges::any_of(capabilities, [](const Json& c) {
                          return c.is_string() && c.get_ref<const std::string&>() == kToolForProgram;
                        });
  if (!can_call) return std::unexpected(ConnectorError::unavailable("this claude cannot call a tool for a program"));
  // The hello is known to be an object here, since otherwise capabilities would have been null and
  // can_call false. A missing tokenSource is let through; just the value "none" counts as not
  // signed in.
  const Json account = hello->value("account", Json());
  if (account.is_object() && account.value("tokenSource", Json()) == "none") return std::unexpected(ConnectorError::not_signed_in());
  return std::unique_ptr<ConnectorSession>(std::move(session));
}

Expected<std::unique_ptr<ConnectorSession>, ConnectorError> AccountConnectors::open() const {
  const auto detected = router::detect_all(context_);
  auto row = std::ranges::find(detected, router::CliKind::Claude, &router::DetectedCli::kind);
  if (row == detected.end() || row->path.empty()) return std::unexpected(ConnectorError::unavailable("no claude CLI"));
  auto loaded = accounts::load_default(accounts::CLAUDE, context_);
  if (!loaded) return std::unexpected(ConnectorError::unavailable(loaded.error().message));
  auto granted = loaded->registry.accounts_granted_to(workspace_id_, accounts::CLAUDE.registry_noun);
  if (!granted) return std::unexpected(ConnectorError::not_granted());
  const auto ordered = accounts::prefer_first(std::move(*granted), preferred_);
  // A granted but empty list is not an error: config_dir stays unset and the program starts
  // without CLAUDE_CONFIG_DIR. Otherwise the first account after ordering by preference is used.
  std::optional<fs::path> config_dir;
  if (!ordered.empty()) config_dir = ordered.front().config_dir;
  return open_session(context_, row->path, config_dir);
}

}  // namespace velmoria::commands::crm
