// The member's identity-provider sessions as kept in the keyring: a team session per company
// tenant (keyed by its slug) and a personal session per personal tenant id, both JSON. They are
// read again at every use. SessionSummary is the only view of a session that may reach the
// interface: it never carries a token.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "auth/workos_error.h"
#include "core/record.h"

namespace velmoria::auth {

struct SessionRecord {
  std::string access_token;
  std::string refresh_token;
  std::string user_id;
  std::string email;
  std::string organization_id;  // empty for an identity-first session without organisation
  std::uint64_t expires_at = 0;
  std::optional<std::string> first_name;

  VELMORIA_RECORD(SessionRecord, " A team session as kept in the keyring.")
  static constexpr auto fields() {
    return std::tuple{field("access_token", &SessionRecord::access_token),
                      field("refresh_token", &SessionRecord::refresh_token),
                      field("user_id", &SessionRecord::user_id), field("email", &SessionRecord::email),
                      field("organization_id", &SessionRecord::organization_id),
                      field("expires_at", &SessionRecord::expires_at),
                      field("first_name", &SessionRecord::first_name)};
  }
  bool operator==(const SessionRecord&) const = default;
};

struct PersonalSessionRecord {
  std::string access_token;
  std::string refresh_token;
  std::uint64_t expires_at = 0;
  std::string sub;           // the identity provider's user id of the personal sign-in
  std::string cred_user_id;  // the user the personal credential belongs to; empty when unknown
  bool operator==(const PersonalSessionRecord&) const = default;
};

struct SessionSummary {
  std::string user_id;
  std::string email;
  std::string organization_id;
  std::uint64_t expires_at = 0;
  std::optional<std::string> first_name;

  VELMORIA_RECORD(SessionSummary,
                  " The session as the interface sees it; it never holds the access token or the refresh token.")
  static constexpr auto fields() {
    return std::tuple{field("user_id", &SessionSummary::user_id, " The identity provider's user."),
                      field("email", &SessionSummary::email),
                      field("organization_id", &SessionSummary::organization_id,
                            " The identity provider's organisation of the session."),
                      field("expires_at", &SessionSummary::expires_at, " The expiry time recorded with the session."),
                      field("first_name", &SessionSummary::first_name,
                            " The person's given name when known; null greets neutrally.")};
  }
  static SessionSummary from_record(const SessionRecord& record);
  bool operator==(const SessionSummary&) const = default;
};

// JSON forms, compact, keys in the record's order.
std::string session_to_json(const SessionRecord& record);
Expected<SessionRecord, WorkOsError> session_from_json(std::string_view text);
std::string personal_session_to_json(const PersonalSessionRecord& record);
Expected<PersonalSessionRecord, WorkOsError> personal_session_from_json(std::string_view text);

// Team sessions in the process keyring. get_* heals an unreadable item (it reads as none);
// peek_* never changes the keyring. A record that does not parse is an error on every read until
// it is replaced; it is never deleted by a read.
Expected<std::optional<SessionRecord>, WorkOsError> get_session(std::string_view slug);
Expected<std::optional<SessionRecord>, WorkOsError> peek_session(std::string_view slug);
Expected<void, WorkOsError> store_session(std::string_view slug, const SessionRecord& record);
Expected<void, WorkOsError> delete_session(std::string_view slug);

Expected<std::optional<PersonalSessionRecord>, WorkOsError> get_personal_session(std::string_view tenant_id);
Expected<std::optional<PersonalSessionRecord>, WorkOsError> peek_personal_session(std::string_view tenant_id);
Expected<void, WorkOsError> store_personal_session(std::string_view tenant_id, const PersonalSessionRecord& record);
Expected<void, WorkOsError> delete_personal_session(std::string_view tenant_id);

// The stores over those functions, for code that is handed a store.
class SessionStore {
 public:
  virtual ~SessionStore() = default;
  virtual Expected<std::optional<SessionRecord>, WorkOsError> get(std::string_view slug) const = 0;
  virtual Expected<void, WorkOsError> set(std::string_view slug, const SessionRecord& record) const = 0;
  virtual Expected<void, WorkOsError> remove(std::string_view slug) const = 0;
};
class KeychainSessionStore final : public SessionStore {
 public:
  Expected<std::optional<SessionRecord>, WorkOsError> get(std::string_view slug) const override { return get_session(slug); }
  Expected<void, WorkOsError> set(std::string_view slug, const SessionRecord& r) const override {
    return store_session(slug, r);
  }
  Expected<void, WorkOsError> remove(std::string_view slug) const override { return delete_session(slug); }
};

class PersonalSessionStore {
 public:
  virtual ~PersonalSessionStore() = default;
  virtual Expected<std::optional<PersonalSessionRecord>, WorkOsError> get(std::string_view tenant_id) const = 0;
  virtual Expected<void, WorkOsError> set(std::string_view tenant_id, const PersonalSessionRecord& record) const = 0;
  virtual Expected<void, WorkOsError> remove(std::string_view tenant_id) const = 0;
};
class KeychainPersonalSessionStore final : public PersonalSessionStore {
 public:
  Expected<std::optional<PersonalSessionRecord>, WorkOsError> get(std::string_view id) const override {
    return get_personal_session(id);
  }
  Expected<void, WorkOsError> set(std::string_view id, const PersonalSessionRecord& r) const override {
    return store_personal_session(id, r);
  }
  Expected<void, WorkOsError> remove(std::string_view id) const override { return delete_personal_session(id); }
};

// Up to three attempts of `write`, 50 ms then 150 ms apart; the last error after three failures.
// The waits block the calling worker.
Expected<void, WorkOsError> persist_ephemeral_blocking(const std::function<Expected<void, WorkOsError>()>& write);

// The organisation id when it can pin a sign-in to an organisation (it has the "org_" shape).
std::optional<std::string> pinnable_org(std::string_view organization_id);

}  // namespace velmoria::auth
