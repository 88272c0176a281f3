// The founding setup's argument and answer records.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "core/record.h"

namespace velmoria::commands::team_admin {

// One person to seat, as an address and a role. The record checks neither, so code that reads them
// has to expect stray spaces or capitals; normalize_email_shape and normalize_role hold the rules
// for such values.
struct TeamAdminInvite {
  std::string email;
  std::string role;

  VELMORIA_RECORD(TeamAdminInvite, "")
  static constexpr auto fields() {
    // Ties a name to its member by member pointer. A new member has to be listed here as well as
    // declared: operator== picks it up by itself, this list does not.
    return std::tuple{field("email", &TeamAdminInvite::email), field("role", &TeamAdminInvite::role)};
  }
  bool operator==(const TeamAdminInvite&) const = default;
};

// The policy for one connector. The source is free text at this point; canonical_source reduces a
// spelling such as "Google-Drive" to "drive".
struct TeamAdminConnectorPermission {
  std::string source;
  // Both layers start disabled, so a record built without touching them switches neither on.
  bool company_layer_enabled = false;
  bool personal_layer_enabled = false;
  std::vector<std::string> allowed_scopes;
  std::vector<std::string> blocked_scopes;
  // Absent notes and empty notes are different values, and operator== tells them apart.
  std::optional<std::string> admin_notes;

  VELMORIA_RECORD(TeamAdminConnectorPermission, "")
  static constexpr auto fields() {
    using P = TeamAdminConnectorPermission;
    return std::tuple{field("source", &P::source),
                      field("company_layer_enabled", &P::company_layer_enabled),
                      field("personal_layer_enabled", &P::personal_layer_enabled),
                      field("allowed_scopes", &P::allowed_scopes),
                      field("blocked_scopes", &P::blocked_scopes),
                      field("admin_notes", &P::admin_notes)};
  }
  // Compares member by member, and the scope lists in order: the same scopes in another order make
  // two records unequal.
  bool operator==(const TeamAdminConnectorPermission&) const = default;
};

struct TeamAdminSetupInput {
  std::optional<std::string> logo_data_url;
  std::optional<std::string> dark_logo_data_url;
  std::string company_name;
  std::string tenant_id;
  std::vector<TeamAdminInvite> invites;
  std::vector<TeamAdminConnectorPermission> connector_permissions;
  // Sixteen unsigned bits hold at most 65535. The 0 is just the starting value; no range is
  // checked here.
  std::uint16_t audit_log_retention_days = 0;
  bool hosted_inference_enabled = false;

  VELMORIA_RECORD(TeamAdminSetupInput, " The Team setup wizard's answers.")
  static constexpr auto fields() {
    using I = TeamAdminSetupInput;
    // The two logos are the members declared through defaulted_field; the rest use plain field, so
    // moving a member from one to the other changes how it is declared to the record layer.
    return std::tuple{
        defaulted_field("logo_data_url", &I::logo_data_url, " The workspace logo for light backgrounds, passed on unchanged."),
        defaulted_field("dark_logo_data_url", &I::dark_logo_data_url, " The logo for dark backgrounds, passed on unchanged."),
        field("company_name", &I::company_name),
        field("tenant_id", &I::tenant_id, " The new workspace's id; trimmed and lower-cased before use."),
        field("invites", &I::invites, " People to seat at creation, in order."),
        field("connector_permissions", &I::connector_permissions, " The workspace's policy per connector, in order."),
        field("audit_log_retention_days", &I::audit_log_retention_days),
        field("hosted_inference_enabled", &I::hosted_inference_enabled)};
  }
  bool operator==(const TeamAdminSetupInput&) const = default;
};

struct TeamAdminSetupResponse {
  std::string tenant_id;
  std::string tenant_name;
  // Starts true, so whoever builds this record must have stored the bearer beforehand; nothing
  // here would turn the flag off.
  bool token_stored = true;
  std::int64_t member_count = 0;
  std::vector<std::string> connectors_configured;
  std::uint16_t audit_log_retention_days = 0;
  bool hosted_inference_enabled = false;
  // Starts at 60 where the other numbers start at 0, so a builder that leaves it alone reports 60
  // minutes.
  std::uint16_t sync_window_minutes = 60;
  // A plain string cannot say "not known", so the subject must be in hand before this record is
  // built. The creation reply keeps its own owner_user_id optional for that reason.
  std::string owner_user_id;

  VELMORIA_RECORD(TeamAdminSetupResponse, " A Team workspace created with its founder seated as an active admin.")
  static constexpr auto fields() {
    using R = TeamAdminSetupResponse;
    return std::tuple{
        field("tenant_id", &R::tenant_id),
        field("tenant_name", &R::tenant_name),
        field("token_stored", &R::token_stored, " Always true: the founder's bearer is in the keychain."),
        field("member_count", &R::member_count),
        field("connectors_configured", &R::connectors_configured,
              " The connectors whose permission the runtime accepted, sorted, each once."),
        field("audit_log_retention_days", &R::audit_log_retention_days),
        field("hosted_inference_enabled", &R::hosted_inference_enabled),
        field("sync_window_minutes", &R::sync_window_minutes),
        field("owner_user_id", &R::owner_user_id,
              " The founder's verified WorkOS subject. Never optional: every path that could not prove it answers an"
              " error instead.")};
  }
  bool operator==(const TeamAdminSetupResponse&) const = default;
};

}  // namespace velmoria::commands::team_admin
