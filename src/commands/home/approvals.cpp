/*
 * Confirms or dismisses one Home approval by a POST that names the capture and the item in its
 * query. Both commands only move their arguments to a blocking worker and meet in
 * mutate_home_approval, which checks the references, fetches the bearer and sends the request. The
 * reply goes to parse_home_approval_action, where the action and the destination decide how a 403
 * is explained. Dismissing passes no destination.
 */
#include <fmt/format.h>

#include "auth/scope_ids.h"
#include "commands/home/home_call.h"
#include "commands/home/home_commands.h"
#include "runtime/refusals.h"
#include "runtime/wire_json.h"

namespace velmoria::commands::home {

namespace {

// The words fit the middle of a sentence, as in "This approval changed before dismissing
// finished".
std::string_view verb_of(ApprovalAction action) { return action == ApprovalAction::Confirm ? "approving" : "dismissing"; }

std::string_view segment_of(HomeActionableKind kind) {
  switch (kind) {
    case HomeActionableKind::Todo: return "/todos/";
    case HomeActionableKind::Idea: return "/ideas/";
    case HomeActionableKind::Decision: return "/decisions/";
    case HomeActionableKind::CrmDelta: return "/crm/";
  }
  // Reached only by a value outside the four kinds, which is treated like CrmDelta; without it the
  // function could end with no return value.
  return "/crm/";
}

// The `target_path` of a 403 body that is exactly {"detail": {"error": "rbac_denied", "target_path": "..."}}.
std::optional<std::string> rbac_target_path(std::string_view body) {
  auto value = runtime::parse_wire_json(body);
  if (!value || !value->is_object()) return std::nullopt;
  const runtime::WireValue* detail = nullptr;
  // The loop does not stop at a match, so the last of several members with the same name counts;
  // members of other names are passed over.
  for (const auto& member : value->members)
    if (member.name == "detail") detail = &member.value;
  if (!detail || !detail->is_object()) return std::nullopt;
  const runtime::WireValue* error = nullptr;
  const runtime::WireValue* path = nullptr;
  for (const auto& member : detail->members) {
    if (member.name == "error") error = &member.value;
    if (member.name == "target_path") path = &member.value;
  }
  if (!error || !error->is_string() || error->text != "rbac_denied") return std::nullopt;
  // An empty path counts as none, so the caller falls back to the revoked-access error.
  if (!path || !path->is_string() || path->text.empty()) return std::nullopt;
  return path->text;
}

}  // namespace

// Accepts 1 to 1024 bytes without control characters. C2 85 (U+0085) is refused, while C2 A0
// (U+00A0) passes because A0 lies above 9F. The length is counted in bytes, so 600 two-byte
// letters, 1200 bytes, are too long.
bool valid_action_ref(std::string_view ref) {
  if (ref.empty() || ref.size() > 1024) return false;
  for (std::size_t i = 0; i < ref.size(); ++i) {
    // Where char is signed, bytes from 0x80 up would be negative without the cast and would be
    // refused by the test for values below 0x20.
    const auto byte = static_cast<unsigned char>(ref[i]);
    if (byte < 0x20 || byte == 0x7f) return false;
    // U+0080..U+009F are C2 80 .. C2 9F in UTF-8.
    if (byte == 0xc2 && i + 1 < ref.size()) {
      const auto next = static_cast<unsigned char>(ref[i + 1]);
      if (next >= 0x80 && next <= 0x9f) return false;
    }
  }
  return true;
}

Expected<std::monostate, IpcError> parse_home_approval_action(std::uint16_t status, std::string_view body,
                                                              ApprovalAction action,
                                                              std::optional<HomeActionableKind> destination) {
  switch (status) {
    case 200: return std::monostate{};
    case 401:
      if (runtime::scope_bearer_reconnect(401, body, runtime::RefusalRoute::General))
        return std::unexpected(IpcError::scope_access());
      if (runtime::scope_bearer_access_ended(401, body)) return std::unexpected(home_revoked_error(401));
      return std::unexpected(IpcError::runtime("runtime denied Home approval access"));
    case 403: {
      // A refused dismissal is treated as revoked access without parsing the body.
      if (action == ApprovalAction::Dismiss) return std::unexpected(home_revoked_error(403));
      auto path = rbac_target_path(body);
      if (!path) return std::unexpected(home_revoked_error(403));
      if (destination && path->find(segment_of(*destination)) != std::string::npos)
        return std::unexpected(
            IpcError::runtime("approval_destination_refused: not allowed to file into the chosen destination"));
      return std::unexpected(
          IpcError::runtime("approval_source_refused: not allowed to write where this item is classified"));
    }
    case 404: return std::unexpected(IpcError::runtime("This approval is no longer available"));
    case 409:
      return std::unexpected(IpcError::runtime(fmt::format("This approval changed before {} finished", verb_of(action))));
    case 422: return std::unexpected(IpcError::runtime("The runtime rejected this approval reference"));
    // Success codes other than 200 end here too: a 204 on confirming reads "runtime returned
    // status 204 while approving a Home approval".
    default:
      return std::unexpected(IpcError::runtime(
          fmt::format("runtime returned status {} while {} a Home approval", status, verb_of(action))));
  }
}

// Blocks on the network, so it belongs on a worker. A bad id or reference is refused before the
// bearer is fetched.
Expected<std::monostate, IpcError> mutate_home_approval(std::string tenant_id, std::string capture_id,
                                                        std::string item_id, ApprovalAction action,
                                                        std::optional<HomeActionableKind> destination) {
  if (!auth::valid_scope_id(tenant_id)) return std::unexpected(IpcError::runtime("invalid tenant id"));
  if (!valid_action_ref(capture_id) || !valid_action_ref(item_id))
    return std::unexpected(IpcError::runtime("invalid Home approval reference"));
  auto bearer = TRY(home_bearer(tenant_id));
  auto base = base_url();
  if (!base) {
    runtime::wipe(bearer);
    return std::unexpected(std::move(base).error());
  }
  // The action's name becomes the last path segment, so renaming it would change the endpoint
  // called.
  auto request = home_request(
      "POST", *base + "/calls/actionables/" + std::string(enum_name(action)), bearer);
  runtime::wipe(bearer);
  request.add_query("capture_id", capture_id);
  request.add_query("item_id", item_id);
  if (destination) request.add_query("destination", enum_name(*destination));
  auto reply = exchange(request);
  if (!reply) return std::unexpected(IpcError::runtime("Home approval service is unreachable"));
  // Below 400 the body is never looked at.
  return parse_home_approval_action(reply->status, reply->status < 400 ? std::string{} : reply->text(), action,
                                    destination);
}

Async<Expected<std::monostate, IpcError>> home_confirm_approval(std::string tenant_id, std::string capture_id,
                                                                std::string item_id,
                                                                std::optional<HomeActionableKind> destination) {
  // mutable lets the closure give its strings away by move, so it is good for one run.
  return run_blocking("home confirm approval", [tenant_id = std::move(tenant_id), capture_id = std::move(capture_id),
                                                item_id = std::move(item_id), destination]() mutable {
    return mutate_home_approval(std::move(tenant_id), std::move(capture_id), std::move(item_id),
                                ApprovalAction::Confirm, destination);
  });
}

Async<Expected<std::monostate, IpcError>> home_dismiss_approval(std::string tenant_id, std::string capture_id,
                                                                std::string item_id) {
  return run_blocking("home dismiss approval", [tenant_id = std::move(tenant_id), capture_id = std::move(capture_id),
                                                item_id = std::move(item_id)]() mutable {
    return mutate_home_approval(std::move(tenant_id), std::move(capture_id), std::move(item_id),
                                ApprovalAction::Dismiss, std::nullopt);
  });
}

}  // namespace velmoria::commands::home
