// What tests use of the health coach's stand-in routes: the control that seeds a workspace's sealed
// readings, its untrusted notes and the faults its exchanges play.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"
#include "store.h"

namespace httplib {
struct Request;
struct Response;
}  // namespace httplib

namespace velmoria::standin {

// Replaces a workspace's readings, notes and faults as the control route below does; the reason
// when the body is refused.
std::optional<std::string> seed_health(Store& store, const Json& body);

// POST /__standin/health/seed {"tenant_id", "readings": [{"metric","value","ts"}], "notes":
// [{"unit_id","text"}], "attest_refusals": n, "fresh_units": n}: replaces the workspace's readings
// and notes; the next n attestations are refused (409); the next n groundings each name one unit
// never seen before. False when `what` is not this route.
bool handle_health_control(Store& store, std::string_view what, const Json& body, const httplib::Request& req,
                           httplib::Response& res);

}  // namespace velmoria::standin
