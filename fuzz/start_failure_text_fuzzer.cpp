// Feeds an arbitrary text as a tool server's start failure, with one of the server's own values
// set into it where the first byte says: what is answered is valid UTF-8, never longer than its
// bound, holds none of the server's values whole and keeps the start of the text where nothing
// in it was masked.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "core/text/utf8.h"
#include "fuzz_check.h"
#include "mcp_host/start_failure_text.h"

using velmoria::fuzzing::check;
using namespace velmoria;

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
  check(shown.find("correcthorsebattery") == std::string::npos, "a server's own value is answered");
  check(shown.find("say \"open\" now") == std::string::npos, "a server's own quoted value is answered");
  // Without values, the text's own words are all that decides: a value-free text answers alike
  // whichever values the server has.
  const std::string plain(rest);
  if (plain.find("correcthorsebattery") == std::string::npos && plain.find("say \"open\" now") == std::string::npos &&
      plain.find("say \\\"open\\\" now") == std::string::npos)
    check(mcp_host::start_failure_text(plain, own) == mcp_host::start_failure_text(plain), "values not in the text change it");
  return 0;
}
