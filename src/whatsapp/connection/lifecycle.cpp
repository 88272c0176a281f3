#include "whatsapp/connection/lifecycle.h"

#include <system_error>
#include <thread>

#include "core/log.h"

namespace velmoria::whatsapp {

namespace fs = std::filesystem;

namespace {

// Clears the preparing flag however the holder of the lifecycle lock leaves.
struct Preparing {
  explicit Preparing(std::atomic<bool>& flag) : flag_(flag) { flag_.store(true); }
  ~Preparing() { flag_.store(false); }
  Preparing(const Preparing&) = delete;
  Preparing& operator=(const Preparing&) = delete;
  std::atomic<bool>& flag_;
};

bool is_up_or_starting(const BridgePhase& phase) {
  return phase.kind == PhaseKind::Starting || phase.kind == PhaseKind::Running;
}

// Removes a folder with all its content; a folder that is not there is not an error.
Expected<void, IpcError> remove_tree(const fs::path& folder) {
  std::error_code ec;
  fs::remove_all(folder, ec);
  if (ec && ec != std::errc::no_such_file_or_directory)
    return std::unexpected(IpcError::io(IoError{"remove " + folder.string(), ec.value()}));
  return {};
}

}  // namespace

Connection& Connection::process() {
  static Connection connection;
  return connection;
}

mcp_host::McpConfig mcp_config(const Paths& paths, const fs::path& wheel) {
  mcp_host::McpConfig config;
  config.name = std::string(kToolsServerName);
  config.command = "uvx";
  config.args = {"--python", "3.13", "--from", path_text(wheel), std::string(tools_entry_point())};
  config.cwd = path_text(paths.root);
  config.catalog_id = std::string(kToolsCatalogId);
  config.env = {
      {"WHATSAPP_API_TOKEN", api_token()},
      {"WHATSAPP_AUDIT_LOG", "false"},
      {"WHATSAPP_BRIDGE_HOST", "127.0.0.1"},
      {"WHATSAPP_BRIDGE_PORT_FILE", path_text(paths.port_file())},
      {"WHATSAPP_BRIDGE_SUPERVISOR", "Velmoria"},
      {"WHATSAPP_MCP_ROOT", path_text(paths.root)},
  };
  return config;
}

IpcError coded(const IpcError& error, std::string_view fallback) {
  const std::string text = error.display();
  if (text.find("whatsapp:") != std::string::npos) return error;
  log_line("[whatsapp] {}: {}", fallback, text);
  return IpcError::runtime(std::string(fallback));
}

Expected<void, IpcError> connect_work(Connection& connection, const Services& services, const fs::path& app_data,
                                      const std::string& scope_id) {
  // 1-2. Only a personal workspace of this machine.
  auto rows = services.tenants();
  if (!rows) return std::unexpected(IpcError::runtime("workspaces could not be verified"));
  bool personal = false;
  for (const auto& row : *rows)
    if (row.tenant_id == scope_id && row.requires_personal_credential == true) personal = true;
  if (!personal) return std::unexpected(IpcError::runtime("whatsapp:personal_only"));

  // 3. The lifecycle lock; the status shows "starting" while it is held here.
  std::lock_guard lifecycle(connection.lifecycle);
  Preparing preparing(connection.preparing);

  // 4-5. One workspace holds WhatsApp at a time.
  const auto paths = Paths::under(app_data);
  auto saved = load(paths.root);
  if (saved.enabled && saved.tenant_id && *saved.tenant_id != scope_id)
    return std::unexpected(IpcError::runtime("whatsapp:connected_elsewhere"));

  // 6. The team's tool policy, for the launch as it will be made.
  if (auto allowed = services.ensure_allowed(mcp_config(paths, paths.bin / tools_wheel_name())); !allowed) {
    log_line("[whatsapp] the team's tool policy refused WhatsApp: {}", allowed.error().display());
    return std::unexpected(IpcError::runtime("whatsapp:policy_refused"));
  }

  // 7. Switched on for this workspace; a phone linked before stays linked.
  saved.enabled = true;
  saved.tenant_id = scope_id;
  TRY_VOID(save(paths.root, saved));

  // 8-9. The bridge: left alone while it starts, asked to reconnect while it runs, else started.
  const auto phase = services.phase();
  fs::path wheel;
  if (is_up_or_starting(phase)) {
    if (phase.kind == PhaseKind::Running)
      if (auto port = services.port()) (void)services.post(*port, "/api/auth/reconnect", Json(nullptr));
    wheel = TRY(services.install(paths));
  } else {
    wheel = TRY(services.start_bridge(paths));
  }

  // 10. The tools beside the QR code.
  start_tools(connection, services, paths, wheel, scope_id);
  return {};
}

Expected<bool, IpcError> disconnect_work(Connection& connection, const Services& services, const fs::path& app_data) {
  std::lock_guard lifecycle(connection.lifecycle);
  const auto paths = Paths::under(app_data);

  // 2-3. A confirmed log-out means the phone no longer lists this computer.
  std::optional<bool> may_still_list;
  if (auto port = services.port()) {
    if (services.post(*port, "/api/auth/logout", Json(nullptr)).has_value()) may_still_list = false;
  }
  // A saved record that could not be read cannot say the phone was never linked.
  if (!may_still_list) {
    auto saved = read_saved(paths.root);
    may_still_list = saved ? saved->linked : true;
  }

  // 4-6. The tools first (a start in flight loses), then the bridge.
  {
    std::lock_guard tools(connection.tools.mutex);
    connection.tools.set(WhatsAppTools{});
    ++connection.tools.generation;
  }
  services.stop_by_name(kToolsServerName);
  services.stop_bridge();

  // 7-9. Switched off; the messages and the database key go, the release stays.
  TRY_VOID(save(paths.root, Saved{}));
  TRY_VOID(remove_tree(paths.store));
  TRY_VOID(remove_tree(paths.media));
  (void)services.delete_db_key();
  return *may_still_list;
}

void start_tools(Connection& connection, const Services& services, const Paths& paths, const fs::path& wheel,
                 const std::string& tenant_id) {
  std::uint64_t generation = 0;
  {
    std::lock_guard tools(connection.tools.mutex);
    for (const auto& server : services.registered())
      if (server.name == kToolsServerName) {
        connection.tools.set(WhatsAppTools{WhatsAppTools::Kind::ready, {}});
        return;
      }
    if (connection.tools.state.kind == WhatsAppTools::Kind::starting) return;
    connection.tools.set(WhatsAppTools{WhatsAppTools::Kind::starting, {}});
    generation = connection.tools.generation;
  }

  auto body = [&connection, services, config = mcp_config(paths, wheel), tenant_id, generation] {
    Expected<mcp_host::McpHandle, IpcError> started = std::unexpected(IpcError::runtime("not started"));
    if (auto prepared = services.prepare_python(); !prepared) started = std::unexpected(prepared.error());
    else started = services.start_scoped(config, tenant_id);

    std::unique_lock tools(connection.tools.mutex);
    if (connection.tools.generation != generation) {
      // A disconnect came in meanwhile: what was started goes again.
      tools.unlock();
      if (started) services.stop_server(started->id);
      return;
    }
    if (started) {
      connection.tools.set(WhatsAppTools{WhatsAppTools::Kind::ready, {}});
    } else {
      connection.tools.set(WhatsAppTools::failed(std::string(kToolsFailed)));
      tools.unlock();
      log_line("[whatsapp] the tools did not start: {}", started.error().display());
    }
  };
  std::string error;
  if (!services.spawn_thread(std::move(body), error)) {
    log_line("[whatsapp] could not start the tools thread: {}", error);
    std::lock_guard tools(connection.tools.mutex);
    if (connection.tools.generation == generation) connection.tools.set(WhatsAppTools::failed(std::string(kToolsFailed)));
  }
}

void startup_launch(Connection& connection, const Services& services,
                    const std::function<std::optional<fs::path>()>& app_data) {
  std::lock_guard lifecycle(connection.lifecycle);
  auto folder = app_data();
  if (!folder) return;
  const auto paths = Paths::under(*folder);
  const auto saved = load(paths.root);
  if (!saved.enabled || !saved.tenant_id) return;

  Preparing preparing(connection.preparing);
  if (!services.ensure_allowed(mcp_config(paths, paths.bin / tools_wheel_name()))) {
    // Left switched on: the next launch asks the policy again.
    log_line("[whatsapp] not started: the team's tool policy does not allow it now");
    return;
  }
  auto wheel = services.start_bridge(paths);
  if (!wheel) {
    log_line("[whatsapp] could not start on launch: {}", wheel.error().display());
    return;
  }
  start_tools(connection, services, paths, *wheel, *saved.tenant_id);
}

}  // namespace velmoria::whatsapp
