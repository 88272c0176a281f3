// Feeds arbitrary bytes to the readers of what the member's subscription programs print: the
// `claude -p` envelope with its exit code and streams, the last JSON object of a stream, the
// failure excerpt, the help text's option list, and the runtime's admission of a call-unit run.
// The first input byte picks the exit code and where standard output ends; the same bytes are
// also the reason of a run that never started. Whatever arrives,
// nothing crashes and every text that carries program output keeps the sanitiser's promises.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/json.h"
#include "excerpt_check.h"
#include "router_invoke/call_unit.h"
#include "router_invoke/claude_route.h"
#include "router_invoke/help_verdict.h"

using namespace velmoria;
using namespace velmoria::router_invoke;
using fuzzing::check;

namespace {

// Texts that embed program output, with what the route writes around it.
constexpr std::size_t kLongestFixedText = 120;

// The route's own separators between excerpts become line breaks, so an excerpt ending in a bare
// "/home/" is not read together with the text that follows it as one home folder.
std::string between_excerpts(std::string text) {
  constexpr std::string_view kSeparators[] = {"; stdout: ", "; stderr: ", ", is_error "};
  for (std::string_view separator : kSeparators)
    for (std::size_t at = text.find(separator); at != std::string::npos; at = text.find(separator, at))
      text.replace(at, separator.size(), "\n");
  // The whole diagnostic is clamped too, which can cut a separator short at its end, before the
  // clamp's ellipsis ("…/home/; …").
  if (std::string_view(text).ends_with("\u2026")) text.resize(text.size() - std::string_view("\u2026").size());
  for (std::string_view separator : kSeparators)
    for (std::size_t length = separator.size() - 1; length > 0; --length)
      if (std::string_view(text).ends_with(separator.substr(0, length))) {
        text.replace(text.size() - length, length, "\n");
        return text;
      }
  return text;
}

void claude_envelope(std::string_view input, std::uint8_t selector) {
  const std::size_t split = input.empty() ? 0 : selector % (input.size() + 1);
  const std::int32_t codes[] = {0, 0, 1, 2, 137, -1};
  shell::ShellOutput output{std::string(input.substr(0, split)), std::string(input.substr(split)),
                            codes[selector % 6], 0, 0};
  const MaxCommandOutcome outcome = read_claude_max_run(output, "sonnet");
  check(outcome.ran, "a run that ended reads as not run", input);
  if (outcome.outcome) {
    check(output.exit_code == 0, "a failed exit reads as a success", input);
    check(!outcome.diagnostic, "a success carries a diagnostic", input);
    return;
  }
  if (outcome.diagnostic) {
    fuzzing::check_excerpt(*outcome.diagnostic, input);
    fuzzing::check_masked_with_cuts(between_excerpts(*outcome.diagnostic), input);
  }
  const ProviderError& error = outcome.outcome.error();
  check(text::is_valid_utf8(error.text()), "an error text is not UTF-8", input);
  fuzzing::check_masked_with_cuts(between_excerpts(error.text()), input);
  if (error.kind() == ProviderError::Kind::UnclassifiedRefusal) fuzzing::check_excerpt(error.text(), input);
  check(error.text().size() <= cli_output::kExcerptLimitBytes + kLongestFixedText, "an error text is unbounded", input);
}

// A run that never started: the jail's reason names paths, the member's home folder among them.
void failed_start(std::string_view input) {
  const MaxCommandOutcome outcome =
      read_claude_max_run(std::unexpected(shell::ShellError::spawn_failed(std::string(input))), "sonnet");
  check(!outcome.ran && !outcome.outcome, "a run that never started reads as ran", input);
  const std::string& text = outcome.outcome.error().text();
  fuzzing::check_excerpt(text, input);
  fuzzing::check_masked_with_cuts(text, input);
}

void last_object(std::string_view input) {
  auto object = last_json_object(input);
  if (object) check(object->is_object(), "the last JSON object is not an object", input);
  (void)classify_structured_status(input);
  (void)cli_failure_excerpt(input);
}

void help(std::string_view input) {
  if (help_declares_option(input)) check(input.find("--safe-mode") != std::string_view::npos, "a flag from nowhere", input);
}

void admission(std::string_view input) {
  auto body = parse_json(input);
  if (!body) return;
  auto read = read_admission(*body);
  if (read) check(body->is_object() || body->is_array(), "an admission from a scalar", input);
  (void)deadline(input);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  claude_envelope(input, data[0]);
  failed_start(input);
  last_object(input);
  help(input);
  admission(input);
  return 0;
}
