/*
 * Builds a member's authority from a stored session and runs runtime requests under it.
 * own_call_authority refreshes the session and confirms the membership, and the resulting handle
 * is immutable. with_authority then calls check_authority on both sides of each piece of work,
 * comparing the handle with the stored session, the active workspace and the bearer. request adds
 * the processor's stop flag and scope, and reduces replies to Failure kinds. AuthoritySlot lets
 * threads share the current handle.
 */
#include "router_invoke/call_consumer/authority.h"

#include <chrono>

#include "auth/active_tenant.h"
#include "auth/keyring_token_store.h"
#include "auth/scope_ids.h"
#include "auth/session_freshness.h"
#include "auth/workos_client.h"
#include "documents/owner.h"
#include "runtime/client.h"

namespace velmoria::calls {
namespace {

IpcError unavailable() { return own_call_error(kAuthorityUnavailable); }

// A clock before 1970 gives nothing, because callers compare the value with unsigned expiry times
// and a negative number would wrap to a huge one.
std::optional<std::int64_t> unix_now(const AppHandle& app) {
  const auto seconds =
      std::chrono::duration_cast<std::chrono::seconds>(app.context().now().time_since_epoch()).count();
  if (seconds < 0) return std::nullopt;
  return seconds;
}

// Missing state reads the same as no active tenant, so comparing the result with a tenant id fails
// in both cases.
std::optional<std::string> active_tenant(const AppHandle& app) {
  const auto* tenant = app.state<auth::ActiveTenant>();
  return tenant != nullptr ? tenant->get() : std::nullopt;
}

std::optional<std::string> active_slug(const AppHandle& app) {
  const auto* session = app.state<auth::ActiveWorkOSSession>();
  return session != nullptr ? session->get() : std::nullopt;
}

std::optional<std::string> bearer_subject(std::string_view bearer, std::int64_t now) {
  return documents::current_bearer_subject(bearer, static_cast<std::uint64_t>(now < 0 ? 0 : now));
}

}  // namespace

IpcError own_call_error(std::string_view code) { return IpcError::runtime(std::string(code)); }

// All four conditions must hold on the same entry: being admin of another workspace while holding
// some other role in this one gives false.
bool own_call_membership(const std::vector<auth::MembershipEntry>& memberships, std::string_view tenant) {
  for (const auto& m : memberships)
    if (m.tenant_id == tenant && m.kind == "team" && m.status == "active" && (m.role == "admin" || m.role == "member"))
      return true;
  return false;
}

// Local checks come first, then the keychain, then the network. Most failures collapse into the
// unavailable code; the closed code is kept for a membership list that was read and does not grant
// access.
Expected<AuthorityHandle, IpcError> own_call_authority(const AppHandle& app, std::string_view tenant,
                                                       std::string_view slug, bool active_only) {
  if (!auth::valid_scope_id(tenant)) return std::unexpected(unavailable());
  if (active_only && active_tenant(app) != tenant) return std::unexpected(unavailable());
  // Read before the refresh so that the user id can be compared afterwards.
  auto stored = auth::get_session(slug);
  if (!stored || !*stored) return std::unexpected(unavailable());
  auto client = auth::WorkOsHttpClient::create(app.context());
  if (!client) return std::unexpected(unavailable());
  // May be null when active_only is false; it is dereferenced below only on the active_only
  // branch, after the null test.
  auto* active = app.state<auth::ActiveWorkOSSession>();
  if (active_only && active == nullptr) return std::unexpected(unavailable());
  auto fresh = active_only ? auth::ensure_fresh_session(*active, *client, auth::plain_refresh())
                           : auth::ensure_fresh_session_for_slug(slug, *client, auth::plain_refresh());
  // A refresh that returns another user's session means the sign-in changed in between, so it is
  // refused rather than adopted.
  if (!fresh || fresh->user_id != (*stored)->user_id) return std::unexpected(unavailable());
  auto base_url = runtime::runtime_base_url(app.context());
  if (!base_url) return std::unexpected(own_call_error(kConnectionsUnavailable));
  auto memberships = auth::fetch_memberships(*base_url, fresh->access_token);
  if (!memberships) return std::unexpected(unavailable());
  if (!own_call_membership(*memberships, tenant)) return std::unexpected(own_call_error(kAuthorityClosed));
  return std::make_shared<const OwnCallAuthority>(OwnCallAuthority{std::string(slug), std::move(*fresh), *base_url});
}

Expected<AuthorityHandle, IpcError> own_call_authority_now(const AppHandle& app, std::string_view tenant) {
  const auto slug = active_slug(app);
  if (!slug) return std::unexpected(unavailable());
  // Passing true makes the callee compare the tenant with the active one, so a tenant that is not
  // being worked in is refused.
  return own_call_authority(app, tenant, *slug, true);
}

Expected<std::string, IpcError> authority_bearer(std::string_view tenant) {
  auto bearer = auth::keyring_token_store()->get(tenant);
  if (!bearer || !*bearer) return std::unexpected(unavailable());
  return std::move(**bearer);
}

// Reads the stored session afresh on each call, which is how a sign-out or switch during the work
// is noticed by the second check.
Expected<void, IpcError> check_authority(const AppHandle& app, std::string_view tenant, const OwnCallAuthority& authority,
                                         bool active_only, std::string_view bearer) {
  const auto now = unix_now(app);
  if (!now) return std::unexpected(unavailable());
  auto stored = auth::get_session(authority.slug);
  if (!stored || !*stored) return std::unexpected(unavailable());
  const auto& session = **stored;
  if (active_only && (active_tenant(app) != tenant || active_slug(app) != authority.slug))
    return std::unexpected(unavailable());
  // The token must match exactly, so a refresh that stores a new one makes older handles fail even
  // for the same user. Expiry is strict: with expires_at 1000, a clock at 999 passes and one at
  // 1000 is refused.
  if (session.access_token != authority.session.access_token ||
      session.expires_at <= static_cast<std::uint64_t>(*now))
    return std::unexpected(unavailable());
  // The empty test matters because two empty ids would otherwise count as the same person.
  if (session.user_id.empty() || session.user_id != authority.session.user_id) return std::unexpected(unavailable());
  // A bearer with no current subject gives nothing, which is unequal to any user id and so refused
  // too.
  if (bearer_subject(bearer, *now) != authority.session.user_id) return std::unexpected(unavailable());
  return {};
}

Expected<std::string, IpcError> native_scope(const AppHandle& app, std::string_view tenant,
                                             const OwnCallAuthority& authority) {
  // Two layers come back: the outer one reports the authority checks, the inner one whether the
  // bearer yielded a subject.
  auto subject = with_authority(app, tenant, authority, true, [&](const std::string& bearer) {
    return bearer_subject(bearer, unix_now(app).value_or(0));
  });
  if (!subject) return std::unexpected(subject.error());
  if (!*subject) return std::unexpected(own_call_error(kProcessingUnavailable));
  return std::move(**subject);
}

std::optional<Failure> in_scope(const AppHandle& app, std::string_view tenant, std::string_view slug) {
  if (active_tenant(app) != tenant) return Failure::of(Failure::Kind::Inactive);
  if (active_slug(app) != slug) return Failure::of(Failure::Kind::Closed);
  return std::nullopt;
}

// Stop flag and scope are tested before sending, after the reply and once more after the closing
// authority check, so a result that arrives after a switch is dropped.
Expected<Json, Failure> request(const RequestScope& scope, const OwnCallAuthority& authority, std::string_view method,
                                std::string_view path, const runtime::call_wire::QueryPairs& query,
                                const std::optional<Json>& body, bool from_slot) {
  using Kind = Failure::Kind;
  const AppHandle& app = *scope.app;
  const auto stopped = [&] { return scope.stop->load(std::memory_order_seq_cst); };
  auto outcome = with_authority(app, scope.tenant, authority, true, [&](const std::string& bearer) -> Expected<Json, Failure> {
    if (stopped()) return std::unexpected(Failure::of(Kind::Closed));
    if (auto out = in_scope(app, scope.tenant, scope.slug)) return std::unexpected(*out);
    if (bearer_subject(bearer, unix_now(app).value_or(0)) != scope.member_subject)
      return std::unexpected(Failure::of(Kind::Closed));
    auto sent = runtime::call_wire::send(authority.base_url, bearer, method, path, query, body);
    std::optional<runtime::HttpResponse> response;
    if (sent) {
      // A refusal that carries a reply is treated like any other response, so its status is sorted
      // below; with no reply at all the outcome is Unavailable.
      response = std::move(*sent);
    } else if (const auto* refused = sent.error().reply()) {
      response = *refused;
    } else {
      return std::unexpected(Failure::of(Kind::Unavailable));
    }
    const auto code = response->status;
    if (code != 200) {
      // The same status means different things by origin: a 403 is StaleAuthority for a handle
      // from the slot, so the caller can build a fresh one, but Gone for a newly built handle.
      if (from_slot) {
        if (code == 401 || code == 403) return std::unexpected(Failure::of(Kind::StaleAuthority));
        if (code == 404 || code == 410) return std::unexpected(Failure::of(Kind::Gone));
      } else {
        if (code == 401) {
          // The flag is shared through the scope, so later requests holding it end as Closed
          // without sending.
          scope.stop->store(true, std::memory_order_seq_cst);
          return std::unexpected(Failure::of(Kind::Closed));
        }
        if (code == 403 || code == 404 || code == 410) return std::unexpected(Failure::of(Kind::Gone));
      }
      if (code == 409) return std::unexpected(Failure::of(Kind::Conflict));
      return std::unexpected(Failure::of(Kind::Unavailable));
    }
    auto value = runtime::call_wire::read_json_value(*response);
    // Tested before the parsed value, so a stop or a switch is reported ahead of an unreadable
    // body.
    if (stopped()) return std::unexpected(Failure::of(Kind::Closed));
    if (auto out = in_scope(app, scope.tenant, scope.slug)) return std::unexpected(*out);
    if (!value) return std::unexpected(Failure::of(Kind::Unavailable));
    return std::move(*value);
  });
  // Repeated ahead of the outcome because a workspace switch also fails the closing check; this
  // way it is reported as Inactive or Closed instead of Unavailable or StaleAuthority.
  if (stopped()) return std::unexpected(Failure::of(Kind::Closed));
  if (auto out = in_scope(app, scope.tenant, scope.slug)) return std::unexpected(*out);
  if (!outcome) {
    if (from_slot) return std::unexpected(Failure::of(Kind::StaleAuthority));
    const bool closed = outcome.error().without_kind_prefix() == kAuthorityClosed;
    return std::unexpected(Failure::of(closed ? Kind::Closed : Kind::Unavailable));
  }
  // The checks passed, so this hands on the work's own result, which may itself be a Failure.
  return std::move(*outcome);
}

// Returns a shared handle, so work already running keeps its authority alive after another thread
// replaces or clears the slot.
AuthorityHandle AuthoritySlot::get() const {
  std::lock_guard lock(mutex_);
  return authority_;
}

void AuthoritySlot::put(AuthorityHandle authority) {
  std::lock_guard lock(mutex_);
  authority_ = std::move(authority);
}

}  // namespace velmoria::calls
