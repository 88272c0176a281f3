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
// How far into a text a mask is run at most, however short the mask makes it.
inline constexpr std::size_t kMaskReach = std::size_t{1} << 20;

// The length of the start two texts share.
std::size_t shared_start(std::string_view one, std::string_view other);

// `mask` run over `text` and the masked text cut to `max_bytes`. A text far longer than the cut is
// masked only over a window of it (the work stays bounded), and the window's edge may cut a secret
// its mask then cannot know; so only what the mask makes alike of the window and of the window
// without its last kSecretReach bytes is kept. A mask that shortens the window below the cut (a long
// key become "[redacted]") widens the window, four times over each time up to kMaskReach, so the
// words before and after the mask stay within the cut.
template <class Mask>
std::string mask_then_cut_bytes(std::string_view text, std::size_t max_bytes, const Mask& mask,
                                CutReading reading = {}) {
  const std::size_t first = 2 * max_bytes + kSecretReach;
  const std::size_t last = std::max(first, kMaskReach);
  for (std::size_t window = first;; window = std::min(window * 4, last)) {
    if (text.size() <= window) return std::string(cut_bytes(mask(text), max_bytes, reading));
    const std::string_view part = cut_bytes(text, window, reading);
    const std::string masked = mask(part);
    const std::string sure = mask(cut_bytes(part, part.size() - kSecretReach, reading));
    const std::size_t room = std::min(max_bytes, shared_start(masked, sure));
    if (room == max_bytes || window == last) return std::string(cut_bytes(masked, room, reading));
  }
}

}  // namespace velmoria::text
