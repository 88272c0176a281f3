// The records the connector commands read from the runtime and hand to the interface unchanged,
// each with its strict wire reader (unknown keys skipped, a repeated, missing or mistyped known key
// refused). Answers always carry every field, null for an absent optional value.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "core/record.h"
#include "runtime/wire_json.h"

namespace velmoria::commands::connectors {

// A WireField<T> has one type whatever the type of the member it describes, so a record's entries
// fit in a vector. The lists in fields() are tuples, whose elements may differ in type.
template <class T>
using WireFields = std::vector<runtime::WireField<T>>;

// A member reader for a nested record of its own wire fields.
template <class T>
auto wire_record_of(std::string_view type_name) {
  // The capture copies the view, not the characters behind it, so type_name must refer to storage
  // that outlives the returned reader; a string literal does.
  return [type_name](const runtime::WireValue& v) -> runtime::WireResult<T> {
    // T::wire() is called when a value is read, not when the reader is made, so creating the
    // reader does not build T's table.
    return runtime::read_wire_record<T>(v, type_name, T::wire());
  };
}

struct ConnectorOAuthAuthorize {
  bool configured = false;
  std::string source;
  std::string provider;
  // Null when the reply gives no link. An empty string would be a present value, so test
  // has_value() and not just the text.
  std::optional<std::string> authorize_url;
  // In OAuth this value comes back with the redirect and is compared with the one sent, so it has
  // to be kept exactly as received.
  std::optional<std::string> state;
  std::optional<std::string> redirect_uri;
  std::optional<std::string> reason;
  VELMORIA_RECORD(ConnectorOAuthAuthorize, " The runtime's OAuth link for one source, passed through unchanged.")
  static constexpr auto fields() {
    using C = ConnectorOAuthAuthorize;
    // This list and the one in wire() name the same members separately, and a new member needs an
    // entry in both. Without one in wire(), its key is skipped as unknown and the member silently
    // keeps its default; without one here, the value is read but not passed on.
    return std::tuple{field("configured", &C::configured),       field("source", &C::source),
                      field("provider", &C::provider),           field("authorize_url", &C::authorize_url),
                      field("state", &C::state),                 field("redirect_uri", &C::redirect_uri),
                      field("reason", &C::reason)};
  }
  // Only declared here, so the table and its key strings are built in one source file and not in
  // every file that includes this header.
  static const WireFields<ConnectorOAuthAuthorize>& wire();
};

// The two plain flags answer different questions: configured is about the runtime having an
// application for the provider, connected about this workspace having linked the source. A source
// can be configured and still not connected.
struct ConnectorOAuthStatus {
  std::string source;
  std::string provider;
  bool configured = false;
  bool connected = false;
  std::optional<std::string> account_email;
  // Kept as the text received. No reader here parses it as a time, so code that compares dates
  // must do its own parsing and cope with a bad value.
  std::optional<std::string> expires_at;
  // Has three states: null, false and true. Writing `if (expired)` tests only for presence, so an
  // optional that holds false would pass; use `expired == true` or value_or(false).
  std::optional<bool> expired;
  std::optional<std::string> hub_id;
  std::optional<std::string> hub_domain;
  std::optional<std::string> viewer_team_folders;
  VELMORIA_RECORD(ConnectorOAuthStatus, " Whether a source is OAuth-connected for a workspace.")
  static constexpr auto fields() {
    using C = ConnectorOAuthStatus;
    return std::tuple{field("source", &C::source),
                      field("provider", &C::provider),
                      field("configured", &C::configured, " Whether the runtime has an OAuth application configured for the provider."),
                      field("connected", &C::connected),
                      field("account_email", &C::account_email),
                      field("expires_at", &C::expires_at),
                      field("expired", &C::expired),
                      // Always written (null when the runtime leaves them out), optional to a reader.
                      defaulted_field("hub_id", &C::hub_id, " HubSpot only: the id of the connected portal, read from the token metadata that the runtime\n"
                        " stored when the portal was connected."),
                      defaulted_field("hub_domain", &C::hub_domain, " HubSpot only: the connected portal's domain, from the same metadata."),
                      defaulted_field("viewer_team_folders", &C::viewer_team_folders, " Drive on a workspace with several members only: whether this viewer may choose the team's Drive\n"
                        " folders: \"can_choose\", \"reconnect_to_choose\" or \"admin_only\".")};
  }
  static const WireFields<ConnectorOAuthStatus>& wire();
};

struct ConnectorAccountStatus {
  // Identifies the account in later calls. The label is no substitute, since
  // connector_account_rename can change it.
  std::string account_id;
  std::string source;
  std::optional<std::string> storage_source;
  std::string label;
  std::optional<std::string> account_email;
  // A plain flag on each account. The type does not ensure that exactly one account of a source
  // has it set, so code that looks for the primary should handle finding none.
  bool is_primary = false;
  bool connected = false;
  std::optional<std::string> expires_at;
  std::optional<bool> expired;
  VELMORIA_RECORD(ConnectorAccountStatus, " One connected account of a source; never a credential.")
  static constexpr auto fields() {
    using C = ConnectorAccountStatus;
    return std::tuple{field("account_id", &C::account_id),       field("source", &C::source),
                      field("storage_source", &C::storage_source), field("label", &C::label),
                      field("account_email", &C::account_email), field("is_primary", &C::is_primary),
                      field("connected", &C::connected),         field("expires_at", &C::expires_at),
                      field("expired", &C::expired)};
  }
  static const WireFields<ConnectorAccountStatus>& wire();
};

struct ConnectorAccountsResponse {
  std::string source;
  std::string provider;
  bool configured = false;
  // An empty vector is a valid answer. The order is kept as read, so sort a copy if the display
  // needs another order.
  std::vector<ConnectorAccountStatus> accounts;
  VELMORIA_RECORD(ConnectorAccountsResponse, " Every connected account of one source, in the runtime's order.")
  static constexpr auto fields() {
    using C = ConnectorAccountsResponse;
    return std::tuple{field("source", &C::source), field("provider", &C::provider),
                      field("configured", &C::configured), field("accounts", &C::accounts)};
  }
  static const WireFields<ConnectorAccountsResponse>& wire();
};

// The receipt reports each step of the removal on its own, so one flag can be false while the
// others are true. Look at all of them before telling the user that everything is gone.
struct ConnectorAccountDisconnectResult {
  std::string source;
  std::string account_id;
  std::int64_t chunks_deleted = 0;
  bool token_deleted = false;
  bool sync_state_deleted = false;
  bool config_deleted = false;
  // Kept as text, apart from the deletion flags: removing the stored token and revoking access at
  // the provider are separate results, and one does not imply the other.
  std::string provider_revoke_status;
  std::optional<std::string> promoted_account_id;
  VELMORIA_RECORD(ConnectorAccountDisconnectResult, " The runtime's receipt for one removed account.")
  static constexpr auto fields() {
    using C = ConnectorAccountDisconnectResult;
    return std::tuple{field("source", &C::source),
                      field("account_id", &C::account_id, " The account that was disconnected."),
                      field("chunks_deleted", &C::chunks_deleted, " The indexed chunks removed."),
                      field("token_deleted", &C::token_deleted),
                      field("sync_state_deleted", &C::sync_state_deleted),
                      field("config_deleted", &C::config_deleted),
                      field("provider_revoke_status", &C::provider_revoke_status, " The outcome of the revocation at the provider."),
                      field("promoted_account_id", &C::promoted_account_id, " The account promoted to primary in place of the disconnected one, when the runtime promoted one.")};
  }
  static const WireFields<ConnectorAccountDisconnectResult>& wire();
};

struct WebhookSecretStatus {
  std::string source;
  bool configured = false;
  // Null is possible here even though the record exists, so use configured to decide whether a
  // secret is set, not the presence of this text.
  std::optional<std::string> secret_masked;
  std::optional<std::string> updated_at;
  std::string webhook_url;
  VELMORIA_RECORD(WebhookSecretStatus, " One source's webhook secret, masked by the runtime, with its receiver URL.")
  static constexpr auto fields() {
    using C = WebhookSecretStatus;
    return std::tuple{field("source", &C::source), field("configured", &C::configured),
                      field("secret_masked", &C::secret_masked), field("updated_at", &C::updated_at),
                      field("webhook_url", &C::webhook_url, " Where the source must deliver its events.")};
  }
  static const WireFields<WebhookSecretStatus>& wire();
};

struct ConnectorOAuthAppStatus {
  std::string provider;
  bool configured = false;
  // Plain text that is passed on without being checked against a list of known values, so a
  // display should have a fallback for one it does not recognise.
  std::string resolved_from;
  std::optional<std::string> client_id_masked;
  std::optional<std::string> client_secret_masked;
  VELMORIA_RECORD(ConnectorOAuthAppStatus, " One provider's OAuth app in a scope, masked by the runtime.")
  static constexpr auto fields() {
    using C = ConnectorOAuthAppStatus;
    return std::tuple{field("provider", &C::provider), field("configured", &C::configured),
                      field("resolved_from", &C::resolved_from, " Where the runtime resolved the application in force from."), field("client_id_masked", &C::client_id_masked),
                      field("client_secret_masked", &C::client_secret_masked)};
  }
  static const WireFields<ConnectorOAuthAppStatus>& wire();
};

// What a stored credential's masked status carries, in reply order: F(type, key, wire presence,
// wire reader, documentation); the key is the member's name.
#define VELMORIA_CREDENTIAL_STATUS_FIELDS(F)                                                       \
  F(std::string, source, required, read_wire_string, "")                                           \
  F(bool, connected, required, read_wire_bool, "")                                                 \
  F(std::optional<std::string>, credential_type, defaulted, read_wire_optional_string, "")         \
  F(std::optional<std::string>, account_label, defaulted, read_wire_optional_string, "")           \
  F(std::optional<std::string>, token_suffix, defaulted, read_wire_optional_string,                \
    " The last characters of the token, for recognition.")                                         \
  F(std::optional<std::string>, expires_at, defaulted, read_wire_optional_string, "")              \
  F(std::optional<bool>, expired, defaulted, read_wire_optional_bool, "")
// The braces value-initialise the member: a bool starts false, a string empty and an optional
// null. The trailing `...` swallows the presence, reader and documentation arguments. A type with
// a comma outside parentheses, such as std::map<K, V>, would be split into two macro arguments, so
// give it an alias before adding it to the list.
#define VELMORIA_CREDENTIAL_MEMBER(type, key, ...) type key{};
// Turns the key into both the JSON name and the member pointer, so connected becomes
// field("connected", &C::connected, ...). The presence and reader arguments are dropped, so their
// names need not be visible where this is expanded.
#define VELMORIA_CREDENTIAL_FIELD(type, key, presence, reader, docs) field(#key, &C::key, docs),
// Here the presence argument is itself the function that is called, so an entry marked defaulted
// becomes defaulted("expired", &C::expired, read_wire_optional_bool). Those names have to be in
// scope where a wire() table is built.
#define VELMORIA_CREDENTIAL_WIRE(type, key, presence, reader, ...) presence(#key, &C::key, reader),

// Has no members beyond the shared list. An entry added to that list appears in both credential
// records, in the members, the fields and the wire table together.
struct HubspotCredentialStatus {
  VELMORIA_CREDENTIAL_STATUS_FIELDS(VELMORIA_CREDENTIAL_MEMBER)
  VELMORIA_RECORD(HubspotCredentialStatus, " The stored HubSpot credential, masked; it cannot hold the token.")
  static constexpr auto fields() {
    using C = HubspotCredentialStatus;
    // The expansion ends in a comma, which is valid inside braces but not inside parentheses, so
    // this cannot be rewritten as a std::make_tuple(...) call.
    return std::tuple{VELMORIA_CREDENTIAL_STATUS_FIELDS(VELMORIA_CREDENTIAL_FIELD)};
  }
  static const WireFields<HubspotCredentialStatus>& wire();
};

struct GithubDocumentCredentialStatus {
  // Declares the seven shared members first; the six below belong to this record alone and have to
  // be added by hand to fields() and wire() as well.
  VELMORIA_CREDENTIAL_STATUS_FIELDS(VELMORIA_CREDENTIAL_MEMBER)
  std::optional<std::string> github_login;
  std::optional<std::string> viewer_github_login;
  std::optional<std::string> viewer_linked_at;
  // This flag and the two after it are optional, so "not told" differs from "no". Code that offers
  // an action should require a true value and treat null like false.
  std::optional<bool> viewer_can_replace;
  std::optional<bool> viewer_can_manage;
  std::optional<bool> viewer_github_ready;
  VELMORIA_RECORD(GithubDocumentCredentialStatus, " The stored GitHub document credential, masked; it cannot hold the token.")
  static constexpr auto fields() {
    using C = GithubDocumentCredentialStatus;
    // The shared fields bring their own final comma, so the next field follows without one.
    return std::tuple{VELMORIA_CREDENTIAL_STATUS_FIELDS(VELMORIA_CREDENTIAL_FIELD)
                      field("github_login", &C::github_login),
                      field("viewer_github_login", &C::viewer_github_login),
                      field("viewer_linked_at", &C::viewer_linked_at),
                      field("viewer_can_replace", &C::viewer_can_replace),
                      field("viewer_can_manage", &C::viewer_can_manage),
                      field("viewer_github_ready", &C::viewer_github_ready)};
  }
  static const WireFields<GithubDocumentCredentialStatus>& wire();
};

// Matches the receipt for a single account except that it has no account_id and no
// promoted_account_id, since it covers the whole source.
struct DocumentSourceDisconnectResult {
  std::string source;
  std::int64_t chunks_deleted = 0;
  bool token_deleted = false;
  bool sync_state_deleted = false;
  bool config_deleted = false;
  std::string provider_revoke_status;
  VELMORIA_RECORD(DocumentSourceDisconnectResult, " Proof that a document source's data and connection were purged.")
  static constexpr auto fields() {
    using C = DocumentSourceDisconnectResult;
    return std::tuple{field("source", &C::source),
                      field("chunks_deleted", &C::chunks_deleted),
                      field("token_deleted", &C::token_deleted),
                      field("sync_state_deleted", &C::sync_state_deleted),
                      field("config_deleted", &C::config_deleted),
                      field("provider_revoke_status", &C::provider_revoke_status)};
  }
  static const WireFields<DocumentSourceDisconnectResult>& wire();
};

// The only record here without a wire() table: it comes in as a command argument and is not read
// from a runtime reply. The first two members are plain strings and may still be empty, which the
// type does not prevent.
struct ConnectorRequestInput {
  std::string source;
  std::string job_to_be_done;
  std::optional<std::string> auth_model;
  std::optional<std::string> display_name;
  VELMORIA_RECORD(ConnectorRequestInput, " A member's request for a connector.")
  static constexpr auto fields() {
    using C = ConnectorRequestInput;
    return std::tuple{field("source", &C::source), field("job_to_be_done", &C::job_to_be_done, " What the member wants the connector to do."),
                      field("auth_model", &C::auth_model), field("display_name", &C::display_name)};
  }
};

// The flag says whether the request was needed at all. When it is true the source can already be
// used, so a caller should not report a new request as pending.
struct ConnectorRequestOutcome {
  bool already_available = false;
  std::optional<std::string> manifest_status;
  VELMORIA_RECORD(ConnectorRequestOutcome, "")
  static constexpr auto fields() {
    using C = ConnectorRequestOutcome;
    return std::tuple{field("already_available", &C::already_available, " The requested source is already available."),
                      field("manifest_status", &C::manifest_status)};
  }
  static const WireFields<ConnectorRequestOutcome>& wire();
};

struct GenerationBackendStatus {
  std::string backend_key;
  std::string vendor;
  // Usually a character type, so streaming it directly prints a character and not a number:
  // convert it to int first when logging or formatting.
  std::uint8_t tier = 0;
  std::vector<std::string> supported_kinds;
  std::string byok_provider;
  // Refers to the key of byok_provider, not to the vendor. The two are separate strings and should
  // not be assumed equal when pointing a user to the key that is missing.
  bool byok_configured = false;
  VELMORIA_RECORD(GenerationBackendStatus, " One media-generation back end of the workspace.")
  static constexpr auto fields() {
    using C = GenerationBackendStatus;
    return std::tuple{field("backend_key", &C::backend_key),         field("vendor", &C::vendor),
                      field("tier", &C::tier),                       field("supported_kinds", &C::supported_kinds, " The kinds of media it can generate."),
                      field("byok_provider", &C::byok_provider, " The provider whose own API key the backend uses."),     field("byok_configured", &C::byok_configured, " Whether the workspace has such a key configured.")};
  }
  static const WireFields<GenerationBackendStatus>& wire();
};

// Each flag starts false, so a record that was never filled from a reply grants nothing. The three
// are independent, and holding one does not imply another.
struct ConnectAdvancedSetupCapability {
  bool can_manage_workspace_oauth_apps = false;
  bool can_manage_zoom_webhook_infrastructure = false;
  bool can_manage_shared_oauth_apps = false;
  VELMORIA_RECORD(ConnectAdvancedSetupCapability, " Which advanced connector set-up the member may manage.")
  static constexpr auto fields() {
    using C = ConnectAdvancedSetupCapability;
    return std::tuple{field("can_manage_workspace_oauth_apps", &C::can_manage_workspace_oauth_apps),
                      field("can_manage_zoom_webhook_infrastructure", &C::can_manage_zoom_webhook_infrastructure),
                      field("can_manage_shared_oauth_apps", &C::can_manage_shared_oauth_apps)};
  }
  static const WireFields<ConnectAdvancedSetupCapability>& wire();
};

}  // namespace velmoria::commands::connectors
