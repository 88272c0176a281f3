// Feeds arbitrary bytes to the handling of the member's programs' output. The first input byte
// says where standard output ends and standard error begins; the whole input is also one stream.
// Whatever arrives, every excerpt keeps the sanitiser's promises: at most 200 bytes, valid UTF-8,
// no e-mail address, no home folder with a user name and nothing that hides or reorders text
// left, and the clamp only ever cuts, and no further back than the letter standing at the cut.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include <unicode/uchar.h>

#include "cli_output/cli_output.h"
#include "cli_output/refusal.h"
#include "core/text/utf8.h"
#include "excerpt_check.h"

using namespace velmoria;

using fuzzing::check;
using fuzzing::check_excerpt;
using fuzzing::check_masked;
using fuzzing::check_nothing_hidden;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  const std::string sanitized = cli_output::sanitize_cli_text(input);
  check(text::is_valid_utf8(sanitized), "sanitised text is not UTF-8", input);
  check(sanitized.find("  ") == std::string::npos && !sanitized.starts_with(' ') && !sanitized.ends_with(' '),
        "white space is not collapsed", input);
  check_masked(sanitized, input);
  check_nothing_hidden(sanitized, input);

  const std::string excerpt = cli_output::clamp_to_bytes(sanitized);
  check_excerpt(excerpt, input);
  if (sanitized.size() <= cli_output::kExcerptLimitBytes) {
    check(excerpt == sanitized, "a short text was changed by the clamp", input);
  } else {
    constexpr std::string_view kEllipsis = "\u2026";
    check(excerpt.ends_with(kEllipsis), "a clamped text does not end with the ellipsis", input);
    std::string_view body(excerpt.data(), excerpt.size() - kEllipsis.size());
    check(body.size() <= 197 && std::string_view(sanitized).starts_with(body), "the clamp did more than cut", input);
    // It goes back no further than the letter standing at the cut: a blank within the room is
    // always a place it could have cut (unless it is escaped, or follows a mark that joins it).
    for (std::size_t at = body.size() + 1; at <= 197; ++at)
      if (sanitized[at] == ' ') {
        const auto before = text::decode_utf8_at(sanitized, text::truncate_utf8_bytes(sanitized, at - 1).size());
        const bool joined = sanitized[at - 1] == '\\' ||
                            u_getIntPropertyValue(static_cast<UChar32>(before.code_point), UCHAR_GRAPHEME_CLUSTER_BREAK) ==
                                U_GCB_PREPEND;
        check(joined, "the clamp cut before a whole letter it had room for", input);
      }
  }
  check_excerpt(cli_output::clamp_to_bytes(std::string(input)), input);

  const std::size_t split = data[0] % size;
  const std::string_view out = input.substr(1, split > 0 ? split - 1 : 0);
  const std::string_view err = input.substr(1 + out.size());
  for (const auto& failure : {cli_output::classify_banner(input), cli_output::classify_cli_streams(out, err)}) {
    if (!failure) continue;
    if (failure->kind == cli_output::CliFailureKind::UnclassifiedRefusal) {
      check_excerpt(failure->text, input);
      check_nothing_hidden(failure->text, input);
      check_masked(failure->text.ends_with("\u2026") ? std::string_view(failure->text).substr(0, failure->text.size() - 3)
                                                     : std::string_view(failure->text),
                   input);
    } else if (failure->kind == cli_output::CliFailureKind::CliOutdated) {
      check(failure->text == cli_output::kCliOutdatedText, "the outdated class lost its hint", input);
    } else {
      check(failure->text.empty(), "a class without a text carries one", input);
    }
  }
  return 0;
}
