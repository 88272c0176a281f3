// Feeds arbitrary bytes to both readings of the redactor (and to the member's reading of a text
// known to be a shell's command line), with a known key, a password given by its name, secrets of
// plain words after names that surely mean one (a password, a bearer) and a password only a
// program's secret option gives, planted at a place the first byte chooses. Whatever surrounds them, all are gone from either
// reading; a well-formed text stays well-formed; a masked text read again is unchanged.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/text/redact.h"
#include "core/text/utf8.h"
#include "fuzz_check.h"

using namespace velmoria;
using fuzzing::check;

namespace {

constexpr std::string_view kKey = "4fJ9aK2mQ7xZ1vB8";
constexpr std::string_view kPassword = "Hunter2x9";
// Words only: their letters tell nothing, only their names do.
constexpr std::string_view kWordPassword = "correcthorsebattery";
constexpr std::string_view kWordBearer = "sunshinedays";
// A password only a program's catalogue row knows: nothing names it but the option.
constexpr std::string_view kOptionPassword = "Wq4rT8yU2iO6";

std::size_t count_of(std::string_view text, std::string_view what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string_view::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

void check_reading(std::string_view input, const std::string& out, const std::string& again, bool planted,
                   std::string_view given) {
  if (text::is_valid_utf8(input)) check(text::is_valid_utf8(out), "a well-formed text came out ill-formed");
  check(again == out, "a masked text read again changed");
  if (!planted) return;
  check(count_of(out, kKey) <= count_of(given, kKey), "a planted key survived");
  check(count_of(out, kPassword) <= count_of(given, kPassword), "a planted password survived");
  check(count_of(out, kWordPassword) <= count_of(given, kWordPassword), "a planted password of words survived");
  check(count_of(out, kWordBearer) <= count_of(given, kWordBearer), "a planted bearer of letters survived");
  check(count_of(out, kOptionPassword) <= count_of(given, kOptionPassword), "a planted program option's password survived");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view given(reinterpret_cast<const char*>(data) + 1, size - 1);
  const text::Redactor* redactor = text::Redactor::shared();

  for (bool planted : {false, true}) {
    std::string input(given);
    if (planted) {
      // At a character's start, so the plant is never glued into one.
      std::size_t at = given.empty() ? 0 : data[0] % (given.size() + 1);
      while (at < given.size() && (static_cast<unsigned char>(given[at]) & 0xC0) == 0x80) ++at;
      input.insert(at, " sk-proj-" + std::string(kKey) + " \nDB_PASS=" + std::string(kPassword) + "\npassword: " +
                           std::string(kWordPassword) + "\nAuthorization: Bearer " + std::string(kWordBearer) + "\npodman login -u ann -p " +
                           std::string(kOptionPassword) + " quay.io\n");
    }
    const std::string kept = redactor->redact(input);
    check_reading(input, kept, redactor->redact(kept), planted, given);
    const std::string shell = redactor->redact(input, text::TextSyntax::shell_command);
    check_reading(input, shell, redactor->redact(shell, text::TextSyntax::shell_command), planted, given);
    const std::string returned = redactor->redact_returned(input);
    check_reading(input, returned, redactor->redact_returned(returned), planted, given);
  }
  return 0;
}
