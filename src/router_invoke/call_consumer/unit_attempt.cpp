/*
 * Carries one leased unit's requests to the runtime and tracks what the attempt may still do.
 * Requests pass through stackable transport functions: the wrappers refuse them after a stop or a
 * change of scope, and the member transport obtains an authority, checks the bearer and sends. The
 * attempt sits on top: a dispatch closes it, settling stores the outcome before sending it, and
 * reconciling resends that stored outcome until it is accepted or finally refused. Only an
 * accepted settlement that names a fresh dispatch id reopens the attempt.
 */
#include "router_invoke/call_consumer/unit_attempt.h"

#include <algorithm>

#include "auth/active_tenant.h"
#include "auth/session.h"
#include "auth/session_freshness.h"
#include "documents/owner.h"
#include "router_invoke/call_processor/canonical.h"
#include "runtime/call_wire.h"

namespace velmoria::calls {
namespace {

using router_invoke::ProviderError;

std::optional<std::string> text_member(const Json& object, const char* name) {
  auto it = object.find(name);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

struct Settlement {
  std::string state;
  std::string outcome_hash;
  std::optional<std::string> next_dispatch_id;
};

// Every key required (the last may be null); others ignored.
std::optional<Settlement> read_settlement(const Json& body) {
  if (!body.is_object()) return std::nullopt;
  auto state = text_member(body, "state");
  auto hash = text_member(body, "outcome_hash");
  auto next = body.find("next_dispatch_id");
  if (!state || !hash || next == body.end() || !(next->is_null() || next->is_string())) return std::nullopt;
  return Settlement{std::move(*state), std::move(*hash),
                    next->is_null() ? std::nullopt : std::optional<std::string>(next->get<std::string>())};
}

// The runtime may record a RESULT as SAFE_FAILURE, but the other two kinds must come back under
// their own name. An unlisted kind matches no state.
bool accepted_state(std::string_view kind, std::string_view state) {
  if (kind == "RESULT") return state == "SETTLED" || state == "SAFE_FAILURE";
  if (kind == "UNKNOWN") return state == "UNKNOWN";
  if (kind == "SAFE_FAILURE") return state == "SAFE_FAILURE";
  return false;
}

}  // namespace

// Settlements pass even after a stop, so an outcome already reached can still be recorded. A null
// flag means no cancellation.
UnitTransport cancel_when(UnitTransport inner, std::shared_ptr<const std::atomic<bool>> stop) {
  return [inner = std::move(inner), stop = std::move(stop)](std::string_view name,
                                                             const Json& body) -> Expected<UnitReply, UnitTransportError> {
    if (name != "settle" && stop && stop->load(std::memory_order_seq_cst))
      return std::unexpected(UnitTransportError::Closed);
    return inner(name, body);
  };
}

// The scope is tested again on each request, so a switch of tenant or session in mid-unit takes
// effect at the next one.
UnitTransport unit_transport(UnitTransport member, UnitTransport settle, std::function<bool()> changed) {
  return [member = std::move(member), settle = std::move(settle), changed = std::move(changed)](
             std::string_view name, const Json& body) -> Expected<UnitReply, UnitTransportError> {
    if (!changed()) return member(name, body);
    if (name == "settle") return settle(name, body);
    return std::unexpected(UnitTransportError::Closed);
  };
}

// A missing tenant or session state counts as a change, so the member path is not used without
// both.
bool scope_changed(const AppHandle& app, std::string_view tenant, std::string_view slug) {
  const auto* active = app.state<auth::ActiveTenant>();
  const auto* session = app.state<auth::ActiveWorkOSSession>();
  if (active == nullptr || active->get() != tenant) return true;
  return session == nullptr || session->get() != slug;
}

bool prompt_version_changed(const Json& body) {
  if (!body.is_object()) return false;
  auto detail = body.find("detail");
  if (detail == body.end() || !detail->is_object()) return false;
  return text_member(*detail, "error") == "LOCAL_PROMPT_VERSION_CHANGED";
}

UnitTransport member_transport(MemberRoute route) {
  return [route = std::move(route)](std::string_view name, const Json& body) -> Expected<UnitReply, UnitTransportError> {
    // Only the kAuthorityClosed message is final; any other failure to obtain the authority is
    // reported as Transient.
    auto authority = route.authority();
    if (!authority)
      return std::unexpected(authority.error().without_kind_prefix() == kAuthorityClosed ? UnitTransportError::Closed
                                                                                          : UnitTransportError::Transient);
    using Outcome = Expected<UnitReply, UnitTransportError>;
    auto guarded = with_authority(*route.app, route.tenant, **authority, route.active_only,
                                  [&](const std::string& bearer) -> Outcome {
      // A clock before the epoch is clamped to 0; cast directly, -1 would become a huge unsigned
      // time.
      const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
                               route.app->context().now().time_since_epoch()).count();
      // The bearer must belong to the user the authority was issued for, otherwise the request
      // would go out as another member.
      if (documents::current_bearer_subject(bearer, static_cast<std::uint64_t>(seconds < 0 ? 0 : seconds)) !=
          (*authority)->session.user_id)
        return std::unexpected(UnitTransportError::Closed);
      // Answered locally with 204: reaching this line under the authority, with a matching bearer,
      // is the whole check.
      if (name == "authorize") return UnitReply{204, Json(nullptr)};
      std::string_view method, path;
      if (name == "dispatch") {
        method = "POST";
        path = route.dispatch_path;
      } else if (name == "settle") {
        method = "PUT";
        path = route.settle_path;
      } else {
        return std::unexpected(UnitTransportError::Transient);
      }
      auto sent = runtime::call_wire::send((*authority)->base_url, bearer, method, path, {}, body);
      // An error can still carry an HTTP reply, which is read like any other. With no reply at
      // all, whether the runtime acted is unknown.
      const runtime::HttpResponse* reply = sent ? &*sent : sent.error().reply();
      if (reply == nullptr) return std::unexpected(UnitTransportError::Transient);
      const auto status = static_cast<std::uint16_t>(reply->status);
      // These statuses are returned before the body is parsed, so a refusal with unreadable JSON
      // stays a refusal and does not become Transient.
      if (status == 401 || status == 403 || status == 404 || status == 410) return UnitReply{status, Json(nullptr)};
      auto value = runtime::call_wire::read_json_value(*reply);
      // Handled ahead of the unreadable-body check for the same reason; only the prompt version
      // marker is kept from the body.
      if (status == 409) {
        if (value && prompt_version_changed(*value))
          return UnitReply{409, Json{{"detail", {{"error", "LOCAL_PROMPT_VERSION_CHANGED"}}}}};
        return UnitReply{409, Json(nullptr)};
      }
      if (!value) return std::unexpected(UnitTransportError::Transient);
      return UnitReply{status, std::move(*value)};
    });
    if (!guarded)
      return std::unexpected(guarded.error().without_kind_prefix() == kAuthorityClosed ? UnitTransportError::Closed
                                                                                        : UnitTransportError::Transient);
    return std::move(*guarded);
  };
}

LeasedAttempt::LeasedAttempt(LeaseTerms terms, UnitTransport transport, Reader reader,
                             std::shared_ptr<const std::atomic<bool>> run_stop,
                             std::shared_ptr<const std::atomic<bool>> admission_stop)
    : terms_(std::move(terms)),
      transport_(std::move(transport)),
      reader_(std::move(reader)),
      run_stop_(std::move(run_stop)),
      admission_stop_(std::move(admission_stop)) {}

// The current dispatch id must not have been admitted before, and the ids tried must be below the
// maximum: with the default of 3, a fourth is refused. An unacknowledged settlement also blocks
// admission.
bool LeasedAttempt::can_admit() {
  if (closed_ || pending_ || tried() >= max_dispatch_ids_) return false;
  const auto& ids = admitted_dispatch_ids();
  if (std::find(ids.begin(), ids.end(), terms_.dispatch_id) != ids.end()) return false;
  return !(admission_stop_ && admission_stop_->load(std::memory_order_seq_cst));
}

Expected<UnitReply, ProviderError> LeasedAttempt::exchange(std::string_view action, const Json& body) {
  // No dispatch goes out on an open attempt: only an accepted settlement reopens it.
  if (action == "dispatch") closed_ = true;
  auto reply = transport_(action, body);
  if (!reply) {
    // Closed means the settlement can no longer be delivered, so it is dropped. After a Transient
    // error it stays pending for a later reconcile().
    if (reply.error() == UnitTransportError::Closed) {
      pending_.reset();
      closed_ = true;
    }
    return std::unexpected(router_invoke::unavailable());
  }
  return std::move(*reply);
}

// The body is fixed with the current dispatch id and stored before sending, so a lost reply does
// not lose the outcome.
Expected<bool, ProviderError> LeasedAttempt::settle(const Json& outcome) {
  pending_ = Json{{"job_id", terms_.job_id},         {"lease_token", terms_.lease_token},
                  {"dispatch_id", terms_.dispatch_id}, {"input_hash", terms_.input_hash},
                  {"prompt_version", terms_.prompt_version}, {"outcome", outcome}};
  return reconcile();
}

Expected<bool, ProviderError> LeasedAttempt::reconcile() {
  if (!pending_) return std::unexpected(router_invoke::unavailable());
  // A copy, because exchange() may reset pending_ while the body is in use, and the outcome's kind
  // is read from it afterwards.
  const Json body = *pending_;
  auto reply = exchange("settle", body);
  if (!reply) return std::unexpected(reply.error());
  const auto status = reply->status;
  // Final refusals: resending would not help, so the settlement is dropped and the attempt closed.
  // Any other status but 200 keeps it pending.
  if (status == 401 || status == 403 || status == 404 || status == 409 || status == 410) {
    pending_.reset();
    closed_ = true;
    if (status == 409 && prompt_version_changed(reply->body)) prompt_version_changed_ = true;
    return std::unexpected(router_invoke::unavailable());
  }
  if (status != 200) return std::unexpected(router_invoke::unavailable());
  auto settlement = read_settlement(reply->body);
  if (!settlement) return std::unexpected(router_invoke::unavailable());
  auto kind = text_member(body["outcome"], "kind");
  if (!kind || !accepted_state(*kind, settlement->state)) return std::unexpected(router_invoke::unavailable());
  if (!is_digest(settlement->outcome_hash)) return std::unexpected(router_invoke::unavailable());
  // A next id is accepted only after a SAFE_FAILURE, as an unused digest, and while
  // last_attempt_no() is at most 2; at 3 the reply is rejected and the settlement stays pending.
  if (settlement->next_dispatch_id) {
    const auto& ids = admitted_dispatch_ids();
    if (settlement->state != "SAFE_FAILURE" || !is_digest(*settlement->next_dispatch_id) ||
        std::find(ids.begin(), ids.end(), *settlement->next_dispatch_id) != ids.end() || last_attempt_no() > 2)
      return std::unexpected(router_invoke::unavailable());
  }
  // State changes only after every check has passed, so a malformed reply leaves the settlement to
  // be sent again.
  pending_.reset();
  forget_deadline();
  // Without a next id, closed_ is left as it was, so an attempt closed by its dispatch stays
  // closed.
  if (settlement->next_dispatch_id) {
    terms_.dispatch_id = *settlement->next_dispatch_id;
    closed_ = false;
  }
  // True only when a RESULT was sent but recorded as a safe failure; a SAFE_FAILURE sent as such
  // gives false.
  return *kind == "RESULT" && settlement->state == "SAFE_FAILURE";
}

ProviderError LeasedAttempt::miss() {
  ++misses_;
  return ProviderError::shape_unexpected(std::string(router_invoke::kUnitInvalidResult));
}

std::optional<Json> LeasedAttempt::read_output(std::string_view answer) { return reader_(answer); }

}  // namespace velmoria::calls
