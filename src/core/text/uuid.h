// Random (version 4) UUIDs in their canonical text form.
#pragma once

#include <string>
#include <string_view>

namespace velmoria::text {

// 122 random bits from the OpenSSL generator, as "xxxxxxxx-xxxx-4xxx-[89ab]xxx-xxxxxxxxxxxx" in
// lower case.
std::string uuid_v4();

// True only for the exact text uuid_v4() produces: 36 characters, lower-case hex, hyphens at
// 8, 13, 18 and 23, version 4 and the RFC 4122 variant. Upper case, braces and URN forms are refused
// so that one identifier has one spelling.
bool is_canonical_uuid4(std::string_view text);

// True for 36 characters of lower-case hex with hyphens at 8, 13, 18 and 23 and the version digit 4,
// whatever the variant bits say.
bool is_lower_hyphenated_uuid4(std::string_view text);

}  // namespace velmoria::text
