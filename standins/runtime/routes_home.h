// The Home and priorities routes of the runtime stand-in: the command centre (attention, KPI
// tiles, approvals, activity with its seen mark), the KPI configuration with its revision, the
// personal ranking with goals and overrides, the master ranking and the Master board layout. Each
// workspace's Home lives in SQLite as one document; tests and the bench reshape it through the
// control route POST /__standin/home (docs/standins.md).
#pragma once

#include <string_view>

#include "core/json.h"
#include "store.h"

namespace httplib {
struct Request;
struct Response;
}  // namespace httplib

namespace velmoria::standin {

// The control route /__standin/home; false when `what` is not it.
bool handle_home_control(Store& store, std::string_view what, const Json& body, const httplib::Request& req,
                         httplib::Response& res);

}  // namespace velmoria::standin
