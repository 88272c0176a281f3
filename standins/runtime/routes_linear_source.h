// The Linear source routes of the runtime stand-in (/admin/linear-source/{tenant}): routing
// configuration, the workspace's sealed key (answered only masked), refresh of a pretend issue
// cache with its degrade marker, and disconnect. Records live in SQLite. A configuration or key
// write that overlaps another write of the same workspace is refused with 409, as the runtime
// refuses a stale write; tests widen the window with a hold (docs/standins.md).
#pragma once

#include <string_view>

#include "core/json.h"
#include "store.h"

namespace httplib {
struct Request;
struct Response;
}  // namespace httplib

namespace velmoria::standin {

// The control routes under /__standin/linear-source/; false when `what` is not one of them.
bool handle_linear_source_control(Store& store, std::string_view what, const Json& body, const httplib::Request& req,
                                  httplib::Response& res);

}  // namespace velmoria::standin
