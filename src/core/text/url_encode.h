// Escaping text for URLs: the query parts we build for the identity provider and the runtime.
#pragma once

#include <string>
#include <string_view>

namespace velmoria::text {

// Every byte outside the unreserved set (A-Z a-z 0-9 - . _ ~) as %XX (upper-case hex).
std::string percent_encode(std::string_view text);

// The form encoding browsers use for query strings: a space is '+', A-Z a-z 0-9 * - . _ stay,
// every other byte is %XX.
std::string form_urlencode(std::string_view text);

}  // namespace velmoria::text
