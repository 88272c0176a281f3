// Feeds arbitrary replies to the reading of a reply as the answer view shows it: the reading is
// deterministic, never shows an invisible mark or a full-width form of ASCII, keeps well-formed
// UTF-8 well-formed, and shows a reply of plain words as those words. An input starting with "*" is
// a unit repeated to 1 MB (fences left open, deep lists and quotes, long HTML, entities): it is
// read, and the final-answer checks run over it, within a bound only a reading worse than linear
// breaks.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/loop/final_checks.h"
#include "agent/loop/shown_text.h"
#include "core/text/unicode_text.h"
#include "core/text/utf8.h"
#include "fuzz_check.h"

using namespace velmoria;
using fuzzing::check;

namespace {

constexpr std::size_t kGrown = 1 << 20;

bool plain_words(std::string_view reply) {
  if (reply.empty() || reply.front() == ' ' || reply.back() == ' ') return false;
  for (std::size_t i = 0; i < reply.size(); ++i) {
    const char c = reply[i];
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!letter && !(c == ' ' && reply[i - 1] != ' ')) return false;
  }
  return true;
}

void read_and_check(std::string_view reply) {
  const std::string shown = agent::shown_text::shown(reply);
  check(agent::shown_text::shown(reply) == shown, "the reading is deterministic");
  if (text::is_valid_utf8(reply)) {
    check(text::is_valid_utf8(shown), "well-formed text is shown well-formed");
    for (std::size_t i = 0; i < shown.size();) {
      const text::Utf8Unit unit = text::decode_utf8_at(shown, i);
      check(!text::is_invisible_mark(unit.code_point), "no invisible mark is shown");
      check(unit.code_point < 0xFF01 || unit.code_point > 0xFF5E, "no full-width form is shown");
      i += unit.length;
    }
  }
  if (plain_words(reply)) check(shown == std::string(reply) + "\n", "plain words are shown as they are");
  const agent::shown_text::Reading reading = agent::shown_text::read(reply);
  check(reading.words == shown && !reading.stopped, "the whole reading shows the same words, unstopped");
  std::size_t kept = 0;
  for (const auto* parts : {&reading.unfenced_code, &reading.call_code})
    for (const std::string& code : *parts) kept += code.size();
  check(kept <= 2 * reply.size() + 16, "the code kept is no more than the reply holds");
  // A Stop already pressed ends the reading at its first look, with nothing read.
  const std::function<bool()> pressed = [] { return true; };
  const agent::shown_text::StopScope scope(pressed);
  const agent::shown_text::Reading stopped = agent::shown_text::read(reply);
  check(stopped.stopped && stopped.words.empty(), "a Stop ends the reading with nothing read");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  read_and_check(input);
  if (input.size() < 2 || input.front() != '*') return 0;
  const std::string_view unit = input.substr(1);
  std::string grown;
  grown.reserve(kGrown + unit.size());
  while (grown.size() < kGrown) grown += unit;
  const std::vector<std::string> tools = {"read_file", "summary", "time"};
  const auto started = std::chrono::steady_clock::now();
  (void)agent::shown_text::shown(grown);
  (void)agent::final_checks::markup_call(grown, tools);
  (void)agent::final_checks::fenced_name(grown, tools, {"tool_call"});
  (void)agent::final_checks::bare_call(grown, tools);
  (void)agent::final_checks::call_tags(grown, tools);
  const auto spent = std::chrono::steady_clock::now() - started;
  // A linear reading takes tens of milliseconds for 1 MB, even under the sanitizers.
  check(spent < std::chrono::seconds(10), "a 1 MB reply is read and checked in linear time");
  return 0;
}
