/*
 * Builds one request for the shared desk exchange, adding the client version header and a JSON
 * body when the caller asks for them.
 */
#include "commands/team_admin/team_call.h"

#include "runtime/client.h"

namespace velmoria::commands::team_admin {

Expected<DeskAnswer, std::string> team_exchange(std::string_view method, std::string url, std::string_view bearer,
                                                const std::optional<Json>& body, ClientVersion version) {
  auto request = wishes::desk_request(method, std::move(url), bearer);
  if (version == ClientVersion::Send) request.set_header(runtime::kClientVersionHeader, runtime::client_version());
  if (body) request.json_body(*body);
  return wishes::desk_exchange(std::move(request));
}

// Unreadable and empty bodies both give empty text, so callers cannot tell them apart here.
std::string refusal_text(const DeskAnswer& answer) { return answer.text ? *answer.text : std::string(); }

}  // namespace velmoria::commands::team_admin
