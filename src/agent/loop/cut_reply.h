// A reply its provider cut at the output limit: the finish reasons that say so, and the sentence a
// run stopped for one ends with. Header only, so the member-program engines read the same rule.
#pragma once

#include <string_view>

#include "core/text/unicode_text.h"

namespace velmoria::agent {

// The stop detail of a reply the provider reports as cut at the model's output limit: whatever it
// holds is not a whole answer.
inline constexpr std::string_view kCutAtLimitStop =
    "The model's answer was cut off at its length limit before it was finished, so it was not taken as the answer "
    "and nothing more ran. Try again and ask for a shorter answer or a smaller step, or choose a model with a larger "
    "output limit for this desk.";

namespace protocol {

// A provider's finish reason that says the reply stopped at its output limit, not where the model
// ended it: "max_tokens", "length", "max_output_tokens" (ASCII case and surrounding white space
// ignored, so "MAX_TOKENS" too).
inline bool cut_at_length_limit(std::string_view finish_reason) {
  constexpr std::string_view kSpace = " \t\n\r\f\v";
  const std::size_t from = finish_reason.find_first_not_of(kSpace);
  if (from == std::string_view::npos) return false;
  const std::string_view reason = finish_reason.substr(from, finish_reason.find_last_not_of(kSpace) + 1 - from);
  for (std::string_view limit : {"max_tokens", "length", "max_output_tokens"})
    if (text::ascii_iequals(reason, limit)) return true;
  return false;
}

}  // namespace protocol

}  // namespace velmoria::agent
