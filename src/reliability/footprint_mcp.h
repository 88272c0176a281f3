// The memory of running tool servers (Model Context Protocol servers): one snapshot of the
// machine's processes from /proc, the ones whose command lines look like tool servers, the
// resident memory of those that descend from this application, grouped by a short signature,
// orphaned servers anywhere, and the budget. It only observes: nothing is signalled or killed.
#pragma once

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/context.h"
#include "core/record.h"

namespace velmoria::reliability {

struct ProcessSample {
  std::uint32_t pid = 0;
  std::optional<std::uint32_t> parent_pid;
  std::string command_line;
  std::uint64_t rss_bytes = 0;
};

struct McpSignature {
  std::string signature;
  std::uint32_t count = 0;
  std::uint64_t rss_bytes = 0;
  VELMORIA_RECORD(McpSignature, " One group of tool-server processes: its signature, count and resident memory.")
  static constexpr auto fields() {
    return std::tuple{field("signature", &McpSignature::signature, " The group's signature."), field("count", &McpSignature::count, " Tool-server processes in the group (adding with saturation)."),
                      field("rss_bytes", &McpSignature::rss_bytes, " Their resident memory in bytes (saturating sum).")};
  }
};

struct McpFootprint {
  std::uint32_t process_count = 0;
  std::uint64_t rss_bytes = 0;
  std::uint64_t rss_budget_bytes = 0;
  bool warn = false;
  bool over_budget = false;
  std::uint32_t orphan_count = 0;
  std::vector<McpSignature> by_signature;
  VELMORIA_RECORD(McpFootprint, " The tool-server (MCP) memory of this application against its budget.")
  static constexpr auto fields() {
    using F = McpFootprint;
    return std::tuple{field("process_count", &F::process_count, " Tool-server processes that descend from this application."),
                      field("rss_bytes", &F::rss_bytes, " Their total resident memory."),
                      field("rss_budget_bytes", &F::rss_budget_bytes, " The per-host budget, in bytes."),
                      field("warn", &F::warn, " At or above 80% of the budget."),
                      field("over_budget", &F::over_budget, " RSS at or above the budget."),
                      field("orphan_count", &F::orphan_count,
                            " Tool servers anywhere on the machine whose parent is gone or is process 1."),
                      field("by_signature", &F::by_signature, " The largest groups, at most 8.")};
  }
};

std::uint64_t mcp_rss_budget_bytes(const Context& context);
std::string command_basename(std::string_view text);
bool is_tool_server(std::string_view command_line);
std::string tool_server_signature(std::string_view command_line);
McpFootprint census(std::uint32_t own_pid, const std::vector<ProcessSample>& samples, std::uint64_t budget);
// Every process on the machine now, from /proc (or a folder laid out like it). A process whose
// files cannot be read (it ended meanwhile) is left out.
std::vector<ProcessSample> live_samples(const std::filesystem::path& proc = "/proc");
// What census() needs of them, at a third of the reads: the tool servers and their ancestors (the
// command line of every process is read, the rest only of these). census() over it answers as
// over live_samples().
// Stopped partway (`stop`), it answers nothing: a count of part of the machine would mislead.
std::optional<std::vector<ProcessSample>> tool_server_samples(const std::filesystem::path& proc, std::stop_token stop);
std::vector<ProcessSample> tool_server_samples(const std::filesystem::path& proc = "/proc");
McpFootprint mcp_footprint(const Context& context);
// The same, or nothing once `stop` is asked for: the launch census ends with its process.
std::optional<McpFootprint> mcp_footprint(const Context& context, std::stop_token stop);
// The launch line, when there is anything to say.
std::optional<std::string> launch_line(const McpFootprint& footprint);

}  // namespace velmoria::reliability
