// The runtime stand-in's side of the personal syncs: the personal vault's note items, the
// freshness of a workspace's sources and their incremental syncs, each scriptable by tests.
#pragma once

#include <string_view>

#include "core/json.h"
#include "store.h"

namespace httplib {
struct Request;
struct Response;
}  // namespace httplib

namespace velmoria::standin {

// The control route /__standin/personal_sync; false when `what` is not it.
//   POST {"tenant_id", "vault_replies"?: [{"status", "body"}...], "freshness"?: {"status"?, "body"},
//         "sync_outcomes"?: {source: {"status"?, "body"}}, "configs"?: {source: {"status"?, "body"}}}
//        each given member replaces the workspace's own; vault replies are used up one per request.
//   GET  ?tenant_id=: {"items": {path: item}, "requests": [{"route", ...}]}
bool handle_personal_sync_control(Store& store, std::string_view what, const Json& body, const httplib::Request& req,
                                  httplib::Response& res);

}  // namespace velmoria::standin
