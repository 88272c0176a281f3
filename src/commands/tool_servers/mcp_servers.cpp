/*
 * Exposes the tool-server host as commands: add, list, remove, restart, import, usage figures,
 * team policy and the managed Python. The handlers are thin and pass their work to run_blocking,
 * where mcp_host functions do it. Commands that change or list stored servers build a store
 * context from the host for each call. Discovery and import read the same home and configuration
 * folders, but only import registers what it finds.
 */
#include "commands/tool_servers/mcp_servers.h"

#include <algorithm>

#include "auth/services.h"

namespace velmoria::commands {
namespace mh = mcp_host;

namespace {

// Wraps a plain value so that a lambda without a declared return type yields the Expected that
// run_blocking's caller has to return.
template <class T>
Expected<T, IpcError> ok(T value) {
  return value;
}

}  // namespace

Async<Expected<mh::McpServerEntry, IpcError>> mcp_add_server(mh::McpConfig config, State<McpHost> host) {
  // The worker gets a plain pointer, not the State handle, so the host must outlive the queued
  // work. The other handlers that take the host rely on the same rule.
  McpHost* h = &*host;
  return run_blocking("mcp add server", [h, config = std::move(config)]() -> Expected<mh::McpServerEntry, IpcError> {
    return mh::register_and_start(mh::process_store_context(*h), config);
  });
}

Async<Expected<std::vector<mh::McpServerEntry>, IpcError>> mcp_list_servers(State<McpHost> host) {
  McpHost* h = &*host;
  return run_blocking("mcp list servers", [h]() { return mh::list_servers(mh::process_store_context(*h)); });
}

Async<Expected<std::monostate, IpcError>> mcp_remove_server(std::string name, State<McpHost> host) {
  McpHost* h = &*host;
  return run_blocking("mcp remove server", [h, name = std::move(name)]() -> Expected<std::monostate, IpcError> {
    // TRY hands a failure straight back to the caller; the empty success value is reached only
    // when the removal worked.
    TRY(mh::remove_server(mh::process_store_context(*h), name));
    return std::monostate{};
  });
}

Async<Expected<mh::McpServerEntry, IpcError>> mcp_restart_server(std::string name, State<McpHost> host) {
  McpHost* h = &*host;
  return run_blocking("mcp restart server", [h, name = std::move(name)]() {
    return mh::restart_server(mh::process_store_context(*h), name);
  });
}

// Built-in connections are kept out of the figures in three places: the metered rows, the server
// catalogue and the scale triggers. A new source of figures needs the same filter, or built-in
// names will show up among the member's servers.
mh::McpUsageStats usage_stats_of(McpHost& host) {
  auto rows = host.meter().snapshot();
  std::erase_if(rows, [](const mh::ToolUsageRow& row) { return mh::is_builtin_connection_name(row.server_name); });
  std::vector<mh::ServerCatalog> servers;
  for (const auto& s : host.registered_server_tools_for_tenant(std::nullopt, std::nullopt))
    if (!mh::is_builtin_connection_name(s.name)) servers.push_back({s.server_id, s.name, s.tools.size()});
  auto stats = mh::build_usage_stats(servers, rows);
  for (const auto& trigger : host.scale().fired()) {
    // A trigger without a server name is kept, since it cannot belong to a built-in connection by
    // name.
    if (trigger.server_name && mh::is_builtin_connection_name(*trigger.server_name)) continue;
    stats.scale_triggers.push_back({std::string(mh::reason_text(trigger.reason)), trigger.server_name, trigger.value});
  }
  return stats;
}

Async<Expected<mh::McpUsageStats, IpcError>> mcp_usage_stats(State<McpHost> host) {
  McpHost* h = &*host;
  return run_blocking("mcp usage stats", [h]() { return ok(usage_stats_of(*h)); });
}

Async<Expected<mh::McpGovernanceView, IpcError>> mcp_governance_view() {
  return run_blocking("mcp governance view", []() -> Expected<mh::McpGovernanceView, IpcError> {
    // If the policies cannot be resolved the command returns that error, so an unreadable source
    // is not shown as an empty view.
    auto resolution = TRY(mh::resolve_governing_policies(mh::process_governance_sources()));
    return mh::governance_view(resolution);
  });
}

namespace {
std::optional<std::filesystem::path> home_of(const Context& context) {
  auto home = context.home();
  if (home.empty()) return std::nullopt;
  return home;
}
// A relative folder counts as none, because it would resolve against whatever the working
// directory happens to be. home_of tests only for empty.
std::optional<std::filesystem::path> config_of(const Context& context) {
  auto folder = context.config_home();
  if (folder.empty() || folder.is_relative()) return std::nullopt;
  return folder;
}
}  // namespace

// Nothing is registered or started here. The name, command and arguments are moved into the answer
// so the member can look at them first.
Async<Expected<std::vector<DiscoveredMcpServer>, IpcError>> mcp_discover_importable_servers() {
  return run_blocking("mcp discover importable servers", []() {
    const auto& context = auth::sign_in_context();
    std::vector<DiscoveredMcpServer> found;
    for (auto& server : mh::discover_importable(home_of(context), config_of(context)))
      found.push_back({std::move(server.name), std::move(server.command), std::move(server.args)});
    return ok(std::move(found));
  });
}

// One bad entry does not stop the import. With three configs of which the second fails to
// register, two land in imported and one in skipped, and the function still returns normally; that
// is why its result is not an Expected.
mh::ImportResult import_fleet(const mh::StoreContext& store, const Context& context) {
  auto read = mh::read_sources(home_of(context), config_of(context), true);
  auto core = mh::import_core(read.sources);
  mh::ImportResult result;
  result.skipped = std::move(read.skipped);
  // The skipped list grows in three steps: what reading the sources left out, what import_core
  // left out, and then the registrations that fail in the loop below.
  result.skipped.insert(result.skipped.end(), core.skipped.begin(), core.skipped.end());
  // This is import_core's own count, taken before registration, so it can differ from the number
  // of imported entries.
  result.found = core.found;
  result.sources = std::move(core.sources);
  for (const auto& config : core.configs) {
    auto entry = mh::register_and_start(store, config);
    // A failed registration is recorded under the config's name with "registry" as its source,
    // which sets it apart from entries dropped earlier, and carries the error's own text.
    if (entry) result.imported.push_back(std::move(*entry));
    else result.skipped.push_back({config.name, "registry", entry.error().display()});
  }
  return result;
}

Async<Expected<mh::ImportResult, IpcError>> mcp_import_fleet(State<McpHost> host) {
  McpHost* h = &*host;
  // The import takes its folders from the host's context, while discovery uses the sign-in
  // context. Both have to point at the same home and configuration folders for the preview to
  // match the import.
  return run_blocking("mcp import fleet", [h]() { return ok(import_fleet(mh::process_store_context(*h), h->context())); });
}

Async<Expected<mh::ManagedRuntimeStatus, IpcError>> mcp_prepare_managed_runtime() {
  return run_blocking("mcp prepare managed runtime", []() {
    return mh::prepare_python(mh::managed_uv_folder(), mh::process_runtime_inputs(auth::sign_in_context()));
  });
}

// The names in braces must follow the handler's parameters, leaving out the State one. Handlers
// that take only State, or nothing, are added without a list.
void declare_mcp_server_commands(CommandTable& table) {
  table.add("mcp_add_server", &mcp_add_server, {"config"})
      .owner(13)
      .doc(" Adds a stdio tool server, or edits the stored one of the same name, and starts it. Environment\n"
           " values go to the keychain; a failed start is reported in the answer's `error`.");
  table.add("mcp_list_servers", &mcp_list_servers)
      .owner(13)
      .doc(" The stored tool servers with their live state and tools; secret names only, never values.");
  table.add("mcp_remove_server", &mcp_remove_server, {"name"})
      .owner(13)
      .doc(" Stops the named server, deletes its keychain secrets, then its stored row.");
  table.add("mcp_restart_server", &mcp_restart_server, {"name"})
      .owner(13)
      .doc(" Starts the named stored server again (the Retry action), under today's team policy.");
  table.add("mcp_usage_stats", &mcp_usage_stats)
      .owner(13)
      .doc(" Calls, errors and latencies per tool server and tool since launch, and the scale triggers fired.");
  table.add("mcp_governance_view", &mcp_governance_view)
      .owner(13)
      .doc(" Which team scopes govern tool-server registration here and what each allows.");
  table.add("mcp_discover_importable_servers", &mcp_discover_importable_servers)
      .owner(13)
      .doc(" The servers the import would register, with each command, before the member confirms.");
  table.add("mcp_import_fleet", &mcp_import_fleet)
      .owner(13)
      .doc(" Registers and starts the stdio servers configured in other programs on this machine.");
  table.add("mcp_prepare_managed_runtime", &mcp_prepare_managed_runtime)
      .owner(13)
      .doc(" Makes sure the managed Python for tool servers is present.");
}

}  // namespace velmoria::commands
