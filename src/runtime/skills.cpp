/*
 * Reads the parsed JSON of the skills routes into typed records, and turns refused replies and tag
 * lists into answers. Each record reader pairs wire keys with members in a table and leaves the
 * walk to read_wire_record, so a record's wire shape is changed in its table. Nested records and
 * lists reuse the single-record readers, and a failed read travels up as the error of the result.
 * translate_status_error uses the same readers on a refusal body, but falls back where they would
 * fail.
 */
#include "runtime/skills.h"

#include "runtime/refusals.h"

namespace velmoria::runtime {

namespace {

template <class T>
using Field = WireField<T>;
template <class T>
using P = typename WireField<T>::Presence;

// Reads all or nothing: the first item that fails ends the read, so a caller does not get a
// shortened list. Order and duplicates are kept, and an empty array gives an empty vector.
template <class T>
WireResult<std::vector<T>> read_list(const WireValue& v, WireResult<T> (*read_one)(const WireValue&)) {
  if (!v.is_array()) return std::unexpected(WireReadError{"expected a sequence"});
  std::vector<T> out;
  out.reserve(v.items.size());
  for (const auto& item : v.items) out.push_back(TRY(read_one(item)));
  return out;
}

}  // namespace

WireResult<SkillMushrooms> read_skill_mushrooms(const WireValue& v) {
  using T = SkillMushrooms;
  // Built on the first call and shared by later ones, as in the other readers here.
  static const std::vector<Field<T>> fields = {
      {"primary", P<T>::Defaulted, wire_member(&T::primary, read_wire_strings)},
      {"secondary", P<T>::Defaulted, wire_member(&T::secondary, read_wire_strings)},
  };
  return read_wire_record(v, "SkillMushrooms", fields);
}

WireResult<SkillIndexEntry> read_skill_index_entry(const WireValue& v) {
  using T = SkillIndexEntry;
  static const std::vector<Field<T>> fields = {
      {"slug", P<T>::Required, wire_member(&T::slug, read_wire_string)},
      {"title", P<T>::Required, wire_member(&T::title, read_wire_string)},
      {"description", P<T>::Required, wire_member(&T::description, read_wire_string)},
      {"visibility", P<T>::Optional, wire_member(&T::visibility, read_wire_optional_string)},
      {"mushrooms", P<T>::Defaulted, wire_member(&T::mushrooms, read_skill_mushrooms)},
      {"body_available", P<T>::Defaulted, wire_member(&T::body_available, read_wire_bool)},
      {"content_sha256", P<T>::Optional, wire_member(&T::content_sha256, read_wire_optional_string)},
  };
  return read_wire_record(v, "SkillIndexEntry", fields);
}

WireResult<std::vector<SkillIndexEntry>> read_skill_index(const WireValue& v) {
  return read_list(v, &read_skill_index_entry);
}

WireResult<PortfolioMeta> read_portfolio_meta(const WireValue& v) {
  using T = PortfolioMeta;
  static const std::vector<Field<T>> fields = {
      {"portfolio_sha256", P<T>::Required, wire_member(&T::portfolio_sha256, read_wire_string)},
      {"compiled_at", P<T>::Required, wire_member(&T::compiled_at, read_wire_string)},
      {"source_repos", P<T>::Defaulted, wire_member(&T::source_repos, read_wire_strings)},
  };
  return read_wire_record(v, "PortfolioMeta", fields);
}

WireResult<SkillFileWire> read_skill_file(const WireValue& v) {
  using T = SkillFileWire;
  static const std::vector<Field<T>> fields = {
      {"path", P<T>::Required, wire_member(&T::path, read_wire_string)},
      {"content", P<T>::Required, wire_member(&T::content, read_wire_string)},
      {"content_sha256", P<T>::Required, wire_member(&T::content_sha256, read_wire_string)},
  };
  return read_wire_record(v, "SkillFileWire", fields);
}

WireResult<std::vector<SkillFileWire>> read_skill_files(const WireValue& v) { return read_list(v, &read_skill_file); }

WireResult<SkillErrorBody> read_skill_error_body(const WireValue& v) {
  using T = SkillErrorBody;
  static const std::vector<Field<T>> fields = {
      {"detail", P<T>::Optional, wire_member(&T::detail, read_wire_optional_string)},
      {"failure_reason", P<T>::Optional, wire_member(&T::failure_reason, read_wire_optional_string)},
  };
  return read_wire_record(v, "ErrorBody", fields);
}

SkillClientError translate_status_error(std::uint16_t status, const HttpResponse& reply) {
  std::string body = body_text(reply);
  SkillErrorBody error;
  // A body that is not JSON, or has the wrong shape, leaves both members of `error` empty, so the
  // status alone still gives an answer.
  if (auto parsed = parse_wire_json(body)) {
    if (auto read = read_skill_error_body(*parsed)) error = std::move(*read);
  }
  if (status == 403) return {SkillClientError::Forbidden{}};
  if (status == 404) {
    // Presence decides, not content: an empty failure_reason still wins over a detail. With only a
    // detail of "gone", the reason is "gone".
    std::string reason = error.failure_reason ? *error.failure_reason
                         : error.detail       ? *error.detail
                                              : std::string("unknown_slug");
    return {SkillClientError::NotFound{std::move(reason)}};
  }
  // A 500 whose body is the plain text "oops" gives Status with 500 and "oops".
  return {SkillClientError::Status{status, error.detail ? *error.detail : std::move(body)}};
}

bool mushrooms_match(const SkillMushrooms& tags, std::string_view wanted, std::optional<std::string_view> also) {
  // `also` is tested before it is read, so without it only `wanted` can hit.
  auto hit = [&](const std::string& tag) { return tag == wanted || (also && tag == *also); };
  for (const auto& tag : tags.primary)
    if (hit(tag)) return true;
  for (const auto& tag : tags.secondary)
    if (hit(tag)) return true;
  return false;
}

}  // namespace velmoria::runtime
