// The published everything server these benchmarks call, and its bare session: the same JSON-RPC
// lines over two pipes, matched by id with nothing else, after the same handshake as the host's.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "bench/support/bare_stdio_peer.h"
#include "core/child_process.h"

namespace velmoria::bench {

struct EverythingServer {
  std::string node;
  std::string entry;
};

// None when node or the installed peers are missing (scripts/setup installs them).
inline std::optional<EverythingServer> everything_server() {
  auto node = find_program("node");
  const std::filesystem::path entry = std::filesystem::path(VELMORIA_MCP_PEERS_DIR) /
                                      "node_modules/@modelcontextprotocol/server-everything/dist/index.js";
  if (!node || !std::filesystem::exists(entry)) return std::nullopt;
  return EverythingServer{*node, entry.string()};
}

inline constexpr const char* kServerMissing = "node or the peers are missing (scripts/setup)";

// The server started bare and through the handshake; then one `echo` call after another.
class BareEchoSession {
 public:
  static Expected<BareEchoSession, std::string> start(const EverythingServer& server) {
    BareEchoSession session(TRY(BareStdioPeer::start({server.node, server.entry, "stdio"})));
    const long id = session.next_id_++;
    TRY(session.peer_->exchange(
        fmt::format(R"({{"id":{},"jsonrpc":"2.0","method":"initialize","params":{{"capabilities":{{}},)"
                    R"("clientInfo":{{"name":"velmoria-studio","version":"0"}},"protocolVersion":"2025-06-18"}}}})",
                    id),
        id));
    TRY_VOID(session.peer_->send(R"({"jsonrpc":"2.0","method":"notifications/initialized"})"));
    return session;
  }

  // The answer's line as read.
  Expected<std::string, std::string> echo() {
    const long id = next_id_++;
    return peer_->exchange(
        fmt::format(R"({{"id":{},"jsonrpc":"2.0","method":"tools/call","params":{{"arguments":{{"message":"bench"}},)"
                    R"("name":"echo"}}}})",
                    id),
        id);
  }

 private:
  explicit BareEchoSession(std::unique_ptr<BareStdioPeer> peer) : peer_(std::move(peer)) {}
  std::unique_ptr<BareStdioPeer> peer_;
  long next_id_ = 1;
};

}  // namespace velmoria::bench
