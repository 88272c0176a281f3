/*
 * A name starting with '#' is read as a decimal or hexadecimal number, and any other is looked up
 * in a fixed table. Both paths answer 0 on failure, so "#0" cannot be told from an unknown name.
 * The name comes without its '&' and ';', which would make it match nothing.
 */
#include "core/text/html_entities.h"

#include <utility>

namespace velmoria::text {

namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The named entities a page spells punctuation and quotes with, and the code point each stands for.
constexpr std::pair<std::string_view, char32_t> kEntities[] = {
    {"amp", '&'},     {"lt", '<'},      {"gt", '>'},      {"quot", '"'},   {"apos", '\''},  {"nbsp", 0xA0},
    {"colon", ':'},   {"equals", '='},  {"sol", '/'},     {"lowbar", '_'}, {"hyphen", '-'}, {"dash", 0x2010},
    {"period", '.'},  {"plus", '+'},    {"percnt", '%'},  {"semi", ';'},   {"comma", ','},  {"num", '#'},
    {"lbrace", '{'},  {"rbrace", '}'},  {"bsol", '\\'},   {"grave", '`'},  {"excl", '!'},   {"quest", '?'},
    {"verbar", '|'},  {"vert", '|'},    {"lsqb", '['},    {"rsqb", ']'},   {"lbrack", '['}, {"rbrack", ']'},
    {"lcub", '{'},    {"rcub", '}'},
};

}  // namespace

// The code point an entity's name ("amp", "#45", "#x2D") stands for, or 0.
char32_t html_entity_value(std::string_view name) {
  if (name.empty()) return 0;
  if (name[0] == '#') {
    const bool hex = name.size() > 1 && (name[1] == 'x' || name[1] == 'X');
    const std::string_view digits = name.substr(hex ? 2 : 1);
    if (digits.empty()) return 0;
    char32_t value = 0;
    for (char c : digits) {
      const int digit = hex ? hex_digit(c) : (c >= '0' && c <= '9' ? c - '0' : -1);
      if (digit < 0) return 0;
      // "#x2D" goes 2, then 2 * 16 + 13 = 45, the hyphen.
      value = value * (hex ? 16 : 10) + static_cast<char32_t>(digit);
      // Checked after each digit, so value is at most 0x10FFFF before the next multiplication and
      // cannot wrap 32 bits, however many digits follow.
      if (value > 0x10FFFF) return 0;
    }
    if (value >= 0xD800 && value <= 0xDFFF) return 0;
    return value;
  }
  // The match is exact and case-sensitive: "amp" is found, "AMP" gives 0.
  for (const auto& [entity, code_point] : kEntities)
    if (entity == name) return code_point;
  return 0;
}

}  // namespace velmoria::text
