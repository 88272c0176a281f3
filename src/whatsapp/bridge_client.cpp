#include "whatsapp/bridge_client.h"

#include <fmt/format.h>

#include "runtime/http.h"
#include "whatsapp/saved_state.h"

namespace velmoria::whatsapp {

namespace {

BridgeReply respond(const runtime::HttpRequest& request) {
  auto sent = request.send();
  if (!sent) {
    const runtime::HttpResponse* refused = sent.error().reply();
    if (!refused) return std::unexpected(BridgeFailure{});
    auto body = parse_json(refused->body);
    if (!body) return std::unexpected(BridgeFailure{});
    return std::unexpected(BridgeFailure{std::move(*body)});
  }
  auto body = parse_json(sent->body);
  if (!body) return std::unexpected(BridgeFailure{});
  return std::move(*body);
}

runtime::HttpRequest bridge_request(std::string method, std::uint16_t port, std::string_view path,
                                    std::chrono::milliseconds time_limit) {
  runtime::HttpRequest request;
  request.method = std::move(method);
  request.url = fmt::format("http://127.0.0.1:{}{}", port, path);
  request.timeout = time_limit;
  request.connect_timeout = time_limit;
  request.set_header("Authorization", "Bearer " + api_token());
  return request;
}

}  // namespace

BridgeReply bridge_get(std::uint16_t port, std::string_view path, std::chrono::milliseconds time_limit) {
  return respond(bridge_request("GET", port, path, time_limit));
}

BridgeReply bridge_post(std::uint16_t port, std::string_view path, const Json& body,
                        std::chrono::milliseconds time_limit) {
  auto request = bridge_request("POST", port, path, time_limit);
  request.json_body(body);
  return respond(request);
}

}  // namespace velmoria::whatsapp
