// The briefs routes of the runtime stand-in: the merged calendar day (/brief/events) and the Home
// meetings (/home/v1/meetings) of a workspace's seeded calendar accounts, the onboarding brief
// (/first_proof), and the personal journal with its passes. Each workspace's calendar and brief
// live in SQLite as one document each; the journal as one row per entry. Tests reshape them
// through the control route POST /__standin/briefs (docs/standins.md).
#pragma once

#include <string_view>

#include "core/json.h"
#include "store.h"

namespace httplib {
struct Request;
struct Response;
}  // namespace httplib

namespace velmoria::standin {

// The control route /__standin/briefs; false when `what` is not it.
bool handle_briefs_control(Store& store, std::string_view what, const Json& body, const httplib::Request& req,
                           httplib::Response& res);

}  // namespace velmoria::standin
