/*
 * Turns team and personal sessions into JSON text and back, and reads, writes and deletes them as
 * keyring items, one per slug or tenant id. A read goes through keyring_read, which heals or
 * peeks, and then through read_record, which hands the text to the parser for that record type. A
 * write serialises the record and passes the text to keyring_write. Keyring and JSON failures both
 * become WorkOsError here, so callers deal with one error type.
 */
#include "auth/session.h"

#include <chrono>
#include <thread>

#include "auth/services.h"

namespace velmoria::auth {
namespace {

// A failure here is an error, whereas session_to_json turns the same failure into an empty string;
// store_session uses this one, so empty text cannot replace a stored session.
Expected<std::string, WorkOsError> compact(const Json& value) {
  auto text = dump_json(value);
  if (!text) return std::unexpected(WorkOsError::serialization(text.error().message));
  return std::move(*text);
}

// With heal set the read may change the keyring when an item is unreadable; without it the keyring
// stays as it is. An absent item comes back as an empty optional, not as an error.
Expected<std::optional<std::string>, WorkOsError> keyring_read(DisposableKind kind, std::string_view key, bool heal) {
  Keyring ring = keyring();
  auto read = heal ? ring.get_disposable(kind, key) : ring.peek_disposable(kind, key);
  if (!read) return std::unexpected(WorkOsError::keychain(read.error()));
  return std::move(*read);
}

// Keeps three outcomes apart: an error when the keyring or the parser fails, an empty optional
// when nothing is stored, a record otherwise. The parser is not run for an absent item, so a
// missing session cannot surface as a parse error.
template <class R, class Parse>
Expected<std::optional<R>, WorkOsError> read_record(DisposableKind kind, std::string_view key, bool heal, Parse parse) {
  auto text = TRY(keyring_read(kind, key, heal));
  if (!text) return std::optional<R>{};
  return std::optional<R>(TRY(parse(*text)));
}

Expected<void, WorkOsError> keyring_write(DisposableKind kind, std::string_view key, std::string_view value) {
  auto written = keyring().set(kind_service(kind), key, value);
  if (!written) return std::unexpected(WorkOsError::keychain(written.error()));
  return {};
}

Expected<void, WorkOsError> keyring_delete(DisposableKind kind, std::string_view key) {
  auto removed = keyring().remove(kind_service(kind), key);
  if (!removed) return std::unexpected(WorkOsError::keychain(removed.error()));
  return {};
}

}  // namespace

SessionSummary SessionSummary::from_record(const SessionRecord& record) {
  return SessionSummary{record.user_id, record.email, record.organization_id, record.expires_at, record.first_name};
}

std::string session_to_json(const SessionRecord& record) {
  auto text = dump_json(write_json(record));
  return text ? std::move(*text) : std::string();
}

Expected<SessionRecord, WorkOsError> session_from_json(std::string_view text) {
  auto parsed = parse_json(text);
  if (!parsed) return std::unexpected(WorkOsError::serialization(parsed.error().message));
  auto record = read_json<SessionRecord>(*parsed);
  if (!record) return std::unexpected(WorkOsError::serialization(record.error().message));
  return std::move(*record);
}

std::string personal_session_to_json(const PersonalSessionRecord& record) {
  Json out = Json::object();
  out["access_token"] = record.access_token;
  out["refresh_token"] = record.refresh_token;
  out["expires_at"] = record.expires_at;
  out["sub"] = record.sub;
  out["cred_user_id"] = record.cred_user_id;
  auto text = dump_json(out);
  return text ? std::move(*text) : std::string();
}

// The fields are read one by one, since cred_user_id may be absent while the other four must be
// there. The first field that fails ends the parse with an error naming it; unknown keys are
// ignored.
Expected<PersonalSessionRecord, WorkOsError> personal_session_from_json(std::string_view text) {
  auto parsed = parse_json(text);
  if (!parsed) return std::unexpected(WorkOsError::serialization(parsed.error().message));
  const Json& j = *parsed;
  if (!j.is_object())
    return std::unexpected(WorkOsError::serialization(invalid_type(j, "struct PersonalSessionRecord").message));
  PersonalSessionRecord out;
  // An absent key that is not required leaves the target as it was, here the empty string; a key
  // that is present must read as a string, required or not.
  auto take_string = [&](std::string_view key, std::string& into, bool required) -> Expected<void, WorkOsError> {
    auto it = j.find(key);
    if (it == j.end()) {
      if (required) return std::unexpected(WorkOsError::serialization(fmt::format("missing field `{}`", key)));
      return {};
    }
    auto value = read_json<std::string>(*it);
    if (!value) return std::unexpected(WorkOsError::serialization(fmt::format("field `{}`: {}", key, value.error().message)));
    into = std::move(*value);
    return {};
  };
  TRY_VOID(take_string("access_token", out.access_token, true));
  TRY_VOID(take_string("refresh_token", out.refresh_token, true));
  auto exp = j.find("expires_at");
  if (exp == j.end()) return std::unexpected(WorkOsError::serialization("missing field `expires_at`"));
  auto expires = read_json<std::uint64_t>(*exp);
  if (!expires)
    return std::unexpected(WorkOsError::serialization(fmt::format("field `expires_at`: {}", expires.error().message)));
  out.expires_at = *expires;
  TRY_VOID(take_string("sub", out.sub, true));
  TRY_VOID(take_string("cred_user_id", out.cred_user_id, false));
  return out;
}

Expected<std::optional<SessionRecord>, WorkOsError> get_session(std::string_view slug) {
  return read_record<SessionRecord>(DisposableKind::TeamSession, slug, true, session_from_json);
}

Expected<std::optional<SessionRecord>, WorkOsError> peek_session(std::string_view slug) {
  return read_record<SessionRecord>(DisposableKind::TeamSession, slug, false, session_from_json);
}

// The text is made before the keyring is touched, so a record that cannot be serialised leaves the
// stored item as it was.
Expected<void, WorkOsError> store_session(std::string_view slug, const SessionRecord& record) {
  auto text = TRY(compact(write_json(record)));
  return keyring_write(DisposableKind::TeamSession, slug, text);
}

Expected<void, WorkOsError> delete_session(std::string_view slug) {
  return keyring_delete(DisposableKind::TeamSession, slug);
}

Expected<std::optional<PersonalSessionRecord>, WorkOsError> get_personal_session(std::string_view tenant_id) {
  return read_record<PersonalSessionRecord>(DisposableKind::PersonalSession, tenant_id, true,
                                            personal_session_from_json);
}

Expected<std::optional<PersonalSessionRecord>, WorkOsError> peek_personal_session(std::string_view tenant_id) {
  return read_record<PersonalSessionRecord>(DisposableKind::PersonalSession, tenant_id, false,
                                            personal_session_from_json);
}

Expected<void, WorkOsError> store_personal_session(std::string_view tenant_id, const PersonalSessionRecord& record) {
  return keyring_write(DisposableKind::PersonalSession, tenant_id, personal_session_to_json(record));
}

Expected<void, WorkOsError> delete_personal_session(std::string_view tenant_id) {
  return keyring_delete(DisposableKind::PersonalSession, tenant_id);
}

// The zero wait makes the first attempt immediate, so three failures cost 200 ms of sleep on top
// of the attempts themselves. Because write may run three times it has to be repeatable, as
// storing one record under one key is.
Expected<void, WorkOsError> persist_ephemeral_blocking(const std::function<Expected<void, WorkOsError>()>& write) {
  using namespace std::chrono_literals;
  constexpr std::chrono::milliseconds waits[] = {0ms, 50ms, 150ms};
  Expected<void, WorkOsError> last = std::unexpected(WorkOsError::keychain("not attempted"));
  for (auto wait : waits) {
    if (wait.count() > 0) std::this_thread::sleep_for(wait);
    last = write();
    if (last) return last;
  }
  return last;
}

// An empty id and one of the wrong shape both give no value; shape_mismatch yields a value when
// the id does not fit.
std::optional<std::string> pinnable_org(std::string_view organization_id) {
  if (organization_id.empty()) return std::nullopt;
  if (shape_mismatch(organization_id, "org_", "WorkOS Organization id")) return std::nullopt;
  return std::string(organization_id);
}

}  // namespace velmoria::auth
