// The client of the identity provider's user-management API: exchanging an authorization code for
// a session, refreshing a session (optionally into an organisation) and revoking one at sign-out.
// Blocking; callers run it on workers. Every request has a 30-second limit for the whole exchange,
// so no sign-in step can hang on a silent server. A client is built where it is needed and keeps
// nothing between calls.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "auth/session.h"
#include "auth/workos_error.h"
#include "core/context.h"
#include "core/record.h"

namespace velmoria::auth {

// The API base: this variable when set (https, or http to a loopback host), else the built-in
// production base.
inline constexpr std::string_view kIdpUrlVariable = "VELMORIA_IDP_URL";
inline constexpr std::chrono::seconds kIdpRequestLimit{30};
// Reply bodies longer than this are not read; a cut success reply is malformed.
inline constexpr std::size_t kIdpReplyLimit = 1 << 20;

std::string_view default_idp_api_base();
Expected<std::string, WorkOsError> idp_api_base(const Environment& env);

struct WorkOsUserPayload {
  std::string id;
  std::string email;
  std::optional<std::string> first_name;
  VELMORIA_RECORD(WorkOsUserPayload, " The user of an authenticate reply.")
  static constexpr auto fields() {
    return std::tuple{field("id", &WorkOsUserPayload::id), field("email", &WorkOsUserPayload::email),
                      optional_field("first_name", &WorkOsUserPayload::first_name)};
  }
};

struct WorkOsAuthResponse {
  std::string access_token;
  std::string refresh_token;
  std::optional<std::uint64_t> expires_in;
  std::optional<std::string> organization_id;
  WorkOsUserPayload user;
  VELMORIA_RECORD(WorkOsAuthResponse, " The reply of the authenticate route.")
  static constexpr auto fields() {
    return std::tuple{field("access_token", &WorkOsAuthResponse::access_token),
                      field("refresh_token", &WorkOsAuthResponse::refresh_token),
                      optional_field("expires_in", &WorkOsAuthResponse::expires_in),
                      optional_field("organization_id", &WorkOsAuthResponse::organization_id),
                      field("user", &WorkOsAuthResponse::user)};
  }
};

// What a personal code exchange or personal refresh yields.
struct PersonalTokens {
  std::string access_token;
  std::string refresh_token;
  std::string sub;
  std::uint64_t expires_at = 0;
  bool operator==(const PersonalTokens&) const = default;
};

// The JSON body of a refresh: grant_type, client_id, refresh_token, and organization_id when given.
Json build_refresh_payload(std::string_view client_id, std::string_view refresh_token,
                           std::optional<std::string_view> organization_id);

class WorkOsHttpClient {
 public:
  // Fails when no client id is configured, when it has another identity-provider shape, or when
  // the API base is refused.
  static Expected<WorkOsHttpClient, WorkOsError> create(const Context& context);

  const std::string& client_id() const { return client_id_; }
  const std::string& api_base() const { return api_base_; }

  Expected<WorkOsAuthResponse, WorkOsError> authenticate_code(std::string_view code, std::string_view code_verifier,
                                                              std::string_view redirect_uri) const;
  Expected<SessionRecord, WorkOsError> exchange_code(std::string_view code, std::string_view code_verifier,
                                                     std::string_view redirect_uri) const;
  Expected<PersonalTokens, WorkOsError> exchange_code_personal(std::string_view code, std::string_view code_verifier,
                                                               std::string_view redirect_uri) const;
  Expected<SessionRecord, WorkOsError> refresh(std::string_view refresh_token) const;
  Expected<SessionRecord, WorkOsError> refresh_into_org(std::string_view refresh_token,
                                                        std::string_view organization_id) const;
  Expected<PersonalTokens, WorkOsError> refresh_personal(std::string_view refresh_token) const;
  Expected<void, WorkOsError> revoke(std::string_view access_token) const;

  // Expiry: the access token's "exp" when readable, else now + expires_in (300 s when absent).
  std::uint64_t expires_at_of(const WorkOsAuthResponse& reply) const;
  // Requires an organization_id: a team session is always tied to an organisation.
  Expected<SessionRecord, WorkOsError> session_from_workos(const WorkOsAuthResponse& reply) const;
  // The organisation id may be empty.
  SessionRecord identity_session_from_workos(const WorkOsAuthResponse& reply) const;
  PersonalTokens personal_session_from_workos(const WorkOsAuthResponse& reply) const;

  // The limit of every request (kIdpRequestLimit unless a test shortens it).
  void set_request_limit(std::chrono::milliseconds limit) { request_limit_ = limit; }

  // The context it was built with: its clock dates new sessions.
  const Context& context() const { return *context_; }

  // Tests: a client for a given base and id.
  WorkOsHttpClient(std::string client_id, std::string api_base, const Context& context)
      : client_id_(std::move(client_id)), api_base_(std::move(api_base)), context_(&context) {}

 private:
  Expected<WorkOsAuthResponse, WorkOsError> refresh_reply(std::string_view refresh_token,
                                                          std::optional<std::string_view> organization_id) const;
  std::string client_id_;
  std::string api_base_;
  const Context* context_;
  std::chrono::milliseconds request_limit_ = kIdpRequestLimit;
};

// Seconds since the Unix epoch by `clock`; a clock before the epoch reads as 0.
std::uint64_t unix_now(const Clock& clock);

}  // namespace velmoria::auth
