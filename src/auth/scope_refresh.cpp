/*
 * Decides how to keep a scope's runtime bearer valid and carries the decision out.
 * ensure_fresh_bearer works only through ScopeRefreshIo: it reads the bearer, stops when there is
 * none or it has more than a day left, then re-mints if a session backs the scope and otherwise
 * renews a bearer that has not expired. RealIo answers those calls from the keyring, the tenants
 * index, the stored sessions and the runtime. ensure_one_locked runs the decision under a mutex
 * the caller passes in; ScopeRefreshLocks hands out one per scope.
 */
#include "auth/scope_refresh.h"

#include <fmt/format.h>

#include "auth/scope_http.h"
#include "auth/scope_personal.h"
#include "auth/session.h"
#include "auth/session_freshness.h"
#include "auth/tenant_identity.h"
#include "auth/tenant_json.h"
#include "auth/workos_client.h"
#include "core/log.h"
#include "runtime/client.h"

namespace velmoria::auth {
namespace {

// A bearer with no readable expiry, or a missing clock, counts as not fresh, so the refresh goes
// ahead. The comparison is strict: at now = 1000000 the limit is 1086400, and a bearer expiring
// exactly then is not fresh.
bool fresh_beyond_margin(std::string_view bearer, std::optional<std::uint64_t> now) {
  auto exp = jwt_exp(bearer);
  if (!exp || !now) return false;
  // Saturates instead of wrapping; a wrapped sum would be a tiny limit that nearly any expiry
  // exceeds.
  std::uint64_t limit = *now > UINT64_MAX - kRefreshMargin ? UINT64_MAX : *now + kRefreshMargin;
  return *exp > limit;
}

struct RenewResponse {
  std::string token;
  std::string tenant_id;
};

Expected<RenewResponse, JsonReadError> read_renew(const Json& j) {
  if (!j.is_object()) return std::unexpected(invalid_type(j, "struct RenewResponse"));
  RenewResponse r;
  r.token = TRY(required_string(j, "token"));
  r.tenant_id = TRY(required_string(j, "tenant_id"));
  return r;
}

}  // namespace

std::string_view RefreshOutcome::tag() const {
  switch (kind_) {
    case Kind::AlreadyFresh: return "already_fresh";
    case Kind::Refreshed: return "refreshed";
    case Kind::Renewed: return "renewed";
    case Kind::NoSession: return "no_session";
    case Kind::MissingBearer: return "missing_bearer";
    case Kind::Failed: return "failed";
  }
  // Reached only by a value outside the enum, since the switch returns for each kind.
  return "failed";
}

RefreshOutcome ensure_fresh_bearer(ScopeRefreshIo& io, std::string_view tenant_id, std::optional<std::uint64_t> now) {
  using K = RefreshOutcome::Kind;
  auto bearer = io.read_bearer(tenant_id);
  if (!bearer) return RefreshOutcome::failed(std::move(bearer).error());
  if (!*bearer) return RefreshOutcome::of(K::MissingBearer);
  if (fresh_beyond_margin(**bearer, now)) return RefreshOutcome::of(K::AlreadyFresh);
  auto exp = jwt_exp(**bearer);

  auto session = io.session_present(tenant_id);
  if (!session) return RefreshOutcome::failed(std::move(session).error());
  // A session-backed scope is re-minted even when its bearer has expired; expiry only rules out
  // the renewal further down. A re-mint that fails ends as Failed and does not fall through to
  // that renewal.
  if (*session) {
    auto resolved = io.remint(tenant_id);
    if (!resolved) return RefreshOutcome::failed(std::move(resolved).error());
    if (*resolved != tenant_id)
      return RefreshOutcome::failed(fmt::format(
          "re-mint resolved a different scope ({}) than requested ({}) \u2014 not stored as this scope", *resolved, tenant_id));
    // "Refreshed" promises a usable bearer: one still inside the margin after the re-mint (an old
    // bearer kept in place) is a failure, never a success.
    if (now) {
      // The bearer is read again because remint answers only a scope id. Without a clock the check
      // is skipped, as fresh_beyond_margin would then refuse every bearer.
      auto after = io.read_bearer(tenant_id);
      if (!after) return RefreshOutcome::failed(std::move(after).error());
      if (!*after || !fresh_beyond_margin(**after, now))
        return RefreshOutcome::failed(fmt::format(
            "re-mint for {} left no bearer valid beyond the refresh margin \u2014 sign in to this workspace again", tenant_id));
    }
    return RefreshOutcome::of(K::Refreshed);
  }
  // Renewal presents the stored bearer itself, so an expired one cannot be used: at now = 1000 an
  // expiry of 1000 ends as no_session, while 1001 goes on. An unreadable expiry counts as expired.
  // Without a clock the renewal is tried and the runtime decides.
  if (now && (!exp || *exp <= *now)) return RefreshOutcome::of(K::NoSession);
  auto renewed = io.renew_bearer(tenant_id);
  if (!renewed) return RefreshOutcome::failed(std::move(renewed).error());
  if (*renewed != tenant_id)
    return RefreshOutcome::failed(fmt::format(
        "renew resolved a different scope ({}) than requested ({}) \u2014 not stored as this scope", *renewed, tenant_id));
  return RefreshOutcome::of(K::Renewed);
}

// ---- the real operations ------------------------------------------------------------------------

namespace {

// The account e-mail as the personal-account reader answers it: an unreadable index is its
// Malformed case ("runtime response malformed: malformed tenants index").
Expected<std::optional<std::string>, std::string> account_email_of(TenantsIndex& index, std::string_view tenant_id) {
  auto email = indexed_account_email(index, tenant_id);
  if (!email) return std::unexpected(ScopeBridgeError(ScopeBridgeError::Malformed{std::move(email).error()}).display());
  return std::move(*email);
}

}  // namespace

Expected<std::optional<std::string>, std::string> RealIo::read_bearer(std::string_view tenant_id) {
  auto bearer = get_token(deps_.keyring, tenant_id);
  if (!bearer) return std::unexpected(bearer.error().display());
  return std::move(*bearer);
}

Expected<bool, std::string> RealIo::session_present(std::string_view tenant_id) {
  auto email = account_email_of(*deps_.index, tenant_id);
  if (!email) return std::unexpected(std::move(email).error());
  // The index e-mail alone is enough here; remint is the one that reports an account brain whose
  // personal session is gone.
  if (*email) return true;
  auto personal = peek_personal_session(tenant_id);
  if (!personal) {
    log_line("[scope-refresh] personal session plane unreadable for {} ({}); treating as absent so the bearer can still renew",
             tenant_id, personal.error().display());
  } else if (*personal && !(*personal)->cred_user_id.empty()) {
    // A personal session counts only with a recorded credential account and a cached credential,
    // the two things remint asks for. If none is cached, the team session below decides; if the
    // read fails, the whole check fails.
    auto credential = cached_personal_credential(tenant_id);
    if (!credential) return std::unexpected(fmt::format("personal credential unreadable for {}", tenant_id));
    if (*credential) return true;
  }
  auto team = peek_session(tenant_id);
  if (!team) return std::unexpected(team.error().display());
  return team->has_value();
}

Expected<std::string, std::string> RealIo::remint(std::string_view tenant_id) {
  auto client = WorkOsHttpClient::create(*deps_.context);
  if (!client) return std::unexpected(client.error().display());
  auto email = account_email_of(*deps_.index, tenant_id);
  if (!email) return std::unexpected(std::move(email).error());
  // Unlike in session_present, an unreadable personal session is an error here, because the choice
  // of sign-in plane depends on it.
  auto personal = get_personal_session(tenant_id);
  if (!personal) return std::unexpected(personal.error().display());

  // Once a personal session exists, the personal plane is the only one tried: a missing credential
  // ends in an error, not in the team sign-in.
  if (*personal) {
    auto access = ensure_fresh_personal_session(tenant_id, *client);
    if (!access) return std::unexpected(access.error().display());
    // The account sign-in identifies the user by the session's sub, so it comes before the
    // credential checks and needs none of them.
    if (*email) {
      auto base = runtime::runtime_base_url(*deps_.context);
      if (!base) return std::unexpected(base.error().display());
      return account_sign_in_and_store(*base, *access, **email, tenant_id, (*personal)->sub);
    }
    if ((*personal)->cred_user_id.empty()) return std::unexpected(std::string("personal scope has no recorded credential account"));
    auto credential = cached_personal_credential(tenant_id);
    if (!credential) return std::unexpected(std::string("personal credential unreadable for scope"));
    if (!*credential) return std::unexpected(std::string("no cached personal credential for scope"));
    return provision_personal_scope(deps_, *access, **credential, tenant_id);
  }
  if (*email) return std::unexpected(std::string("personal account brain has no session plane; sign in again"));
  auto session = ensure_fresh_session_for_slug(tenant_id, *client, plain_refresh());
  if (!session) return std::unexpected(session.error().display());
  // The exchange is given the access token but not the scope id, so it may answer another scope;
  // ensure_fresh_bearer compares the two.
  auto outcome = provision_scope_from_session(deps_, session->access_token);
  if (!outcome) return std::unexpected(outcome.error().display());
  return std::move(outcome->tenant_id);
}

Expected<std::string, std::string> RealIo::renew_bearer(std::string_view tenant_id) {
  auto renewed = renew_scope_bearer(deps_, tenant_id);
  if (!renewed) return std::unexpected(renewed.error().display());
  return std::move(*renewed);
}

Expected<std::string, ScopeBridgeError> renew_scope_bearer(const ScopeDeps& deps, std::string_view tenant_id) {
  auto stored = get_token(deps.keyring, tenant_id);
  // A keyring that cannot be read is reported with the same error case as a failed store at the
  // end.
  if (!stored) return std::unexpected(ScopeBridgeError::KeychainStore{});
  if (!*stored) return std::unexpected(ScopeBridgeError::Malformed{fmt::format("no stored bearer to renew for {}", tenant_id)});
  auto base = runtime::runtime_base_url(*deps.context);
  if (!base) return std::unexpected(ScopeBridgeError::Runtime{std::move(base).error()});

  runtime::HttpRequest request;
  request.method = "POST";
  request.url = without_trailing_slashes(*base) + "/tokens/renew";
  request.json_body(Json{{"ttl_seconds", kRenewTtlSeconds}});
  request.set_header(runtime::kAuthorizationHeader, "Bearer " + **stored);
  request.set_header(runtime::kClientVersionHeader, runtime::client_version());
  // Must stay after the Authorization header is built, which is the last use of the stored bearer.
  runtime::wipe(**stored);
  auto reply = send_scope_request(std::move(request));
  if (!reply) return std::unexpected(ScopeBridgeError::Http{std::move(reply).error()});
  // The status is tested before readability, so an error reply keeps its status code even when its
  // body could not be read.
  if (reply->status >= 400) return std::unexpected(ScopeBridgeError::Status{reply->status, std::move(reply->body)});
  if (!reply->readable)
    return std::unexpected(ScopeBridgeError::Http{"response read failed: the reply body is over the size limit or not UTF-8 text"});
  auto doc = parse_json_strict(reply->body);
  if (!doc) return std::unexpected(ScopeBridgeError::Malformed{doc.error().message});
  auto renewed = read_renew(*doc);
  if (!renewed) return std::unexpected(ScopeBridgeError::Malformed{renewed.error().message});
  // Compared before store_token, so a reply for another scope leaves the stored bearer as it was.
  if (renewed->tenant_id != tenant_id)
    return std::unexpected(ScopeBridgeError::Malformed{
        fmt::format("renew for {} resolved a different scope ({}) \u2014 refusing to store", tenant_id, renewed->tenant_id)});
  if (!store_token(deps.keyring, *deps.index, tenant_id, LabelUpdate::keep_existing(human_label(tenant_id)), renewed->token))
    return std::unexpected(ScopeBridgeError::KeychainStore{});
  return std::string(tenant_id);
}

// ---- locks and results ------------------------------------------------------------------------------

std::shared_ptr<std::mutex> ScopeRefreshLocks::for_scope(std::string_view tenant_id) {
  // Guards only the map and is released on return, before the caller locks the scope's own mutex,
  // so a slow refresh of one scope does not block lookups for others.
  std::lock_guard lock(mutex_);
  auto& entry = locks_[std::string(tenant_id)];
  if (!entry) entry = std::make_shared<std::mutex>();
  return entry;
}

ScopeRefreshResult ensure_one_locked(ScopeRefreshIo& io, std::string_view tenant_id, std::mutex& lock,
                                     std::optional<std::uint64_t> now) {
  // Held from the first read to the last store. A second caller with the same mutex waits, then
  // reads the bearer the first one left and may find it already fresh.
  std::lock_guard held(lock);
  auto outcome = ensure_fresh_bearer(io, tenant_id, now);
  log_line("[scope-refresh] tenant={} outcome={}", tenant_id, outcome.tag());
  ScopeRefreshResult result{std::string(tenant_id), std::string(outcome.tag()), std::nullopt};
  if (outcome.kind() == RefreshOutcome::Kind::Failed) result.detail = outcome.detail();
  return result;
}

}  // namespace velmoria::auth
