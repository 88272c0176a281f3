// Feeds an arbitrary text as a tool server's start failure, with one of the server's own values
// set into it where the first byte says: what is answered is valid UTF-8, never longer than its
// bound, holds none of the server's values whole in any case and keeps the start of the text
// where nothing in it was masked.
#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "core/text/base64.h"
#include "core/text/utf8.h"
#include "fuzz_check.h"
#include "mcp_host/start_failure_text.h"

using velmoria::fuzzing::check;
using namespace velmoria;

namespace {

std::string lowered(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// Whether a run of base64 in the text decodes to a text holding the plain word.
bool decodes_to_a_value(std::string_view text) {
  auto is_base64 = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '/' ||
           c == '-' || c == '_';
  };
  for (std::size_t i = 0; i < text.size();) {
    std::size_t end = i;
    while (end < text.size() && is_base64(text[end])) ++end;
    while (end < text.size() && end - i < 2 && text[end] == '=') ++end;
    auto decoded = text::base64_decode(text.substr(i, end - i), text::Base64Mode::lenient);
    if (!decoded) decoded = text::base64url_decode(text.substr(i, end - i), text::Base64Mode::lenient);
    if (decoded && lowered(*decoded).find("correcthorsebattery") != std::string::npos) return true;
    i = end > i ? end : i + 1;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  static const std::map<std::string, std::string> own = {{"VAULT_WORDS", "correcthorsebattery"},
                                                         {"VAULT_QUOTED", "say \"open\" now"}};
  const std::size_t at = data[0] % (rest.size() + 1);
  const std::string text = std::string(rest.substr(0, at)) + (data[0] & 1 ? "correcthorsebattery" : "say \"open\" now") +
                           std::string(rest.substr(at));
  const std::string shown = mcp_host::start_failure_text(text, own);
  check(text::is_valid_utf8(shown), "a start failure's text is UTF-8");
  check(shown.size() <= mcp_host::kMaxStartFailureBytes, "a start failure's text stays within its bound");
  check(lowered(shown).find("correcthorsebattery") == std::string::npos, "a server's own value is answered");
  check(shown.find("say \"open\" now") == std::string::npos, "a server's own quoted value is answered");
  // Without values, the text's own words are all that decides: a value-free text answers alike
  // whichever values the server has.
  const std::string plain(rest);
  // (A value in another spelling is masked too: only a text that holds none in any case is value-free.)
  const std::string plain_lower = lowered(plain);
  if (plain_lower.find("correcthorsebattery") == std::string::npos && plain_lower.find("say \"open\" now") == std::string::npos &&
      plain_lower.find("say \\\"open\\\" now") == std::string::npos && plain.find('%') == std::string::npos &&
      plain.find('\\') == std::string::npos && plain.find('&') == std::string::npos &&
      std::none_of(plain.begin(), plain.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; }) &&
      plain.size() <= 2 * mcp_host::kMaxStartFailureBytes && !decodes_to_a_value(plain))
    check(mcp_host::start_failure_text(plain, own) == mcp_host::start_failure_text(plain), "values not in the text change it");
  return 0;
}
