// The runtime's meeting-call pipeline as the local call processor meets it: discovered calls by
// page, each call's processing status moving through its phases as leased units settle, claims,
// dispatch admissions, settlements (an identical resend answers the same), commits. Calls and
// their units are seeded by tests from the golden lease fixtures; faults are scripted per tenant.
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

// Calls belong to a member: the subject of the bearer a request carries.
struct SeededCall {
  std::string member;
  std::string call_id;
  std::string source_revision = "rev-1";
  std::string availability = "ready";
  bool automation_authorized = true;
  std::string consent_version = "quorvel_client_history_v1";
  std::vector<Json> leases = {};  // in order; their job_id, lease_token and next_dispatch_id are replaced
  // Waits for the member to name its client (a CLIENT offer) before its units run.
  bool awaiting_client = false;
  std::optional<std::string> job_id = std::nullopt;  // of a call awaiting its client; none: a fresh one
  // Once its units are done, asks which event it belongs to (an EVENT offer about this client,
  // {"kind", "id"}).
  std::optional<Json> event_client = std::nullopt;
};

// Faults, each armed for `count` requests: "prompt_version_changed" (settle 409),
// "settle_500" (settle answers 500 without recording), "dispatch_200" (dispatch answers 200),
// "bad_status" (status replies outside the vocabulary).
void seed_call(Store& store, const SeededCall& call);
void arm_call_fault(Store& store, const std::string& member, const std::string& fault, int count);
// The call's phase ("NOT_STARTED", ..., "COMPLETE"), or "" for an unknown call.
std::string call_phase(Store& store, const std::string& call_id);

// One event calls can be tied to, listed by GET /calls/event-targets.
void add_call_event_target(Store& store, const std::string& event_id, const std::string& name,
                           const std::string& client_label);

// Control routes "calls/seed" (with "awaiting_client" and "event_client"), "calls/fault",
// "calls/event_target", GET "calls/phase?call_id=", and the sales clients' (routes_sales.h).
bool handle_calls_control(Store& store, std::string_view what, const Json& body, const httplib::Request& req,
                          httplib::Response& res);

}  // namespace velmoria::standin
