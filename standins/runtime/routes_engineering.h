// The engineering canvas's routes of the runtime stand-in: the committed roadmap (GET
// /engineering/roadmap) and the bearer tenant's guard chain (GET /tenants/me/guards). Each
// workspace's roadmap envelope and guard list live in SQLite; tests set the roadmap's states
// (never connected, nothing open, degraded, truncated) through POST /__standin/engineering.
#pragma once

#include <string_view>

#include "core/json.h"
#include "store.h"

namespace httplib {
struct Request;
struct Response;
}  // namespace httplib

namespace velmoria::standin {

// The control route /__standin/engineering: {"tenant_id", "roadmap"?: envelope, "guards"?: list};
// false when `what` is not it.
bool handle_engineering_control(Store& store, std::string_view what, const Json& body, const httplib::Request& req,
                                httplib::Response& res);

}  // namespace velmoria::standin
