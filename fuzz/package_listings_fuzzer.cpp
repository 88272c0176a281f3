// Feeds arbitrary bytes, as dpkg's listings of a package (its files' sums and its files), to the
// readers the library check asks which package installed a library and with what sum: they end
// on every input, a sum found is always one dpkg could have written, and a line naming the file,
// added anywhere after whatever came before, is always found.
#include <limits.h>
#include <stdlib.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "core/lazy/package_sums.h"
#include "fuzz_check.h"

using namespace velmoria;
using velmoria::fuzzing::check;

namespace {

// A file that exists, by its resolved path.
const std::string& real_file() {
  static const std::string path = [] {
    char out[PATH_MAX];
    return std::string(::realpath("/proc/self/exe", out) ? out : "/");
  }();
  return path;
}

bool is_sum(std::string_view text) {
  if (text.size() != 32) return false;
  for (char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::string& real = real_file();
  if (const auto sum = lazy::listed_sum(bytes, real)) check(is_sum(*sum), "a sum is 32 lower-case hex digits");
  // A listing names the file only where its text holds the file's name.
  const std::string_view name = std::string_view(real).substr(real.rfind('/') + 1);
  if (lazy::lists_file(bytes, real)) check(bytes.find(name) != std::string_view::npos, "a listing names what it holds");
  const std::string listed = std::string(bytes) + "\n" + real + "\n";
  check(lazy::lists_file(listed, real), "a line with the file's path is found after anything");
  const std::string summed = std::string(bytes) + "\n" + std::string(32, 'a') + "  " + real.substr(1) + "\n";
  check(lazy::listed_sum(summed, real).has_value(), "a sum line for the file is found after anything");
  return 0;
}
