// Values known before the text is read (a tool server's own environment), masked in every spelling
// the text may hold of them: as given, in another case, spelt otherwise (JSON and shell escapes,
// percent-encoding, HTML entities), and inside a run of base64 (a Basic credential of a user and
// the value).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace velmoria::text::redaction {

// `text` with each spelling of each of `values` replaced by `mask`. Every value is looked for once
// in the text, once in its plain form and once in each base64 run decoded: linear in the text for
// each value.
std::string mask_given_values(std::string_view text, const std::vector<std::string>& values, std::string_view mask);

}  // namespace velmoria::text::redaction
