// Cutting a text short for an excerpt, a row or a sentence. A cut counts the characters a reader
// of the text sees (an escape such as "\u05d0" is one), and it never lands inside a character, an
// escape, or a cluster a reader sees as one letter (a joined emoji, a flag, a skin tone, a letter
// and its accents). Mask a text before it is cut: a secret cut in two no longer reads as one.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

namespace velmoria::text {

// The spellings that stand for one character where the text is read that way.
struct CutReading {
  bool backslash = false;  // JSON and log escapes: "\u05d0", a surrogate pair, "\u{1b}", "\\", "\n"
  bool percent = false;    // percent-encoded UTF-8: "%E2%80%A6"
  bool html = false;       // character references: "&amp;", "&#45;", "&#x2d;"
};

// The longest prefix of at most `chars` characters (Unicode scalar values of the text as read)
// that ends where a reader's letter ends. Text no longer than that is returned whole. A single
// cluster longer than the whole limit (a letter under hundreds of accents) is cut between its
// characters, never inside one.
std::string_view cut_chars(std::string_view text, std::size_t chars, CutReading reading = {});

// The longest prefix of at most `max_bytes` bytes that ends where a reader's letter ends.
std::string_view cut_bytes(std::string_view text, std::size_t max_bytes, CutReading reading = {});

// The text whole when it fits in `max_bytes`; else its cut prefix followed by `marker`, the two
// together at most `max_bytes` long.
std::string cut_bytes_marked(std::string_view text, std::size_t max_bytes, std::string_view marker,
                             CutReading reading = {});

// A text a row or an error quotes: ill-formed bytes repaired, masked whole, then cut to `chars`.
// The member's and our own words are masked as the audit log masks a row (Redactor::redact),
// what a provider or a service sent back with the wider reading (Redactor::redact_returned).
// Callers bound the text (a reply's body limit, an argument's).
std::string masked_excerpt(std::string_view text, std::size_t chars, CutReading reading = {});
std::string returned_excerpt(std::string_view text, std::size_t chars, CutReading reading = {});

// The longest secret a mask is expected to know whole, for the window below.
inline constexpr std::size_t kSecretReach = 4096;

// `mask` run over `text` and the masked text cut to `max_bytes`. A text far longer than the cut is
// masked only as far as twice the cut (the work stays bounded); the window's edge may cut a secret
// its mask then cannot know, so what stands within kSecretReach of that edge is never kept.
template <class Mask>
std::string mask_then_cut_bytes(std::string_view text, std::size_t max_bytes, const Mask& mask,
                                CutReading reading = {}) {
  const std::size_t window = 2 * max_bytes + kSecretReach;
  if (text.size() <= window) {
    const std::string masked = mask(text);
    return std::string(cut_bytes(masked, max_bytes, reading));
  }
  const std::string masked = mask(cut_bytes(text, window, reading));
  const std::size_t room = std::min(max_bytes, masked.size() > kSecretReach ? masked.size() - kSecretReach : 0);
  return std::string(cut_bytes(masked, room, reading));
}

}  // namespace velmoria::text
