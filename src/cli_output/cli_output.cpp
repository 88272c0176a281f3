#include "cli_output/cli_output.h"

#include <memory>

#include "cli_output/model_failure.h"
#include "cli_output/refusal.h"
#include "core/error.h"
#include "core/text/unicode_text.h"
#include "core/text/utf8.h"

namespace velmoria::cli_output {
namespace {

// The graver of two classes: lower rank wins. Unclassified refusals are settled by the caller.
int rank(const std::optional<CliFailure>& failure) {
  if (!failure) return 99;
  switch (failure->kind) {
    case CliFailureKind::CliOutdated: return 0;
    case CliFailureKind::OutOfQuota: return 1;
    case CliFailureKind::CredentialInvalid: return 2;
    case CliFailureKind::RefusalBanner: return 3;
    case CliFailureKind::UnclassifiedRefusal: return 4;
  }
  return 99;
}

}  // namespace

std::optional<CliFailure> classify_banner(std::string_view text) {
  // Lower-case once: the tables are tried against the same text.
  const std::string lower = text::unicode_lower(text);
  auto has = [&](std::span<const std::string_view> phrases) { return contains_lowered(lower, phrases); };
  if (has(kOutdatedPhrases)) return CliFailure{CliFailureKind::CliOutdated, std::string(kCliOutdatedText)};
  if (has(kUsageLimitPhrases)) return CliFailure{CliFailureKind::OutOfQuota, {}};
  if (has(kSignInPhrases)) return CliFailure{CliFailureKind::CredentialInvalid, {}};
  if (has(kConnectivityPhrases)) return CliFailure{CliFailureKind::RefusalBanner, {}};
  if (has(kGenericPhrases)) {
    // An "API Error: 401 {…}" line is a sign-in that ended and a 429 a limit, whatever words the
    // body uses; the account walk treats them as such. Other statuses keep their excerpt, which
    // the member's sentence is read from.
    const auto api_class = classify_api_error(text);
    if (api_class == ModelFailureClass::SignInEnded) return CliFailure{CliFailureKind::CredentialInvalid, {}};
    if (api_class == ModelFailureClass::RateLimited) return CliFailure{CliFailureKind::OutOfQuota, {}};
    return CliFailure{CliFailureKind::UnclassifiedRefusal, clamp_to_bytes(sanitize_cli_text(text))};
  }
  return std::nullopt;
}

std::optional<CliFailure> classify_cli_streams(std::string_view stdout_text, std::string_view stderr_text) {
  std::optional<CliFailure> out = classify_banner(stdout_text);
  std::optional<CliFailure> err = classify_banner(stderr_text);
  int out_rank = rank(out), err_rank = rank(err);
  if (std::min(out_rank, err_rank) < rank(CliFailure{CliFailureKind::UnclassifiedRefusal, {}}))
    return out_rank <= err_rank ? out : err;
  return out ? out : err;
}

}  // namespace velmoria::cli_output
