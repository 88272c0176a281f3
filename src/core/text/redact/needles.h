// The quick test before a rule's search: whether a text holds one of the rule's needles at all.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmoria::text::redaction {

// The byte values a text holds. A needle with a byte the text lacks cannot be in it, so most rules
// are passed over without a search of the text for each of their needles.
class ByteSet {
 public:
  static ByteSet of(std::string_view text);
  void add(unsigned char c) { bits_[c >> 6] |= std::uint64_t{1} << (c & 63); }
  bool contains(const ByteSet& other) const;
  // The set of the same text lower-cased in ASCII.
  ByteSet ascii_lowered() const;

 private:
  std::array<std::uint64_t, 4> bits_{};
};

struct Needle {
  std::string_view text;
  ByteSet bytes;
};

// The text as a case-insensitive rule's needles are checked against: lower-cased in ASCII, and the
// letters beyond ASCII that the rules' matching folds onto an ASCII letter (Unicode's simple case
// folding: KELVIN SIGN to k, LONG S to s; the Turkic dotted and dotless I to i besides, which it
// does not fold, for safety) written as that letter. A needle absent from it cannot be matched.
std::string folded_lower(std::string_view text);

// The text as the rules' needles are checked against: its bytes, and for the case-insensitive
// rules its folded lower-case copy, made only once such a rule has a needle whose bytes are all
// there (beyond ASCII, at once: folding adds letters the bytes lack).
class NeedleView {
 public:
  explicit NeedleView(const std::string& text) : text_(text) { changed(); }

  // The text changed under the view (a rule replaced something).
  void changed();
  bool contains_any(const std::vector<Needle>& needles, bool case_insensitive);

 private:
  const std::string& text_;
  ByteSet bytes_;
  ByteSet lower_bytes_;
  std::optional<std::string> lower_;
};

}  // namespace velmoria::text::redaction
