// The finance routes of the runtime stand-in (routes_finance.cpp) and their control route.
#pragma once

#include <string_view>

#include "core/json.h"
#include "store.h"

namespace httplib {
struct Request;
struct Response;
}  // namespace httplib

namespace velmoria::standin {

// POST /__standin/finance/personas {"tenant_id", "catalogue"}: replaces the workspace's business-line
// catalogue (the reply of GET /spend/v1/personas) with `catalogue` as given; false when `what` is
// not this route.
bool handle_finance_control(Store& store, std::string_view what, const Json& body, const httplib::Request& req,
                            httplib::Response& res);

}  // namespace velmoria::standin
