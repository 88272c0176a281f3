// What tests and the bench use of the personal brain's stand-in routes: the journal entries the
// floor profile is computed from, and the seal that opens an existing workspace's personal routes.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "store.h"

namespace httplib {
struct Request;
struct Response;
}  // namespace httplib

namespace velmoria::standin {

struct JournalEntrySeed {
  std::string entry_id;
  std::string floor;
  std::string body;
  std::optional<std::string> ts;
};

// Adds or replaces (by entry id) the workspace's sealed journal entries, in order.
void seed_journal_entries(Store& store, const std::string& tenant_id, const std::vector<JournalEntrySeed>& entries);

// The control routes POST /__standin/personal/seal {"tenant_id","credential","user_id"?} and
// POST /__standin/personal/journal {"tenant_id","entries":[{"entry_id","floor","body","ts"?}]};
// false when `what` is neither.
bool handle_personal_brain_control(Store& store, std::string_view what, const Json& body,
                                   const httplib::Request& req, httplib::Response& res);

}  // namespace velmoria::standin
