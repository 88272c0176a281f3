// A scripted bridge, tool host and policy behind the connection's services, recording what the
// connection asked of them. The tools thread is held until the test runs it, so a start in flight
// can be raced deterministically.
#pragma once

#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/context.h"
#include "whatsapp/connection/lifecycle.h"

namespace velmoria::whatsapp::testing {

struct Request {
  std::string method;
  std::string path;
  Json body;
  bool operator==(const Request&) const = default;
};

struct World {
  // The bridge.
  BridgePhase phase = BridgePhase::stopped();
  std::optional<std::uint16_t> port;
  std::map<std::string, BridgeReply> replies;  // by "GET /path" or "POST /path"; missing: refused
  std::vector<Request> requests;
  int bridge_starts = 0;
  int bridge_stops = 0;
  int installs = 0;
  std::optional<IpcError> start_error;
  std::function<void()> on_start;  // runs inside start_bridge
  bool key_deleted = false;
  // The workspaces and the policy.
  std::optional<std::vector<auth::TenantRow>> tenants = std::vector<auth::TenantRow>{};
  std::optional<IpcError> refusal;
  std::vector<mcp_host::McpConfig> checked;
  // The tool host.
  std::vector<mcp_host::RegisteredServerTools> registered;
  std::vector<std::string> started, stopped_ids, stopped_names;
  std::optional<IpcError> tools_error;
  std::deque<std::function<void()>> held_threads;
  bool threads_fail = false;

  std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>(std::chrono::system_clock::time_point{} +
                                                                  std::chrono::seconds{1'800'000'000});
  Context context{std::make_shared<MapEnvironment>(), clock};

  void add_tenant(std::string id, bool personal) {
    auth::TenantRow row;
    row.tenant_id = std::move(id);
    row.requires_personal_credential = personal;
    tenants->push_back(row);
  }
  void run_held_threads() {
    while (!held_threads.empty()) {
      auto body = std::move(held_threads.front());
      held_threads.pop_front();
      body();
    }
  }
  BridgeReply reply(const std::string& method, std::string_view path, Json body) {
    requests.push_back({method, std::string(path), std::move(body)});
    auto it = replies.find(method + " " + std::string(path));
    if (it == replies.end()) return std::unexpected(BridgeFailure{});
    return it->second;
  }

  Services services() {
    Services s;
    s.context = &context;
    s.phase = [this] { return phase; };
    s.port = [this] { return port; };
    s.start_bridge = [this](const Paths& paths) -> Expected<std::filesystem::path, IpcError> {
      ++bridge_starts;
      if (on_start) on_start();
      if (start_error) return std::unexpected(*start_error);
      phase = BridgePhase::starting();
      return paths.bin / "tools.whl";
    };
    s.stop_bridge = [this] {
      ++bridge_stops;
      phase = BridgePhase::stopped();
      port.reset();
    };
    s.install = [this](const Paths& paths) -> Expected<std::filesystem::path, IpcError> {
      ++installs;
      return paths.bin / "tools.whl";
    };
    s.get = [this](std::uint16_t, std::string_view path) { return reply("GET", path, Json(nullptr)); };
    s.post = [this](std::uint16_t, std::string_view path, const Json& body) { return reply("POST", path, body); };
    s.delete_db_key = [this]() -> Expected<void, IpcError> {
      key_deleted = true;
      return {};
    };
    s.tenants = [this]() -> Expected<std::vector<auth::TenantRow>, std::string> {
      if (!tenants) return std::unexpected(std::string("unreadable"));
      return *tenants;
    };
    s.ensure_allowed = [this](const mcp_host::McpConfig& config) -> Expected<void, IpcError> {
      checked.push_back(config);
      if (refusal) return std::unexpected(*refusal);
      return {};
    };
    s.prepare_python = []() -> Expected<void, IpcError> { return {}; };
    s.registered = [this] { return registered; };
    s.start_scoped = [this](const mcp_host::McpConfig& config,
                            std::optional<std::string>) -> Expected<mcp_host::McpHandle, IpcError> {
      if (tools_error) return std::unexpected(*tools_error);
      started.push_back(config.name);
      registered.push_back({"srv-" + std::to_string(started.size()), config.name, {{"send", "", Json()}}, true});
      return mcp_host::McpHandle{"srv-" + std::to_string(started.size()), config.name, {}, std::nullopt};
    };
    s.stop_server = [this](const std::string& id) { stopped_ids.push_back(id); };
    s.stop_by_name = [this](std::string_view name) {
      stopped_names.emplace_back(name);
      std::erase_if(registered, [&](const auto& r) { return r.name == name; });
    };
    s.spawn_thread = [this](std::function<void()> body, std::string& error) {
      if (threads_fail) {
        error = "Resource temporarily unavailable";
        return false;
      }
      held_threads.push_back(std::move(body));
      return true;
    };
    return s;
  }
};

}  // namespace velmoria::whatsapp::testing
