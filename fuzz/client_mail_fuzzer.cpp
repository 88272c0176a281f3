// The client mail readers on arbitrary bytes: a body's own words, a header's addresses, a thread
// read, the connector session's lines and tool results, the coaching notes list and the quoted
// passages of a note. They never crash; what they keep is of the input, and every address they
// answer is one plain address.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "commands/crm/claude_session.h"
#include "commands/crm/client_email_read.h"
#include "commands/crm/coaching_note_save_tool.h"
#include "commands/crm/coaching_notes.h"
#include "core/text/unicode_text.h"
#include "core/text/utf8.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velmoria;
  using namespace velmoria::commands::crm;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  if (!text::is_valid_utf8(input)) return 0;

  const std::string words = own_words(input);
  fuzzing::check(text::trim_unicode_whitespace(words).size() == words.size(), "own words are trimmed");
  fuzzing::check(words.size() <= input.size(), "own words are no longer than the body");

  for (const auto& address : addresses(input)) {
    fuzzing::check(plain_address(address) == address, "an address is its own plain form");
    fuzzing::check(address.find_first_of("{}: \t\r\n()\"") == std::string::npos, "an address carries no query operator");
  }

  // Each quoted passage is a trimmed, non-empty run of the text, in the text's order.
  std::size_t from = 0;
  for (const auto& span : quoted_spans(input)) {
    fuzzing::check(!span.empty() && text::trim_unicode_whitespace(span).size() == span.size(), "a passage is trimmed and not empty");
    const auto at = input.find(span, from);
    fuzzing::check(at != std::string_view::npos, "a passage is a run of the text, after the one before it");
    if (at != std::string_view::npos) from = at + span.size();
  }

  if (auto line = session_message(input)) {
    auto again = parse_json(dump_json(*line).value_or(""));
    fuzzing::check(again.has_value() && *again == *line, "a session line reads back to itself");
    (void)tool_result(*line);
    const std::vector<std::string> card{"ana@acme.io"};
    const auto read = thread_read("t", *line, card, {}, {});
    for (const auto& item : read.items) {
      fuzzing::check(item.from.empty() || plain_address(item.from) == item.from, "a sender is a plain address or none");
      fuzzing::check(item.day.empty() || item.day.size() == 10, "a day is a calendar day or none");
    }
    fuzzing::check(read.day.empty() || read.day.size() == 10, "a thread's day is a calendar day or none");
    (void)client_threads(*line, card);
    for (const auto& note : notes_from(*line)) {
      auto back = read_json<CoachingNote>(write_json(note));
      fuzzing::check(back.has_value() && *back == note, "a note read reads back to itself");
    }
  }
  return 0;
}
