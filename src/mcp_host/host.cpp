/*
 * Starts, lists, calls and stops MCP tool servers, whether child processes or remote sessions.
 * Each start writes its audit row, connects, shakes hands, lists and filters the tools, and ends
 * in finish_start, which registers the server. A call is checked against the server's binding and
 * policy, audited, checked again, then run under that server's own call lock. Stopping raises the
 * server's stop signal first, takes the record out of the map, and only then waits for the call
 * lock to drop the session.
 */
#include "mcp_host/host.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <limits>

#include <fmt/format.h>

#include "audit/audit_store.h"
#include "auth/scope_ids.h"
#include "auth/remote_endpoints.h"
#include "core/log.h"
#include "core/text/unicode_text.h"
#include "core/text/utf8.h"
#include "mcp_host/child_transport.h"
#include "mcp_host/endpoints.h"
#include "reliability/footprint_mcp.h"
#include "runtime/client.h"
#include "telemetry/otel.h"

namespace velmoria::mcp_host {
namespace fs = std::filesystem;

// Shared ownership lets a call or check go on using a record that stop has already taken out of
// servers_. The tools and the Granola flags change under the servers lock and the session under
// call_mutex; the name and the fingerprint are set before registration and then only read.
struct McpHost::Registered {
  std::string name;
  std::vector<McpToolDef> tools;
  // The workspace whose callers alone may use the server. Empty means check_call and the listings
  // apply no workspace test.
  std::optional<std::string> tenant_id;
  // Held for each exchange with the server, never together with the servers lock: a server that
  // keeps its caller waiting holds nobody else.
  std::mutex call_mutex;
  std::unique_ptr<McpSession> session;  // under call_mutex; gone once the server is stopped
  // Empty for a session with no liveness test of its own; view reports such a server as alive.
  std::function<bool()> alive;
  ServerPolicy policy = ServerPolicy::Standard;
  SessionKind kind = SessionKind::Stdio;
  std::optional<std::string> member_id;  // the GitHub relay's member
  // A meeting-notes connection: whose it is, and the account fingerprint it proved at its start.
  std::optional<GranolaBinding> granola;
  std::string granola_fingerprint;
};

namespace {

// Matched whole and case-sensitively by listed, so a tool the server adds later is refused until
// its name is put here.
constexpr std::array<std::string_view, 11> kSuperhumanDocsTools{
    "search",          "url_convert",      "whoami",        "tool_guide",         "name_match",     "document_outline",
    "page_describe",   "table_rows_read",  "table_columns_read", "content_read",  "formula_execute"};
// Used twice: start_github leaves other tools out of the registered list, and check_call refuses
// them by name even if a caller asks for one anyway.
constexpr std::array<std::string_view, 12> kGithubTools{
    "add_issue_comment", "issue_read", "issue_write",     "list_issue_fields",    "list_issue_types", "list_issues",
    "search_issues",     "sub_issue_write", "update_issue_comment", "projects_get", "projects_list", "projects_write"};
constexpr std::array<std::string_view, 4> kElevenLabsTools{"text_to_speech", "list_models", "check_subscription", "get_voice"};
constexpr std::array<std::string_view, 3> kBuiltinNames{"velmoria-superhuman-docs", "velmoria-granola", "velmoria-github"};

// The running session of the binding's connection, whatever its permissions; with the servers
// lock held.
template <class Servers>
typename Servers::mapped_type granola_connection(const Servers& servers, const GranolaBinding& binding) {
  // Returns a copy of the map's shared pointer, so the caller can let go of the servers lock and
  // still hold the record.
  for (const auto& [id, server] : servers)
    if (server->policy == ServerPolicy::Granola && server->granola && same_granola_connection(*server->granola, binding))
      return server;
  return nullptr;
}

template <std::size_t N>
bool listed(const std::array<std::string_view, N>& list, std::string_view name) {
  return std::find(list.begin(), list.end(), name) != list.end();
}

// The label for the meter and the telemetry span; no label means success. A server that answered,
// but with is_error set, counts as failed too, under its own label.
std::optional<std::string> error_type(const Expected<McpCallResult, McpError>& outcome) {
  if (!outcome) {
    switch (outcome.error().kind()) {
      case McpError::Kind::Transport: return "transport";
      case McpError::Kind::Timeout: return "timeout";
      case McpError::Kind::Protocol: return "protocol";
      case McpError::Kind::Decode: return "decode";
    }
  }
  if (outcome->is_error) return "tool_error";
  return std::nullopt;
}

IpcError transport_failure(std::string text) { return IpcError::mcp(McpError::transport(std::move(text)).display()); }

// Compares before adding, as max - b cannot wrap. With a = max and b = 1, max > max - 1 holds and
// the result is max; a wrapped sum would be 0 and would pass the memory budget test in
// start_scoped.
std::uint64_t add_saturating(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

}  // namespace

bool is_builtin_connection_name(std::string_view name) { return listed(kBuiltinNames, name); }

bool is_relay_tool(std::string_view tool) { return listed(kGithubTools, tool); }

std::function<std::optional<std::string>()> member_bound_bearer(std::string workspace, std::string member_id,
                                                                RelayIdentity identity) {
  return [workspace = std::move(workspace), member_id = std::move(member_id),
          identity = std::move(identity)]() -> std::optional<std::string> {
    // Fetched and confirmed anew each time the function is called, so a change of signed-in user
    // between two requests is noticed at the next one.
    auto bearer = identity.bearer(workspace);
    if (!bearer) return std::nullopt;
    auto confirmed = identity.github_member(identity.signed_in_user(), *bearer);
    // Both the answer and the match are needed: a lookup that gives no member is treated like one
    // that names somebody else, and the caller gets no bearer.
    if (confirmed && *confirmed == member_id) return bearer;
    std::fill(bearer->begin(), bearer->end(), '\0');
    return std::nullopt;
  };
}

// ---- staged calls ---------------------------------------------------------------------------------

void StagedCalls::stage(StagedCall call) {
  std::lock_guard lock(mutex_);
  // The key copies both ids before the next statement moves the call they belong to.
  auto key = std::pair{call.server_id, call.call_id};
  // Staging the same server and call id again replaces the earlier call rather than keeping two.
  calls_.insert_or_assign(std::move(key), std::move(call));
}

// Finds and removes under one lock, so of two callers asking for the same staged call only one
// receives it and the other gets nothing.
std::optional<StagedCall> StagedCalls::take(const std::string& server_id, const std::string& call_id) {
  std::lock_guard lock(mutex_);
  auto it = calls_.find({server_id, call_id});
  if (it == calls_.end()) return std::nullopt;
  auto call = std::move(it->second);
  calls_.erase(it);
  return call;
}

// Copies the calls out; they all stay staged until take or forget_server removes them.
std::vector<StagedCall> StagedCalls::list() const {
  std::lock_guard lock(mutex_);
  std::vector<StagedCall> out;
  for (const auto& [key, call] : calls_) out.push_back(call);
  return out;
}

void StagedCalls::forget_server(const std::string& server_id) {
  std::lock_guard lock(mutex_);
  // The first half of the key is the server id, so the server's calls go whatever their call ids
  // are.
  std::erase_if(calls_, [&](const auto& item) { return item.first.first == server_id; });
}

// ---- services ---------------------------------------------------------------------------------------

HostServices process_host_services(const Context& context) {
  HostServices services;
  // The lambdas below keep this pointer, so the context must outlive these services and any host
  // built from them.
  const Context* ctx = &context;
  services.context = ctx;
  services.audit = [ctx](audit::ActionType type, const Json& payload) -> Expected<void, std::string> {
    // A tool-server call is made many times a second: its row is queued for the log's writer
    // rather than committed on the caller's time.
    auto row = audit::queue_action(*ctx, type, std::string("mcp_host"), payload, false);
    // The error becomes plain text for the host, which refuses the start or call when this fails.
    // Success means the row was queued, not yet that it was committed.
    if (!row) return std::unexpected(row.error().display());
    return {};
  };
  services.uv_folder = [] { return managed_uv_folder(); };
  services.runtime_inputs = [ctx] { return process_runtime_inputs(*ctx); };
  services.rss_budget = [ctx] { return reliability::mcp_rss_budget_bytes(*ctx); };
  services.live_rss = [](std::uint64_t budget) {
    // The tool servers and their ancestors are all the census reads; every other process is passed over.
    return reliability::census(static_cast<std::uint32_t>(::getpid()), reliability::tool_server_samples(), budget)
        .rss_bytes;
  };
  return services;
}

// ---- the host -----------------------------------------------------------------------------------------

McpHost::McpHost(HostServices services) : services_(std::move(services)) {}

McpHost::~McpHost() {
  // End any call in flight first, so the sessions can be dropped without waiting it out.
  {
    std::lock_guard lock(signals_mutex_);
    for (auto& [id, live] : signals_) live.signal->stop();
  }
  // Swapped into a local map so that the servers lock is free again while each retire waits for a
  // call lock.
  std::map<std::string, std::shared_ptr<Registered>> servers;
  {
    std::lock_guard lock(servers_mutex_);
    servers.swap(servers_);
  }
  for (auto& [id, server] : servers) retire(std::move(server));
}

// Waits for the exchange in flight, then empties the session. A caller that looked the record up
// earlier and is queued on the call lock finds no session and must check for that. A null record
// is accepted, since finish_start passes one for a fresh id.
void McpHost::retire(std::shared_ptr<Registered> server) {
  if (!server) return;
  std::unique_ptr<McpSession> session;
  {
    std::lock_guard call(server->call_mutex);
    session = std::move(server->session);
  }
  // Outside the call lock, so callers queued on it see the missing session at once instead of
  // waiting for the child to end.
  session.reset();  // the child is reaped here, on the stopping thread
}

// Every failure returns before finish_start, so nothing is registered for it; once the child runs,
// dropping the local session ends it. The audit row stays, so a row records an attempt and not a
// successful start.
Expected<McpHandle, IpcError> McpHost::start_scoped(const McpConfig& config, std::optional<std::string> workspace) {
  // An ElevenLabs server speaks only in the house voice, so it cannot start without one.
  const bool elevenlabs = config_targets_elevenlabs(config);
  if (elevenlabs) {
    // Only the config's own variables are searched, because an inherited ELEVENLABS_ variable is
    // taken out of the child's environment further down. A value of nothing but whitespace counts
    // as missing.
    auto voice = config.env.find(std::string(kElevenLabsVoiceVariable));
    if (voice == config.env.end() || text::trim_unicode_whitespace(voice->second).empty())
      return std::unexpected(IpcError::mcp(
          "ElevenLabs needs a house voice before it can start: set its default voice ID (ELEVENLABS_DEFAULT_VOICE_ID)"));
  }

  // 1. The audit row comes before anything is spawned.
  std::vector<std::string> env_keys;
  // Only the names go into the row. The values, which may be credentials, are left out, and so are
  // the arguments.
  for (const auto& [name, value] : config.env) env_keys.push_back(name);
  Json payload = Json::object();
  payload["name"] = config.name;
  payload["transport"] = "stdio";
  payload["command"] = config.command;
  payload["cwd"] = config.cwd ? Json(*config.cwd) : Json(nullptr);
  payload["env_keys"] = env_keys;
  if (auto written = services_.audit(audit::ActionType::McpStart, payload); !written)
    return std::unexpected(IpcError::audit("mcp start audit failed (refusing spawn): " + written.error()));

  // 2. The program: "uvx" is always our own; managed only with a catalog id.
  std::string program = config.command;
  // Only the bare word counts: a config that gives a full path to some uvx runs that path as
  // written.
  const bool own_uvx = config.command == "uvx";
  const bool managed = own_uvx && config.catalog_id.has_value();
  if (own_uvx) {
    auto uv = TRY(resolve_managed_uv_in(services_.uv_folder()));
    if (!text::is_valid_utf8(uv.uvx.native()))
      return std::unexpected(
          IpcError::mcp("the bundled Python runtime's path is not valid UTF-8; move or reinstall Velmoria Studio"));
    program = uv.uvx.string();
  }

  // 3. The environment.
  const auto inputs = services_.runtime_inputs();
  auto plan = TRY(spawn_env_plan(config.env, managed, inputs));
  // Adds the inherited ElevenLabs variables to the plan's removals, skipping names already there
  // so that none is listed twice.
  if (elevenlabs)
    for (auto& name : inherited_elevenlabs_removals(config.env, inputs.inherited))
      if (std::find(plan.remove.begin(), plan.remove.end(), name) == plan.remove.end()) plan.remove.push_back(std::move(name));

  // 4. The memory budget, before anything is spawned.
  const std::uint64_t budget = services_.rss_budget();
  // A budget below one server's reserve can't be met even with nothing running, so it gets its own
  // message and the census is not taken at all.
  if (budget < kSpawnReserveBytes)
    return std::unexpected(transport_failure(fmt::format(
        "MCP spawn refused by memory budget: io error: MCP server projected at {} B exceeds the whole MCP budget of {} B; "
        "refusing to spawn",
        kSpawnReserveBytes, budget)));
  // Adds the reserve for the new server to what the running ones use. If live use is exactly the
  // budget less the reserve, the projection equals the budget and the spawn goes ahead; one byte
  // more and it is refused.
  const std::uint64_t projected = add_saturating(services_.live_rss(budget), kSpawnReserveBytes);
  if (projected > budget)
    return std::unexpected(transport_failure(fmt::format(
        "MCP spawn refused by memory budget: io error: spawning an MCP server (~{} B) would push MCP RSS to {} B over "
        "the {} B budget; pool/reuse an existing server or defer the spawn",
        kSpawnReserveBytes, projected, budget)));

  // 5. Spawn.
  std::vector<std::string> argv{program};
  // The program stays first and the configured arguments follow it unchanged, each as its own
  // element with no shell splitting.
  argv.insert(argv.end(), config.args.begin(), config.args.end());
  PipedChildOptions options;
  options.env = child_environment(plan, inputs.inherited);
  if (config.cwd) options.cwd = fs::path(*config.cwd);
  auto spawned = ChildTransport::spawn(argv, options);
  if (!spawned) {
    auto where = config.cwd ? fmt::format(" in `{}`", *config.cwd) : std::string();
    return std::unexpected(
        transport_failure(fmt::format("failed to spawn `{}`{}: {}", program, where, spawned.error().os_text())));
  }
  // Taken before the transport moves into the session, which owns it from then on. The liveness
  // test below keeps this raw pointer, so a record must leave servers_ before its session is
  // destroyed; stop and the destructor keep that order.
  ChildTransport* child = spawned->get();
  const int pid = child->pid();

  // 6. Handshake and tool list; dropping the session ends the child.
  McpSessionOptions session_options;
  // A managed server has a separate wait for the handshake and the tool list, as its first run may
  // have to fetch packages.
  session_options.wait = managed ? kManagedStartWait : services_.stdio_wait;
  auto session = std::make_unique<McpSession>(std::move(*spawned), session_options);
  auto info = session->initialize();
  if (!info) return std::unexpected(IpcError::mcp(info.error().display()));
  log_line("[mcp_host] '{}' connected: server {} v{} (protocol {})", config.name, info->name, info->version,
           info->protocol_version);
  auto tools = session->list_tools();
  if (!tools) return std::unexpected(IpcError::mcp(tools.error().display()));
  // Back to the ordinary wait before any tool call can reach the session.
  session->set_wait(services_.stdio_wait);

  // Filtered before registration, so the handle, the listings and the tool counts all show the
  // reduced list.
  auto kept = elevenlabs ? filter_elevenlabs_tools(std::move(*tools)) : std::move(*tools);
  return finish_start(config.name, pid, std::move(kept), std::move(session), [child] { return child->alive(); },
                      elevenlabs ? ServerPolicy::ElevenLabs : ServerPolicy::Standard, std::move(workspace));
}

// The shared last step of every start. The record is filled in while no other thread can see it,
// then its stop signal and the record itself are published, each under its own lock.
McpHandle McpHost::finish_start(std::string name, std::optional<int> pid, std::vector<McpToolDef> tools,
                                std::unique_ptr<McpSession> session, std::function<bool()> alive, ServerPolicy policy,
                                std::optional<std::string> workspace, SessionKind kind,
                                std::optional<std::string> member_id, std::optional<GranolaBinding> granola,
                                std::optional<std::string> granola_fingerprint) {
  // Numbers are not reused after a stop, so an old id can't come to mean a newer server. Relaxed
  // order is enough, because only uniqueness matters.
  const auto number = start_counter_.fetch_add(1, std::memory_order_relaxed);
  // The handle takes its own copies of the name and the tool details before both are moved into
  // the record.
  McpHandle handle{fmt::format("mcp-{}", number), name, {}, pid};
  for (const auto& tool : tools) handle.tools.push_back(tool_info(tool));
  auto server = std::make_shared<Registered>();
  server->name = std::move(name);
  server->tools = std::move(tools);
  server->tenant_id = std::move(workspace);
  // Fetched while the session is still at hand and kept apart from the record, so a stop can raise
  // it without waiting for the call lock.
  auto signal = session->stop_signal();
  server->session = std::move(session);
  server->alive = std::move(alive);
  server->policy = policy;
  server->kind = kind;
  server->member_id = std::move(member_id);
  server->granola = std::move(granola);
  server->granola_fingerprint = granola_fingerprint.value_or("");
  std::shared_ptr<Registered> replaced;
  {
    // Filed ahead of the record: a call can start only once the server is in servers_, and by then
    // its signal has been stored.
    std::lock_guard lock(signals_mutex_);
    signals_[handle.id] = Live{handle.name, std::move(signal)};
  }
  {
    std::lock_guard lock(servers_mutex_);
    auto& slot = servers_[handle.id];
    // For a fresh id the slot is a null pointer. Whatever was there is carried out of the lock,
    // because retiring it may wait for a call.
    replaced = std::move(slot);
    slot = std::move(server);
  }
  retire(std::move(replaced));  // dropped like a stop
  // detect_scale takes the servers lock itself, so this has to come after the block above has
  // released it.
  deliver_scale(detect_scale());
  return handle;
}

// The order matters: without the signal first, retire would wait for the call in flight to finish
// by itself. An unknown id, or a second stop of the same one, finds nothing in either map and does
// nothing.
void McpHost::stop(const std::string& server_id) {
  {
    std::lock_guard lock(signals_mutex_);
    if (auto it = signals_.find(server_id); it != signals_.end()) {
      it->second.signal->stop();  // ends a call in flight, which then releases the server's call lock
      signals_.erase(it);
    }
  }
  std::shared_ptr<Registered> removed;
  {
    std::lock_guard lock(servers_mutex_);
    if (auto it = servers_.find(server_id); it != servers_.end()) {
      // Only the removal happens under the servers lock; the possible wait for the call lock comes
      // after it, so other servers stay usable.
      removed = std::move(it->second);
      servers_.erase(it);
    }
  }
  retire(std::move(removed));
  // Calls held for approval stay: the agents' tools that hold them answer for a server gone.
}

void McpHost::stop_by_name(std::string_view name) {
  // The ids are gathered first because stop takes the signals lock and erases from the map being
  // walked here. Several servers may share a name, and each one is stopped.
  std::vector<std::string> ids;
  {
    std::lock_guard lock(signals_mutex_);
    for (const auto& [id, live] : signals_)
      if (live.name == name) ids.push_back(id);
  }
  for (const auto& id : ids) stop(id);
}

// The call-time half of the house-voice rule; filter_elevenlabs_tools is the listing half. Tools
// on the list other than text_to_speech pass on their name alone.
Expected<void, IpcError> ensure_elevenlabs_call(const std::string& tool, const Json& arguments) {
  if (!listed(kElevenLabsTools, tool))
    return std::unexpected(
        IpcError::mcp(fmt::format("ElevenLabs tool `{}` is not on Velmoria's reviewed text-to-speech allowlist", tool)));
  if (tool != "text_to_speech" || !arguments.is_object()) return {};
  // An explicit null counts as not given. Any other value is refused, even an empty string.
  for (const char* key : {"voice_id", "voice_name"})
    if (auto it = arguments.find(key); it != arguments.end() && !it->is_null())
      return std::unexpected(IpcError::mcp(
          "ElevenLabs text to speech always uses the configured house voice; `voice_id` and `voice_name` are not accepted"));
  auto folder = arguments.find("output_directory");
  if (folder == arguments.end() || !folder->is_string()) return {};
  const auto value = text::trim_unicode_whitespace(folder->get_ref<const std::string&>());
  // Catches rooted paths in both Unix and Windows form, such as "/tmp", "\\host\share" and
  // "C:out".
  bool refused = value.starts_with('/') || value.starts_with('\\') || (value.size() >= 2 && value[1] == ':');
  std::size_t start = 0;
  // Splits on both kinds of slash and looks for a segment that is exactly ".." once trimmed.
  // "a/../b" gives "a" from 0 to 1, then ".." from 2 to 4, and is refused; "a..b/c" passes. After
  // the last segment start becomes size + 1, which ends the loop.
  while (!refused && start <= value.size()) {
    auto end = value.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = value.size();
    if (text::trim_unicode_whitespace(value.substr(start, end - start)) == "..") refused = true;
    start = end + 1;
  }
  if (refused)
    return std::unexpected(IpcError::mcp(
        "ElevenLabs text to speech saves under its own output folder; `output_directory` must be a relative folder "
        "without `..`"));
  return {};
}

namespace {

// The characters that set a package name apart in a path, a version constraint or an extras list.
// Hyphen and underscore are not among them, so a longer name that merely contains the package's
// name is not a match.
bool elevenlabs_separator(char32_t c) {
  switch (c) {
    case U'/': case U'\\': case U'.': case U'=': case U'<': case U'>': case U'~': case U'!': case U'[': case U']':
    case U'@': case U';': case U',': return true;
    default: return text::is_unicode_whitespace(c);
  }
}

// One segment normalised: ASCII lower case, "_" as "-", each run of "-" as one.
bool names_elevenlabs_package(std::string_view segment) {
  std::string out;
  for (char c : segment) {
    // "Foo__Bar" becomes "foo-bar": the capitals gain bit 0x20, the first underscore turns into a
    // hyphen, and the second is dropped because the output already ends in one.
    char n = (c >= 'A' && c <= 'Z') ? static_cast<char>(c | 0x20) : (c == '_' ? '-' : c);
    if (n == '-' && !out.empty() && out.back() == '-') continue;
    out += n;
  }
  return out == kElevenLabsPackage;
}

bool text_names_elevenlabs(std::string_view text) {
  std::size_t start = 0;
  // Runs one step past the last byte so that the final segment, which no separator follows, is
  // compared too. For "a/b" the slash at 1 closes "a", start moves to 2, and reaching 3 closes
  // "b". Bytes that are not valid UTF-8 never separate; they stay part of their segment.
  for (std::size_t i = 0; i <= text.size();) {
    text::Utf8Unit unit;
    if (i < text.size()) unit = text::decode_utf8_at(text, i);
    if (i == text.size() || (unit.valid && elevenlabs_separator(unit.code_point))) {
      if (i > start && names_elevenlabs_package(text.substr(start, i - start))) return true;
      if (i == text.size()) break;
      start = i + unit.length;
    }
    i += unit.length;
  }
  return false;
}

}  // namespace

// Any one sign is enough: the catalog id, the command or an argument. The arguments matter because
// a launcher such as uvx is given the package's name there. A config without a catalog id simply
// fails the first test.
bool config_targets_elevenlabs(const McpConfig& config) {
  if (config.catalog_id == kElevenLabsPackage) return true;
  if (text_names_elevenlabs(config.command)) return true;
  return std::any_of(config.args.begin(), config.args.end(), [](const std::string& a) { return text_names_elevenlabs(a); });
}

std::vector<std::string> inherited_elevenlabs_removals(const std::map<std::string, std::string>& configured,
                                                       const std::vector<std::pair<std::string, std::string>>& inherited) {
  std::vector<std::string> out;
  for (const auto& [raw, value] : inherited) {
    // The repaired copy serves only for comparing names, in any letter case. What goes into the
    // result is the raw name.
    const auto name = text::repair_utf8(raw);
    if (!text::ascii_upper(name).starts_with("ELEVENLABS_")) continue;
    // A variable the config sets itself, in whatever letter case, is not listed for removal, so
    // the configured value is not taken away along with the inherited one.
    const bool set_by_config = std::any_of(configured.begin(), configured.end(),
                                           [&](const auto& item) { return text::ascii_iequals(item.first, name); });
    // The raw name, so the child's environment drops exactly the inherited variable.
    if (!set_by_config) out.push_back(raw);
  }
  return out;
}

// Meant for a freshly fetched list: a second pass would put the notice in front of the description
// again. The schema is edited only where it has the expected shape; anything else is left as the
// server sent it.
std::vector<McpToolDef> filter_elevenlabs_tools(std::vector<McpToolDef> tools) {
  std::erase_if(tools, [](const McpToolDef& tool) { return !listed(kElevenLabsTools, tool.name); });
  for (auto& tool : tools) {
    if (tool.name != "text_to_speech") continue;
    if (tool.input_schema.is_object()) {
      if (auto props = tool.input_schema.find("properties"); props != tool.input_schema.end() && props->is_object()) {
        // Removed from the advertised schema because ensure_elevenlabs_call refuses a call that
        // gives either one a value.
        props->erase("voice_id");
        props->erase("voice_name");
      }
      if (auto required = tool.input_schema.find("required"); required != tool.input_schema.end() && required->is_array()) {
        // Rebuilt without the two voice names. If they stayed required, a caller following the
        // schema would have to send a field that the call check turns down. Items that are not
        // strings are kept.
        Json kept = Json::array();
        for (const auto& item : *required)
          if (!(item.is_string() && (item == "voice_id" || item == "voice_name"))) kept.push_back(item);
        *required = std::move(kept);
      }
    }
    tool.description =
        "Always speaks in the configured house voice: voice_id and voice_name are not accepted. output_directory, when "
        "given, must be a relative folder without `..`. " +
        tool.description;
  }
  return tools;
}

// ---- meeting notes --------------------------------------------------------------------------------

Expected<std::unique_ptr<McpTransport>, McpError> McpHost::open_remote(RemoteService service, std::string token) {
  // When the services supply their own opener it replaces everything below, the endpoint lookup
  // included.
  if (services_.remote) return services_.remote(service, std::move(token));
  auto endpoints = builtin_mcp_endpoints(context().env());
  // Set before the transport is built, since both the chosen endpoint and the full set handed to
  // fixed are read from this object.
  endpoints.granola = auth::granola_mcp_url(context());
  const std::string& endpoint = service == RemoteService::Granola ? endpoints.granola : endpoints.superhuman_docs;
  auto transport = StreamableHttpTransport::fixed(service, endpoint, std::move(token), endpoints);
  if (!transport) return std::unexpected(transport.error());
  return std::unique_ptr<McpTransport>(std::move(*transport));
}

// Matches on the three ids only, so a session with other permission flags is removed as well. The
// result tells whether there was one.
bool McpHost::remove_granola(const GranolaBinding& binding) {
  std::vector<std::string> ids;
  {
    std::lock_guard lock(servers_mutex_);
    for (const auto& [id, server] : servers_)
      if (server->policy == ServerPolicy::Granola && server->granola && same_granola_connection(*server->granola, binding))
        ids.push_back(id);
  }
  // Through stop, so a call in flight on the old session ends instead of holding the lock.
  for (const auto& id : ids) stop(id);
  return !ids.empty();
}

// The existing session for this connection is left alone until the new one has connected and
// proved its account, so a failure at any step before that leaves the old one running.
Expected<GranolaSessionInfo, IpcError> McpHost::start_granola(std::string access_token, const GranolaBinding& binding,
                                                              const std::optional<std::string>& expected_fingerprint) {
  TRY(validate_granola_binding(binding));
  if (expected_fingerprint && !is_granola_fingerprint(*expected_fingerprint))
    return std::unexpected(IpcError::sentence(IpcError::Kind::Mcp, std::string(kGranolaContextInvalidText)));
  Json payload = Json::object();
  payload["name"] = kGranolaServerName;
  payload["transport"] = "granola";
  // The writer's own error is not passed on; the caller gets a fixed sentence.
  if (auto written = services_.audit(audit::ActionType::McpStart, payload); !written)
    return std::unexpected(IpcError::audit("Granola start audit failed"));
  if (access_token.empty() || access_token.size() > kGranolaTokenLimit ||
      !std::all_of(access_token.begin(), access_token.end(), [](char c) { return c >= 0x21 && c <= 0x7e; }))
    return std::unexpected(transport_failure(std::string(kGranolaTokenInvalidText)));

  auto transport = open_remote(RemoteService::Granola, std::move(access_token));
  if (!transport) return std::unexpected(IpcError::mcp(transport.error().display()));
  auto session = std::make_unique<McpSession>(std::move(*transport), McpSessionOptions{});
  if (auto info = session->initialize(); !info) return std::unexpected(IpcError::mcp(info.error().display()));
  auto tools = session->list_tools();
  if (!tools) return std::unexpected(IpcError::mcp(tools.error().display()));
  // Without this tool there is no way to tell which account the token belongs to, so the session
  // is refused rather than registered unproved.
  if (std::none_of(tools->begin(), tools->end(), [](const McpToolDef& t) { return t.name == kGranolaAccountTool; }))
    return std::unexpected(IpcError::sentence(IpcError::Kind::Mcp, std::string(kGranolaUnverifiableText)));
  auto account = session->call_tool(kGranolaAccountTool, Json::object());
  if (!account) return std::unexpected(IpcError::mcp(account.error().display()));
  auto fingerprint = granola_context_fingerprint(account->text, account->is_error);
  if (!fingerprint) return std::unexpected(IpcError::mcp(fingerprint.error().display()));
  // With no expected fingerprint any account is accepted, and its fingerprint goes back to the
  // caller, who can pass it to a later start.
  if (expected_fingerprint && *fingerprint != *expected_fingerprint)
    return std::unexpected(IpcError::sentence(IpcError::Kind::Mcp, std::string(kGranolaChangedText)));
  // The account tool passes this filter whatever the flags are, so a member with neither
  // permission still has that one tool listed.
  std::erase_if(*tools, [&](const McpToolDef& t) {
    return !granola_tool_allowed(binding.notes_enabled, binding.transcripts_enabled, t.name);
  });

  // Last before registration, so a connection does not end up with its old session beside the new
  // one.
  remove_granola(binding);
  auto handle = finish_start(std::string(kGranolaServerName), std::nullopt, std::move(*tools), std::move(session), {},
                             ServerPolicy::Granola, binding.workspace_id, SessionKind::Granola, std::nullopt, binding,
                             *fingerprint);
  return GranolaSessionInfo{std::move(handle), std::move(*fingerprint)};
}

// False is not a failure: it means no session was running for these ids.
Expected<bool, IpcError> McpHost::stop_granola(const GranolaBinding& binding) {
  TRY(validate_granola_binding(binding));
  return remove_granola(binding);
}

// Only takes permissions away; resync_granola is the way to widen them. It talks to no server and
// needs no call lock, so it does not wait for a call in flight, and the next check_call sees the
// result.
Expected<void, IpcError> McpHost::set_granola_permissions(const GranolaBinding& binding) {
  TRY(validate_granola_binding(binding));
  std::lock_guard lock(servers_mutex_);
  for (auto& [id, server] : servers_) {
    if (server->policy != ServerPolicy::Granola || !server->granola || !same_granola_connection(*server->granola, binding))
      continue;
    auto& flags = *server->granola;
    // With notes on and transcripts off, a binding that asks for both leaves notes on and
    // transcripts off.
    flags.notes_enabled = flags.notes_enabled && binding.notes_enabled;
    flags.transcripts_enabled = flags.transcripts_enabled && binding.transcripts_enabled;
    std::erase_if(server->tools, [&](const McpToolDef& t) {
      return !granola_tool_allowed(flags.notes_enabled, flags.transcripts_enabled, t.name);
    });
  }
  return {};
}

// Asks the running session whose account it serves. True means the account is unchanged, false
// that no such session runs, and an error that the question failed or the account differs. A
// mismatch is only reported here; the session is not stopped.
Expected<bool, IpcError> McpHost::verify_granola(const GranolaBinding& binding) {
  TRY_VOID(validate_granola_binding(binding));
  std::shared_ptr<Registered> server;
  {
    std::lock_guard lock(servers_mutex_);
    for (const auto& [id, registered] : servers_) {
      // Compares the whole binding, flags included, unlike the other lookups. A session that runs
      // with different permissions is passed over and the answer is false.
      if (registered->policy != ServerPolicy::Granola || !registered->granola || *registered->granola != binding) continue;
      server = registered;
      break;
    }
  }
  if (!server) return false;
  std::lock_guard call(server->call_mutex);
  if (!server->session) return false;  // stopped meanwhile
  auto account = server->session->call_tool(kGranolaAccountTool, Json::object());
  if (!account) return std::unexpected(IpcError::mcp(account.error().display()));
  auto fingerprint = granola_context_fingerprint(account->text, account->is_error);
  if (!fingerprint) return std::unexpected(IpcError::mcp(fingerprint.error().display()));
  if (*fingerprint != server->granola_fingerprint) return std::unexpected(IpcError::sentence(IpcError::Kind::Mcp, std::string(kGranolaChangedText)));
  return true;
}

// Gives a running session a new token without reconnecting. False covers an unusable token and a
// missing session; on those paths the token is wiped here, while otherwise it is moved on to the
// transport.
Expected<bool, IpcError> McpHost::hand_granola_token(const GranolaBinding& binding, std::string access_token) {
  TRY_VOID(validate_granola_binding(binding));
  if (!granola_token_usable(access_token)) {
    runtime::wipe(access_token);
    return false;
  }
  std::shared_ptr<Registered> server;
  {
    std::lock_guard lock(servers_mutex_);
    server = granola_connection(servers_, binding);
  }
  // The transport is the call's own while a call runs: the token changes between two exchanges.
  if (server) {
    std::lock_guard call(server->call_mutex);
    if (server->session) return server->session->transport().replace_bearer(std::move(access_token));
  }
  // Reached when no session matches the ids, or when it was stopped between the lookup and the
  // call lock.
  runtime::wipe(access_token);
  return false;
}

// Brings a running session to new permission flags in two steps: the flags and a narrowed tool
// list at once, then a full list once the account has been proved again. No running session, or
// flags that already match, means there is nothing to do.
Expected<void, IpcError> McpHost::resync_granola(const GranolaBinding& binding) {
  TRY_VOID(validate_granola_binding(binding));
  std::shared_ptr<Registered> server;
  {
    std::lock_guard lock(servers_mutex_);
    server = granola_connection(servers_, binding);
    if (!server || *server->granola == binding) return {};
    // The new flags take effect at once; the account is proved before its tools are listed anew.
    server->granola = binding;
    // This can only shorten the list. As check_call wants a tool both allowed by the flags and
    // present in the list, a newly granted tool stays closed until the fresh list is stored below.
    std::erase_if(server->tools, [&](const McpToolDef& t) {
      return !granola_tool_allowed(binding.notes_enabled, binding.transcripts_enabled, t.name);
    });
  }
  // Declared outside the block so that the list outlives the call lock, which must be released
  // before the servers lock is taken again.
  Expected<std::vector<McpToolDef>, McpError> tools = std::vector<McpToolDef>{};
  {
    // The session is asked between this server's calls, never beside one, and never under the
    // servers lock.
    std::lock_guard call(server->call_mutex);
    if (!server->session) return {};  // stopped meanwhile
    auto account = server->session->call_tool(kGranolaAccountTool, Json::object());
    if (!account) return std::unexpected(IpcError::mcp(account.error().display()));
    auto fingerprint = granola_context_fingerprint(account->text, account->is_error);
    if (!fingerprint) return std::unexpected(IpcError::mcp(fingerprint.error().display()));
    if (*fingerprint != server->granola_fingerprint) return std::unexpected(IpcError::sentence(IpcError::Kind::Mcp, std::string(kGranolaChangedText)));
    // Asked only after the fingerprint matched, and still under the same call lock, so no other
    // exchange or token change comes between the two.
    tools = server->session->list_tools();
  }
  if (!tools) return std::unexpected(IpcError::mcp(tools.error().display()));
  std::erase_if(*tools, [&](const McpToolDef& t) {
    return !granola_tool_allowed(binding.notes_enabled, binding.transcripts_enabled, t.name);
  });
  // If the server was stopped in the meantime, this writes to a record that is no longer in
  // servers_ and changes nothing for callers.
  std::lock_guard lock(servers_mutex_);
  // A later resync's flags stand over this one's list.
  if (server->granola == binding) server->tools = std::move(*tools);
  return {};
}

// Returns a copy made under the lock, with the flags as they stand at that moment; later
// permission changes do not reach it. Both the workspace and the member must be the connection's
// own.
Expected<GranolaBinding, IpcError> McpHost::granola_binding_of(std::string_view server_id, const McpCaller& caller) {
  std::lock_guard lock(servers_mutex_);
  auto it = servers_.find(std::string(server_id));
  if (it == servers_.end()) return std::unexpected(IpcError::mcp(fmt::format("no MCP server registered with id `{}`", server_id)));
  const Registered& server = *it->second;
  if (server.policy != ServerPolicy::Granola || !server.granola)
    return std::unexpected(IpcError::mcp("MCP server is not a Granola connection"));
  if (caller.workspace != server.granola->workspace_id || caller.member_id != server.granola->member_id)
    return std::unexpected(IpcError::mcp("Granola is available only to its connected Velmoria member"));
  return *server.granola;
}

// Needs the server's call lock held and a session present, which call_with_access sees to. Granola
// calls normally cost three exchanges: account check, tool, account check.
Expected<McpCallResult, McpError> McpHost::call_registered_tool(Registered& server, const std::string& tool,
                                                                const Json& arguments) {
  if (server.policy != ServerPolicy::Granola) return server.session->call_tool(tool, arguments);
  // Bracketed by account checks: nothing is handed back once the token reaches another account.
  const auto verify = [&]() -> Expected<McpCallResult, McpError> {
    auto account = server.session->call_tool(kGranolaAccountTool, Json::object());
    if (!account) return account;
    auto fingerprint = granola_context_fingerprint(account->text, account->is_error);
    if (!fingerprint) return std::unexpected(fingerprint.error());
    if (*fingerprint != server.granola_fingerprint) return std::unexpected(McpError::protocol(std::string(kGranolaChangedText)));
    return account;
  };
  auto before = verify();
  // A call for the account tool is already answered by the check itself, so nothing more is sent.
  if (!before || tool == kGranolaAccountTool) return before;
  auto result = server.session->call_tool(tool, arguments);
  if (!result) return result;
  // The service's own error text stays out of the member's view.
  if (result->is_error) return McpCallResult{std::string(kGranolaToolFailedText), true};
  // The result is held until this second check passes. If the token moved to another account
  // during the call, the result is dropped and the caller gets the error instead.
  auto after = verify();
  if (!after) return std::unexpected(after.error());
  return result;
}

// To be called with the servers lock held, as it reads the tool list and flags that other threads
// may change. It asks first who is calling, then from which workspace, then whether the tool is
// open.
Expected<void, IpcError> McpHost::check_call(const Registered& server, const std::string& tool, const Json& arguments,
                                             const std::optional<McpCaller>& caller) const {
  if (server.policy == ServerPolicy::Granola &&
      (!caller || !server.granola || caller->workspace != server.granola->workspace_id ||
       caller->member_id != server.granola->member_id))
    return std::unexpected(IpcError::mcp("Granola is available only to its connected Velmoria member"));
  // A server bound to a workspace serves only that workspace's callers; a call that names no
  // caller cannot show it belongs there, so it is refused too.
  if (server.tenant_id && (!caller || caller->workspace != server.tenant_id))
    return std::unexpected(IpcError::mcp("MCP server is not available in this workspace"));
  // The binding can be dereferenced here because the first test has already returned for a Granola
  // server without one. The list is tested as well as the flags, so a tool the service did not
  // offer is refused.
  if (server.policy == ServerPolicy::Granola &&
      (!granola_tool_allowed(server.granola->notes_enabled, server.granola->transcripts_enabled, tool) ||
       std::none_of(server.tools.begin(), server.tools.end(), [&](const McpToolDef& t) { return t.name == tool; })))
    return std::unexpected(IpcError::mcp("Granola tool is not permitted by this connection"));
  switch (server.policy) {
    // A standard server has no list of its own, so any tool name is passed on to it.
    case ServerPolicy::Standard: break;
    case ServerPolicy::Granola: break;
    case ServerPolicy::SuperhumanDocs:
      if (!listed(kSuperhumanDocsTools, tool))
        return std::unexpected(IpcError::mcp(
            fmt::format("Superhuman Docs tool `{}` is not on Velmoria's reviewed read-only allowlist", tool)));
      break;
    case ServerPolicy::ElevenLabs: return ensure_elevenlabs_call(tool, arguments);
    case ServerPolicy::GitHub:
      if (!listed(kGithubTools, tool))
        return std::unexpected(IpcError::mcp(fmt::format("GitHub tool `{}` is not an issue or project tool", tool)));
      break;
  }
  return {};
}

// Checks, audits, checks again and then calls. Only the exchange itself runs under a lock, and
// that lock is the server's own.
Expected<McpCallResult, IpcError> McpHost::call_with_access(const std::string& server_id, const std::string& tool,
                                                            const Json& arguments,
                                                            const std::optional<McpCaller>& caller) {
  const auto unknown = [&] { return IpcError::mcp(fmt::format("no MCP server registered with id `{}`", server_id)); };
  {
    std::lock_guard lock(servers_mutex_);
    auto it = servers_.find(server_id);
    if (it == servers_.end()) return std::unexpected(unknown());
    // Ahead of the audit, so a call refused here leaves no row.
    TRY(check_call(*it->second, tool, arguments, caller));
  }
  Json payload = Json::object();
  payload["server_id"] = server_id;
  payload["tool"] = tool;
  if (auto written = services_.audit(audit::ActionType::McpCall, payload); !written)
    return std::unexpected(IpcError::audit("mcp call audit failed (refusing call): " + written.error()));

  std::shared_ptr<Registered> server;
  {
    std::lock_guard lock(servers_mutex_);
    auto it = servers_.find(server_id);
    if (it == servers_.end()) return std::unexpected(unknown());
    // The servers lock was free while the row was written, so the server may have been stopped or
    // its permissions narrowed since. The call goes by the state found now.
    TRY(check_call(*it->second, tool, arguments, caller));
    server = it->second;
  }
  std::chrono::nanoseconds elapsed{0};
  // Stands as the outcome if the session turns out to be gone, so such a call is reported and
  // metered as a transport failure.
  Expected<McpCallResult, McpError> outcome = std::unexpected(McpError::transport(std::string(kCallStoppedText)));
  {
    // Only this server's calls wait for this one; a stop ends it through its signal first, and a
    // server stopped since the lookup has no session left.
    std::lock_guard call(server->call_mutex);
    // Started once the call lock is held, so time spent queued behind other calls is not counted
    // as the tool's.
    const auto started = std::chrono::steady_clock::now();
    if (server->session) outcome = call_registered_tool(*server, tool, arguments);
    elapsed = std::chrono::steady_clock::now() - started;
  }
  // Read without the servers lock: the name does not change after registration, and the local
  // pointer keeps the record alive even after a stop.
  const std::string& server_name = server->name;
  const auto type = error_type(outcome);
  meter_.record(server_id, server_name, tool, elapsed, type.has_value());
  telemetry::otel::record_mcp_tool_call(telemetry::otel::McpToolCallSpan{server_name, tool, type, elapsed});
  deliver_scale(detect_scale());
  if (!outcome) return std::unexpected(IpcError::mcp(outcome.error().display()));
  return std::move(*outcome);
}

// Joins each running server's tool count with the meter's figures and returns the triggers that
// scale_ reports; callers pass them to deliver_scale with no lock held.
std::vector<ScaleTrigger> McpHost::detect_scale() {
  // Runs after every call: only each server's name and tool count, never a copy of its tools.
  std::vector<ServerCatalog> catalogs;
  {
    std::lock_guard lock(servers_mutex_);
    catalogs.reserve(servers_.size());
    for (const auto& [id, server] : servers_) catalogs.push_back({id, server->name, server->tools.size()});
  }
  auto stats = build_usage_stats(catalogs, meter_.snapshot());
  return scale_.detect(stats);
}

// The predicate runs with the servers lock held, so it must not call back into the host. Callers
// get copies and hold no lock afterwards.
template <class Keep>
std::vector<RegisteredServerTools> McpHost::view(Keep keep) {
  std::lock_guard lock(servers_mutex_);
  std::vector<RegisteredServerTools> out;
  // The liveness test also runs under the lock: while the record is in servers_ its session has
  // not been retired, so the child that the test points to still exists.
  for (const auto& [id, server] : servers_)
    if (keep(*server)) out.push_back({id, server->name, server->tools, !server->alive || server->alive()});
  return out;
}

std::vector<RegisteredServerTools> McpHost::registered_server_tools() {
  return view([](const Registered&) { return true; });
}

// Leaves Granola connections out altogether, even for their own member;
// registered_server_tools_for_principal is the variant that shows them.
std::vector<RegisteredServerTools> McpHost::registered_server_tools_for_tenant(const std::optional<std::string>& workspace,
                                                                               const std::optional<std::string>& member_id) {
  return view([&](const Registered& s) {
    if (s.policy == ServerPolicy::Granola) return false;
    // A server without a workspace is shown to everybody; a bound one needs an equal workspace, so
    // a caller that names none does not see it.
    if (s.tenant_id && s.tenant_id != workspace) return false;
    // The relay is listed for one member only, and a caller without a member id is turned away
    // before the comparison, so two missing ids do not count as a match.
    if (s.kind == SessionKind::GithubRelay && (!member_id || s.member_id != member_id)) return false;
    return true;
  });
}

std::vector<RegisteredServerTools> McpHost::registered_server_tools_for_principal(
    const std::optional<std::string>& workspace, const std::optional<std::string>& member_id) {
  return view([&](const Registered& s) {
    if (s.policy == ServerPolicy::Granola)
      return s.granola && workspace == s.granola->workspace_id && member_id == s.granola->member_id;
    if (s.tenant_id && s.tenant_id != workspace) return false;
    if (s.kind == SessionKind::GithubRelay && (!member_id || s.member_id != member_id)) return false;
    return true;
  });
}

// Gives a handle only when it started a session itself. An empty result is not an error: a start
// for the workspace is under way, one failed too recently, or a session already exists.
Expected<std::optional<McpHandle>, IpcError> McpHost::start_github(const GithubRelayStart& start) {
  const auto now = context().clock().steady_now();
  {
    std::lock_guard lock(github_mutex_);
    // This test and the insert below share one lock, so of two simultaneous starts for a workspace
    // only one goes on.
    if (github_starting_.contains(start.workspace)) return std::nullopt;
    const auto failed = github_failed_.find(start.workspace);
    if (failed != github_failed_.end() && now - failed->second < kGithubStartBackoff) return std::nullopt;
    github_starting_.insert(start.workspace);
  }
  // Whatever the outcome, the workspace leaves the starts under way; a failure is remembered.
  bool succeeded = false;
  const auto done = [&] {
    std::lock_guard lock(github_mutex_);
    github_starting_.erase(start.workspace);
    if (succeeded) {
      github_failed_.erase(start.workspace);
    } else {
      // The backoff runs from the moment the start failed, not from when it began, so a slow
      // failure does not use up its own waiting time.
      github_failed_[start.workspace] = context().clock().steady_now();
    }
  };
  // Runs done on every return from here on, including those inside TRY; otherwise a failed start
  // would leave the workspace marked as starting and block later ones. It is declared after
  // succeeded and done, so both still exist when it fires.
  struct Finally {
    std::function<void()> f;
    ~Finally() { f(); }
  } finally{done};

  if (github_session(start.workspace)) {
    // An existing session counts as success and clears an earlier failure.
    succeeded = true;
    return std::nullopt;
  }
  auto base = runtime::runtime_base_url(context());
  if (!base) return std::unexpected(IpcError::runtime(base.error().display()));
  const auto segment = TRY(auth::runtime_path_segment("workspace id", start.workspace));
  const std::string endpoint = fmt::format("{}/admin/adapters/{}/github/mcp", *base, segment);

  Json payload = Json::object();
  payload["name"] = kGithubRelayName;
  payload["transport"] = "streamable_http";
  payload["url"] = endpoint;
  if (auto written = services_.audit(audit::ActionType::McpStart, payload); !written)
    return std::unexpected(IpcError::audit("mcp start audit failed (refusing connect): " + written.error()));

  McpSessionOptions options;
  options.wait = std::chrono::seconds{30};
  auto session = std::make_unique<McpSession>(
      StreamableHttpTransport::assemble(start.client, RemoteService::GitHub, endpoint, Bearer::member_bound(start.bearer)),
      options);
  auto info = session->initialize();
  if (!info) return std::unexpected(IpcError::mcp(info.error().display()));
  log_line("[mcp_host] '{}' connected: server {} v{} (protocol {})", kGithubRelayName, info->name, info->version,
           info->protocol_version);
  auto listed_tools = session->list_tools();
  if (!listed_tools) return std::unexpected(IpcError::mcp(listed_tools.error().display()));
  std::vector<McpToolDef> tools;
  for (auto& tool : *listed_tools)
    if (is_relay_tool(tool.name)) tools.push_back(std::move(tool));
  // Set just before the session is registered; until then every return counts as a failure and
  // starts the backoff.
  succeeded = true;
  // There is no process to ask, so the session always reports itself alive. The workspace and
  // member given here are what the listings test.
  return finish_start(std::string(kGithubRelayName), std::nullopt, std::move(tools), std::move(session),
                      [] { return true; }, ServerPolicy::GitHub, start.workspace, SessionKind::GithubRelay,
                      start.member_id);
}

// Gives the server's id and its member's id, the latter as an empty string if none was recorded.
std::optional<std::pair<std::string, std::string>> McpHost::github_session(const std::string& workspace) {
  std::lock_guard lock(servers_mutex_);
  for (const auto& [id, server] : servers_)
    if (server->kind == SessionKind::GithubRelay && server->tenant_id == workspace)
      return std::pair{id, server->member_id.value_or("")};
  return std::nullopt;
}

// A later check for the same member overwrites the earlier time.
void McpHost::note_github_check(const std::string& member_id) {
  std::lock_guard lock(github_mutex_);
  github_checks_[member_id] = std::chrono::steady_clock::now();
}

// Nothing is returned both for a member never checked and for one whose check was forgotten.
std::optional<std::chrono::steady_clock::time_point> McpHost::last_github_check(const std::string& member_id) {
  std::lock_guard lock(github_mutex_);
  auto it = github_checks_.find(member_id);
  if (it == github_checks_.end()) return std::nullopt;
  return it->second;
}

void McpHost::forget_github_check(const std::string& member_id) {
  std::lock_guard lock(github_mutex_);
  github_checks_.erase(member_id);
}

}  // namespace velmoria::mcp_host
