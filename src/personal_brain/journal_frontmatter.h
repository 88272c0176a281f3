// The front matter of a journal entry: "key: value" lines between two "---" lines at the top of a
// Markdown text. Deliberately not YAML: a value is the raw rest of its line, one pair of matching
// quotes removed; nesting and lists mean nothing here.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <variant>

namespace velmoria::personal_brain {

struct FrontMatter {
  std::map<std::string, std::string> keys;
  std::string body;  // the lines after the closing line, trimmed
};
struct NoFrontMatter {};
struct FrontMatterError {
  std::string text;
};
using FrontMatterResult = std::variant<NoFrontMatter, FrontMatterError, FrontMatter>;

inline constexpr const char* kUnterminatedFrontMatter =
    "unterminated frontmatter block (opening '---' with no closing '---')";

FrontMatterResult parse_frontmatter(std::string_view text);

}  // namespace velmoria::personal_brain
