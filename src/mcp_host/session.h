// One client session with one tool server, over either transport: the `initialize` handshake, the
// whole tool catalog (`tools/list` with its cursors, capped) and tool calls. A session serves one
// caller at a time; the only thing another thread may do is stop it (`stop_signal`).
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/record.h"
#include "mcp_host/transport.h"

namespace velmoria::mcp_host {

inline constexpr std::string_view kClientName = "velmoria-studio";
inline constexpr std::string_view kClientVersion = "0.0.124";
inline constexpr std::string_view kOfferedProtocolVersion = "2025-06-18";

inline constexpr std::size_t kCatalogEntryLimit = 4096;
inline constexpr std::size_t kCatalogByteLimit = 8388608;
inline constexpr std::size_t kCatalogPageLimit = 10000;
inline constexpr std::size_t kCursorByteLimit = 4096;

// The per-message wait of a stdio session, and the longest one message's write to it may wait:
// 180 s while a managed server starts, 30 s otherwise.
inline constexpr std::chrono::milliseconds kDefaultWait{std::chrono::seconds{30}};
inline constexpr std::chrono::milliseconds kManagedStartWait{std::chrono::seconds{180}};
// No exchange lasts longer, however chatty the server.
inline constexpr std::chrono::milliseconds kCallDeadline{std::chrono::minutes{5}};

// One tool as `tools/list` gives it.
struct McpToolDef {
  std::string name;
  std::string description;
  Json input_schema;  // null when the server gave none
  bool operator==(const McpToolDef&) const = default;
};

// One tool as the registry and the interface show it.
struct McpToolInfo {
  std::string name;
  std::string description;
  std::string input_schema;  // compact JSON text; "null" when absent
  bool operator==(const McpToolInfo&) const = default;
  VELMORIA_RECORD(McpToolInfo, " One tool a tool server offers.")
  static constexpr auto fields() {
    return std::tuple{field("name", &McpToolInfo::name), field("description", &McpToolInfo::description),
                      field("input_schema", &McpToolInfo::input_schema)};
  }
};

McpToolInfo tool_info(const McpToolDef& def);

// A successful `tools/call` exchange; a tool that reports an error is one too, with is_error set.
struct McpCallResult {
  std::string text;  // the text content joined with "\n"
  bool is_error = false;
  bool operator==(const McpCallResult&) const = default;
};

struct McpServerInfo {
  std::string name;
  std::string version;
  std::string protocol_version;
  bool operator==(const McpServerInfo&) const = default;
};

struct McpSessionOptions {
  std::chrono::milliseconds wait = kDefaultWait;
  std::chrono::milliseconds call_deadline = kCallDeadline;
  std::uint64_t first_request_id = 1;
};

class McpSession {
 public:
  explicit McpSession(std::unique_ptr<McpTransport> transport, McpSessionOptions options = {});

  // Sends one request and answers the `result` of its reply. Every request takes the next id,
  // also when it then fails.
  Expected<Json, McpError> request(std::string_view method, const Json& params);
  // Sends one notification (no id, no reply).
  Expected<void, McpError> notify(std::string_view method, const std::optional<Json>& params = std::nullopt);

  Expected<McpServerInfo, McpError> initialize();
  Expected<std::vector<McpToolDef>, McpError> list_tools();
  Expected<McpCallResult, McpError> call_tool(std::string_view name, const Json& arguments);

  std::chrono::milliseconds wait() const { return options_.wait; }
  void set_wait(std::chrono::milliseconds wait) { options_.wait = wait; }
  std::uint64_t next_request_id() const { return next_id_; }

  McpTransport& transport() { return *transport_; }
  // Kept by whoever may need to stop the server while a call is in flight.
  std::shared_ptr<McpStopSignal> stop_signal() const { return transport_->stop_signal(); }

 private:
  std::unique_ptr<McpTransport> transport_;
  McpSessionOptions options_;
  std::uint64_t next_id_;
};

}  // namespace velmoria::mcp_host
