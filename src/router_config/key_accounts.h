// Provider API keys kept by the hosted runtime's key service: the workspace's key accounts under
// /byok and the member's own (principal) accounts with their workspace grants. The device keeps
// nothing of them: each call is one request, the plain key travels once (in an add) and every
// answer carries the masked key only. Replies are read strictly (a missing, repeated or mistyped
// member fails the whole reply; unknown members are dropped).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/error.h"
#include "core/record.h"
#include "ipc/ipc_error.h"
#include "runtime/token_store.h"

namespace velmoria::router_config {

struct AccountSummary {
  std::string id;
  std::string label;
  std::optional<std::string> key_masked;
  bool is_default = false;
  std::string created_at;
  std::optional<std::string> last_used_at;
  VELMORIA_RECORD(AccountSummary, "")
  static constexpr auto fields() {
    return std::tuple{field("id", &AccountSummary::id),
                      field("label", &AccountSummary::label),
                      field("key_masked", &AccountSummary::key_masked),
                      field("is_default", &AccountSummary::is_default),
                      field("created_at", &AccountSummary::created_at),
                      field("last_used_at", &AccountSummary::last_used_at)};
  }
  bool operator==(const AccountSummary&) const = default;
};

struct ProviderStatus {
  std::vector<AccountSummary> accounts;
  std::optional<std::string> default_account_id;
  VELMORIA_RECORD(ProviderStatus, "")
  static constexpr auto fields() {
    return std::tuple{field("accounts", &ProviderStatus::accounts),
                      field("default_account_id", &ProviderStatus::default_account_id)};
  }
  bool operator==(const ProviderStatus&) const = default;
};

struct StatusResponse {
  std::map<std::string, ProviderStatus> providers;
  VELMORIA_RECORD(StatusResponse, " The workspace's bring-your-own keys: per provider id, its key accounts and its default account.")
  static constexpr auto fields() {
    return std::tuple{field("providers", &StatusResponse::providers, " Per provider id, its key accounts and its default account.")};
  }
  bool operator==(const StatusResponse&) const = default;
};

// The plain key crosses the command boundary once, in this record; no answer carries it back.
struct AddAccountInput {
  std::string provider;
  std::string label;
  std::string api_key;
  VELMORIA_RECORD(AddAccountInput, " A key to add. `api_key` is the plaintext key; no answer ever carries it back.")
  static constexpr auto fields() {
    return std::tuple{field("provider", &AddAccountInput::provider, " The provider id; it becomes a segment of the request path."),
                      field("label", &AddAccountInput::label, " The member's label for the key."),
                      field("api_key", &AddAccountInput::api_key, " The plaintext key.")};
  }
  // The record for logs and diagnostics, with the key redacted.
  std::string diagnostic() const;
};

struct AddAccountResponse {
  std::string account_id;
  std::string label;
  std::string key_masked;
  bool is_default = false;
  VELMORIA_RECORD(AddAccountResponse, " The stored key as the runtime reports it: masked, never the plaintext.")
  static constexpr auto fields() {
    return std::tuple{field("account_id", &AddAccountResponse::account_id),
                      field("label", &AddAccountResponse::label),
                      field("key_masked", &AddAccountResponse::key_masked, " The masked form of the key, for display."),
                      field("is_default", &AddAccountResponse::is_default,
                            " Whether the new account is the provider's default.")};
  }
  bool operator==(const AddAccountResponse&) const = default;
};

struct PrincipalAccountSummary {
  std::string id;
  std::string provider;
  std::string label;
  std::string key_masked;
  std::string created_at;
  std::optional<std::string> last_used_at;
  std::vector<std::string> granted_workspaces;
  std::uint32_t grant_schema_version = 0;
  std::uint64_t grant_revision = 0;
  std::string origin_workspace_id;
  VELMORIA_RECORD(PrincipalAccountSummary, "")
  static constexpr auto fields() {
    return std::tuple{field("id", &PrincipalAccountSummary::id),
                      field("provider", &PrincipalAccountSummary::provider),
                      field("label", &PrincipalAccountSummary::label),
                      field("key_masked", &PrincipalAccountSummary::key_masked),
                      field("created_at", &PrincipalAccountSummary::created_at),
                      field("last_used_at", &PrincipalAccountSummary::last_used_at),
                      field("granted_workspaces", &PrincipalAccountSummary::granted_workspaces),
                      field("grant_schema_version", &PrincipalAccountSummary::grant_schema_version),
                      field("grant_revision", &PrincipalAccountSummary::grant_revision),
                      field("origin_workspace_id", &PrincipalAccountSummary::origin_workspace_id)};
  }
  bool operator==(const PrincipalAccountSummary&) const = default;
};

// The keys the member holds as a principal, across workspaces, as the runtime lists them.
struct PrincipalAccountsResponse {
  std::vector<PrincipalAccountSummary> accounts;
  VELMORIA_RECORD(PrincipalAccountsResponse, " The keys the member holds as a principal, across workspaces.")
  static constexpr auto fields() { return std::tuple{field("accounts", &PrincipalAccountsResponse::accounts)}; }
  bool operator==(const PrincipalAccountsResponse&) const = default;
};

// Readers of the runtime's replies; the error is the JSON reader's reason.
Expected<StatusResponse, std::string> read_status_response(std::string_view body);
Expected<AddAccountResponse, std::string> read_add_account_response(std::string_view body);
Expected<std::vector<PrincipalAccountSummary>, std::string> read_principal_accounts(std::string_view body);
Expected<PrincipalAccountSummary, std::string> read_principal_account(std::string_view body);

// "{base}/byok/{provider}/accounts"; the provider is checked as one path segment ("invalid key
// service").
Expected<std::string, IpcError> byok_accounts_url(std::string_view base, std::string_view provider);
// The accounts URL, "/" and the account id; the provider is checked first, then the account id
// ("invalid key account id").
Expected<std::string, IpcError> byok_account_url(std::string_view base, std::string_view provider,
                                                 std::string_view account_id);

// The blocking work of each command, in the order of checks its contract gives. Runtime failures
// are the tenant kind; a refused base URL or path segment the runtime kind.
Expected<StatusResponse, IpcError> list_key_accounts(runtime::TokenStore& tokens, const std::string& tenant_id);
// Takes the input so that the plain key is wiped once the request is sent.
Expected<AddAccountResponse, IpcError> add_key_account(runtime::TokenStore& tokens, const std::string& tenant_id,
                                                       AddAccountInput input);
Expected<std::monostate, IpcError> delete_key_account(runtime::TokenStore& tokens, const std::string& tenant_id,
                                            const std::string& provider, const std::string& account_id);
Expected<std::monostate, IpcError> set_default_key_account(runtime::TokenStore& tokens, const std::string& tenant_id,
                                                 const std::string& provider, const std::string& account_id);
Expected<PrincipalAccountsResponse, IpcError> list_principal_accounts(runtime::TokenStore& tokens,
                                                                     const std::string& tenant_id);
Expected<PrincipalAccountSummary, IpcError> replace_principal_grants(runtime::TokenStore& tokens,
                                                                     const std::string& tenant_id,
                                                                     const std::string& provider,
                                                                     const std::string& account_id,
                                                                     const std::vector<std::string>& workspace_ids,
                                                                     std::uint64_t expected_revision);

}  // namespace velmoria::router_config
