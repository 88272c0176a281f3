// Feeds arbitrary bytes to the reader of the desktop's user-dirs.dirs file and to the rule for a
// saved copy's name: both end on every input; a folder read from the file is absolute; a name the
// rule keeps is one file's name (no "/", no control, not "." or "..", at most NAME_MAX bytes), and
// each numbered form of it keeps the same extension.
#include <limits.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "commands/saved_copies/saved_copy.h"
#include "core/downloads/downloads_folder.h"
#include "core/downloads/numbered_name.h"
#include "core/text/unicode_text.h"
#include "core/text/utf8.h"
#include "fuzz_check.h"

using namespace velmoria;
using velmoria::fuzzing::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::filesystem::path home = "/home/ana";
  const auto folder = download_dir_in_user_dirs(input, home);
  check(folder.empty() || folder.is_absolute(), "a folder read from user-dirs.dirs is absolute");

  const auto line_end = input.find('\n');
  const std::string_view name = input.substr(0, line_end);
  auto checked = commands::checked_copy_name(name);
  if (!checked) {
    check(checked.error().failure == commands::SavedCopyFailure::BadName, "a refused name is refused as a name");
    return 0;
  }
  check(*checked == name, "a kept name is the name given");
  check(name.find('/') == std::string_view::npos && name != "." && name != "..", "a kept name is one file's");
  check(text::is_valid_utf8(name) && !text::contains_control(name), "a kept name is plain text");
  check(name.size() <= NAME_MAX, "a kept name fits the folder");
  const std::string numbered = numbered_copy_name(name, 7);
  check(numbered.find('/') == std::string::npos, "a numbered name is one file's");
  const auto dot = name.rfind('.');
  if (dot != std::string_view::npos && dot > 0)
    check(std::string_view(numbered).ends_with(name.substr(dot)), "a numbered name keeps the extension");
  return 0;
}
