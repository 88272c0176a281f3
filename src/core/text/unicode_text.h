// Case, white space and normalisation. The ascii_* helpers are for protocol tokens (header names,
// schemes, identifiers) that are case-insensitive in ASCII only; the unicode_* ones for text people
// wrote. Invalid UTF-8 is never an error here: the ICU-backed functions read each ill-formed subpart
// as U+FFFD, the scanners treat those bytes as ordinary non-space characters.
#pragma once

#include <string>
#include <string_view>

namespace velmoria::text {

// Only A-Z / a-z change; every other byte, including UTF-8 sequences, is copied as it is.
std::string ascii_lower(std::string_view text);
std::string ascii_upper(std::string_view text);
bool ascii_iequals(std::string_view a, std::string_view b);
bool starts_with_ascii_ci(std::string_view text, std::string_view prefix);

// The Unicode White_Space property: ASCII spaces and tabs, line breaks, U+0085, U+00A0, U+1680,
// U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000. Not U+200B or U+FEFF.
bool is_unicode_whitespace(char32_t c);

// Characters that show nothing and join what stands either side (the joiners, the soft hyphen, the
// direction marks, embeddings, overrides and isolates, the combining grapheme joiner, the emoji
// variation selector, the Mongolian vowel separator, the byte order mark): a word broken by one
// reads as one word.
bool is_invisible_mark(char32_t c);

// The text without leading and trailing White_Space characters.
std::string_view trim_unicode_whitespace(std::string_view text);
// The text without trailing White_Space characters.
std::string_view trim_end_unicode_whitespace(std::string_view text);

// True when the text holds a White_Space character anywhere, or a C0/C1 control (U+0000..U+001F,
// U+007F..U+009F); the test for values that must be one visible token.
bool contains_whitespace_or_control(std::string_view text);
// True when the text holds a C0/C1 control (U+0000..U+001F, U+007F..U+009F).
bool contains_control(std::string_view text);

// Full case mapping without a language: "ß" upper-cases to "SS", "İ" lower-cases to "i̇" (i with
// a combining dot), so the result may be longer than the input.
std::string unicode_lower(std::string_view text);
std::string unicode_upper(std::string_view text);

// Normalisation Form C.
std::string nfc(std::string_view text);

// "tenant_id" -> "tenantId": the first word is kept as it is; each later word has its first
// character upper-cased when that is an ASCII letter. Underscores at the start or end are kept
// ("_id", "class_"), as they carry meaning in such names; runs of underscores inside count as one.
std::string snake_to_lower_camel(std::string_view name);

}  // namespace velmoria::text
