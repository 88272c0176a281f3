/*
 * Sorts single output lines into three outcomes: not an answer, accepted, or refused with a
 * sentence for the member. Each rule first has the line matched to its own request id, so the
 * caller can feed it all output and keep reading until the answer comes. The rules hold no state
 * between lines; the sequence of questions lives only in the table at the end, which pairs each
 * request line with the rule for its answer.
 */
#include "agent/engines/claude_checks.h"

#include <optional>

#include "agent/engines/json_lines.h"
#include "core/json.h"

namespace velmoria::agent::engines::claude {
namespace {

// The payload of a control response to `request_id`: the object's response.response member (absent
// reads as null). Not an answer at all: nullopt.
std::optional<Json> payload_for(std::string_view line, std::string_view request_id) {
  auto parsed = parse_json(line);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  auto type = parsed->find("type");
  if (type == parsed->end() || !type->is_string() || *type != "control_response") return std::nullopt;
  auto response = parsed->find("response");
  if (response == parsed->end() || !response->is_object()) return std::nullopt;
  auto id = response->find("request_id");
  // The id must match exactly, so an answer to another question is passed over instead of being
  // judged by the wrong rule.
  if (id == response->end() || !id->is_string() || id->get_ref<const std::string&>() != request_id) return std::nullopt;
  auto payload = response->find("response");
  // A matching answer without a payload is still an answer. None of the members the rules look for
  // can be found in the null, so all three rules refuse it with kNotConfirmed instead of waiting
  // on.
  if (payload == response->end()) return Json(nullptr);
  return *payload;
}

}  // namespace

ControlAnswer route_answer(std::string_view line) {
  auto payload = payload_for(line, "velmoria-route");
  if (!payload) return ControlAnswer::none();
  const Json& account = member(*payload, "account");
  if (!account.is_object()) return ControlAnswer::refuse(kNotConfirmed);
  if (!is_text(member(account, "apiProvider"), "firstParty")) return ControlAnswer::refuse(kBilledElsewhere);
  if (!member(account, "apiKeySource").is_null()) return ControlAnswer::refuse(kBilledElsewhere);
  const Json& token_source = member(account, "tokenSource");
  if (!token_source.is_null() && !is_text(token_source, "none")) return ControlAnswer::refuse(kNotConfirmed);
  const Json& subscription = member(account, "subscriptionType");
  if (!subscription.is_string() || subscription.get_ref<const std::string&>().empty())
    return ControlAnswer::refuse(kNotSignedIn);
  // Only "none" can still be non-null here, since the test above refused other values. Acceptance
  // therefore needs tokenSource absent or null: a first-party account with subscriptionType "max"
  // and no tokenSource passes, while the same account with "none" is refused as not signed in.
  if (!token_source.is_null()) return ControlAnswer::refuse(kNotSignedIn);
  return ControlAnswer::accept();
}

ControlAnswer plan_answer(std::string_view line) {
  auto payload = payload_for(line, "velmoria-plan");
  if (!payload) return ControlAnswer::none();
  const Json& plan = member(*payload, "subscription_type");
  if (is_text(plan, "max") || is_text(plan, "pro")) return ControlAnswer::accept();
  // A plan that is reported but is neither "max" nor "pro", null included, is a definite no; a
  // payload without the member only means nothing could be confirmed.
  if (payload->is_object() && payload->contains("subscription_type")) return ControlAnswer::refuse(kNotPersonal);
  return ControlAnswer::refuse(kNotConfirmed);
}

ControlAnswer endpoint_answer(std::string_view line, std::string_view vendor_origin) {
  auto payload = payload_for(line, "velmoria-endpoint");
  if (!payload) return ControlAnswer::none();
  // Comes first because settings that were only partly read prove nothing about the checks below.
  // Any non-null value refuses, even an empty list.
  if (!member(*payload, "errors").is_null()) return ControlAnswer::refuse(kSettingsUnreadable);
  if (const Json& sources = member(*payload, "sources"); sources.is_array())
    for (const Json& source : sources)
      if (is_text(member(source, "source"), "policySettings")) return ControlAnswer::refuse(kNotPersonal);
  const Json& effective = member(*payload, "effective");
  if (!member(effective, "forceLoginOrgUUID").is_null()) return ControlAnswer::refuse(kNotPersonal);
  const Json& base = member(member(effective, "env"), "ANTHROPIC_BASE_URL");
  // The base URL has to be reported as a string. A missing one is refused as unconfirmed, while an
  // empty one means no override and is accepted.
  if (!base.is_string()) return ControlAnswer::refuse(kNotConfirmed);
  const std::string& url = base.get_ref<const std::string&>();
  if (url.empty()) return ControlAnswer::accept();
  // Compared as plain text: a path, different letter case or a second trailing slash makes it
  // another endpoint.
  if (url == vendor_origin || url == std::string(vendor_origin) + "/") return ControlAnswer::accept();
  return ControlAnswer::refuse(kOtherEndpoint);
}

namespace {
// A default argument is not part of a function's type, so the table's one-argument pointer needs
// this wrapper to supply the vendor origin.
ControlAnswer endpoint_default(std::string_view line) { return endpoint_answer(line); }
}  // namespace

// The id inside each request line must equal the one its rule looks for. If they differ, every
// answer reads as none and the session runs into its handshake deadline.
const std::array<ControlCheck, 3> kControlChecks = {{
    {"velmoria-route",
     R"({"type":"control_request","request_id":"velmoria-route","request":{"subtype":"initialize"}})", &route_answer},
    {"velmoria-plan",
     R"({"type":"control_request","request_id":"velmoria-plan","request":{"subtype":"get_usage","skip_behaviors":true}})",
     &plan_answer},
    {"velmoria-endpoint",
     R"({"type":"control_request","request_id":"velmoria-endpoint","request":{"subtype":"get_settings"}})",
     &endpoint_default},
}};

}  // namespace velmoria::agent::engines::claude
