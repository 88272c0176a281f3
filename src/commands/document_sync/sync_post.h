// The one way a sync request is sent: the tenant's bearer and, when there is one, the member's own
// credential, which is wiped once the reply is in.
#pragma once

#include <optional>
#include <string>

#include "commands/connectors/connectors.h"

namespace velmoria::commands::connectors {

inline Expected<runtime::HttpResponse, runtime::RuntimeError> post_sync_request(const std::string& tenant,
                                                                               const std::string& url,
                                                                               std::optional<std::string> credential) {
  auto reply = with_connector_bearer(tenant, [&](const std::string& bearer) {
    auto request = connector_mutation_request("POST", url, bearer, credential);
    // An acknowledgement whose body breaks off after the head is unreadable, not unreachable.
    request.keep_partial = true;
    return send_connector(request);
  });
  if (credential) runtime::wipe(*credential);
  return reply;
}

}  // namespace velmoria::commands::connectors
