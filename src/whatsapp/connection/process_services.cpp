// The connection's services over this process's bridge supervisor, release, keychain, tenants
// index, team policy, managed Python and tool host.
#include <pthread.h>

#include <system_error>
#include <thread>

#include "auth/services.h"
#include "auth/tenants_index.h"
#include "mcp_host/governance.h"
#include "mcp_host/managed_runtime.h"
#include "whatsapp/connection/lifecycle.h"

namespace velmoria::whatsapp {

Services bridge_services(const Context& context) {
  Services services;
  services.context = &context;
  services.phase = [] { return Supervisor::process().phase(); };
  services.port = [] { return Supervisor::process().port(); };
  services.start_bridge = [&context](const Paths& paths) {
    return start_bridge(paths, ReleaseSettings::from(context), auth::keyring());
  };
  services.stop_bridge = [] { Supervisor::process().stop(); };
  services.install = [&context](const Paths& paths) -> Expected<std::filesystem::path, IpcError> {
    auto release = TRY(install(ReleaseSettings::from(context), paths.bin));
    return release.wheel;
  };
  services.get = [](std::uint16_t port, std::string_view path) { return bridge_get(port, path); };
  services.post = [](std::uint16_t port, std::string_view path, const Json& body) {
    return bridge_post(port, path, body);
  };
  services.delete_db_key = [] { return delete_db_key(auth::keyring()); };
  services.tenants = []() -> Expected<std::vector<auth::TenantRow>, std::string> {
    auto rows = auth::tenants_index()->read();
    if (!rows) return std::unexpected(rows.error().display());
    return *rows;
  };
  services.ensure_allowed = [](const mcp_host::McpConfig& config) {
    return mcp_host::ensure_allowed(config, mcp_host::process_governance_sources());
  };
  services.prepare_python = []() -> Expected<void, IpcError> {
    TRY(mcp_host::prepare_python(mcp_host::managed_uv_folder(),
                                 mcp_host::process_runtime_inputs(auth::sign_in_context())));
    return {};
  };
  services.spawn_thread = [](std::function<void()> body, std::string& error) {
    try {
      std::thread([body = std::move(body)] {
        pthread_setname_np(pthread_self(), "whatsapp-tools");
        body();
      }).detach();
      return true;
    } catch (const std::system_error& e) {
      error = e.what();
      return false;
    }
  };
  return services;
}

Services process_services(std::shared_ptr<mcp_host::McpHost> host) {
  auto services = bridge_services(host->context());
  services.registered = [host] { return host->registered_server_tools(); };
  services.start_scoped = [host](const mcp_host::McpConfig& config, std::optional<std::string> workspace) {
    return host->start_scoped(config, std::move(workspace));
  };
  services.stop_server = [host](const std::string& id) { host->stop(id); };
  services.stop_by_name = [host](std::string_view name) { host->stop_by_name(name); };
  return services;
}

}  // namespace velmoria::whatsapp
