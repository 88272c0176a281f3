/*
 * Finds known failure wordings in free text by plain substring search over constant phrase tables.
 * The arrays are private and callers see them through the exported spans, so a phrase can be added
 * here without touching a caller. A search tells whether a table matched, not which phrase did.
 */
#include "cli_output/refusal.h"

#include <algorithm>
#include <array>
#include <string>

#include "core/text/unicode_text.h"

namespace velmoria::cli_output {
namespace {

// The count must equal the number of phrases. A count of 3 over these 2 would leave an empty third
// view, which find() locates at position 0 of any text, so every text would match.
constexpr std::array<std::string_view, 2> kOutdated = {"requires a newer version", "upgrade to the latest app or cli"};
// A phrase matches as a whole: "hit your limit" does not cover "hit your weekly limit", where a
// word stands between, so such a variant needs its own entry.
constexpr std::array<std::string_view, 13> kUsageLimit = {
    "hit your weekly limit",   "hit your usage limit", "hit your monthly spend limit", "5-hour limit reached",
    "hit your limit",          "rate limit exceeded",  "hit your 5-hour limit",        "hit your session limit",
    "hit your opus limit",     "hit your sonnet limit", "hit your fable limit",        "hit your usage credit limit",
    "reached your fable limit"};
constexpr std::array<std::string_view, 7> kSignIn = {"not logged in",          "please run /login",
                                                     "authentication required", "authentication failed",
                                                     "session expired",        "session invalid",
                                                     "invalid api key"};
constexpr std::array<std::string_view, 4> kConnectivity = {"unable to connect to api", "connectionrefused",
                                                           "failedtoopensocket", "service unavailable"};
constexpr std::array<std::string_view, 1> kGeneric = {"api error"};

}  // namespace

const std::span<const std::string_view> kOutdatedPhrases = kOutdated;
const std::span<const std::string_view> kUsageLimitPhrases = kUsageLimit;
const std::span<const std::string_view> kSignInPhrases = kSignIn;
const std::span<const std::string_view> kConnectivityPhrases = kConnectivity;
const std::span<const std::string_view> kGenericPhrases = kGeneric;

bool contains_lowered(std::string_view lowered, std::span<const std::string_view> phrases) {
  return std::any_of(phrases.begin(), phrases.end(),
                     [&](std::string_view phrase) { return lowered.find(phrase) != std::string_view::npos; });
}

bool contains_any(std::string_view text, std::span<const std::string_view> phrases) {
  return contains_lowered(text::unicode_lower(text), phrases);
}

}  // namespace velmoria::cli_output
