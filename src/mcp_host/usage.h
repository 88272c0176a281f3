// Call, error and latency figures per server and tool since the process started, the statistics
// built from them, and the scale triggers (each fires once per process).
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/record.h"

namespace velmoria::mcp_host {

// The figures of one server and tool pair, as the meter's snapshot produces them and the roll-up
// consumes them. The server's id and name are repeated in each row, so rows can be grouped without
// another lookup.
struct ToolUsageRow {
  std::string server_id;
  std::string server_name;
  std::string tool;
  std::uint64_t calls = 0;
  std::uint64_t errors = 0;
  // Whole milliseconds, rounded down, so calls that each took under 1 ms average 0.
  std::uint64_t avg_latency_ms = 0;
  std::uint64_t max_latency_ms = 0;
};

// Collects the figures behind one mutex, so calls may be recorded from several threads while
// another takes a snapshot. No method removes an entry: a stopped server's figures stay for the
// meter's lifetime.
class McpUsageMeter {
 public:
  void record(const std::string& server_id, const std::string& server_name, const std::string& tool,
              std::chrono::nanoseconds elapsed, bool failed);
  // Sorted by server id, then tool name.
  std::vector<ToolUsageRow> snapshot() const;

 private:
  struct ToolStat {
    // The sum is kept rather than a running average, so rounding happens once, on reading. It has
    // 128 bits because a sum of 64-bit latencies can outgrow 64.
    unsigned __int128 total_latency_ms = 0;
    // The name given with the most recent call.
    std::string server_name;
    std::uint64_t calls = 0;
    std::uint64_t errors = 0;
    std::uint64_t max_latency_ms = 0;
  };
  mutable std::mutex mutex_;
  // Keyed by server id, then tool; the map's order is the order of the snapshot.
  std::map<std::pair<std::string, std::string>, ToolStat> stats_;
};

// A ToolUsageRow without the server's id and name, which the enclosing McpServerUsage carries.
struct McpToolUsage {
  std::string tool;
  std::uint64_t calls = 0;
  std::uint64_t errors = 0;
  std::uint64_t avg_latency_ms = 0;
  std::uint64_t max_latency_ms = 0;
  VELMORIA_RECORD(McpToolUsage, " One called tool of a server.")
  static constexpr auto fields() {
    using T = McpToolUsage;
    return std::tuple{field("tool", &T::tool), field("calls", &T::calls), field("errors", &T::errors),
                      field("avg_latency_ms", &T::avg_latency_ms), field("max_latency_ms", &T::max_latency_ms)};
  }
};

// roll_up_server fills this by position, so reordering or inserting members means changing its
// initialiser too.
struct McpServerUsage {
  std::string server_id;
  std::string server_name;
  std::uint32_t tool_count = 0;
  std::uint64_t calls = 0;
  std::uint64_t errors = 0;
  // Built from the tools' already rounded averages, so it can lie slightly below the true mean.
  std::uint64_t avg_latency_ms = 0;
  std::uint64_t max_latency_ms = 0;
  std::vector<McpToolUsage> tools;
  VELMORIA_RECORD(McpServerUsage, " One server's figures since the application started.")
  static constexpr auto fields() {
    using S = McpServerUsage;
    return std::tuple{field("server_id", &S::server_id), field("server_name", &S::server_name),
                      field("tool_count", &S::tool_count, " Size of its tool catalog; 0 once stopped."),
                      field("calls", &S::calls), field("errors", &S::errors),
                      field("avg_latency_ms", &S::avg_latency_ms, " Weighted by each tool's calls."),
                      field("max_latency_ms", &S::max_latency_ms), field("tools", &S::tools)};
  }
};

// Each value needs its text in reason_text, whose fallback answers with the error-rate one.
enum class ScaleReason { ServersAtScale, ToolCatalogAtScale, ErrorRateSpike };
std::string_view reason_text(ScaleReason reason);

// Carries the reason as text and no server id, unlike ScaleTrigger, which the watcher works with.
struct McpScaleTrigger {
  std::string reason;
  std::optional<std::string> server_name;
  std::uint64_t value = 0;
  VELMORIA_RECORD(McpScaleTrigger, " A size or error threshold the host crossed during this run.")
  static constexpr auto fields() {
    using T = McpScaleTrigger;
    return std::tuple{field("reason", &T::reason, " \"servers_at_scale\", \"tool_catalog_at_scale\" or \"error_rate_spike\"."),
                      field("server_name", &T::server_name, " Null for the host-wide server count."),
                      field("value", &T::value)};
  }
};

struct McpUsageStats {
  // Counts registered servers only, so the servers list can be longer when stopped ones still have
  // figures.
  std::uint32_t registered_server_count = 0;
  std::uint64_t total_calls = 0;
  std::uint64_t total_errors = 0;
  std::vector<McpServerUsage> servers;
  // Left empty by build_usage_stats, which knows nothing of the watcher.
  std::vector<McpScaleTrigger> scale_triggers;
  VELMORIA_RECORD(McpUsageStats, " The tool servers' usage since the application started.")
  static constexpr auto fields() {
    using S = McpUsageStats;
    return std::tuple{field("registered_server_count", &S::registered_server_count, " The number of registered servers."),
                      field("total_calls", &S::total_calls, " Tool calls metered across all servers."), field("total_errors", &S::total_errors, " The failed ones among them."),
                      field("servers", &S::servers, " The per-server rollup."), field("scale_triggers", &S::scale_triggers, " The triggers crossed in this run of the application.")};
  }
};

// One registered server as the statistics see it.
struct ServerCatalog {
  // Matched exactly against the server id of the usage rows; rows without a match are reported as
  // a stopped server's.
  std::string server_id;
  std::string name;
  // Capped at the 32-bit maximum when the statistics are built.
  std::size_t tool_count = 0;
};

McpServerUsage roll_up_server(const std::string& server_id, const std::string& name, std::uint32_t tool_count,
                              std::vector<ToolUsageRow> rows);
McpUsageStats build_usage_stats(const std::vector<ServerCatalog>& servers, const std::vector<ToolUsageRow>& rows);

// Id and name are both empty for the host-wide server count and both set for a trigger about one
// server.
struct ScaleTrigger {
  std::optional<std::string> server_id;
  std::optional<std::string> server_name;
  // Its unit depends on the reason: a number of servers, a number of tools, or an error rate in
  // whole percent.
  std::uint64_t value = 0;
  ScaleReason reason = ScaleReason::ServersAtScale;
};

// Remembers what has fired, so the same statistics can be passed in repeatedly. Keys are not
// removed: an error rate that drops below 50 percent and climbs back does not fire again.
class ScaleWatcher {
 public:
  // The triggers of `stats` whose keys had not fired yet; they are recorded as fired.
  std::vector<ScaleTrigger> detect(const McpUsageStats& stats);
  // A copy of the whole history, in the order the triggers fired.
  std::vector<ScaleTrigger> fired() const;

 private:
  mutable std::mutex mutex_;
  std::vector<ScaleTrigger> fired_;
  // "servers" for the host-wide count, and "tools:" or "errors:" followed by the server id, so a
  // server can fire once for each of the two.
  std::set<std::string> keys_;
};

// The span and the log line of each trigger.
void deliver_scale(const std::vector<ScaleTrigger>& triggers);

}  // namespace velmoria::mcp_host
