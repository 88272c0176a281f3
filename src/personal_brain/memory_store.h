// The sealed on-device store of a member's personal scope: close-out memories (written once, never
// read back) and one thread snapshot per scope (replaced on every save), in personal_memory.db of
// the product folder. Every envelope is sealed under a key derived from the personal credential
// and bound to the scope and what it holds; nothing here keeps a key or opens a connection beyond
// the database file.
#pragma once

#include <array>
#include <filesystem>
#include <mutex>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>

#include "audit/sqlite_db.h"
#include "core/context.h"
#include "core/error.h"
#include "core/record.h"

namespace velmoria::personal_brain {

enum class PersonalMemoryRecordType { Fact, Decision, Outcome };

inline constexpr std::string_view kDatabaseFileName = "personal_memory.db";

// The store's failures; display() is the text the commands nest inside their own.
struct PersonalMemoryError {
  enum class Kind { Sqlite, Io, NoAppData, Seal };
  Kind kind = Kind::Sqlite;
  std::string message;

  static PersonalMemoryError sqlite(std::string m) { return {Kind::Sqlite, std::move(m)}; }
  static PersonalMemoryError io(std::string m) { return {Kind::Io, std::move(m)}; }
  static PersonalMemoryError seal(std::string m) { return {Kind::Seal, std::move(m)}; }
  std::string display() const;
};

// The database file in the product folder, whose folder (and parents) are created here.
Expected<std::filesystem::path, PersonalMemoryError> personal_memory_db_path(const Context& context);

// The context's time now in RFC 3339 UTC ("...Z", a fraction only when it is not zero).
std::string now_utc_iso8601(const Context& context);

struct RecordWrite {
  std::string id;
  bool created = false;
};

class PersonalMemoryStore {
 public:
  // Opens (creating the file 0600 when missing) and applies the schema.
  static Expected<PersonalMemoryStore, PersonalMemoryError> open(const std::filesystem::path& path);

  PersonalMemoryStore(PersonalMemoryStore&& other) noexcept : db_(std::move(other.db_)) {}

  // Seals `plaintext` under the record context and inserts it unless (scope, key) already has a
  // row; a replay answers the stored row's id and leaves it as it was.
  Expected<RecordWrite, PersonalMemoryError> write_record(std::string_view credential, std::string_view scope_id,
                                                          PersonalMemoryRecordType type, std::string_view key,
                                                          std::string_view plaintext, std::string_view now);
  // Seals the thread list and replaces the scope's snapshot in one statement.
  Expected<void, PersonalMemoryError> write_thread_snapshot(std::string_view credential, std::string_view scope_id,
                                                            std::string_view threads, std::string_view now);
  // The opened thread list, or none when the scope never saved one.
  Expected<std::optional<std::string>, PersonalMemoryError> read_thread_snapshot(std::string_view credential,
                                                                                 std::string_view scope_id);

 private:
  explicit PersonalMemoryStore(audit::Database db) : db_(std::move(db)) {}
  std::mutex lock_;
  audit::Database db_;
};

}  // namespace velmoria::personal_brain

namespace velmoria {
template <>
struct EnumTraits<personal_brain::PersonalMemoryRecordType> {
  static constexpr std::string_view name = "PersonalMemoryRecordType";
  static constexpr std::string_view docs = " What a personal close-out memory records.";
  static constexpr std::source_location where() { return std::source_location::current(); }
  using T = personal_brain::PersonalMemoryRecordType;
  static constexpr std::array variants{EnumVariant<T>{T::Fact, "fact"}, EnumVariant<T>{T::Decision, "decision"},
                                       EnumVariant<T>{T::Outcome, "outcome"}};
};

// The interface may also send a type as an object of one key with a null value ({"fact": null}).
template <>
struct JsonCodec<personal_brain::PersonalMemoryRecordType> {
  using T = personal_brain::PersonalMemoryRecordType;
  static JsonResult<T> read(const Json& j) {
    if (j.is_object() && j.size() == 1 && j.begin().value().is_null()) return read_name(Json(j.begin().key()));
    return read_name(j);
  }
  static Json write(T v) { return std::string(enum_name(v)); }

 private:
  static JsonResult<T> read_name(const Json& j) {
    if (!j.is_string()) return std::unexpected(invalid_type(j, "enum PersonalMemoryRecordType"));
    for (const auto& v : EnumTraits<T>::variants)
      if (v.name == j.get_ref<const std::string&>()) return v.value;
    return std::unexpected(JsonReadError{"unknown variant `" + j.get<std::string>() +
                                         "`, expected one of `fact`, `decision`, `outcome`"});
  }
};
}  // namespace velmoria
