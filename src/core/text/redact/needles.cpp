/*
 * Tests needles in two steps: a set of the bytes present rejects most misses cheaply, and a needle
 * that passes is then searched for in the text. NeedleView keeps a reference to the caller's
 * string, not a copy. So changed() must run after each edit and before the next contains_any, or
 * the sets and the folded copy describe the old text.
 */
#include "core/text/redact/needles.h"

#include <algorithm>

namespace velmoria::text::redaction {

ByteSet ByteSet::of(std::string_view text) {
  ByteSet set;
  for (char c : text) set.add(static_cast<unsigned char>(c));
  return set;
}

bool ByteSet::contains(const ByteSet& other) const {
  for (std::size_t i = 0; i < bits_.size(); ++i)
    if ((other.bits_[i] & ~bits_[i]) != 0) return false;
  return true;
}

ByteSet ByteSet::ascii_lowered() const {
  ByteSet out = *this;
  // 'A'..'Z' are bits 1..26 of the second word; 'a'..'z' bits 33..58 of the same word.
  constexpr std::uint64_t kUpper = ((std::uint64_t{1} << 26) - 1) << 1;
  const std::uint64_t upper = out.bits_[1] & kUpper;
  // Each capital's bit moves up 32 places: 'A' (65) is bit 1 and lands on bit 33, which is 'a'
  // (97).
  out.bits_[1] = (out.bits_[1] & ~kUpper) | (upper << 32);
  return out;
}

// A folded letter shrinks from two or three bytes to one, so offsets in the result need not match
// the text's.
std::string folded_lower(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const std::string_view rest = text.substr(i);
    if (rest.starts_with("\u212A")) {
      out += 'k';
      i += 3;
    } else if (rest.starts_with("\u017F")) {
      out += 's';
      i += 2;
    } else if (rest.starts_with("\u0130") || rest.starts_with("\u0131")) {
      out += 'i';
      i += 2;
    } else {
      const char c = text[i++];
      out += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
  }
  return out;
}

namespace {

bool is_ascii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

}  // namespace

void NeedleView::changed() {
  bytes_ = ByteSet::of(text_);
  lower_.reset();
  if (is_ascii(text_)) {
    lower_bytes_ = bytes_.ascii_lowered();
  } else {
    lower_ = folded_lower(text_);
    lower_bytes_ = ByteSet::of(*lower_);
  }
}

// Needles of a case-insensitive rule must come lower-cased: the folded text holds no ASCII
// capitals, so "Key" would never be found.
bool NeedleView::contains_any(const std::vector<Needle>& needles, bool case_insensitive) {
  const ByteSet& present = case_insensitive ? lower_bytes_ : bytes_;
  for (const auto& needle : needles) {
    // Passing proves only that the bytes occur somewhere: "abc" passes against "cab", so the
    // search must still decide.
    if (!present.contains(needle.bytes)) continue;
    if (case_insensitive && !lower_) lower_ = folded_lower(text_);
    std::string_view haystack = case_insensitive ? std::string_view(*lower_) : std::string_view(text_);
    if (haystack.find(needle.text) != haystack.npos) return true;
  }
  return false;
}

}  // namespace velmoria::text::redaction
