// A tool-server host whose audit rows, memory figures and folders a test decides, and the scripted
// stand-in server as a configuration.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "mcp_host/host.h"
#include "support/temp_dir.h"

namespace velmoria::mcp_host {
namespace fs = std::filesystem;

// Builds an McpHost whose services are lambdas over this struct's own members, so a test can
// change the budget, the live figure, the audit failure or the hook at any point and the host sees
// it on its next call. The lambdas hold `this`; the mutex member makes the struct immovable, which
// keeps that pointer good. `host` is declared last and so destroyed first, while the rows and
// folder it uses still exist.
struct HostWorld {
  testing::TempDir dir;
  std::mutex mutex;
  std::vector<std::pair<audit::ActionType, Json>> rows;
  std::optional<std::string> audit_failure;
  std::function<void()> on_call_row;
  std::uint64_t budget = 1500ull << 20;
  std::uint64_t live = 0;
  std::unique_ptr<McpHost> host;

  // `adjust` changes the services before the host is made (a remote transport, for one).
  explicit HostWorld(const std::function<void(HostServices&)>& adjust = {}) {
    HostServices s;
    s.audit = [this](audit::ActionType type, const Json& payload) -> Expected<void, std::string> {
      // Copied under the lock but run after it is released, so the hook may call `row_count`
      // without deadlocking on the non-recursive mutex.
      std::function<void()> hook;
      {
        std::lock_guard lock(mutex);
        // A failing audit stores no row and runs no hook.
        if (audit_failure) return std::unexpected(*audit_failure);
        rows.emplace_back(type, payload);
        if (type == audit::ActionType::McpCall) hook = on_call_row;
      }
      if (hook) hook();
      return {};
    };
    s.uv_folder = [] { return std::optional<fs::path>(fs::path(VELMORIA_BINARY_DIR) / "apps" / "uv"); };
    s.runtime_inputs = [this] { return RuntimeInputs{dir / "data", dir / "home", {{"PATH", "/usr/bin:/bin"}}}; };
    s.rss_budget = [this] { return budget; };
    s.live_rss = [this](std::uint64_t) { return live; };
    // Runs after the defaults are set, so it can replace them.
    if (adjust) adjust(s);
    host = std::make_unique<McpHost>(std::move(s));
  }
  std::size_t row_count(audit::ActionType type) {
    std::lock_guard lock(mutex);
    return std::count_if(rows.begin(), rows.end(), [&](const auto& r) { return r.first == type; });
  }
};

inline McpConfig standin(std::string name, std::vector<std::string> extra = {}, std::string scenario = "ok") {
  McpConfig c;
  c.name = std::move(name);
  c.command = VELMORIA_STANDIN_MCP_PATH;
  c.args = {"stdio", "--scenario", std::move(scenario)};
  c.args.insert(c.args.end(), extra.begin(), extra.end());
  return c;
}

}  // namespace velmoria::mcp_host
