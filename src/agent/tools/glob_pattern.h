// Glob patterns matched against a whole workspace-relative name: "*" and "?" (never "/"),
// bracketed classes ("[a-z]", "[!x]", never "/"), "**" as a whole component (any number of
// folders), everything else literal; case-sensitive; a leading "." needs no literal dot. Matching
// runs the pattern as a small automaton over the name's characters, so it takes time proportional
// to pattern length times name length whatever the pattern: no backtracking.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace velmoria::agent {

inline constexpr std::size_t kMaxGlobPatternBytes = 4096;

struct GlobError {
  std::string message;
  const std::string& display() const { return message; }
};

class GlobPattern {
 public:
  static Expected<GlobPattern, GlobError> compile(std::string_view pattern);
  // `name` is UTF-8 ("/"-separated); an ill-formed byte is one character that only "*", "?" and
  // "**" match.
  bool matches(std::string_view name) const;

  struct Range {
    char32_t low, high;
  };
  struct Token {
    enum class Kind { Literal, AnyChar, Star, Class, AnyFolders, AnyTail };
    Kind kind = Kind::Literal;
    char32_t literal = 0;
    bool negated = false;
    std::vector<Range> ranges;
    static Token of(Kind kind) {
      Token token;
      token.kind = kind;
      return token;
    }
  };

 private:
  std::vector<Token> tokens_;
};

}  // namespace velmoria::agent
