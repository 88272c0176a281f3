// Feeds arbitrary bytes to the rule for the name the window saves a page's copy under: it ends on
// every input and answers one file's name of the folder (not empty, no "/", not "." or "..", no
// control character), and a name it answers stays as it is when given again; so do the numbered
// forms the window tries when that name is taken. The input's first line is also read as the address
// of a download and the rest as the engine's suggested name: the name kept for a data: address is a
// file's name by the same rule.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/downloads/data_name.h"
#include "core/downloads/numbered_name.h"
#include "fuzz_check.h"
#include "platform/download_file.h"

using velmoria::fuzzing::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view suggested(reinterpret_cast<const char*>(data), size);
  const std::string name = velmoria::download_name(suggested);
  check(!name.empty() && name != "." && name != "..", "the name is a file's");
  check(name.find('/') == std::string::npos, "the name stays in the folder");
  for (unsigned char c : name) check(c >= 0x20 && c != 0x7F, "the name has no control character");
  check(velmoria::download_name(name) == name, "a kept name is kept again");
  const std::string numbered = velmoria::numbered_copy_name(name, 2);
  check(numbered != name && velmoria::download_name(numbered) == numbered, "a numbered name is one file's too");
  const std::size_t line_end = suggested.find('\n');
  if (line_end != std::string_view::npos) {
    const std::string_view uri = suggested.substr(0, line_end);
    const std::string_view given = suggested.substr(line_end + 1);
    const std::string kept = velmoria::data_download_name(uri, given);
    check(uri.size() >= 5 || kept == given, "only a data: address changes the name");
    const std::string saved = velmoria::download_name(kept);
    check(!saved.empty() && saved.find('/') == std::string::npos, "a data: download's name is a file's");
  }
  return 0;
}
