// What other desks of the runtime stand-in use of the personal plane: the credential check of a
// personal route and the digest that seals a workspace's personal layer.
#pragma once

#include <optional>
#include <string>

#include "store.h"

namespace httplib {
struct Request;
struct Response;
}  // namespace httplib

namespace velmoria::standin {

// True when the request's X-Personal-Credential matches `digest`; otherwise writes the runtime's
// refusal (403 personal_scope_requires_user_credential or personal_scope_credential_mismatch).
bool personal_credential_matches(const httplib::Request& req, httplib::Response& res, const std::string& digest);

// The digest sealing the workspace's personal layer (a credential brain's or a child's), if any.
std::optional<std::string> personal_sealed_digest(Store& store, const std::string& tenant_id);

// Seals the workspace's personal layer under `credential` (kept only as its digest), replacing any
// earlier seal: tests open an existing workspace's personal routes with it.
void seal_personal_layer(Store& store, const std::string& tenant_id, const std::string& user_id,
                         const std::string& credential);

}  // namespace velmoria::standin
