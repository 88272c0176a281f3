// The team administration routes' own control surface and what the tenant routes read of them.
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

// POST /__standin/team/accept {tenant_id, invitation_id, user_id, name?}: the invitee accepts,
// seated with the invitation's role and teammates; /team/expire {invitation_id}; /team/domains
// {tenant_id, domains}: the addresses invitations may go to; /team/limit {tenant_id, limit}: how
// many invitations may be sent before 429. Answers false when `what` is none of them.
bool handle_team_control(std::string_view what, const Json& body, httplib::Response& res, Store& store);

// The teammates of a seat, or none when it may use all of them.
std::optional<std::vector<std::string>> seat_teammates(Store& store, const std::string& tenant_id,
                                                       const std::string& user_id);
// A workspace's first sign-in exchange closes it to new e-mail-keyed seats.
void record_sign_in_exchange(Store& store, const std::string& tenant_id);

}  // namespace velmoria::standin
