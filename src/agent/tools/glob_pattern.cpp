/*
 * Turns a glob pattern into a list of tokens and tests names against it. Both sides are first
 * decoded to code points, so "?" and classes work on characters rather than bytes. compile rejects
 * malformed patterns, which lets matches run without any error path. matches keeps the set of all
 * token positions reachable so far and moves the whole set forward once per character of the name.
 */
#include "agent/tools/glob_pattern.h"

#include "core/text/utf8.h"

namespace velmoria::agent {
namespace {

constexpr char32_t kIllFormed = 0xFFFFFFFF;  // never equal to a pattern character

// Each ill-formed unit becomes one element, so indexes into the result, including the positions in
// compile's error messages, count characters and not bytes.
std::vector<char32_t> decode(std::string_view text) {
  std::vector<char32_t> out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    text::Utf8Unit unit = text::decode_utf8_at(text, pos);
    out.push_back(unit.valid ? unit.code_point : kIllFormed);
    pos += unit.length;
  }
  return out;
}

bool class_matches(const GlobPattern::Token& token, char32_t c) {
  // Tested before the negation is applied; otherwise "[!x]" would accept "/" and cross into
  // another folder.
  if (c == U'/' || c == kIllFormed) return false;
  bool inside = false;
  for (const GlobPattern::Range& range : token.ranges)
    if (c >= range.low && c <= range.high) {
      inside = true;
      break;
    }
  return inside != token.negated;
}

}  // namespace

Expected<GlobPattern, GlobError> GlobPattern::compile(std::string_view pattern) {
  if (pattern.size() > kMaxGlobPatternBytes)
    return std::unexpected(GlobError{"pattern is longer than " + std::to_string(kMaxGlobPatternBytes) + " bytes"});
  std::vector<char32_t> chars = decode(pattern);
  GlobPattern out;
  std::size_t i = 0;
  const std::size_t n = chars.size();
  while (i < n) {
    char32_t c = chars[i];
    if (c == U'*') {
      std::size_t run = 0;
      while (i + run < n && chars[i + run] == U'*') ++run;
      if (run == 1) {
        out.tokens_.push_back(Token::of(Token::Kind::Star));
        ++i;
        continue;
      }
      bool starts_component = i == 0 || chars[i - 1] == U'/';
      bool ends_component = i + run == n || chars[i + run] == U'/';
      if (run != 2 || !starts_component || !ends_component)
        return std::unexpected(GlobError{"wildcards are either regular `*` or recursive `**` at position " +
                                         std::to_string(i) + "; `**` must form a whole path component"});
      if (i + run == n) {
        out.tokens_.push_back(Token::of(Token::Kind::AnyTail));
        i += run;
      } else {
        out.tokens_.push_back(Token::of(Token::Kind::AnyFolders));
        i += run + 1;  // the "/" belongs to the token
      }
      continue;
    }
    if (c == U'?') {
      out.tokens_.push_back(Token::of(Token::Kind::AnyChar));
      ++i;
      continue;
    }
    if (c == U'[') {
      std::size_t start = i;
      Token token = Token::of(Token::Kind::Class);
      ++i;
      if (i < n && (chars[i] == U'!' || chars[i] == U'^')) {
        token.negated = true;
        ++i;
      }
      // A "]" in first place, also after "!" or "^", is a member and not the end: "[]a]" holds "]"
      // and "a", while "[]" is unclosed.
      bool first = true;
      bool closed = false;
      while (i < n) {
        char32_t low = chars[i];
        if (low == U']' && !first) {
          closed = true;
          ++i;
          break;
        }
        first = false;
        // A "-" just before the closing "]" makes no range, so "[a-]" holds "a" and "-" as single
        // members.
        if (i + 2 < n && chars[i + 1] == U'-' && chars[i + 2] != U']') {
          char32_t high = chars[i + 2];
          if (high < low)
            return std::unexpected(GlobError{"invalid range in character class at position " + std::to_string(i)});
          token.ranges.push_back({low, high});
          i += 3;
        } else {
          token.ranges.push_back({low, low});
          ++i;
        }
      }
      if (!closed)
        return std::unexpected(GlobError{"unclosed character class starting at position " + std::to_string(start)});
      out.tokens_.push_back(std::move(token));
      continue;
    }
    Token literal = Token::of(Token::Kind::Literal);
    literal.literal = c;
    out.tokens_.push_back(std::move(literal));
    ++i;
  }
  return out;
}

bool GlobPattern::matches(std::string_view name) const {
  std::vector<char32_t> chars = decode(name);
  const std::size_t m = tokens_.size();
  // State i: tokens before i are matched. State m + 1 + i: inside token i (AnyFolders), somewhere
  // before the "/" that ends the skipped folders.
  std::vector<char> current(2 * m + 2, 0), next(2 * m + 2, 0);
  // Every move goes from i to i + 1, so one ascending pass also carries a state through several
  // such tokens in a row.
  auto close = [&](std::vector<char>& states) {
    // Forward epsilon moves only: tokens that may match nothing.
    for (std::size_t i = 0; i < m; ++i) {
      if (!states[i]) continue;
      Token::Kind kind = tokens_[i].kind;
      if (kind == Token::Kind::Star || kind == Token::Kind::AnyFolders || kind == Token::Kind::AnyTail)
        states[i + 1] = 1;
    }
  };
  current[0] = 1;
  close(current);
  for (char32_t c : chars) {
    std::fill(next.begin(), next.end(), 0);
    bool any = false;
    for (std::size_t i = 0; i < m; ++i) {
      const Token& token = tokens_[i];
      if (current[m + 1 + i]) {  // inside skipped folders: any character; "/" may end them
        next[m + 1 + i] = 1;
        if (c == U'/') next[i + 1] = 1;
        any = true;
      }
      if (!current[i]) continue;
      switch (token.kind) {
        case Token::Kind::Literal:
          if (token.literal == c) next[i + 1] = 1;
          break;
        case Token::Kind::AnyChar:
          if (c != U'/') next[i + 1] = 1;
          break;
        case Token::Kind::Class:
          if (class_matches(token, c)) next[i + 1] = 1;
          break;
        case Token::Kind::Star:
          // Stays on the same token to take more characters; close then adds the state after it.
          if (c != U'/') next[i] = 1;
          break;
        case Token::Kind::AnyFolders:
          next[m + 1 + i] = 1;
          if (c == U'/') next[i + 1] = 1;
          break;
        case Token::Kind::AnyTail:
          next[i] = 1;
          break;
      }
      any = true;
    }
    // No token could take this character. State m has no way onward, so a name with characters
    // left after a full match ends here too: pattern "a" fails on "ab".
    if (!any) return false;
    close(next);
    std::swap(current, next);
  }
  // Only the state after the last token counts, so the whole pattern must be used up by the whole
  // name. An empty pattern matches just the empty name.
  return current[m] != 0;
}

}  // namespace velmoria::agent
