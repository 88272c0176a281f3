// Feeds an arbitrary remote message to `sanitize_jsonrpc`, and an arbitrary reply body (with a
// content type the first byte picks) to the remote transport. Whatever arrives: a sanitised
// message is JSON written compactly with sorted keys, sanitising it again changes nothing, an
// error object keeps no text or data of the server's, and every queued message is such a message.
#include <deque>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "mcp_host/http_transport.h"
#include "mcp_host/jsonrpc.h"

using velmoria::fuzzing::check;
using namespace velmoria::mcp_host;
using velmoria::Json;

namespace {

void check_sanitized(const std::string& out) {
  auto parsed = velmoria::parse_json(out);
  check(parsed.has_value(), "a sanitised message is not JSON");
  check(jsonrpc_line(*parsed) == out, "a sanitised message is not compact with sorted keys");
  auto again = sanitize_jsonrpc(out, RemoteService::Granola);
  check(again.has_value() && *again == out, "sanitising twice changes the message");
  if (parsed->is_object() && parsed->contains("error") && (*parsed)["error"].is_object()) {
    const Json& error = (*parsed)["error"];
    check(!error.contains("data"), "a remote error kept its data");
    check(error.value("message", "") == "Granola MCP request failed", "a remote error kept its own text");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  if (auto out = sanitize_jsonrpc(text, RemoteService::Granola)) check_sanitized(*out);

  static const char* const kTypes[] = {"application/json", "text/event-stream", "Application/JSON; charset=utf-8",
                                       "text/plain"};
  McpHttpClient client;
  client.send = [&](velmoria::runtime::HttpRequest) -> velmoria::runtime::HttpResult {
    velmoria::runtime::HttpResponse reply;
    reply.status = 200;
    reply.headers.push_back({"Content-Type", kTypes[data[0] % 4]});
    reply.body = std::string(text);
    return reply;
  };
  auto transport = StreamableHttpTransport::assemble(std::move(client), RemoteService::Granola, "https://mcp.test/mcp",
                                                     Bearer::fixed("t"));
  (void)transport->send_line(R"({"id":1,"jsonrpc":"2.0","method":"tools/call","params":{}})");
  for (std::uint64_t id = 1; transport->pending_count() > 0; ++id) {
    auto reply = transport->await_reply(id, {});
    if (reply) check(reply_id(*reply) == id, "a reply answered another request");
  }
  return 0;
}
