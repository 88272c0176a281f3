// The team-room routes of the runtime stand-in (routes_room.cpp) and their control route.
#pragma once

#include <string_view>

#include "core/json.h"
#include "store.h"

namespace httplib {
struct Request;
struct Response;
}  // namespace httplib

namespace velmoria::standin {

// POST /__standin/room/age {"tenant_id", "seconds"}: the workspace's heartbeats become that much
// older; false when `what` is not this route.
bool handle_room_control(Store& store, std::string_view what, const Json& body, const httplib::Request& req,
                         httplib::Response& res);

// The room's tables, for desks that open a gathering of their own (builder sessions).
void ensure_room_schema(Store& store);

}  // namespace velmoria::standin
