// The runtime's meeting-call pipeline as the local call processor meets it: discovered calls by
// page, each call's processing status moving through its phases as leased units settle, claims,
// dispatch admissions, settlements (an identical resend answers the same), commits. Calls and
// their units are seeded by tests from the golden lease fixtures; faults are scripted per tenant.
#pragma once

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

// Calls belong to a member: the subject of the bearer a request carries.
struct SeededCall {
  std::string member;
  std::string call_id;
  std::string source_revision = "rev-1";
  std::string availability = "ready";
  bool automation_authorized = true;
  std::string consent_version = "quorvel_client_history_v1";
  std::vector<Json> leases = {};  // in order; their job_id, lease_token and next_dispatch_id are replaced
};

// Faults, each armed for `count` requests: "prompt_version_changed" (settle 409),
// "settle_500" (settle answers 500 without recording), "dispatch_200" (dispatch answers 200),
// "bad_status" (status replies outside the vocabulary).
void seed_call(Store& store, const SeededCall& call);
void arm_call_fault(Store& store, const std::string& member, const std::string& fault, int count);
// The call's phase ("NOT_STARTED", ..., "COMPLETE"), or "" for an unknown call.
std::string call_phase(Store& store, const std::string& call_id);

// Control routes "calls/seed", "calls/fault" and GET "calls/phase?call_id=".
bool handle_calls_control(Store& store, std::string_view what, const Json& body, const httplib::Request& req,
                          httplib::Response& res);

}  // namespace velmoria::standin
