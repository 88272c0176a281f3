// WhatsApp switched on and off for one personal workspace of this machine, its tools server for
// agents, and the launch that honours the choice again at start-up.
//
// Lock order: the lifecycle lock first; the tools lock and the bridge supervisor's lock are taken
// briefly inside it, never together and never across a network or process wait. The tool host's
// own lock may be taken under the tools lock (the registered-servers read), never the reverse.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "auth/tenants_index.h"
#include "core/context.h"
#include "core/error.h"
#include "core/json.h"
#include "ipc/ipc_error.h"
#include "mcp_host/host.h"
#include "mcp_host/registry.h"
#include "whatsapp/bridge_client.h"
#include "whatsapp/db_key.h"
#include "whatsapp/paths.h"
#include "whatsapp/release.h"
#include "whatsapp/saved_state.h"
#include "whatsapp/supervisor.h"
#include "whatsapp/connection/tools_state.h"

namespace velmoria::whatsapp {

inline constexpr std::string_view kToolsServerName = "velmoria-whatsapp";
inline constexpr std::string_view kToolsCatalogId = "whatsapp-mcp";

// What the connection reaches outside itself: the bridge supervisor and release, the tool host,
// the team policy, the managed Python, the tenants index and the keychain. The process's own are
// `process_services`; tests replace members one by one.
struct Services {
  const Context* context = nullptr;
  // The bridge (its supervisor is one per process).
  std::function<BridgePhase()> phase;
  std::function<std::optional<std::uint16_t>()> port;
  std::function<Expected<std::filesystem::path, IpcError>(const Paths&)> start_bridge;  // the wheel path
  std::function<void()> stop_bridge;
  std::function<Expected<std::filesystem::path, IpcError>(const Paths&)> install;  // the wheel path
  std::function<BridgeReply(std::uint16_t port, std::string_view path)> get;
  std::function<BridgeReply(std::uint16_t port, std::string_view path, const Json& body)> post;
  // Deleting the bridge's database key.
  std::function<Expected<void, IpcError>()> delete_db_key;
  // The workspaces known on this machine.
  std::function<Expected<std::vector<auth::TenantRow>, std::string>()> tenants;
  // The team tool policy's check of one launch.
  std::function<Expected<void, IpcError>(const mcp_host::McpConfig&)> ensure_allowed;
  std::function<Expected<void, IpcError>()> prepare_python;
  // The tool host.
  std::function<std::vector<mcp_host::RegisteredServerTools>()> registered;
  std::function<Expected<mcp_host::McpHandle, IpcError>(const mcp_host::McpConfig&, std::optional<std::string>)>
      start_scoped;
  std::function<void(const std::string& server_id)> stop_server;
  std::function<void(std::string_view name)> stop_by_name;
  // Starts the tools thread; false when it could not be created (the error's text in `error`).
  std::function<bool(std::function<void()> body, std::string& error)> spawn_thread;

  const Context& ctx() const { return context ? *context : Context::process(); }
};

// The process's bridge, release, keychain, tenants index and team policy; no tool host.
Services bridge_services(const Context& context = Context::process());
// The same with the tool host `host`, which the tools thread keeps alive while it runs.
Services process_services(std::shared_ptr<mcp_host::McpHost> host);

// The process-wide values of the connection. Tests make their own.
struct Connection {
  std::mutex lifecycle;
  std::atomic<bool> preparing{false};
  ToolsSlot tools;
  // Since when the bridge has been seen timed out or unauthenticated (the re-pair nudge).
  std::mutex timer_mutex;
  std::optional<std::chrono::steady_clock::time_point> timed_out_since;

  static Connection& process();
};

// The tools server's launch: our managed uvx running the wheel's entry point in the WhatsApp root.
mcp_host::McpConfig mcp_config(const Paths& paths, const std::filesystem::path& wheel);

// An error whose text already names a "whatsapp:" code passes unchanged; any other is logged and
// replaced by `fallback`.
IpcError coded(const IpcError& error, std::string_view fallback);

// The command bodies (blocking). `app_data` is the application data folder.
Expected<void, IpcError> connect_work(Connection& connection, const Services& services,
                                      const std::filesystem::path& app_data, const std::string& scope_id);
// True when a linked phone may still list this computer (the log-out was not confirmed).
Expected<bool, IpcError> disconnect_work(Connection& connection, const Services& services,
                                         const std::filesystem::path& app_data);

// Starts the tools server on a thread of its own unless it runs or is starting; returns at once.
void start_tools(Connection& connection, const Services& services, const Paths& paths,
                 const std::filesystem::path& wheel, const std::string& tenant_id);

// The start-up launch: the bridge and the tools again when WhatsApp was left switched on and the
// team policy allows it. `app_data` answers the application data folder or nothing.
void startup_launch(Connection& connection, const Services& services,
                    const std::function<std::optional<std::filesystem::path>()>& app_data);

}  // namespace velmoria::whatsapp
