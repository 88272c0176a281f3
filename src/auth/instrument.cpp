/*
 * Builds small JSON payloads about sign-in events and hands them to record, which appends them to
 * the audit log of the current sign-in services. The three record_ functions differ in the fields
 * they fill and the source they name, and a navigation path is reduced by sanitize_navigation_path
 * before it enters a payload.
 */
#include "auth/instrument.h"

#include "audit/audit_store.h"
#include "auth/services.h"
#include "core/text/text_cut.h"
#include "core/text/utf8.h"

namespace velmoria::auth {

void record(std::string_view source_workflow, Json payload) {
  auto services = sign_in_services();
  // Without services or their context there is no log to write to, so the row is dropped silently.
  if (!services || !services->context) return;
  // The trail must never stop the flow it observes: a failed append is dropped.
  (void)audit::log_action(*services->context, audit::ActionType::AuthEvent, std::string(source_workflow), payload,
                          false);
}

void record_callback(std::string_view routed_to, std::string_view event, std::string_view outcome,
                     std::string_view detail, bool emit_ok, bool ack_expected) {
  Json payload = Json::object();
  payload["classification"] = "callback";
  payload["routed_to"] = std::string(routed_to);
  payload["event"] = std::string(event);
  payload["outcome"] = std::string(outcome);
  payload["detail"] = std::string(detail);
  payload["emit"] = emit_ok ? "ok" : "err";
  payload["ack_expected"] = ack_expected;
  record("deep_link_dispatch", std::move(payload));
}

void record_scope_bridge(std::string_view stage, std::optional<std::string_view> event, std::string_view detail,
                         std::optional<bool> emit) {
  Json payload = Json::object();
  payload["stage"] = std::string(stage);
  payload["event"] = event ? std::string(*event) : std::string("none");
  payload["detail"] = std::string(detail);
  // Null means no emit was reported, which stays distinct from one that failed ("err").
  payload["emit"] = emit ? Json(*emit ? "ok" : "err") : Json(nullptr);
  record("scope_bridge", std::move(payload));
}

std::string sanitize_navigation_path(std::string_view path) {
  // Cuts at the first "?", so "/team/join?code=x" becomes "/team/join" and the query, where codes
  // travel, is never stored. Without a "?" find gives npos and the whole path is kept.
  std::string_view head = path.substr(0, path.find('?'));
  if (head.size() > 64) return "redacted";
  for (char c : head) {
    // One byte outside these ranges, such as "%" or part of a non-ASCII letter, redacts the whole
    // path instead of being dropped from it. An empty path passes and stays empty.
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
                 c == '/' || c == '_';
    if (!plain) return "redacted";
  }
  return std::string(head);
}

void record_navigation(std::string_view classification, std::string_view path, std::optional<bool> emit) {
  Json payload = Json::object();
  payload["classification"] = std::string(classification);
  payload["path"] = sanitize_navigation_path(path);
  payload["emit"] = emit ? Json(*emit ? "ok" : "err") : Json(nullptr);
  record("deep_link_dispatch", std::move(payload));
}

// Masked before the cut: half a key would pass the row's own masking.
std::string clamp(std::string_view text) { return text::masked_excerpt(text, 120); }

}  // namespace velmoria::auth
