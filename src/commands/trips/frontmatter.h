// The restricted front-matter reader of every travel document: top-level scalars, and lists of flat
// items only under the keys the calling reader declares. Anything richer is skipped or refused;
// a refusal carries a kind and at most a key, never a message.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/error.h"

namespace velmoria::trips {

enum class TripDocErrorKind { NoFrontMatter, Malformed, Missing, BadValue, TooMany };

struct TripDocError {
  TripDocErrorKind kind;
  std::string key;  // Missing and BadValue only
  static TripDocError no_front_matter() { return {TripDocErrorKind::NoFrontMatter, {}}; }
  static TripDocError malformed() { return {TripDocErrorKind::Malformed, {}}; }
  static TripDocError too_many() { return {TripDocErrorKind::TooMany, {}}; }
  static TripDocError missing(std::string_view key) { return {TripDocErrorKind::Missing, std::string(key)}; }
  static TripDocError bad_value(std::string_view key) { return {TripDocErrorKind::BadValue, std::string(key)}; }
  bool operator==(const TripDocError&) const = default;
};

template <class T>
using DocResult = Expected<T, TripDocError>;

inline constexpr std::size_t kMaxHeaderLines = 20'000;
inline constexpr std::size_t kMaxItems = 512;

using Scalar = std::optional<std::string>;  // absent for ~, null
using TextList = std::vector<std::string>;
using ItemValue = std::variant<Scalar, TextList>;
using Item = std::vector<std::pair<std::string, ItemValue>>;
struct Nested {
  bool operator==(const Nested&) const = default;
};
using DocValue = std::variant<Scalar, std::vector<Item>, Nested>;
using Entries = std::vector<std::pair<std::string, DocValue>>;

DocResult<Entries> parse_frontmatter(std::string_view text, std::span<const std::string_view> item_keys);

// The last scalar entry of the key; none when absent, null or blank. The text as stored.
std::optional<std::string> scalar(const Entries& entries, std::string_view key);
// The items of the first item-list entry of the key.
const std::vector<Item>* sequence(const Entries& entries, std::string_view key);
// The first entry of the key in the item; a list is BadValue, a blank or null scalar is none.
DocResult<std::optional<std::string>> item_scalar(const Item& item, std::string_view key);
// Names split on commas, trimmed, blanks dropped; none when nothing survives.
std::optional<std::vector<std::string>> parse_companions(const std::optional<std::string>& text);

// Unicode white space at both ends.
std::string_view trim(std::string_view text);
bool is_blank(std::string_view text);

}  // namespace velmoria::trips
