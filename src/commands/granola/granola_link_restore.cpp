/*
 * Takes a linked account from its stored record to a tool server holding a usable token. The
 * account is looked up first, then its credential is read and renewed if needed, and the token
 * goes to the running session or, failing that, to a new one. The signed-in member is checked at
 * the start, after the possible token refresh and after the server work, so a change of member
 * during those steps ends in a refusal.
 */
#include "commands/granola/granola_link_restore.h"

#include <algorithm>
#include <limits>

namespace velmoria::commands::granola_link {
namespace {

const auth::RemoteAccount* find(const std::vector<auth::RemoteAccount>& accounts, std::string_view id) {
  const auto it = std::find_if(accounts.begin(), accounts.end(), [&](const auto& a) { return a.id == id; });
  return it == accounts.end() ? nullptr : &*it;
}

// Only an unknown account asks for a new sign-in; other store errors are reported as a storage
// problem, which signing in again would not settle.
Expected<auth::OAuthCredential, IpcError> stored_credential(const LinkServices& link, const GranolaOwner& owner,
                                                            std::string_view account_id) {
  auto credential = auth::read_credential_with_store(*link.store, store_owner(owner), account_id, *link.oauth.clock);
  if (credential) return std::move(*credential);
  if (credential.error() == auth::ConnectionStoreError::UnknownAccount) return std::unexpected(refused(kSignInRequired));
  return std::unexpected(refused(kStorageUnavailable));
}

Expected<auth::OAuthCredential, IpcError> fresh_credential(const LinkServices& link, const GranolaOwner& owner,
                                                           std::string_view account_id) {
  auto credential = TRY(stored_credential(link, owner, account_id));
  const std::uint64_t at = TRY(now(link));
  // The sum saturates so a huge clock value cannot wrap to a small horizon. At time 1000 the
  // horizon is 1120: a credential expiring at 1121 is returned as it is, one expiring at 1120 is
  // renewed.
  const std::uint64_t horizon =
      at > std::numeric_limits<std::uint64_t>::max() - kRefreshMargin ? std::numeric_limits<std::uint64_t>::max()
                                                                      : at + kRefreshMargin;
  if (credential.expires_at > horizon) return credential;
  auto renewed = auth::refresh_with_http(*link.http, link.oauth, credential);
  if (!renewed) {
    const auto& error = renewed.error();
    // A 401 or 403 means the grant itself was turned down, so the member must sign in. Other
    // statuses and transport errors leave the stored credential in place for a later try.
    const bool revoked = error.kind == auth::RemoteOAuthErrorKind::HttpStatus && (error.status == 401 || error.status == 403);
    return std::unexpected(refused(revoked ? kSignInRequired : kConnectionUnavailable));
  }
  // The renewed credential is stored before it is used, because an OAuth server may replace the
  // refresh token on renewal and the old one may then stop working.
  if (!auth::replace_credential_with_store(*link.store, store_owner(owner), account_id, *renewed, *link.oauth.clock))
    return std::unexpected(refused(kStorageUnavailable));
  return std::move(*renewed);
}

}  // namespace

Expected<void, IpcError> restore_account_locked(const LinkServices& link, const GranolaOwner& owner,
                                                std::string_view account_id) {
  TRY_VOID(check_owner(link, owner));
  const auto accounts = TRY(stored_accounts(link, owner));
  // Points into accounts, which has to stay alive and unchanged until the server start below has
  // read the fingerprint.
  const auth::RemoteAccount* account = find(accounts, account_id);
  if (!account) return std::unexpected(refused(kConnectionUnavailable));
  const mcp_host::GranolaBinding bound = binding(owner, *account);

  // From here on a refusal leaves the account's server stopped.
  auto restored = [&]() -> Expected<void, IpcError> {
    auto fresh = TRY(fresh_credential(link, owner, account_id));
    TRY_VOID(check_owner(link, owner));
    TRY_VOID(mcp_host::validate_granola_binding(bound));
    // A running session is kept (agents hold its id): it takes the current token and the stored
    // permissions in place, then proves its account again. Only a session that cannot take the
    // token, or none at all, is replaced by a new one proved against the stored account.
    const auto token = [&] { return std::string(fresh.access_token.view()); };
    // Each call gets its own copy of the token, since hand_token consumes its string and start may
    // still need one.
    if (!TRY(link.servers->hand_token(token(), bound))) {
      TRY(link.servers->start(token(), bound, account->context_fingerprint));
      TRY_VOID(check_owner(link, owner));
      return {};
    }
    TRY_VOID(link.servers->resync(bound));
    if (!TRY(link.servers->verify(bound))) return std::unexpected(refused(kConnectionUnavailable));
    TRY_VOID(check_owner(link, owner));
    return {};
  }();
  // The result of the stop is dropped so the caller sees the refusal that caused it.
  if (!restored) (void)link.servers->stop(bound);
  return restored;
}

}  // namespace velmoria::commands::granola_link
