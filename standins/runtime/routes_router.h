// The model router's runtime routes as the stand-in plays them, and the helpers tests use to set a
// workspace's governance record.
#pragma once

#include <string>
#include <string_view>

#include "core/json.h"
#include "store.h"

namespace velmoria::standin {

// What GET /tenants/me/governance answers for a workspace nobody has set: policy "default", every
// provider but the China-resident one, no shared keys, no tool-server allowlist.
Json default_governance(const std::string& tenant_id);

// The record GET /tenants/me/governance answers for the workspace from now on.
void set_governance(Store& store, const std::string& tenant_id, const Json& record);
// The same with the body given byte for byte (a repeated member, a broken document, ...).
void set_governance_body(Store& store, const std::string& tenant_id, std::string_view body);

}  // namespace velmoria::standin
