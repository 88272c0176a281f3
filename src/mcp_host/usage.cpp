/*
 * Turns single tool calls into per-server statistics and one-time scale triggers. The meter adds
 * each call to a total per server id and tool; its snapshot rows and the list of registered
 * servers go into build_usage_stats, which rolls them up server by server. ScaleWatcher compares
 * that result with fixed thresholds, and deliver_scale reports what it returns. Meter and watcher
 * each guard their state with their own mutex, while the roll-up works on copies and needs none.
 * Counters stop at their maximum instead of wrapping.
 */
#include "mcp_host/usage.h"

#include <algorithm>
#include <limits>

#include <fmt/format.h>

#include "core/log.h"
#include "telemetry/otel.h"

namespace velmoria::mcp_host {

namespace {
using u128 = unsigned __int128;
constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

std::uint64_t clamp64(u128 v) { return v > kMax ? kMax : static_cast<std::uint64_t>(v); }
// Compares with the room left, since a + b could already have wrapped: with b = 1, only a = kMax
// is held at kMax.
std::uint64_t add_sat(std::uint64_t a, std::uint64_t b) { return a > kMax - b ? kMax : a + b; }
}  // namespace

std::string_view reason_text(ScaleReason reason) {
  switch (reason) {
    case ScaleReason::ServersAtScale: return "servers_at_scale";
    case ScaleReason::ToolCatalogAtScale: return "tool_catalog_at_scale";
    // Leaves the switch so that the return below also covers a value outside the enum.
    case ScaleReason::ErrorRateSpike: break;
  }
  return "error_rate_spike";
}

void McpUsageMeter::record(const std::string& server_id, const std::string& server_name, const std::string& tool,
                           std::chrono::nanoseconds elapsed, bool failed) {
  // A negative duration counts as 0 ms.
  const auto ns = std::max<std::int64_t>(elapsed.count(), 0);
  // Whole seconds and the remainder are converted apart, and fractions are cut: 2,345,678,901 ns
  // gives 2000 + 345 = 2345 ms.
  const std::uint64_t ms = static_cast<std::uint64_t>(ns / 1'000'000'000) * 1000 + static_cast<std::uint64_t>(ns % 1'000'000'000) / 1'000'000;
  std::lock_guard lock(mutex_);
  auto& stat = stats_[{server_id, tool}];
  // The latest name wins; the figures stay with the id when a server is renamed.
  stat.server_name = server_name;
  stat.calls = add_sat(stat.calls, 1);
  if (failed) stat.errors = add_sat(stat.errors, 1);
  const u128 max128 = ~u128{0};
  stat.total_latency_ms = stat.total_latency_ms > max128 - ms ? max128 : stat.total_latency_ms + ms;
  stat.max_latency_ms = std::max(stat.max_latency_ms, ms);
}

// Averages are worked out on reading and rounded down: 3 calls totalling 10 ms give 3.
std::vector<ToolUsageRow> McpUsageMeter::snapshot() const {
  std::lock_guard lock(mutex_);
  std::vector<ToolUsageRow> rows;
  for (const auto& [key, stat] : stats_)  // std::map: server id, then tool, in byte order
    rows.push_back({key.first, stat.server_name, key.second, stat.calls, stat.errors,
                    stat.calls ? clamp64(stat.total_latency_ms / stat.calls) : 0, stat.max_latency_ms});
  return rows;
}

McpServerUsage roll_up_server(const std::string& server_id, const std::string& name, std::uint32_t tool_count,
                              std::vector<ToolUsageRow> rows) {
  std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.tool < b.tool; });
  McpServerUsage out{server_id, name, tool_count, 0, 0, 0, 0, {}};
  u128 weighted = 0;
  for (const auto& row : rows) {
    out.calls = add_sat(out.calls, row.calls);
    out.errors = add_sat(out.errors, row.errors);
    // Weighting by calls keeps a rare slow tool from dominating: 3 calls at 10 ms and 1 at 50 ms
    // give 80 / 4 = 20, not 30. The factors are widened first so the product cannot overflow 64
    // bits.
    weighted += static_cast<u128>(row.avg_latency_ms) * row.calls;
    out.max_latency_ms = std::max(out.max_latency_ms, row.max_latency_ms);
    out.tools.push_back({row.tool, row.calls, row.errors, row.avg_latency_ms, row.max_latency_ms});
  }
  out.avg_latency_ms = out.calls ? clamp64(weighted / out.calls) : 0;
  return out;
}

McpUsageStats build_usage_stats(const std::vector<ServerCatalog>& servers, const std::vector<ToolUsageRow>& rows) {
  std::map<std::string, std::vector<ToolUsageRow>> groups;
  for (const auto& row : rows) groups[row.server_id].push_back(row);
  McpUsageStats stats;
  stats.registered_server_count = static_cast<std::uint32_t>(std::min<std::size_t>(servers.size(), UINT32_MAX));
  // Registered servers come first, in the given order, including those without calls.
  for (const auto& server : servers) {
    std::vector<ToolUsageRow> own;
    if (auto it = groups.find(server.server_id); it != groups.end()) {
      own = std::move(it->second);
      // What is left in the map after this loop belongs to servers no longer registered.
      groups.erase(it);
    }
    stats.servers.push_back(roll_up_server(server.server_id, server.name,
                                           static_cast<std::uint32_t>(std::min<std::size_t>(server.tool_count, UINT32_MAX)),
                                           std::move(own)));
  }
  for (auto& [server_id, own] : groups) {  // stopped servers, by id
    // Copied before the rows are moved away. A group has at least one row, because it is created
    // by adding one.
    auto name = own.front().server_name;
    stats.servers.push_back(roll_up_server(server_id, name, 0, std::move(own)));
  }
  for (const auto& s : stats.servers) {
    stats.total_calls = add_sat(stats.total_calls, s.calls);
    stats.total_errors = add_sat(stats.total_errors, s.errors);
  }
  return stats;
}

std::vector<ScaleTrigger> ScaleWatcher::detect(const McpUsageStats& stats) {
  std::lock_guard lock(mutex_);
  std::vector<ScaleTrigger> now;
  auto fire = [&](std::string key, ScaleTrigger trigger) {
    // The insert fails for a key that has fired before, which makes each trigger a one-time event.
    if (!keys_.insert(std::move(key)).second) return;
    fired_.push_back(trigger);
    now.push_back(std::move(trigger));
  };
  if (stats.registered_server_count >= 3)
    fire("servers", ScaleTrigger{std::nullopt, std::nullopt, stats.registered_server_count, ScaleReason::ServersAtScale});
  for (const auto& s : stats.servers) {
    if (s.tool_count >= 20)
      fire("tools:" + s.server_id, ScaleTrigger{s.server_id, s.server_name, s.tool_count, ScaleReason::ToolCatalogAtScale});
    // Five calls are required, so one early failure does not count as a 100 percent rate.
    if (s.calls >= 5) {
      // Whole percent, rounded down: 2 errors in 5 calls give 40 and stay quiet, 3 give 60 and
      // fire. The guard keeps the multiplication by 100 from wrapping.
      const std::uint64_t rate = (s.errors > kMax / 100 ? kMax : s.errors * 100) / s.calls;
      if (rate >= 50) fire("errors:" + s.server_id, ScaleTrigger{s.server_id, s.server_name, rate, ScaleReason::ErrorRateSpike});
    }
  }
  return now;
}

std::vector<ScaleTrigger> ScaleWatcher::fired() const {
  std::lock_guard lock(mutex_);
  return fired_;
}

void deliver_scale(const std::vector<ScaleTrigger>& triggers) {
  for (const auto& t : triggers) {
    namespace otel = telemetry::otel;
    otel::Attributes attributes{{"mcp.scale.reason", std::string(reason_text(t.reason))},
                                {"mcp.scale.value", static_cast<std::int64_t>(std::min<std::uint64_t>(t.value, INT64_MAX))}};
    if (t.server_name) attributes.push_back({"mcp.server.name", *t.server_name});
    // Ended at once: the span marks a moment, not a duration.
    otel::tracer().start_span(fmt::format("mcp.scale.trigger {}", reason_text(t.reason)), std::move(attributes)).end();
    log_line("[mcp_scale_trigger] reason={} server={} value={}", reason_text(t.reason), t.server_name.value_or("-"), t.value);
  }
}

}  // namespace velmoria::mcp_host
