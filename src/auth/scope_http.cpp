#include "auth/scope_http.h"

#include "core/text/utf8.h"

namespace velmoria::auth {
namespace {

ScopeReply to_reply(runtime::HttpResponse response) {
  ScopeReply reply;
  reply.status = response.status;
  if (response.body_cut || !text::is_valid_utf8(response.body)) {
    reply.readable = false;
  } else {
    reply.body = std::move(response.body);
  }
  return reply;
}

}  // namespace

void apply_scope_limits(runtime::HttpRequest& request) {
  request.timeout = kScopeCallLimit;
  request.connect_timeout = kScopeCallLimit;
  request.body_limit = kScopeReplyLimit;
}

Expected<ScopeReply, std::string> send_scope_request(runtime::HttpRequest request) {
  apply_scope_limits(request);
  auto result = request.send();
  if (result) return to_reply(std::move(*result));
  if (auto* refused = result.error().reply()) return to_reply(std::move(*refused));
  return std::unexpected(result.error().transport_text());
}

std::string without_trailing_slashes(std::string_view base) {
  while (!base.empty() && base.back() == '/') base.remove_suffix(1);
  return std::string(base);
}

}  // namespace velmoria::auth
