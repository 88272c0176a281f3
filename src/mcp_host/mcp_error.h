// The one error of the tool-server client: what failed talking to a server, in four kinds, each
// with the sentence the member reads (the command layer prefixes it with "mcp error: ").
#pragma once

#include <string>
#include <string_view>

namespace velmoria::mcp_host {

class McpError {
 public:
  enum class Kind { Transport, Timeout, Protocol, Decode };

  static McpError transport(std::string text) { return McpError(Kind::Transport, std::move(text)); }
  static McpError timeout() { return McpError(Kind::Timeout, {}); }
  static McpError protocol(std::string text) { return McpError(Kind::Protocol, std::move(text)); }
  static McpError decode(std::string text) { return McpError(Kind::Decode, std::move(text)); }

  Kind kind() const { return kind_; }
  // The inserted text (empty for a time-out).
  const std::string& text() const { return text_; }
  // "mcp transport: …", "mcp timed out waiting for a response", "mcp protocol error: …", "mcp decode: …".
  std::string display() const;

  bool operator==(const McpError&) const = default;

 private:
  McpError(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}
  Kind kind_;
  std::string text_;
};

// Transport texts shared by the transports and their callers.
inline constexpr std::string_view kOutputClosedText = "MCP server closed its output stream";
// An exchange ended from another thread (the server is being stopped).
inline constexpr std::string_view kCallStoppedText = "MCP call was stopped because its server is stopping";

}  // namespace velmoria::mcp_host
