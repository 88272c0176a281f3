// Feeds arbitrary bytes to the split of a command line typed in a tool server's Command field: the
// split ends on every input; its words, each quoted again and joined by spaces, split back into the
// same words; and a line without quotes or backslashes splits where its white space is.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fuzz_check.h"
#include "mcp_host/command_line.h"

using namespace velmoria;
using velmoria::fuzzing::check;

namespace {
std::string single_quoted(const std::string& word) {
  std::string out = "'";
  for (char c : word) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}
bool separates(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  // The home-folder check ends on any word, and a refusal names the word it is about.
  if (auto said = mcp_host::unexpanded_home(line, "/home/ana")) check(said->find(line) != std::string::npos, "the refusal names the word");
  auto words = mcp_host::split_command_line(line);
  if (!words) {
    check(!words.error().empty(), "a refusal says why");
    return 0;
  }
  std::string joined;
  for (const auto& word : *words) joined += (joined.empty() ? "" : " ") + single_quoted(word);
  auto again = mcp_host::split_command_line(joined);
  check(again.has_value(), "quoted words split again");
  check(again && *again == *words, "quoted words split back into the same words");
  if (line.find_first_of("'\"\\") == std::string_view::npos) {
    std::vector<std::string> plain;
    std::string word;
    for (char c : line) {
      if (!separates(c)) word += c;
      else if (!word.empty()) plain.push_back(std::exchange(word, {}));
    }
    if (!word.empty()) plain.push_back(word);
    check(plain == *words, "a line without quotes splits at its white space");
  }
  return 0;
}
