// What every Codex account command shares: the account-control check (the machine-subscription
// gate, then the machine owner kept in the Claude registry), the reconciled load of the Codex
// registry, the row the interface shows for one linked account, its audit row, and the blocking
// runner. The Claude registry's lock and the Codex registry's lock are never held together.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/context.h"
#include "core/record.h"
#include "ipc/app_handle.h"
#include "ipc/async.h"
#include "ipc/ipc_error.h"
#include "router_invoke/account_descriptors.h"
#include "router_invoke/health_store.h"
#include "router_invoke/machine_gate.h"

namespace velmoria::commands {

struct CliAccountView {
  std::string id;
  std::string label;
  std::optional<std::string> email;
  bool is_ambient = false;
  bool is_default = false;
  std::string status;
  std::optional<std::string> drift_notice;

  VELMORIA_RECORD(CliAccountView,
                  " One linked Codex account as the accounts panel shows it: a display e-mail and a status badge,\n"
                  " never a token, a credential or the slot folder.")
  static constexpr auto fields() {
    return std::tuple{
        field("id", &CliAccountView::id, " The slot id; \"default\" for the ambient login."),
        field("label", &CliAccountView::label, " The slot's display label."),
        field("email", &CliAccountView::email, " The e-mail address stored with the slot; null when none is stored."),
        field("is_ambient", &CliAccountView::is_ambient, " The program's own login in the home folder (no slot folder)."),
        field("is_default", &CliAccountView::is_default, " First in rotation order: the account tried first."),
        field("status", &CliAccountView::status,
              " \"linked\", \"needs_login\", \"unavailable\", \"session_expired\" or \"quota_limited\"."),
        field("drift_notice", &CliAccountView::drift_notice,
              " Set by the list when the slot's login changed under it or could not be verified."),
    };
  }
  bool operator==(const CliAccountView&) const = default;
};

struct CliAccountGrantView {
  std::string id;
  std::string label;
  std::optional<std::string> email;
  std::vector<std::string> granted_workspaces;
  bool unrestricted = false;
  std::uint32_t grant_schema_version = 0;
  std::uint64_t grant_revision = 0;

  VELMORIA_RECORD(CliAccountGrantView, " One row of the account-by-workspace grant matrix, with the registry's grant revision.")
  static constexpr auto fields() {
    return std::tuple{
        field("id", &CliAccountGrantView::id, " The slot id, or \"default\" for the ambient login when no slot is linked."),
        field("label", &CliAccountGrantView::label, " The slot's label; for the ambient row \"Default (~/.codex login)\"."),
        field("email", &CliAccountGrantView::email, " The e-mail stored with the slot; for the ambient row the e-mail of the ambient login read at\n"
          " that moment; null when unknown."),
        field("granted_workspaces", &CliAccountGrantView::granted_workspaces,
              " The workspaces the slot is narrowed to, in stored order. Empty and meaningless while\n"
              " `unrestricted` is true: read `unrestricted` first, or a matrix computes a de-selection from the\n"
              " wrong list and confines the slot on the first click."),
        field("unrestricted", &CliAccountGrantView::unrestricted, " The slot serves every workspace."),
        field("grant_schema_version", &CliAccountGrantView::grant_schema_version, " The registry's grant schema version, the same in every row."),
        field("grant_revision", &CliAccountGrantView::grant_revision, " Sent back as `expectedRevision` with a change."),
    };
  }
  bool operator==(const CliAccountGrantView&) const = default;
};

struct CliLoginBegin {
  std::string login_id;
  std::string authorize_url;
  std::string config_dir;

  VELMORIA_RECORD(CliLoginBegin,
                  " The answer of a sign-in begin. `authorize_url` is best effort: empty when the program's URL was\n"
                  " not captured in time; the program has opened the browser by itself all the same.")
  static constexpr auto fields() {
    return std::tuple{
        field("login_id", &CliLoginBegin::login_id,
              " An opaque, one-use flow handle; never the reusable account slug, so a delayed poll can never act\n"
              " on a later sign-in."),
        field("authorize_url", &CliLoginBegin::authorize_url),
        field("config_dir", &CliLoginBegin::config_dir,
              " The slot's configuration folder, shown so the member can see where it lives."),
    };
  }
  bool operator==(const CliLoginBegin&) const = default;
};

// The state of a sign-in a poll found. Expected outcomes travel here, never as the command's error.
struct CliLoginFlow {
  enum class Status : std::uint8_t { Pending, Linked, Failed };
  Status status = Status::Pending;
  std::uint64_t retry_after_ms = 0;     // Pending
  std::optional<CliAccountView> account;  // Linked
  std::string message;                  // Failed

  static CliLoginFlow pending(std::uint64_t retry_after_ms) { return {Status::Pending, retry_after_ms, {}, {}}; }
  static CliLoginFlow linked(CliAccountView row) { return {Status::Linked, 0, std::move(row), {}}; }
  static CliLoginFlow failed(std::string message) { return {Status::Failed, 0, {}, std::move(message)}; }
  bool operator==(const CliLoginFlow&) const = default;
};

struct CliAccountStatus {
  std::string id;
  std::string status;

  VELMORIA_RECORD(CliAccountStatus, " The result of one status probe of a linked account.")
  static constexpr auto fields() {
    return std::tuple{
        field("id", &CliAccountStatus::id, " The account's id, as asked."),
        field("status", &CliAccountStatus::status, " \"logged_in\" or \"session_expired\"."),
    };
  }
  bool operator==(const CliAccountStatus&) const = default;
};

struct CliProviderStatus {
  bool installed = false;
  std::string install_url;

  VELMORIA_RECORD(CliProviderStatus, " Whether a provider's program is present, found without running it.")
  static constexpr auto fields() {
    return std::tuple{
        field("installed", &CliProviderStatus::installed),
        field("install_url", &CliProviderStatus::install_url,
              " Always present and shown as a link whatever `installed` says, so a member who has just installed\n"
              " the program can check it came from the right source."),
    };
  }
  bool operator==(const CliProviderStatus&) const = default;
};

// The checked caller of a Codex account command.
struct AccountControl {
  std::string workspace_id;  // trimmed
  router_invoke::MachinePrincipal principal;
};

Expected<AccountControl, IpcError> authorize_account_control(const AppHandle& app, std::string_view tenant_id);
Expected<accounts::MachinePrincipalOwner, IpcError> owner_for_principal(const router_invoke::MachinePrincipal& principal);
// The owner binding of the Claude registry, which keeps the owner for both providers.
Expected<void, IpcError> require_machine_owner(const Context& context, const accounts::MachinePrincipalOwner& owner);
// The three steps in their order, for commands that need nothing else of the caller.
Expected<AccountControl, IpcError> check_account_control(const AppHandle& app, std::string_view tenant_id);

// The Codex registry reconciled with the slots' live identities; each new drift logged.
Expected<accounts::ReconciledRegistry, IpcError> load_registry_reconciled(const Context& context);

// The id of the row for this computer's own Codex login, which has no slot folder.
inline constexpr std::string_view kCodexAmbientId = "default";

// The accounts' health marks and the accounts whose program last answered signed in.
using HealthMap = accounts::HealthStore;

// One row; health wins over the slot's files, and a program that last answered signed in (a run
// it served, a check) is signed in where its files do not show it. Never starts the program.
CliAccountView view_of(const Context& context, const accounts::ProviderDescriptor& provider,
                       const accounts::CliAccount& account, std::size_t position, const HealthMap& health);
std::vector<CliAccountView> views_of(const Context& context, const accounts::ProviderDescriptor& provider,
                                     const std::vector<accounts::CliAccount>& accounts, const HealthMap& health);

// One `codex_account_change` row; its own failure is ignored.
void audit_account_change(const Context& context, const accounts::ProviderDescriptor& provider, std::string_view action,
                          std::string_view id, const std::optional<std::string>& email,
                          const std::optional<std::filesystem::path>& config_dir);

IpcError registry_io_error(std::string_view description, const accounts::AccountError& error);

// The Codex registry's health store, read without the health lock. This computer's own Codex login
// ("default") also reads what its runs recorded in the Claude store (`cli:openai-codex`), as the
// inference pool does, while the Codex store holds nothing of its own for it.
HealthMap codex_health(const Context& context);

// The background runner of every Codex account command.
inline constexpr std::string_view kAccountWorkerDropped =
    "the account operation could not finish on the background worker: the worker stopped before answering";
template <class Body>
auto run_account_blocking(Body body) {
  using R = std::invoke_result_t<Body&>;
  return run_blocking_or(std::move(body), []() -> R { return std::unexpected(IpcError::shell(std::string(kAccountWorkerDropped))); });
}

}  // namespace velmoria::commands

namespace velmoria {

template <>
struct JsonCodec<commands::CliLoginFlow> {
  static JsonResult<commands::CliLoginFlow> read(const Json& j);
  static Json write(const commands::CliLoginFlow& v);
};

}  // namespace velmoria

namespace velmoria::schema {

template <>
struct SchemaType<commands::CliLoginFlow> {
  static TypeDescription describe(TypeRegistry& registry);
};

}  // namespace velmoria::schema
