// The two team passes of the runtime stand-in (routes_chief_of_staff.cpp, routes_operations.cpp):
// administrators only, answering each workspace's bundle, which tests set (an empty week, a
// degraded pass) through POST /__standin/chief_of_staff and /__standin/operations
// {"tenant_id", "bundle"}. Confirmed decisions are kept by their idempotency key.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"
#include "standin.h"
#include "store.h"

namespace velmoria::standin {

bool handle_chief_of_staff_control(Store& store, std::string_view what, const Json& body, const httplib::Request& req,
                                   httplib::Response& res);
bool handle_operations_control(Store& store, std::string_view what, const Json& body, const httplib::Request& req,
                               httplib::Response& res);

// Runs a pass for an administrator of the route's workspace: the bundle stored under `desk`, else
// `fallback` for that workspace.
void answer_pass(const httplib::Request& req, httplib::Response& res, RouteContext& ctx, std::string_view desk,
                 Json (*fallback)(const std::string& tenant));
// The bundle a control route stored for the workspace under `desk`, if any.
std::optional<Json> stored_bundle(Store& store, std::string_view desk, const std::string& tenant);
// Stores it; the control routes' shared half.
bool store_bundle_control(Store& store, std::string_view desk, const Json& body, const httplib::Request& req,
                          httplib::Response& res);

}  // namespace velmoria::standin
