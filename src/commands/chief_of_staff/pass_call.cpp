/*
 * Sends one request in a fixed order: bearer, base URL, the caller's ready check, then the
 * exchange. Once the bearer was read, each way out wipes this local copy.
 */
#include "commands/chief_of_staff/pass_call.h"

#include "commands/home/home_call.h"
#include "commands/wishes/desk_call.h"

namespace velmoria::commands::chief_of_staff {

std::chrono::milliseconds pass_limit() {
  const auto desk = wishes::desk_call_limit();
  // A desk limit equal to its normal constant means nobody shortened it, so the longer pass limit
  // applies; a different value wins as it is.
  return desk == wishes::kDeskCallLimit ? std::chrono::milliseconds(kPassLimit) : desk;
}

Expected<PassReply, IpcError> pass_exchange(std::string_view tenant_id, const PassCall& call) {
  auto bearer = TRY(wishes::desk_bearer(tenant_id));
  auto base = home::base_url();
  if (!base) {
    runtime::wipe(bearer);
    return std::unexpected(std::move(base).error());
  }
  if (call.ready) {
    if (auto ready = call.ready(); !ready) {
      runtime::wipe(bearer);
      return std::unexpected(std::move(ready).error());
    }
  }
  auto request = wishes::desk_request(call.method, *base + call.path, bearer);
  // The request is built by now, so the local bearer is wiped before the wait for the answer
  // begins.
  runtime::wipe(bearer);
  request.timeout = call.limit;
  request.connect_timeout = call.limit;
  for (const auto& [name, value] : call.headers) request.set_header(name, value);
  if (call.body) request.json_body(*call.body);
  auto answer = wishes::desk_exchange(std::move(request));
  if (!answer) return std::unexpected(IpcError::runtime("runtime unreachable: " + answer.error()));
  return PassReply{answer->status, answer->text ? std::move(*answer->text) : std::string()};
}

}  // namespace velmoria::commands::chief_of_staff
