// Program output made safe to keep, and program failures made into classes. The member's
// `claude`, `codex` and `gemini` programs report most failures as free text; the router decides
// by class whether to rotate accounts, fall back or stop. Any excerpt of their output that reaches
// a log, an audit row or an error text goes through sanitize_cli_text and then clamp_to_bytes:
// white space collapsed, characters that hide or reorder text dropped, home folders, e-mail
// addresses and token-shaped strings masked, at most 200 bytes of valid UTF-8. Everything here is pure and may be called from any thread.
#pragma once

#include "cli_output/cli_text.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace velmoria::cli_output {

// The provider failure classes program output can produce; the router's drivers turn each into
// the failure of the same name.
enum class CliFailureKind { CliOutdated, OutOfQuota, CredentialInvalid, RefusalBanner, UnclassifiedRefusal };

struct CliFailure {
  CliFailureKind kind;
  // CliOutdated: the fixed update hint. UnclassifiedRefusal: the sanitised, clamped excerpt (an
  // unclassified refusal found here never names an account). Empty for the others.
  std::string text;
  bool operator==(const CliFailure&) const = default;
};

// The class of one stream's text; none when no table matches.
std::optional<CliFailure> classify_banner(std::string_view text);

// The class of a run from its (trimmed) standard output and standard error: the graver class of
// the two wins (outdated, then usage limit, sign-in, connectivity); an unclassified refusal comes
// from standard output first.
std::optional<CliFailure> classify_cli_streams(std::string_view stdout_text, std::string_view stderr_text);

}  // namespace velmoria::cli_output
