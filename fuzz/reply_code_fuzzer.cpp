// Feeds arbitrary replies to the Markdown reading of what a reply shows as code: the reading keeps
// the reply's length and line breaks, only ever blanks bytes to spaces, is deterministic, and
// changes nothing in a reply with no mark that can open code. An input starting with "*" is a unit
// repeated to 1 MB (fences left open, deep lists and quotes, long HTML): it is read within a bound
// that only a reading worse than linear breaks.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "agent/loop/reply_code.h"
#include "fuzz_check.h"

using namespace velmoria;
using fuzzing::check;

namespace {

constexpr std::size_t kGrown = 1 << 20;

void read_and_check(std::string_view reply) {
  const std::string outside = agent::reply_code::outside_code(reply);
  check(outside.size() == reply.size(), "the reading keeps the reply's length");
  bool may_open_code = false;
  for (std::size_t i = 0; i < reply.size(); ++i) {
    check(outside[i] == reply[i] || (outside[i] == ' ' && reply[i] != '\n'),
          "a byte is kept or blanked to a space, and a line break always kept");
    const char c = reply[i];
    if (c == '`' || c == '~' || c == '<' || c == '\t' || c == '\0' || (c == ' ' && i + 1 < reply.size() && reply[i + 1] == ' '))
      may_open_code = true;
  }
  if (!may_open_code) check(outside == reply, "a reply with no mark that opens code is unchanged");
  check(agent::reply_code::outside_code(reply) == outside, "the reading is deterministic");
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
  const auto started = std::chrono::steady_clock::now();
  const std::string outside = agent::reply_code::outside_code(grown);
  const auto spent = std::chrono::steady_clock::now() - started;
  check(outside.size() == grown.size(), "a grown reply keeps its length");
  // A linear reading takes tens of milliseconds for 1 MB, even under the sanitizers.
  check(spent < std::chrono::seconds(5), "a 1 MB reply is read in linear time");
  return 0;
}
