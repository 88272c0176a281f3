/*
 * Masks known values in a text by gathering spans from three searches, over the text as it stands,
 * over its decoded spelling and inside its base64 runs, and then copying the text once with the
 * spans replaced. The searches share one vector, and its spans are always offsets into the
 * original text, whichever form the value was found in.
 */
#include "core/text/redact/given_values.h"

#include <algorithm>

#include "core/text/base64.h"
#include "core/text/redact/char_kinds.h"
#include "core/text/redact/span.h"
#include "core/text/redact/spellings.h"

namespace velmoria::text::redaction {

namespace {

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Where each value stands in `haystack`, mapped to the given text by `origin` (empty: itself).
void find_values(std::string_view haystack, const std::vector<Span>& origin, const std::vector<std::string>& values,
                 std::vector<Span>& spans) {
  const std::string lower = ascii_lower(haystack);
  for (const std::string& value : values) {
    // An empty needle is found everywhere and moves the search on by 0, so the loop below would
    // not end.
    if (value.empty()) continue;
    const std::string needle = ascii_lower(value);
    for (std::size_t at = lower.find(needle); at != std::string::npos; at = lower.find(needle, at + needle.size())) {
      const std::size_t last = at + needle.size() - 1;
      // One decoded byte may come from several: "a@b" found in "a%40b" runs from the first byte's
      // begin to the last byte's end, 0 to 5.
      spans.push_back(origin.empty() ? Span{at, last + 1} : Span{origin[at].begin, origin[last].end});
    }
  }
}

// A base64 run that decodes to a text holding one of the values: the run.
void find_in_base64(std::string_view text, const std::vector<std::string>& values, std::vector<Span>& spans) {
  constexpr std::size_t kShortest = 8;
  for (std::size_t i = 0; i < text.size();) {
    const auto [end, padded] = base64_run_at(text, i, /*url_safe=*/true);
    if (end == i) {
      ++i;
      continue;
    }
    if (end - i >= kShortest) {
      const std::string_view run = text.substr(i, padded - i);
      auto decoded = base64_decode(run, Base64Mode::lenient);
      if (!decoded) decoded = base64url_decode(run, Base64Mode::lenient);
      if (decoded) {
        std::vector<Span> inside;
        find_values(*decoded, {}, values, inside);
        // Offsets in the decoded text do not fit the original, so the whole run goes, padding
        // included.
        if (!inside.empty()) spans.push_back({i, padded});
      }
    }
    i = padded;
  }
}

}  // namespace

std::string mask_given_values(std::string_view text, const std::vector<std::string>& values, std::string_view mask) {
  if (values.empty()) return std::string(text);
  std::vector<Span> spans;
  find_values(text, {}, values, spans);
  if (const auto plain = decode_spellings(text)) find_values(plain->text, plain->origin, values, spans);
  find_in_base64(text, values, spans);
  if (spans.empty()) return std::string(text);
  // The copy below moves forward only, and each search appended in its own order.
  std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.begin < b.begin; });
  std::string out;
  out.reserve(text.size());
  std::size_t copied = 0;
  for (const Span& span : spans) {
    if (span.end <= copied) continue;
    // Overlapping spans share one mask: after [2, 8), a span [5, 12) only moves the copy on to 12.
    if (span.begin >= copied) {
      out.append(text, copied, span.begin - copied);
      out += mask;
    }
    copied = span.end;
  }
  out.append(text, copied, std::string_view::npos);
  return out;
}

}  // namespace velmoria::text::redaction
