// One declaration per record. A record lists its fields once, with their wire names:
//
//   struct TenantRow {
//     std::string tenant_id;
//     std::optional<std::string> label;            // nullable: always written, may be null
//     std::optional<std::uint64_t> expires_at;     // declared omit_if_empty: left out when absent
//     VELMORIA_RECORD(TenantRow, "One workspace known on this machine.")
//     static constexpr auto fields() {
//       return std::tuple{field("tenantId", &TenantRow::tenant_id),
//                         field("label", &TenantRow::label),
//                         optional_field("expiresAt", &TenantRow::expires_at)};
//     }
//   };
//
// and gets read_json<T>, write_json and its schema description from that list. Enumerations
// declare their wire names in an EnumTraits specialisation.
#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "core/error.h"
#include "core/json.h"
#include "core/json_text.h"
#include "schema/schema_type.h"

namespace velmoria {

template <class T>
using JsonResult = Expected<T, JsonReadError>;

// ---- fields -------------------------------------------------------------------------------------

template <class C, class M>
struct FieldSpec {
  std::string_view name;    // exactly as on the wire
  M C::*member;
  bool omit_if_empty;       // std::optional member left out when empty (schema: optional)
  std::string_view docs;
  bool default_when_absent = false;  // a missing key reads as the member's default value
  bool machine_size = false;         // a std::size_t count: described as usize, not u64
};

template <class C, class M>
constexpr FieldSpec<C, M> field(std::string_view name, M C::*member, std::string_view docs = {}) {
  return {name, member, false, docs};
}

// A field that may be absent from the object: left out when empty, read as empty when missing.
template <class C, class M>
constexpr FieldSpec<C, M> optional_field(std::string_view name, M C::*member, std::string_view docs = {}) {
  static_assert(requires(M m) { m.has_value(); }, "optional_field needs a std::optional member");
  return {name, member, true, docs};
}

// A field the reader may find absent: it then keeps the member's default. Always written.
template <class C, class M>
constexpr FieldSpec<C, M> defaulted_field(std::string_view name, M C::*member, std::string_view docs = {}) {
  return {name, member, false, docs, true};
}

// A count or length held as std::size_t (or std::optional<std::size_t>), described as `usize`.
// It crosses as a JSON number like any unsigned integer.
template <class C, class M>
constexpr FieldSpec<C, M> size_field(std::string_view name, M C::*member, std::string_view docs = {}) {
  static_assert(std::is_same_v<M, std::size_t> || std::is_same_v<M, std::optional<std::size_t>>,
                "size_field needs a std::size_t member");
  return {name, member, false, docs, false, true};
}

// A three-state field (std::optional<std::optional<T>>): a missing key is absent and left out when
// written, null is kept as null, and a value as the value (schema `T | null | null`, optional). For
// changes whose absent, clear and set differ.
template <class C, class M>
constexpr FieldSpec<C, M> tristate_field(std::string_view name, M C::*member, std::string_view docs = {}) {
  static_assert(requires(M m) { m.has_value(); m->has_value(); }, "tristate_field needs a std::optional<std::optional<T>>");
  return {name, member, true, docs};
}

#define VELMORIA_RECORD(Type, docs_text)                                          \
  static constexpr std::string_view schema_name = #Type;                          \
  static constexpr std::string_view schema_docs = docs_text;                      \
  static constexpr std::source_location schema_where() { return std::source_location::current(); }

// Put beside VELMORIA_RECORD in a record that refuses members it does not declare (argument records
// whose Part closes them); other records skip unknown members.
#define VELMORIA_CLOSED_RECORD() static constexpr bool closed_record = true;

template <class T>
concept Record = requires {
  T::fields();
  T::schema_name;
};

// ---- enumerations -------------------------------------------------------------------------------

template <class E>
struct EnumVariant {
  E value;
  std::string_view name;  // exactly as on the wire
  std::string_view docs = {};
};

// Specialise with: name, docs, where() (a std::source_location), and `variants`, an array of EnumVariant.
template <class E>
struct EnumTraits;

template <class E>
concept WireEnum = std::is_enum_v<E> && requires { EnumTraits<E>::variants; };

template <WireEnum E>
constexpr std::string_view enum_name(E value) {
  for (const auto& v : EnumTraits<E>::variants)
    if (v.value == value) return v.name;
  return {};
}

// ---- codecs -------------------------------------------------------------------------------------

template <class T>
struct JsonCodec;

template <class T>
JsonResult<T> read_json(const Json& value) { return JsonCodec<T>::read(value); }

template <class T>
Json write_json(const T& value) { return JsonCodec<T>::write(value); }

// Appends exactly write_json(value).dump(), without building the tree where the codec writes text
// itself (`write_text`); a codec without one is written through its tree. Invalid UTF-8 throws as
// dump() does.
template <class T>
void append_json_text(std::string& out, const T& value) {
  if constexpr (requires { JsonCodec<T>::write_text(out, value); }) JsonCodec<T>::write_text(out, value);
  else json_text::append_tree(out, JsonCodec<T>::write(value));
}

template <>
struct JsonCodec<std::string> {
  static JsonResult<std::string> read(const Json& j) {
    if (!j.is_string()) return std::unexpected(invalid_type(j, "a string"));
    return j.get_ref<const std::string&>();
  }
  static Json write(const std::string& v) { return v; }
  static void write_text(std::string& out, const std::string& v) { json_text::append_string(out, v); }
};

template <>
struct JsonCodec<bool> {
  static JsonResult<bool> read(const Json& j) {
    if (!j.is_boolean()) return std::unexpected(invalid_type(j, "a boolean"));
    return j.get<bool>();
  }
  static Json write(bool v) { return v; }
  static void write_text(std::string& out, bool v) { out.append(v ? "true" : "false"); }
};

template <class I>
  requires(std::is_integral_v<I> && !std::is_same_v<I, bool>)
struct JsonCodec<I> {
  static constexpr std::string_view kind() {
    if constexpr (std::is_same_v<I, std::uint8_t>) return "u8";
    else if constexpr (std::is_same_v<I, std::uint16_t>) return "u16";
    else if constexpr (std::is_same_v<I, std::uint32_t>) return "u32";
    else if constexpr (std::is_same_v<I, std::uint64_t>) return "u64";
    else if constexpr (std::is_same_v<I, std::int32_t>) return "i32";
    else return "i64";
  }
  static JsonResult<I> read(const Json& j) {
    if (j.is_number_unsigned()) {
      auto v = j.get<std::uint64_t>();
      if (v > static_cast<std::uint64_t>(std::numeric_limits<I>::max()))
        return std::unexpected(JsonReadError{fmt::format("invalid value: integer `{}`, expected {}", v, kind())});
      return static_cast<I>(v);
    }
    if (j.is_number_integer()) {
      auto v = j.get<std::int64_t>();
      if constexpr (std::is_unsigned_v<I>) {
        if (v < 0) return std::unexpected(JsonReadError{fmt::format("invalid value: integer `{}`, expected {}", v, kind())});
      } else {
        if (v < std::numeric_limits<I>::min() || v > std::numeric_limits<I>::max())
          return std::unexpected(JsonReadError{fmt::format("invalid value: integer `{}`, expected {}", v, kind())});
      }
      return static_cast<I>(v);
    }
    return std::unexpected(invalid_type(j, kind()));
  }
  static Json write(I v) { return v; }
  static void write_text(std::string& out, I v) {
    if constexpr (std::is_unsigned_v<I>) json_text::append_unsigned(out, v);
    else json_text::append_signed(out, v);
  }
};

template <>
struct JsonCodec<double> {
  static JsonResult<double> read(const Json& j) {
    if (!j.is_number()) return std::unexpected(invalid_type(j, "f64"));
    return j.get<double>();
  }
  static Json write(double v) { return v; }
  static void write_text(std::string& out, double v) { json_text::append_double(out, v); }
};

template <>
struct JsonCodec<Json> {
  static JsonResult<Json> read(const Json& j) { return j; }
  static Json write(const Json& v) { return v; }
  static void write_text(std::string& out, const Json& v) { json_text::append_tree(out, v); }
};

template <>
struct JsonCodec<std::monostate> {
  static JsonResult<std::monostate> read(const Json& j) {
    if (!j.is_null()) return std::unexpected(invalid_type(j, "unit"));
    return std::monostate{};
  }
  static Json write(std::monostate) { return nullptr; }
  static void write_text(std::string& out, std::monostate) { out.append("null"); }
};

template <class T>
struct JsonCodec<std::optional<T>> {
  static JsonResult<std::optional<T>> read(const Json& j) {
    if (j.is_null()) return std::optional<T>{};
    auto value = JsonCodec<T>::read(j);
    if (!value) return std::unexpected(std::move(value).error());
    return std::optional<T>(std::move(*value));
  }
  static Json write(const std::optional<T>& v) { return v ? JsonCodec<T>::write(*v) : Json(nullptr); }
  static void write_text(std::string& out, const std::optional<T>& v) {
    if (v) append_json_text(out, *v);
    else out.append("null");
  }
};

// Only reached for a key that is present (a missing one is absent): null is the kept null.
template <class T>
struct JsonCodec<std::optional<std::optional<T>>> {
  static JsonResult<std::optional<std::optional<T>>> read(const Json& j) {
    if (j.is_null()) return std::optional<std::optional<T>>(std::optional<T>{});
    auto value = JsonCodec<T>::read(j);
    if (!value) return std::unexpected(std::move(value).error());
    return std::optional<std::optional<T>>(std::optional<T>(std::move(*value)));
  }
  static Json write(const std::optional<std::optional<T>>& v) {
    return v && *v ? JsonCodec<T>::write(**v) : Json(nullptr);
  }
  static void write_text(std::string& out, const std::optional<std::optional<T>>& v) {
    if (v && *v) append_json_text(out, **v);
    else out.append("null");
  }
};

template <class T>
struct JsonCodec<std::vector<T>> {
  static JsonResult<std::vector<T>> read(const Json& j) {
    if (!j.is_array()) return std::unexpected(invalid_type(j, "a sequence"));
    std::vector<T> out;
    out.reserve(j.size());
    for (const auto& element : j) out.push_back(TRY(JsonCodec<T>::read(element)));
    return out;
  }
  static Json write(const std::vector<T>& v) {
    Json out = Json::array();
    out.get_ref<Json::array_t&>().reserve(v.size());
    for (const auto& e : v) out.push_back(JsonCodec<T>::write(e));
    return out;
  }
  static void write_text(std::string& out, const std::vector<T>& v) {
    out.push_back('[');
    for (std::size_t i = 0; i < v.size(); ++i) {
      if (i) out.push_back(',');
      append_json_text(out, v[i]);
    }
    out.push_back(']');
  }
};

template <class V>
struct JsonCodec<std::map<std::string, V>> {
  static JsonResult<std::map<std::string, V>> read(const Json& j) {
    if (!j.is_object()) return std::unexpected(invalid_type(j, "a map"));
    std::map<std::string, V> out;
    for (const auto& [key, value] : j.items()) out.emplace(key, TRY(JsonCodec<V>::read(value)));
    return out;
  }
  static Json write(const std::map<std::string, V>& v) {
    Json out = Json::object();
    for (const auto& [key, value] : v) out[key] = JsonCodec<V>::write(value);
    return out;
  }
  static void write_text(std::string& out, const std::map<std::string, V>& v) {
    out.push_back('{');
    bool first = true;
    for (const auto& [key, value] : v) {
      if (!first) out.push_back(',');
      first = false;
      json_text::append_string(out, key);
      out.push_back(':');
      append_json_text(out, value);
    }
    out.push_back('}');
  }
};

template <WireEnum E>
struct JsonCodec<E> {
  static JsonResult<E> read(const Json& j) {
    if (!j.is_string()) return std::unexpected(invalid_type(j, fmt::format("enum {}", EnumTraits<E>::name)));
    const auto& text = j.get_ref<const std::string&>();
    for (const auto& v : EnumTraits<E>::variants)
      if (v.name == text) return v.value;
    std::string expected;
    for (const auto& v : EnumTraits<E>::variants) {
      if (!expected.empty()) expected += ", ";
      expected += fmt::format("`{}`", v.name);
    }
    return std::unexpected(JsonReadError{fmt::format("unknown variant `{}`, expected one of {}", text, expected)});
  }
  static Json write(E v) { return std::string(enum_name(v)); }
  static void write_text(std::string& out, E v) { json_text::append_string(out, enum_name(v)); }
};

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};

template <Record T>
struct JsonCodec<T> {
  static JsonResult<T> read(const Json& j) {
    if (!j.is_object()) return std::unexpected(invalid_type(j, fmt::format("struct {}", T::schema_name)));
    T out{};
    std::optional<JsonReadError> failure;
    if constexpr (requires { T::closed_record; }) {
      if (auto unknown = first_undeclared(j)) return std::unexpected(std::move(*unknown));
    }
    std::apply([&](const auto&... f) { (read_field(j, out, f, failure) && ...); }, T::fields());
    if (failure) return std::unexpected(std::move(*failure));
    return out;
  }

  static Json write(const T& value) {
    Json out = Json::object();
    // Room for every field up front: the ordered object copies (never moves) its members when it
    // grows, so a large early field would be copied once per later growth.
    out.get_ref<Json::object_t&>().reserve(std::tuple_size_v<std::remove_cvref_t<decltype(T::fields())>>);
    std::apply([&](const auto&... f) { (write_field(out, value, f), ...); }, T::fields());
    return out;
  }

  static void write_text(std::string& out, const T& value) {
    out.push_back('{');
    bool first = true;
    std::apply([&](const auto&... f) { (write_field_text(out, value, f, first), ...); }, T::fields());
    out.push_back('}');
  }

 private:
  static std::optional<JsonReadError> first_undeclared(const Json& j) {
    for (const auto& [key, unused] : j.items()) {
      (void)unused;
      const bool declared =
          std::apply([&](const auto&... f) { return ((f.name == key) || ...); }, T::fields());
      if (declared) continue;
      std::string expected;
      std::apply([&](const auto&... f) { ((expected += (expected.empty() ? "`" : ", `"), expected += f.name, expected += "`"), ...); },
                 T::fields());
      return JsonReadError{fmt::format("unknown field `{}`, expected one of {}", key, expected)};
    }
    return std::nullopt;
  }

  template <class M>
  static bool read_field(const Json& j, T& out, const FieldSpec<T, M>& f, std::optional<JsonReadError>& failure) {
    auto it = j.find(f.name);
    if (it == j.end()) {
      // A nullable field that is missing reads as null, like an explicit null.
      if constexpr (is_optional<M>::value) return true;
      if (f.default_when_absent) return true;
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
  }

  template <class M>
  static void write_field(Json& out, const T& value, const FieldSpec<T, M>& f) {
    const M& member = value.*(f.member);
    if constexpr (is_optional<M>::value) {
      if (f.omit_if_empty && !member.has_value()) return;
    }
    out[std::string(f.name)] = JsonCodec<M>::write(member);
  }

  template <class M>
  static void write_field_text(std::string& out, const T& value, const FieldSpec<T, M>& f, bool& first) {
    const M& member = value.*(f.member);
    if constexpr (is_optional<M>::value) {
      if (f.omit_if_empty && !member.has_value()) return;
    }
    if (!first) out.push_back(',');
    first = false;
    json_text::append_string(out, f.name);
    out.push_back(':');
    append_json_text(out, member);
  }
};

}  // namespace velmoria

// ---- schema descriptions of records and enumerations ---------------------------------------------

namespace velmoria::schema {

template <::velmoria::Record T>
struct SchemaType<T> {
  static TypeDescription describe(TypeRegistry& registry) {
    static const std::string site = definition_site(T::schema_where());
    const TypeIdentity id{T::schema_name, identity_value(T::schema_name, site)};
    return register_named(registry, id, [&] {
      TypeDescription inner;
      inner.kind = TypeDescription::Kind::Record;
      inner.name = T::schema_name;
      inner.identity = id;
      std::apply([&](const auto&... f) { (inner.fields.push_back(describe_field(registry, f)), ...); }, T::fields());
      return NamedTypeDescription{T::schema_name, T::schema_docs, id, site, std::move(inner)};
    });
  }

 private:
  template <class M>
  static FieldDescription describe_field(TypeRegistry& registry, const ::velmoria::FieldSpec<T, M>& f) {
    TypeDescription type = SchemaType<M>::describe(registry);
    if (f.machine_size) as_usize(type);
    return FieldDescription{f.name, f.docs, f.omit_if_empty || f.default_when_absent, std::move(type)};
  }
  // std::size_t and std::uint64_t are one type here, so a size field says which it means.
  static void as_usize(TypeDescription& type) {
    if (type.kind == TypeDescription::Kind::Nullable) return as_usize(type.elements.at(0));
    if (type.kind == TypeDescription::Kind::Primitive && type.primitive == Primitive::U64) type.primitive = Primitive::Usize;
  }
};

template <::velmoria::WireEnum E>
struct SchemaType<E> {
  static TypeDescription describe(TypeRegistry& registry) {
    using Traits = ::velmoria::EnumTraits<E>;
    static const std::string site = definition_site(Traits::where());
    const TypeIdentity id{Traits::name, identity_value(Traits::name, site)};
    return register_named(registry, id, [&] {
      TypeDescription inner;
      inner.kind = TypeDescription::Kind::Enumeration;
      inner.name = Traits::name;
      inner.identity = id;
      inner.representation = EnumRepresentation::External;
      for (const auto& v : Traits::variants) inner.variants.push_back(VariantDescription{v.name, v.docs, VariantDescription::Data::None, {}});
      return NamedTypeDescription{Traits::name, Traits::docs, id, site, std::move(inner)};
    });
  }
};

}  // namespace velmoria::schema
