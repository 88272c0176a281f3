// The member's meeting-notes links as agents use them: the page of linked accounts and the
// pending sign-in, starting a sign-in in the browser (a new account or a reconnect), cancelling
// it, disconnecting an account, and what agents may read through the links.
#pragma once

#include <optional>
#include <variant>
#include <string>
#include <vector>

#include "commands/granola/granola_link_state.h"
#include "core/record.h"
#include "ipc/app_handle.h"
#include "ipc/async.h"
#include "ipc/command_table.h"
#include "ipc/ipc_error.h"

namespace velmoria::commands {

// One row of the accounts page. page_locked fills it by position, so the order of the members
// matters: swapping two of the same type, such as the two flags, would still compile and mix up
// their values.
struct GranolaAccountView {
  std::string id;
  std::string label;
  // page_locked passes nullopt here and for `workspace`, so a reader has to tell accounts apart by
  // id and label.
  std::optional<std::string> email;
  std::optional<std::string> workspace;
  // Tells how the restore went that was tried while this page was built; it is not a stored state
  // and can differ on the next page.
  std::string status;
  // Copied from the stored account, so it shows the saved setting even when the status is
  // "unavailable".
  bool notes_enabled = false;
  bool transcripts_enabled = false;
  VELMORIA_RECORD(GranolaAccountView, " One linked Granola account as the connections page shows it.")
  static constexpr auto fields() {
    return std::tuple{field("id", &GranolaAccountView::id, " The stored account's id."),
                      field("label", &GranolaAccountView::label, " The stored label; without one, \"Granola\" for the first account and \"Granola \" followed by its\n"
                        " position (counting from 1) for the others."),
                      field("email", &GranolaAccountView::email, " Always null."),
                      field("workspace", &GranolaAccountView::workspace, " Always null."),
                      field("status", &GranolaAccountView::status, " \"connected\" or \"unavailable\"."),
                      field("notes_enabled", &GranolaAccountView::notes_enabled, " Whether agents may read meeting notes through this account."),
                      field("transcripts_enabled", &GranolaAccountView::transcripts_enabled, " Whether agents may read meeting transcripts through this account.")};
  }
  bool operator==(const GranolaAccountView&) const = default;
};

// Also filled by position, as id, phase and reason. A failed attempt can still appear here,
// because the listener keeps its entry in the table with the failure noted.
struct GranolaPendingView {
  std::string attempt_id;
  std::string phase;
  // Set exactly when the phase is "failed", since both come from the same optional failure of the
  // attempt.
  std::optional<std::string> reason;
  VELMORIA_RECORD(GranolaPendingView, " The member's sign-in attempt that waits for the browser.")
  static constexpr auto fields() {
    return std::tuple{field("attempt_id", &GranolaPendingView::attempt_id, " The member's pending attempt."),
                      field("phase", &GranolaPendingView::phase, " \"waiting\" or \"failed\"."),
                      field("reason", &GranolaPendingView::reason, " The attempt's failure code (\"granola_sign_in_failed\") or null.")};
  }
  bool operator==(const GranolaPendingView&) const = default;
};

// The answer shared by listing, disconnecting and changing permissions, so a caller can replace
// its whole view after any of them.
struct GranolaAccounts {
  std::vector<GranolaAccountView> accounts;
  // Holds at most one attempt, the first in the table that belongs to the owner; null when there
  // is none left after pruning.
  std::optional<GranolaPendingView> pending;
  VELMORIA_RECORD(GranolaAccounts, " The member's linked Granola accounts and the pending sign-in.")
  static constexpr auto fields() {
    return std::tuple{field("accounts", &GranolaAccounts::accounts, " The linked accounts, in the order of the member's stored index."), field("pending", &GranolaAccounts::pending)};
  }
  bool operator==(const GranolaAccounts&) const = default;
};

// Answered while the attempt is still open: the listener reports the result only through the
// pending table and the stored accounts, so a caller learns it by asking for the accounts again.
struct GranolaConnectBegin {
  std::string attempt_id;
  // Built for the port of this attempt's own listener, so it leads back here only while that
  // listener runs.
  std::string authorize_url;
  VELMORIA_RECORD(GranolaConnectBegin, "")
  static constexpr auto fields() {
    return std::tuple{field("attempt_id", &GranolaConnectBegin::attempt_id,
                            " The id of the pending attempt: the one the pending view reports and the cancel takes."),
                      field("authorize_url", &GranolaConnectBegin::authorize_url,
                            " The Granola authorization address for the member to open in the browser.")};
  }
};

namespace granola_link {

// The process's link: its keyring store, OAuth client, tool host and the shared lock and table.
LinkServices process_link(AppHandle& app);

// The command bodies over any services (the commands run them on a blocking worker).
Expected<GranolaAccounts, IpcError> page_locked(const LinkServices& link, const GranolaOwner& owner);
// Takes the operations lock itself, so it must not be called by code that already holds it; such
// code uses page_locked.
Expected<GranolaAccounts, IpcError> accounts(const LinkServices& link, const std::string& tenant);
// Without `account_id` a new account is linked, which is refused once the limit is reached; with
// one, that stored account is reconnected.
Expected<GranolaConnectBegin, IpcError> connect_begin(const LinkServices& link, const std::string& tenant,
                                                      const std::optional<std::string>& account_id);
// Needs only the pending mutex, and succeeds even if no attempt of this member has the given id.
Expected<void, IpcError> connect_cancel(const LinkServices& link, const std::string& tenant,
                                        const std::string& attempt_id);
// Also cancels the member's pending attempts that concern the account before the account itself is
// removed.
Expected<GranolaAccounts, IpcError> disconnect(const LinkServices& link, const std::string& tenant,
                                               const std::string& account_id);
// The two flags apply to every stored account of the member, not to a single one.
Expected<GranolaAccounts, IpcError> permissions(const LinkServices& link, const std::string& tenant, bool notes,
                                                bool transcripts);

}  // namespace granola_link

// Listing also tries to restore the stored accounts, so it can take longer than a plain read.
Async<Expected<GranolaAccounts, IpcError>> granola_accounts(AppHandle& app, std::string tenant_id);
Async<Expected<GranolaConnectBegin, IpcError>> granola_connect_begin(AppHandle& app, std::string tenant_id,
                                                                     std::optional<std::string> account_id);
Async<Expected<std::monostate, IpcError>> granola_connect_cancel(AppHandle& app, std::string tenant_id, std::string attempt_id);
Async<Expected<GranolaAccounts, IpcError>> granola_disconnect(AppHandle& app, std::string tenant_id,
                                                              std::string account_id);
Async<Expected<GranolaAccounts, IpcError>> granola_permissions(AppHandle& app, std::string tenant_id,
                                                               bool notes_enabled, bool transcripts_enabled);

// Adds the five commands above to the table.
void declare_granola_link_commands(CommandTable& table);

}  // namespace velmoria::commands
