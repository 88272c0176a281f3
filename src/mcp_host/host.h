// The process's tool-server host: every live session under a fresh server id per start, with the
// tools it advertised and the policy agents' calls go through. A server's calls run one at a time
// under its own call lock, never under the servers lock, so a server that keeps its caller waiting
// holds no other server's calls, nor the views; each call has the session's deadline and waits, and
// stopping a server ends its call in flight without waiting it out.
#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "audit/action_type.h"
#include "core/context.h"
#include "core/error.h"
#include "ipc/ipc_error.h"
#include "mcp_host/granola.h"
#include "mcp_host/http_transport.h"
#include "mcp_host/managed_runtime.h"
#include "mcp_host/registry.h"
#include "mcp_host/session.h"
#include "mcp_host/usage.h"

namespace velmoria::mcp_host {

enum class ServerPolicy { Standard, SuperhumanDocs, ElevenLabs, GitHub, Granola };
enum class SessionKind { Stdio, SuperhumanDocs, GithubRelay, Granola };

// Who calls: the workspace the call is made for and the signed-in member.
struct McpCaller {
  std::optional<std::string> workspace;
  std::optional<std::string> member_id;
};

struct McpHandle {
  std::string id;
  std::string name;
  std::vector<McpToolInfo> tools;
  std::optional<int> pid;
};

// A started meeting-notes session and the fingerprint of the account it proved.
struct GranolaSessionInfo {
  McpHandle handle;
  std::string context_fingerprint;
};

// One registered server as the views give it.
struct RegisteredServerTools {
  std::string server_id;
  std::string name;
  std::vector<McpToolDef> tools;
  bool connected = false;  // a stdio child still runs; a remote session counts while held
};

// A tool call held for the member's approval; the agents' tool-server tools fill and drain it.
struct StagedCall {
  std::string server_id;
  std::string call_id;
  std::string tool;
  Json arguments;
  std::optional<McpCaller> caller;
};

class StagedCalls {
 public:
  void stage(StagedCall call);
  std::optional<StagedCall> take(const std::string& server_id, const std::string& call_id);
  std::vector<StagedCall> list() const;
  // Drops every call held for a server that is gone.
  void forget_server(const std::string& server_id);

 private:
  mutable std::mutex mutex_;
  std::map<std::pair<std::string, std::string>, StagedCall> calls_;
};

// What a start and a call reach outside the host; the process's own by default, replaced in tests.
struct HostServices {
  // Where the member's folders are read from (the import, the managed runtime).
  const Context* context = nullptr;
  // Writes one audit row (source "mcp_host", not confirmed by the member); the error's text.
  std::function<Expected<void, std::string>(audit::ActionType, const Json&)> audit;
  // The folder holding our own uv and uvx.
  std::function<std::optional<std::filesystem::path>()> uv_folder;
  std::function<RuntimeInputs()> runtime_inputs;
  // The tool-server memory budget, and the resident memory of the tool servers running now.
  std::function<std::uint64_t()> rss_budget;
  std::function<std::uint64_t(std::uint64_t budget)> live_rss;
  // Opens the remote transport of a built-in connection; unset: the built-in endpoints of the
  // context's environment with the built-in HTTP client.
  std::function<Expected<std::unique_ptr<McpTransport>, McpError>(RemoteService, std::string token)> remote;
  // A started stdio server's per-message wait, which also bounds each write to it (tests shorten it).
  std::chrono::milliseconds stdio_wait = kDefaultWait;
};
HostServices process_host_services(const Context& context);

inline constexpr std::uint64_t kSpawnReserveBytes = 52428800;

inline constexpr std::string_view kGithubRelayName = "velmoria-github";
// A workspace whose relay start failed is not tried again for this long.
inline constexpr std::chrono::seconds kGithubStartBackoff{30};

// One start of a workspace's GitHub relay for one member.
struct GithubRelayStart {
  std::string workspace;
  std::string member_id;
  // Asked before every request; answers none once the bearer is no longer this member's.
  Bearer::Source bearer;
  // Connect within 5 s; 20 s for the whole request and for any quiet spell in it.
  McpHttpClient client{std::chrono::seconds{5}, std::chrono::seconds{20}, std::chrono::seconds{20}, nullptr};
};

class McpHost {
 public:
  static constexpr std::string_view state_name = "McpHost";

  explicit McpHost(HostServices services);
  ~McpHost();
  McpHost(const McpHost&) = delete;
  McpHost& operator=(const McpHost&) = delete;

  // Audits, plans the environment, checks the memory budget, spawns, handshakes and registers a
  // stdio server. `workspace` binds it to one workspace's callers.
  Expected<McpHandle, IpcError> start_scoped(const McpConfig& config, std::optional<std::string> workspace);

  // Registers a session that has already handshaked and listed its tools.
  McpHandle finish_start(std::string name, std::optional<int> pid, std::vector<McpToolDef> tools,
                         std::unique_ptr<McpSession> session, std::function<bool()> alive, ServerPolicy policy,
                         std::optional<std::string> workspace, SessionKind kind = SessionKind::Stdio,
                         std::optional<std::string> member_id = std::nullopt,
                         std::optional<GranolaBinding> granola = std::nullopt,
                         std::optional<std::string> granola_fingerprint = std::nullopt);

  // The meeting-notes session of one linked account: checks the binding, the expected fingerprint
  // and the token, handshakes, proves the account and replaces the connection's earlier session.
  Expected<GranolaSessionInfo, IpcError> start_granola(std::string access_token, const GranolaBinding& binding,
                                                       const std::optional<std::string>& expected_fingerprint);
  // Whether a session was removed.
  Expected<bool, IpcError> stop_granola(const GranolaBinding& binding);
  // Narrows the live session's permissions (never widens them) and cuts its tools to match.
  Expected<void, IpcError> set_granola_permissions(const GranolaBinding& binding);
  // Proves the account behind the running session bound exactly to `binding` again: false when no
  // session has that binding, an error when the account answers otherwise or not at all.
  Expected<bool, IpcError> verify_granola(const GranolaBinding& binding);
  // Hands a refreshed token to the running session of the binding's connection, which keeps its id.
  // False when there is none, or its transport cannot take a new token, or the token is unusable.
  Expected<bool, IpcError> hand_granola_token(const GranolaBinding& binding, std::string access_token);
  // Brings the running session of the binding's connection to the binding's permissions, wider or
  // narrower: proves its account again and lists its tools anew under them. Nothing to do when no
  // session runs or it already has exactly this binding.
  Expected<void, IpcError> resync_granola(const GranolaBinding& binding);
  // The binding of the registered meeting-notes server `server_id`, when `caller` may use it.
  Expected<GranolaBinding, IpcError> granola_binding_of(std::string_view server_id, const McpCaller& caller);

  // The remote transport of a built-in connection, as the services open it.
  Expected<std::unique_ptr<McpTransport>, McpError> open_remote(RemoteService service, std::string token);
  // One audit row of the host (source "mcp_host", not confirmed by the member).
  Expected<void, std::string> audit(audit::ActionType type, const Json& payload) { return services_.audit(type, payload); }

  // An unknown id changes nothing. A call in flight on the server ends at once.
  void stop(const std::string& server_id);
  void stop_by_name(std::string_view name);

  // The one way agents call a tool: checks, the `mcp_call` audit row, the re-check, the call,
  // metering, the span and the scale triggers.
  Expected<McpCallResult, IpcError> call_with_access(const std::string& server_id, const std::string& tool,
                                                     const Json& arguments, const std::optional<McpCaller>& caller);

  std::vector<RegisteredServerTools> registered_server_tools();
  // What a workspace's member may see: workspace-bound servers only for their own workspace, a
  // GitHub relay session only for its member.
  std::vector<RegisteredServerTools> registered_server_tools_for_tenant(const std::optional<std::string>& workspace,
                                                                        const std::optional<std::string>& member_id);
  std::vector<RegisteredServerTools> registered_server_tools_for_principal(const std::optional<std::string>& workspace,
                                                                           const std::optional<std::string>& member_id);

  // Connects the workspace's GitHub relay on the runtime and registers it with its issue and project
  // tools. None (nothing done) while a start for the workspace is under way, within the back-off
  // after a failed one, or when a relay already runs there; a failure starts the back-off.
  Expected<std::optional<McpHandle>, IpcError> start_github(const GithubRelayStart& start);

  // The GitHub relay of a workspace: its server id and the member it was started for.
  std::optional<std::pair<std::string, std::string>> github_session(const std::string& workspace);
  void note_github_check(const std::string& member_id);
  std::optional<std::chrono::steady_clock::time_point> last_github_check(const std::string& member_id);
  void forget_github_check(const std::string& member_id);

  const Context& context() const { return services_.context ? *services_.context : Context::process(); }
  McpUsageMeter& meter() { return meter_; }
  ScaleWatcher& scale() { return scale_; }
  StagedCalls& staged_calls() { return staged_; }
  std::vector<ScaleTrigger> detect_scale();

 private:
  struct Registered;
  Expected<void, IpcError> check_call(const Registered& server, const std::string& tool, const Json& arguments,
                                      const std::optional<McpCaller>& caller) const;
  Expected<McpCallResult, McpError> call_registered_tool(Registered& server, const std::string& tool,
                                                        const Json& arguments);
  // Removes every session of the binding's connection under the servers lock.
  bool remove_granola(const GranolaBinding& binding);
  template <class Keep>
  std::vector<RegisteredServerTools> view(Keep keep);
  // Ends a server taken out of the registry: waits for its call in flight (its stop signal has
  // ended it) and drops the session, so the child is gone when this returns.
  static void retire(std::shared_ptr<Registered> server);

  HostServices services_;
  std::atomic<std::uint64_t> start_counter_{1};
  std::mutex servers_mutex_;
  std::map<std::string, std::shared_ptr<Registered>> servers_;
  // Each server's name and stop signal, reachable while a call holds the server's call lock.
  struct Live {
    std::string name;
    std::shared_ptr<McpStopSignal> signal;
  };
  std::mutex signals_mutex_;
  std::map<std::string, Live> signals_;
  std::mutex github_mutex_;
  std::map<std::string, std::chrono::steady_clock::time_point> github_checks_;
  std::set<std::string, std::less<>> github_starting_;
  std::map<std::string, std::chrono::steady_clock::time_point, std::less<>> github_failed_;
  McpUsageMeter meter_;
  ScaleWatcher scale_;
  StagedCalls staged_;
};

// What the GitHub relay's bearer is checked against on every request: the workspace's bearer from
// the keychain, the signed-in user, and the GitHub link's confirmation of who a bearer belongs to.
struct RelayIdentity {
  std::function<std::optional<std::string>(std::string_view workspace)> bearer;
  std::function<std::optional<std::string>()> signed_in_user;
  std::function<std::optional<std::string>(const std::optional<std::string>& user, std::string_view bearer)> github_member;
};
// The relay transport's bearer source: the workspace's bearer, only while the confirmed member is
// the one the relay was started for; otherwise its copy is overwritten and nothing is answered.
std::function<std::optional<std::string>()> member_bound_bearer(std::string workspace, std::string member_id,
                                                                RelayIdentity identity);

// The tools a GitHub relay session keeps.
bool is_relay_tool(std::string_view tool);

// The call rules of servers started for ElevenLabs.
Expected<void, IpcError> ensure_elevenlabs_call(const std::string& tool, const Json& arguments);

inline constexpr std::string_view kElevenLabsPackage = "elevenlabs-mcp";
inline constexpr std::string_view kElevenLabsVoiceVariable = "ELEVENLABS_DEFAULT_VOICE_ID";
// The catalog id is the package's, or the command or an argument names the package in one of its
// segments (cut at path and version punctuation; case, "_" for "-" and repeated "-" ignored).
bool config_targets_elevenlabs(const McpConfig& config);
// The inherited ELEVENLABS_ variables (any case) the server's own configuration does not set.
std::vector<std::string> inherited_elevenlabs_removals(const std::map<std::string, std::string>& configured,
                                                       const std::vector<std::pair<std::string, std::string>>& inherited);
// The four reviewed tools; text to speech loses its voice choice.
std::vector<McpToolDef> filter_elevenlabs_tools(std::vector<McpToolDef> tools);

// The three built-in connections, kept out of the usage figures.
bool is_builtin_connection_name(std::string_view name);

}  // namespace velmoria::mcp_host
