// Reading a record whose keys are fixed: an object holding every listed key exactly once and no
// other. Answers from the model and records from the runtime are both read this way.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/wire_json.h"

namespace velmoria::calls {

template <std::size_t N>
std::optional<std::array<const runtime::WireValue*, N>> exact_record(const runtime::WireValue& value,
                                                                     const std::array<std::string_view, N>& keys) {
  if (!value.is_object() || value.members.size() != N) return std::nullopt;
  std::array<const runtime::WireValue*, N> found{};
  for (const auto& member : value.members) {
    std::size_t i = 0;
    while (i < N && keys[i] != member.name) ++i;
    if (i == N || found[i] != nullptr) return std::nullopt;
    found[i] = &member.value;
  }
  return found;  // N members, each matched once: every key is there
}

// The same for records whose unknown keys are skipped: each listed key present exactly once.
template <std::size_t N>
std::optional<std::array<const runtime::WireValue*, N>> known_record(const runtime::WireValue& value,
                                                                     const std::array<std::string_view, N>& keys) {
  if (!value.is_object()) return std::nullopt;
  std::array<const runtime::WireValue*, N> found{};
  for (const auto& member : value.members)
    for (std::size_t i = 0; i < N; ++i) {
      if (keys[i] != member.name) continue;
      if (found[i] != nullptr) return std::nullopt;
      found[i] = &member.value;
    }
  for (const auto* f : found)
    if (f == nullptr) return std::nullopt;
  return found;
}

// A JSON integer from 0 up; a fraction or a number written with an exponent is not one.
inline std::optional<std::uint64_t> read_unsigned(const runtime::WireValue& value) {
  if (value.kind == runtime::WireValue::Kind::Unsigned) return value.unsigned_integer;
  if (value.kind == runtime::WireValue::Kind::Integer && value.integer >= 0)
    return static_cast<std::uint64_t>(value.integer);
  return std::nullopt;
}

inline std::optional<std::string> read_text(const runtime::WireValue& value) {
  if (!value.is_string()) return std::nullopt;
  return value.text;
}

// Any JSON number as a double.
inline std::optional<double> read_number(const runtime::WireValue& value) {
  switch (value.kind) {
    case runtime::WireValue::Kind::Unsigned: return static_cast<double>(value.unsigned_integer);
    case runtime::WireValue::Kind::Integer: return static_cast<double>(value.integer);
    case runtime::WireValue::Kind::Float: return value.number;
    default: return std::nullopt;
  }
}

}  // namespace velmoria::calls
