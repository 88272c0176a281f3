// What every excerpt of the member's programs' output must keep, checked the same way by each
// fuzzer that produces one: at most 200 bytes where it stands alone, valid UTF-8, no e-mail
// address and no home folder with a user name left.
#pragma once

#include <algorithm>
#include <array>
#include <re2/re2.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "cli_output/cli_output.h"
#include "core/text/utf8.h"

namespace velmoria::fuzzing {

inline void check(bool ok, const char* what, std::string_view input) {
  if (!ok) {
    std::fprintf(stderr, "fuzz property broken: %s (%zu input bytes)\n", what, input.size());
    std::abort();
  }
}

// The checker's own spelling of what must not be left.
inline const RE2& email_left() {
  static const RE2 re(R"([\p{L}\p{N}_.+-]+@[\p{L}\p{N}_-]+(?:\.[\p{L}\p{N}_-]+)+)");
  return re;
}
inline const RE2& home_left() {
  static const RE2 re(R"((?:/Users/|/home/|[A-Za-z]:\\Users\\)([^/\\\s]+))");
  return re;
}

// No address, and every home folder's user part already masked: "/home//home/ada" leaves
// "/home/~" and "/home//home/a/home/b" "/home/~~", which name nobody; nor does "/home/~" followed by
// what came after the masked name ("/home/~[redacted],and so on").
inline void check_masked(std::string_view text, std::string_view input) {
  check(!RE2::PartialMatch(re2::StringPiece(text.data(), text.size()), email_left()), "an e-mail address is left",
        input);
  re2::StringPiece rest(text.data(), text.size());
  re2::StringPiece user;
  while (RE2::FindAndConsume(&rest, home_left(), &user)) {
    // Punctuation after a bare "/home/" (a sentence's own full stop) names nobody either, nor the
    // ellipsis of an excerpt cut right after it, nor another mask in the user's place.
    std::string name(user.data(), user.size());
    constexpr std::array<std::string_view, 4> kMarks{"\u2026", "[redacted]", "<token>", "<email>"};
    // A mask first stands in the user's place, whole or cut by the excerpt's ellipsis: what
    // follows it came after what it masked.
    const bool at_end = user.data() + user.size() == text.data() + text.size();
    const auto masked_first = [&](std::string_view mark) {
      if (at_end && mark.starts_with(name)) return true;  // the text cut inside the mask
      for (std::size_t kept = 1; kept < mark.size(); ++kept)
        if (name.starts_with(std::string(mark.substr(0, kept)) + "\u2026")) return true;
      return name.starts_with(mark);
    };
    if (std::any_of(kMarks.begin() + 1, kMarks.end(), masked_first)) continue;
    for (std::string_view mark : kMarks)
      for (std::size_t at; (at = name.find(mark)) != std::string::npos;) name.erase(at, mark.size());
    const bool names_someone = std::any_of(name.begin(), name.end(), [](char c) {
      return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
             static_cast<unsigned char>(c) >= 0x80;
    });
    // A "~" first is the mask in the user's place; what follows it came after the masked name.
    check(!names_someone || name.starts_with('~'), "a home folder is left", input);
  }
}

// What hides or reorders text: direction controls and marks, zero-width characters, word joiners,
// the byte order mark, the soft hyphen, tags.
inline bool hides_text(char32_t c) {
  return c == 0xAD || c == 0x61C || c == 0x180E || (c >= 0x200B && c <= 0x200F) || (c >= 0x202A && c <= 0x202E) ||
         (c >= 0x2060 && c <= 0x206F) || c == 0xFEFF || (c >= 0xFFF9 && c <= 0xFFFB) || (c >= 0xE0000 && c <= 0xE007F);
}

// The text as a reader sees it: without those characters.
inline std::string without_hidden(std::string_view text) {
  std::string out;
  for (std::size_t pos = 0; pos < text.size();) {
    const text::Utf8Unit unit = text::decode_utf8_at(text, pos);
    if (!unit.valid || !hides_text(unit.code_point)) out.append(text.substr(pos, unit.length));
    pos += unit.length;
  }
  return out;
}

// None of them left, but a joiner or non-joiner inside what is written beyond ASCII (an emoji
// sequence, a script's letters), and tags after the black flag they make a subdivision's flag of.
inline void check_nothing_hidden(std::string_view text, std::string_view input) {
  char32_t previous = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    const text::Utf8Unit unit = text::decode_utf8_at(text, pos);
    const char32_t c = unit.code_point;
    pos += unit.length;
    if (c == 0x200C || c == 0x200D) {
      const char32_t next = pos < text.size() ? text::decode_utf8_at(text, pos).code_point : 0;
      check(previous >= 0x80 && next >= 0x80, "a joiner stands beside nothing it joins", input);
    } else if (c >= 0xE0000 && c <= 0xE007F) {
      check(previous == 0x1F3F4 || (previous >= 0xE0000 && previous <= 0xE007F), "a tag outside a flag", input);
    } else {
      check(!hides_text(c), "a character that hides or reorders text is left", input);
    }
    previous = c;
  }
}

inline void check_excerpt(const std::string& excerpt, std::string_view input) {
  check(excerpt.size() <= cli_output::kExcerptLimitBytes, "an excerpt is longer than 200 bytes", input);
  check(text::is_valid_utf8(excerpt), "an excerpt is not UTF-8", input);
}

// A text that may embed clamped excerpts: each clamp's ellipsis can stand right after a cut
// "/home/", which names nobody, so ellipses read as spaces here.
inline void check_masked_with_cuts(std::string text, std::string_view input) {
  constexpr std::string_view kEllipsis = "\u2026";
  for (std::size_t at = text.find(kEllipsis); at != std::string::npos; at = text.find(kEllipsis, at))
    text.replace(at, kEllipsis.size(), " ");
  check_masked(text, input);
}

}  // namespace velmoria::fuzzing
