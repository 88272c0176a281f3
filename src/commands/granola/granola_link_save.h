// Turns a granted sign-in into a stored, working meeting-notes connection: a tool server started
// and proved with the new credential, the sign-in read as a reconnect, a new account or a renewal
// of one already linked, and the credential and the member's index written as one unit with
// rollback while the attempt is still live.
#pragma once

#include <atomic>
#include <optional>
#include <string>
#include <vector>

#include "commands/granola/granola_link_state.h"

namespace velmoria::commands::granola_link {

// The label a new account gets: "Granola", then "Granola 2" to "Granola 17", else "Granola account".
std::string default_label(const std::vector<auth::RemoteAccount>& accounts);
// A stored account's label as shown: its own, else the default of its position.
std::string display_label(const auth::RemoteAccount& account, std::size_t position);
// The first stored account on the same Granola account and workspace, other than `except`.
const auth::RemoteAccount* duplicate_context(const std::vector<auth::RemoteAccount>& accounts,
                                             std::string_view fingerprint, const std::optional<std::string>& except);

struct CommitInput {
  const std::vector<auth::RemoteAccount>& listed;
  const auth::RemoteAccount& record;
  const GranolaOwner& owner;
  const auth::OAuthCredential& credential;
};

// The caller holds the attempt table's lock.
Expected<void, IpcError> commit_attempt(const LinkServices& link, const std::string& attempt_id,
                                        const std::atomic<bool>& listener_cancelled, const CommitInput& input);

Expected<void, IpcError> save_connection(const LinkServices& link, const GranolaOwner& owner,
                                         const std::optional<std::string>& account_id, const std::string& attempt_id,
                                         const std::atomic<bool>& listener_cancelled,
                                         const auth::OAuthCredential& credential);

}  // namespace velmoria::commands::granola_link
