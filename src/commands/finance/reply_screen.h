// The reply screen of the finance calls: one strict pass over a reply body that tells whether it
// is one well-formed JSON value and whether any decoded key or string holds one of the call's
// secrets. Only the verdict leaves it; no decoded value is kept.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace velmoria::commands::finance {

enum class Scan { Clean, Found, Malformed };

// Arrays and objects nested this deep or deeper make a body malformed (127 levels pass).
inline constexpr std::size_t kScreenDepthLimit = 128;

// Malformed wins over Found: the whole body is always parsed to its end. Empty secrets are
// skipped (an empty text is in every string).
Scan body_contains_secret(std::string_view body, const std::vector<std::string>& secrets);

}  // namespace velmoria::commands::finance
