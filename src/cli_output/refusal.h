// The fixed phrase tables that turn the member's command-line programs' free-text failures
// (usage-limit banners, sign-in prompts, network failures, version complaints) into classes.
// Every phrase is stored lower-cased and matched as a substring of the lower-cased text.
#pragma once

#include <span>
#include <string_view>

namespace velmoria::cli_output {

// The one update hint, whichever program complained (130 bytes).
inline constexpr std::string_view kCliOutdatedText =
    "Your Codex CLI is out of date, so OpenAI refused the model it was given. Update it by running: "
    "npm install -g @openai/codex@latest";

// In the order the classifier tries them: the first table that matches decides.
extern const std::span<const std::string_view> kOutdatedPhrases;
extern const std::span<const std::string_view> kUsageLimitPhrases;
extern const std::span<const std::string_view> kSignInPhrases;
extern const std::span<const std::string_view> kConnectivityPhrases;
extern const std::span<const std::string_view> kGenericPhrases;

// Whether `text`, lower-cased once with full Unicode case mapping, contains any of `phrases`
// (which must already be lower case). Text that is not UTF-8 is read with U+FFFD for bad bytes.
bool contains_any(std::string_view text, std::span<const std::string_view> phrases);

// The same for text the caller has lower-cased already (to try several tables on one mapping).
bool contains_lowered(std::string_view lowered, std::span<const std::string_view> phrases);

}  // namespace velmoria::cli_output
