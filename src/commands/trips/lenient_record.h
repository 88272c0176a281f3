// Input records that the command surface also accepts as a JSON array of their field values in
// declaration order. Specialise JsonCodec<T> with LenientRecordCodec<T> for such a record.
#pragma once

#include <tuple>

#include "core/record.h"

namespace velmoria::trips {

// An array is first turned into an object keyed by field name, so both input forms share the field
// checks and messages of read_object.
template <Record T>
struct LenientRecordCodec {
  static JsonResult<T> read(const Json& j) {
    if (j.is_array()) {
      constexpr auto n = std::tuple_size_v<decltype(T::fields())>;
      if (j.size() != n)
        return std::unexpected(JsonReadError{
            fmt::format("invalid length {}, expected struct {} with {} elements", j.size(), T::schema_name, n)});
      Json object = Json::object();
      std::size_t i = 0;
      // The comma fold runs left to right, so j[i++] meets the fields in declaration order: for
      // SegmentBooking, ["confirmed", "unknown", "not-booked"] sets flights, accommodation and
      // activities in turn.
      std::apply([&](const auto&... f) { ((object[std::string(f.name)] = j[i++]), ...); }, T::fields());
      return read_object(object);
    }
    if (!j.is_object()) return std::unexpected(invalid_type(j, fmt::format("struct {}", T::schema_name)));
    return read_object(j);
  }

  static Json write(const T& value) {
    Json out = Json::object();
    std::apply([&](const auto&... f) { ((out[std::string(f.name)] = write_json(value.*(f.member))), ...); },
               T::fields());
    return out;
  }

  // Every field, as write() gives them.
  static void write_text(std::string& out, const T& value) {
    out.push_back('{');
    bool first = true;
    auto one = [&](const auto& f) {
      if (!first) out.push_back(',');
      first = false;
      json_text::append_string(out, f.name);
      out.push_back(':');
      append_json_text(out, value.*(f.member));
    };
    std::apply([&](const auto&... f) { (one(f), ...); }, T::fields());
    out.push_back('}');
  }

 private:
  static JsonResult<T> read_object(const Json& j) {
    T out{};
    std::optional<JsonReadError> failure;
    auto one = [&](const auto& f) {
      using M = std::remove_cvref_t<decltype(out.*(f.member))>;
      auto it = j.find(f.name);
      if (it == j.end()) {
        // Only a member of optional type may be missing, and it then stays empty. A plain member
        // must be present even if the struct gives it a default value.
        if constexpr (is_optional<M>::value) return true;
        failure = JsonReadError{fmt::format("missing field `{}`", f.name)};
        return false;
      }
      auto value = JsonCodec<M>::read(*it);
      if (!value) {
        failure = JsonReadError{fmt::format("field `{}`: {}", f.name, value.error().message)};
        return false;
      }
      out.*(f.member) = std::move(*value);
      return true;
    };
    // The && fold stops at the first field that fails, so the error names the earliest bad field
    // in declaration order. Keys that match no field are not looked at.
    std::apply([&](const auto&... f) { (one(f) && ...); }, T::fields());
    if (failure) return std::unexpected(std::move(*failure));
    return out;
  }
};

}  // namespace velmoria::trips
