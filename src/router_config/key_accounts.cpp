/*
 * Sends the key account requests to the runtime's key service and reads the replies against tables
 * of expected fields. A command gets the base URL and the tenant's bearer, builds its URL, sends
 * one request and, where the answer matters, reads it into a record. TRY returns the first
 * failure, so the order of the steps decides which error the caller sees. The commands and the
 * public read functions share the same tables, so a changed field rule affects both.
 */
#include "router_config/key_accounts.h"

#include <fmt/format.h>

#include "auth/scope_ids.h"
#include "router_config/keyed_request.h"

namespace velmoria::router_config {

namespace {

using namespace keyed;

// Built on the first call and shared afterwards, like the other tables here. A reply may leave out
// key_masked and last_used_at, but not the other four.
const Fields<AccountSummary>& account_fields() {
  using P = WireField<AccountSummary>::Presence;
  static const Fields<AccountSummary> fields{
      {"id", P::Required, wire_member(&AccountSummary::id, runtime::read_wire_string)},
      {"label", P::Required, wire_member(&AccountSummary::label, runtime::read_wire_string)},
      {"key_masked", P::Optional, wire_member(&AccountSummary::key_masked, runtime::read_wire_optional_string)},
      {"is_default", P::Required, wire_member(&AccountSummary::is_default, runtime::read_wire_bool)},
      {"created_at", P::Required, wire_member(&AccountSummary::created_at, runtime::read_wire_string)},
      {"last_used_at", P::Optional, wire_member(&AccountSummary::last_used_at, runtime::read_wire_optional_string)},
  };
  return fields;
}

// Nests the account table, so one malformed account fails the reading of its provider, and with it
// the whole status.
const Fields<ProviderStatus>& provider_fields() {
  using P = WireField<ProviderStatus>::Presence;
  static const Fields<ProviderStatus> fields{
      {"accounts", P::Required, wire_member(&ProviderStatus::accounts, runtime::wire_records(account_fields(), "AccountSummary"))},
      {"default_account_id", P::Optional,
       wire_member(&ProviderStatus::default_account_id, runtime::read_wire_optional_string)},
  };
  return fields;
}

// Provider id to its status; a provider named twice keeps its later entry.
WireResult<std::map<std::string, ProviderStatus>> read_providers(const WireValue& v) {
  // The member names here are provider ids, not a fixed set, so no field table can describe them.
  // An empty object is fine and gives an empty map.
  if (!v.is_object()) return std::unexpected(WireReadError{"invalid type: expected a map"});
  std::map<std::string, ProviderStatus> out;
  // The first status that cannot be read ends the loop with its error; the providers read so far
  // are discarded.
  for (const auto& [provider, status] : v.members)
    out[provider] = TRY(runtime::read_wire_record<ProviderStatus>(status, "ProviderStatus", provider_fields()));
  return out;
}

// An empty "providers" object reads as no providers, while a reply without that member is refused.
const Fields<StatusResponse>& status_fields() {
  using P = WireField<StatusResponse>::Presence;
  static const Fields<StatusResponse> fields{
      {"providers", P::Required, wire_member(&StatusResponse::providers, read_providers)},
  };
  return fields;
}

// Here key_masked is required, although the account entries of the status reply may omit it.
const Fields<AddAccountResponse>& add_fields() {
  using P = WireField<AddAccountResponse>::Presence;
  static const Fields<AddAccountResponse> fields{
      {"account_id", P::Required, wire_member(&AddAccountResponse::account_id, runtime::read_wire_string)},
      {"label", P::Required, wire_member(&AddAccountResponse::label, runtime::read_wire_string)},
      {"key_masked", P::Required, wire_member(&AddAccountResponse::key_masked, runtime::read_wire_string)},
      {"is_default", P::Required, wire_member(&AddAccountResponse::is_default, runtime::read_wire_bool)},
  };
  return fields;
}

// Only last_used_at may be missing. The grant revision is read as 64 bits, the same width that
// replace_principal_grants sends as expected_revision.
const Fields<PrincipalAccountSummary>& principal_fields() {
  using S = PrincipalAccountSummary;
  using P = WireField<S>::Presence;
  static const Fields<S> fields{
      {"id", P::Required, wire_member(&S::id, runtime::read_wire_string)},
      {"provider", P::Required, wire_member(&S::provider, runtime::read_wire_string)},
      {"label", P::Required, wire_member(&S::label, runtime::read_wire_string)},
      {"key_masked", P::Required, wire_member(&S::key_masked, runtime::read_wire_string)},
      {"created_at", P::Required, wire_member(&S::created_at, runtime::read_wire_string)},
      {"last_used_at", P::Optional, wire_member(&S::last_used_at, runtime::read_wire_optional_string)},
      {"granted_workspaces", P::Required, wire_member(&S::granted_workspaces, runtime::read_wire_strings)},
      {"grant_schema_version", P::Required, wire_member(&S::grant_schema_version, runtime::read_wire_u32)},
      {"grant_revision", P::Required, wire_member(&S::grant_revision, runtime::read_wire_u64)},
      {"origin_workspace_id", P::Required, wire_member(&S::origin_workspace_id, runtime::read_wire_string)},
  };
  return fields;
}

const Fields<PrincipalAccountsResponse>& principal_list_fields() {
  using P = WireField<PrincipalAccountsResponse>::Presence;
  static const Fields<PrincipalAccountsResponse> fields{
      {"accounts", P::Required,
       wire_member(&PrincipalAccountsResponse::accounts, runtime::wire_records(principal_fields(), "PrincipalAccountSummary"))},
  };
  return fields;
}

// Delete and default change: base URL, provider, account id, bearer, then the request.
Expected<std::monostate, IpcError> account_change(runtime::TokenStore& tokens, const std::string& tenant_id,
                                                  std::string_view method, const std::string& provider,
                                                  const std::string& account_id, std::string_view suffix) {
  auto base = TRY(base_url());
  // The suffix is appended after the ids were checked and gets no check itself, so it must be
  // fixed text. For provider "openai", account "a1" and "/default", with ids that pass unchanged,
  // the path is /byok/openai/accounts/a1/default.
  auto url = TRY(byok_account_url(base, provider, account_id)) + std::string(suffix);
  auto bearer = TRY(bearer_for(tokens, tenant_id));
  // Only success or failure counts; the reply's content is dropped.
  TRY(send(runtime::KeyedCall{.method = std::string(method), .url = std::move(url)}, bearer));
  return std::monostate{};
}

}  // namespace

// Never reads api_key; the redacted mark is fixed text. Provider and label are dumped as JSON
// strings, so quotes and line breaks in them appear escaped. The doubled braces print as single
// ones.
std::string AddAccountInput::diagnostic() const {
  return fmt::format("AddAccountInput {{ provider: {}, label: {}, api_key: \"<redacted>\" }}", Json(provider).dump(),
                     Json(label).dump());
}

Expected<StatusResponse, std::string> read_status_response(std::string_view body) {
  return runtime::read_wire_body(body, "StatusResponse", status_fields());
}
Expected<AddAccountResponse, std::string> read_add_account_response(std::string_view body) {
  return runtime::read_wire_body(body, "AddAccountResponse", add_fields());
}
Expected<std::vector<PrincipalAccountSummary>, std::string> read_principal_accounts(std::string_view body) {
  auto list = TRY(runtime::read_wire_body(body, "PrincipalAccountsResponse", principal_list_fields()));
  // The explicit move is needed because a member of a local is not moved on return by itself;
  // without it the whole vector would be copied.
  return std::move(list.accounts);
}
Expected<PrincipalAccountSummary, std::string> read_principal_account(std::string_view body) {
  return runtime::read_wire_body(body, "PrincipalAccountSummary", principal_fields());
}

Expected<std::string, IpcError> byok_accounts_url(std::string_view base, std::string_view provider) {
  auto segment = TRY(auth::runtime_path_segment("key service", provider));
  // The base is used as it stands and the format adds the slash, so a base ending in "/" would
  // give a double one.
  return fmt::format("{}/byok/{}/accounts", base, segment);
}

Expected<std::string, IpcError> byok_account_url(std::string_view base, std::string_view provider,
                                                 std::string_view account_id) {
  auto accounts = TRY(byok_accounts_url(base, provider));
  auto segment = TRY(auth::runtime_path_segment("key account id", account_id));
  return fmt::format("{}/{}", accounts, segment);
}

// The path is fixed and holds no id, so there is no segment to check; one request covers all
// providers of the workspace.
Expected<StatusResponse, IpcError> list_key_accounts(runtime::TokenStore& tokens, const std::string& tenant_id) {
  auto base = TRY(base_url());
  auto bearer = TRY(bearer_for(tokens, tenant_id));
  auto reply = TRY(send(runtime::KeyedCall{.method = "GET", .url = base + "/byok"}, bearer));
  return runtime::keyed_reply_as(reply, "StatusResponse", status_fields(), "malformed byok status response");
}

Expected<AddAccountResponse, IpcError> add_key_account(runtime::TokenStore& tokens, const std::string& tenant_id,
                                                       AddAccountInput input) {
  // Wipes the key in the by-value input on every way out, including the early returns hidden in
  // TRY. The input outlives this local, so the reference stays valid. A caller that passed a copy
  // still holds its own key.
  struct WipeKey {
    std::string& key;
    ~WipeKey() { runtime::wipe(key); }
  } wipe_key{input.api_key};
  // The bearer is read before the provider is checked: a missing sign-in is the first thing to fix.
  auto base = TRY(base_url());
  auto bearer = TRY(bearer_for(tokens, tenant_id));
  auto url = TRY(byok_accounts_url(base, input.provider));
  runtime::KeyedCall call{.method = "POST", .url = std::move(url), .success = runtime::CallSuccess::Only2xx};
  // The body takes a second copy of the plain key, which WipeKey does not reach.
  call.body = Json::object();
  (*call.body)["label"] = input.label;
  (*call.body)["api_key"] = input.api_key;
  // Kept out of TRY on purpose of order: an early return on a failed send would skip the wipe of
  // the body's copy. The reply is therefore checked only after that wipe.
  auto reply = send(call, bearer);
  // get_ref reaches the string inside the JSON value; wiping a string taken out by value would
  // leave the body's own untouched.
  runtime::wipe((*call.body)["api_key"].get_ref<std::string&>());
  if (!reply) return std::unexpected(std::move(reply).error());
  return runtime::keyed_reply_as(*reply, "AddAccountResponse", add_fields(), "malformed add_account response");
}

Expected<std::monostate, IpcError> delete_key_account(runtime::TokenStore& tokens, const std::string& tenant_id,
                                                      const std::string& provider, const std::string& account_id) {
  return account_change(tokens, tenant_id, "DELETE", provider, account_id, "");
}

// The PATCH carries no body; the account to make the default is named by the path alone.
Expected<std::monostate, IpcError> set_default_key_account(runtime::TokenStore& tokens, const std::string& tenant_id,
                                                           const std::string& provider, const std::string& account_id) {
  return account_change(tokens, tenant_id, "PATCH", provider, account_id, "/default");
}

// Both principal calls set keep_partial; the workspace calls above leave it at its default.
Expected<PrincipalAccountsResponse, IpcError> list_principal_accounts(runtime::TokenStore& tokens,
                                                                     const std::string& tenant_id) {
  auto base = TRY(base_url());
  auto bearer = TRY(bearer_for(tokens, tenant_id));
  auto reply = TRY(
      send(runtime::KeyedCall{.method = "GET", .url = base + "/byok/principal/accounts", .keep_partial = true}, bearer));
  return runtime::keyed_reply_as(reply, "PrincipalAccountsResponse", principal_list_fields(),
                                 "malformed principal accounts response");
}

Expected<PrincipalAccountSummary, IpcError> replace_principal_grants(runtime::TokenStore& tokens,
                                                                     const std::string& tenant_id,
                                                                     const std::string& provider,
                                                                     const std::string& account_id,
                                                                     const std::vector<std::string>& workspace_ids,
                                                                     std::uint64_t expected_revision) {
  auto base = TRY(base_url());
  // Both ids are checked before the bearer is read, so a bad id is reported first, the reverse of
  // add_key_account. The path puts the provider after "accounts", which is why byok_account_url
  // cannot build it.
  auto provider_segment = TRY(auth::runtime_path_segment("key service", provider));
  auto account_segment = TRY(auth::runtime_path_segment("key account id", account_id));
  auto url = fmt::format("{}/byok/principal/accounts/{}/{}/grants", base, provider_segment, account_segment);
  auto bearer = TRY(bearer_for(tokens, tenant_id));
  Json body = Json::object();
  // The list is sent whole, not as a difference from the present grants; an empty vector goes out
  // as an empty array.
  body["workspace_ids"] = workspace_ids;
  // Sent as the caller gave it. There is no retry here, so a refused request comes back as an
  // error and the caller decides whether to read the account again.
  body["expected_revision"] = expected_revision;
  auto reply = TRY(send(
      runtime::KeyedCall{.method = "PATCH", .url = std::move(url), .body = std::move(body), .keep_partial = true},
      bearer));
  // The answer must be one full account summary, checked by the same table as the entries of the
  // principal list.
  return runtime::keyed_reply_as(reply, "PrincipalAccountSummary", principal_fields(), "malformed principal grant response");
}

}  // namespace velmoria::router_config
