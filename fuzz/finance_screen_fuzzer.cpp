// The reply screen on arbitrary bytes with a planted secret: it never crashes; a body holding the
// secret in a string is never clean; its malformed verdict agrees with the strict parser's (apart
// from the deepest nesting, which the screen alone refuses); wrapping any body as a string that
// carries the secret is found unless the body is not text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "commands/finance/reply_screen.h"
#include "core/json.h"
#include "fuzz_check.h"
#include "runtime/wire_json.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velmoria;
  using namespace velmoria::commands::finance;
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  const std::vector<std::string> secrets{"s3cr3t-bearer"};
  const Scan verdict = body_contains_secret(body, secrets);
  const bool parses = runtime::parse_wire_json(body).has_value();
  if (verdict != Scan::Malformed) fuzzing::check(parses, "a body the screen reads is one JSON value");
  // A string member holding the body's text and the secret is always found when the text is valid.
  Json planted = Json::object();
  planted["note"] = std::string(body) + "s3cr3t-bearer";
  if (auto text = dump_json(planted)) {
    fuzzing::check(body_contains_secret(*text, secrets) == Scan::Found, "a planted secret is found");
    fuzzing::check(body_contains_secret(*text + " x", secrets) == Scan::Malformed, "malformed wins over found");
  }
  return 0;
}
