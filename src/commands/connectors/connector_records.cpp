/*
 * Builds, for each record that is read from the runtime, the table that says which JSON keys to
 * expect, which member each one fills and which function converts its value. A table is created on
 * the first call of the record's wire() and then shared by reference. Required keys go with plain
 * members and defaulted keys with optional ones, so an absent value stays visible as null. The
 * accounts response nests the table of a single account, and the two credential records take their
 * common entries from one macro list. Keys must agree with those in the record's fields(), which
 * is a separate list.
 */
#include "commands/connectors/connector_records.h"

#include "commands/connectors/connectors.h"

namespace velmoria::commands::connectors {

namespace {

using runtime::wire_member;

}  // namespace

// Only the first three keys must be present. A reply with just configured false, a source and a
// provider is therefore accepted, and authorize_url, state, redirect_uri and reason all stay null.
const WireFields<ConnectorOAuthAuthorize>& ConnectorOAuthAuthorize::wire() {
  using C = ConnectorOAuthAuthorize;
  // A function-local static is initialised once, even if several threads make the first call
  // together. It is const afterwards, so callers may keep the returned reference and need no lock
  // to read it.
  static const WireFields<C> fields{
      required("configured", &C::configured, read_wire_bool),
      required("source", &C::source, read_wire_string),
      required("provider", &C::provider, read_wire_string),
      defaulted("authorize_url", &C::authorize_url, read_wire_optional_string),
      defaulted("state", &C::state, read_wire_optional_string),
      defaulted("redirect_uri", &C::redirect_uri, read_wire_optional_string),
      defaulted("reason", &C::reason, read_wire_optional_string),
  };
  return fields;
}

// A reply may say connected true and leave out expired; the member is then null, which means that
// the runtime gave no answer, not that the connection is still valid.
const WireFields<ConnectorOAuthStatus>& ConnectorOAuthStatus::wire() {
  using C = ConnectorOAuthStatus;
  static const WireFields<C> fields{
      required("source", &C::source, read_wire_string),
      required("provider", &C::provider, read_wire_string),
      required("configured", &C::configured, read_wire_bool),
      required("connected", &C::connected, read_wire_bool),
      defaulted("account_email", &C::account_email, read_wire_optional_string),
      defaulted("expires_at", &C::expires_at, read_wire_optional_string),
      defaulted("expired", &C::expired, read_wire_optional_bool),
      defaulted("hub_id", &C::hub_id, read_wire_optional_string),
      defaulted("hub_domain", &C::hub_domain, read_wire_optional_string),
      defaulted("viewer_team_folders", &C::viewer_team_folders, read_wire_optional_string),
  };
  return fields;
}

const WireFields<ConnectorAccountStatus>& ConnectorAccountStatus::wire() {
  using C = ConnectorAccountStatus;
  static const WireFields<C> fields{
      required("account_id", &C::account_id, read_wire_string),
      required("source", &C::source, read_wire_string),
      defaulted("storage_source", &C::storage_source, read_wire_optional_string),
      required("label", &C::label, read_wire_string),
      defaulted("account_email", &C::account_email, read_wire_optional_string),
      required("is_primary", &C::is_primary, read_wire_bool),
      required("connected", &C::connected, read_wire_bool),
      defaulted("expires_at", &C::expires_at, read_wire_optional_string),
      defaulted("expired", &C::expired, read_wire_optional_bool),
  };
  return fields;
}

// The accounts key is required, so a source without accounts has to arrive with an empty array.
// Leaving the key out refuses the whole reply, which keeps "no accounts" apart from "not told".
const WireFields<ConnectorAccountsResponse>& ConnectorAccountsResponse::wire() {
  using C = ConnectorAccountsResponse;
  // Calling ConnectorAccountStatus::wire() here creates the nested table first if nobody has asked
  // for it yet, so the order of construction takes care of itself. The nested table must not refer
  // back to this one: re-entering a static's own initialisation is undefined behaviour.
  static const WireFields<C> fields{
      required("source", &C::source, read_wire_string),
      required("provider", &C::provider, read_wire_string),
      required("configured", &C::configured, read_wire_bool),
      required("accounts", &C::accounts, runtime::wire_records(ConnectorAccountStatus::wire(), "ConnectorAccountStatus")),
  };
  return fields;
}

// The three deletion flags and the chunk count are required, so an incomplete receipt is refused
// instead of being shown with false or 0 for a step that the runtime never mentioned.
const WireFields<ConnectorAccountDisconnectResult>& ConnectorAccountDisconnectResult::wire() {
  using C = ConnectorAccountDisconnectResult;
  static const WireFields<C> fields{
      required("source", &C::source, read_wire_string),
      required("account_id", &C::account_id, read_wire_string),
      required("chunks_deleted", &C::chunks_deleted, read_wire_i64),
      required("token_deleted", &C::token_deleted, read_wire_bool),
      required("sync_state_deleted", &C::sync_state_deleted, read_wire_bool),
      required("config_deleted", &C::config_deleted, read_wire_bool),
      required("provider_revoke_status", &C::provider_revoke_status, read_wire_string),
      defaulted("promoted_account_id", &C::promoted_account_id, read_wire_optional_string),
  };
  return fields;
}

// The receiver URL is required even when configured is false, so it can be shown before a secret
// has been set; the masked secret and its time may be absent.
const WireFields<WebhookSecretStatus>& WebhookSecretStatus::wire() {
  using C = WebhookSecretStatus;
  static const WireFields<C> fields{
      required("source", &C::source, read_wire_string),
      required("configured", &C::configured, read_wire_bool),
      defaulted("secret_masked", &C::secret_masked, read_wire_optional_string),
      defaulted("updated_at", &C::updated_at, read_wire_optional_string),
      required("webhook_url", &C::webhook_url, read_wire_string),
  };
  return fields;
}

const WireFields<ConnectorOAuthAppStatus>& ConnectorOAuthAppStatus::wire() {
  using C = ConnectorOAuthAppStatus;
  static const WireFields<C> fields{
      required("provider", &C::provider, read_wire_string),
      required("configured", &C::configured, read_wire_bool),
      required("resolved_from", &C::resolved_from, read_wire_string),
      defaulted("client_id_masked", &C::client_id_masked, read_wire_optional_string),
      defaulted("client_secret_masked", &C::client_secret_masked, read_wire_optional_string),
  };
  return fields;
}

const WireFields<HubspotCredentialStatus>& HubspotCredentialStatus::wire() {
  using C = HubspotCredentialStatus;
  // The list expands to entries such as required("source", &C::source, read_wire_string), so the
  // alias C must be declared before it. The expansion ends in a comma, which a braced list
  // permits.
  static const WireFields<C> fields{
      VELMORIA_CREDENTIAL_STATUS_FIELDS(VELMORIA_CREDENTIAL_WIRE)
  };
  return fields;
}

const WireFields<GithubDocumentCredentialStatus>& GithubDocumentCredentialStatus::wire() {
  using C = GithubDocumentCredentialStatus;
  // There is no comma after the macro call because its expansion already ends with one; adding
  // another would not compile. The shared entries come first, then the ones that only this record
  // has.
  static const WireFields<C> fields{
      VELMORIA_CREDENTIAL_STATUS_FIELDS(VELMORIA_CREDENTIAL_WIRE)
      defaulted("github_login", &C::github_login, read_wire_optional_string),
      defaulted("viewer_github_login", &C::viewer_github_login, read_wire_optional_string),
      defaulted("viewer_linked_at", &C::viewer_linked_at, read_wire_optional_string),
      defaulted("viewer_can_replace", &C::viewer_can_replace, read_wire_optional_bool),
      defaulted("viewer_can_manage", &C::viewer_can_manage, read_wire_optional_bool),
      defaulted("viewer_github_ready", &C::viewer_github_ready, read_wire_optional_bool),
  };
  return fields;
}

const WireFields<DocumentSourceDisconnectResult>& DocumentSourceDisconnectResult::wire() {
  using C = DocumentSourceDisconnectResult;
  static const WireFields<C> fields{
      required("source", &C::source, read_wire_string),
      required("chunks_deleted", &C::chunks_deleted, read_wire_i64),
      required("token_deleted", &C::token_deleted, read_wire_bool),
      required("sync_state_deleted", &C::sync_state_deleted, read_wire_bool),
      required("config_deleted", &C::config_deleted, read_wire_bool),
      required("provider_revoke_status", &C::provider_revoke_status, read_wire_string),
  };
  return fields;
}

const WireFields<ConnectorRequestOutcome>& ConnectorRequestOutcome::wire() {
  using C = ConnectorRequestOutcome;
  static const WireFields<C> fields{
      required("already_available", &C::already_available, read_wire_bool),
      defaulted("manifest_status", &C::manifest_status, read_wire_optional_string),
  };
  return fields;
}

// The tier reader is the 8-bit one because the member is a std::uint8_t, with a range of 0 to 255.
// If the member is ever widened, the reader has to change with it.
const WireFields<GenerationBackendStatus>& GenerationBackendStatus::wire() {
  using C = GenerationBackendStatus;
  static const WireFields<C> fields{
      required("backend_key", &C::backend_key, read_wire_string),
      required("vendor", &C::vendor, read_wire_string),
      required("tier", &C::tier, read_wire_u8),
      required("supported_kinds", &C::supported_kinds, read_wire_strings),
      required("byok_provider", &C::byok_provider, read_wire_string),
      required("byok_configured", &C::byok_configured, read_wire_bool),
  };
  return fields;
}

// All three permissions are required, so a reply that omits one is an error and cannot be mistaken
// for a refusal of that permission.
const WireFields<ConnectAdvancedSetupCapability>& ConnectAdvancedSetupCapability::wire() {
  using C = ConnectAdvancedSetupCapability;
  static const WireFields<C> fields{
      required("can_manage_workspace_oauth_apps", &C::can_manage_workspace_oauth_apps, read_wire_bool),
      required("can_manage_zoom_webhook_infrastructure", &C::can_manage_zoom_webhook_infrastructure, read_wire_bool),
      required("can_manage_shared_oauth_apps", &C::can_manage_shared_oauth_apps, read_wire_bool),
  };
  return fields;
}

}  // namespace velmoria::commands::connectors
