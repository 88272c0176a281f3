// Feeds an arbitrary output stream to the stdio line framer of the tool-server client, whole and
// cut into pieces at sizes the first byte picks. Whatever arrives: both readings deliver the same
// lines and end the same way, no delivered line holds a newline, breaks the line bound or is
// invalid UTF-8, and the framer never holds more than one line's worth of bytes.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/text/utf8.h"
#include "fuzz_check.h"
#include "mcp_host/line_reader.h"

using velmoria::fuzzing::check;
using namespace velmoria::mcp_host;

namespace {

constexpr std::size_t kLimit = 64;  // small, so that over-long lines are common

struct Reading {
  std::vector<std::string> lines;
  std::optional<std::string> failure;
};

Reading read_in_pieces(std::string_view bytes, std::size_t piece) {
  StdioLineFramer framer(kLimit);
  Reading out;
  auto deliver = [&](std::string line) {
    check(line.find('\n') == std::string::npos, "a delivered line holds a newline");
    check(line.size() + 1 <= kLimit, "a delivered line breaks the line bound");
    check(velmoria::text::is_valid_utf8(line), "a delivered line is not UTF-8");
    out.lines.push_back(std::move(line));
    return true;
  };
  while (!bytes.empty() && !out.failure) {
    const std::size_t n = piece == 0 ? bytes.size() : std::min(piece, bytes.size());
    if (auto error = framer.feed(bytes.substr(0, n), deliver)) out.failure = error->display();
    check(framer.pending_bytes() < kLimit, "the framer holds more than one line");
    bytes.remove_prefix(n);
  }
  if (!out.failure)
    if (auto error = framer.finish()) out.failure = error->display();
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t piece = 1 + data[0] % 31;
  std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  const Reading whole = read_in_pieces(bytes, 0);
  const Reading cut = read_in_pieces(bytes, piece);
  check(whole.lines == cut.lines, "the lines depend on how the output was cut into pieces");
  check(whole.failure == cut.failure, "the end of the output depends on how it was cut into pieces");
  return 0;
}
