// The connector routes of the runtime stand-in (routes_connectors.cpp), and what tests and the
// benchmark seed in process.
#pragma once

#include <string>
#include <string_view>
#include <vector>
#include <optional>

#include "routes_tenants.h"
#include "store.h"

namespace httplib {
struct Request;
struct Response;
}  // namespace httplib

namespace velmoria::standin {

struct RouteContext;

// The caller of a route of the workspace named in the path (403 "tenant mismatch" for another
// one); none when the refusal has been written.
std::optional<ScopeCaller> connector_caller(const httplib::Request& req, httplib::Response& res, RouteContext& ctx,
                                            const std::string& tenant_id);

struct ConnectorAccountRef {
  std::string account_id, label;
  bool is_primary = false;
};
// The connected accounts of a source, in the order they were connected.
std::vector<ConnectorAccountRef> connector_accounts_of(Store& store, const std::string& tenant_id,
                                                       const std::string& source);

// GET /__standin/oauth/return/{source}?state=…: the browser's return from the consent page.
// Answers false for any other control route.
bool handle_connector_control(Store& store, std::string_view what, const httplib::Request& req, httplib::Response& res);
// An OAuth app of `scope` ("__default__": the shared one) for the provider.
void seed_connector_app(Store& store, const std::string& scope, const std::string& provider);
// `count` connected accounts of the source.
void seed_connector_accounts(Store& store, const std::string& tenant_id, const std::string& source, int count);

}  // namespace velmoria::standin
