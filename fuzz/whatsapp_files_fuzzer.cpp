// Feeds arbitrary bytes to the readers of what the WhatsApp bridge side finds on disk or in a pipe:
// the saved record (state.json), the bridge's port file and its standard-error lines. The first
// input byte picks the reader, the rest is the input. A saved record that is accepted is written
// back and reads as the same record, and never holds a NUL byte; a port is 1 to 65535 and agrees
// with a plain reference reading; error lines arrive whole, bounded and as valid UTF-8 whatever
// the chunking.
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/text/utf8.h"
#include "fuzz_check.h"
#include "whatsapp/bridge_stderr.h"
#include "whatsapp/port_file.h"
#include "whatsapp/saved_state.h"

using namespace velmoria;
using velmoria::fuzzing::check;

namespace {

// The port a careful reader would take: trimmed, an optional "+", digits only, 1 to 65535.
std::optional<std::uint16_t> reference_port(std::string_view text) {
  const std::string_view blanks = " \t\n\r\f\v";
  auto first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos) return std::nullopt;
  text = text.substr(first, text.find_last_not_of(blanks) - first + 1);
  if (!text.empty() && text[0] == '+') text.remove_prefix(1);
  if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  text.remove_prefix(std::min(text.find_first_not_of('0'), text.size()));  // leading zeros are allowed
  if (text.size() > 5) return std::nullopt;
  long value = std::strtol(std::string(text).c_str(), nullptr, 10);
  if (value < 1 || value > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  switch (data[0] % 3) {
    case 0: {
      auto saved = whatsapp::parse_saved(text);
      if (!saved) break;
      check(text.find('\0') == std::string_view::npos, "the saved record reader accepted a NUL byte");
      auto again = whatsapp::parse_saved(whatsapp::serialise_saved(*saved));
      check(again && *again == *saved, "a saved record does not read back as written");
      break;
    }
    case 1: {
      auto port = whatsapp::parse_port_text(text);
      check(port == reference_port(text), "the port reader disagrees with the reference reading");
      check(!port || *port >= 1, "the port reader answered port 0");
      break;
    }
    case 2: {
      // The chunk size comes from the input too, so every split of a line is tried.
      std::size_t chunk = text.empty() ? 1 : 1 + static_cast<unsigned char>(text[0]) % 64;
      whatsapp::StderrLines lines;
      auto deliver = [](std::string_view line) {
        check(text::is_valid_utf8(line), "an error line was not valid UTF-8");
        check(line.find('\n') == std::string_view::npos, "an error line held a line feed");
        check(line.size() <= 3 * whatsapp::kStderrLineScanBytes, "an error line was not bounded");
        auto kept = whatsapp::remembered_line(line);
        check(kept.size() <= line.size() && line.starts_with(kept), "a remembered line is not the line's head");
      };
      for (std::size_t at = 0; at < text.size(); at += chunk) lines.feed(text.substr(at, chunk), deliver);
      lines.finish(deliver);
      break;
    }
  }
  return 0;
}
