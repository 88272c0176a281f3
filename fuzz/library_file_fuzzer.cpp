// Feeds arbitrary bytes, as a library's file, to the reader that looks at a library the loader
// mapped: it ends on every input and reads nothing past the file's size; a file that holds its
// parts is not cut short once longer, and a file that cannot be read is left to the loader.
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "core/lazy/library_file.h"
#include "fuzz_check.h"

using namespace velmoria;
using velmoria::fuzzing::check;

namespace {

bool cut_short(std::string_view bytes, std::uint64_t size) {
  return lazy::elf_cut_short(
      [&](std::uint64_t offset, void* into, std::size_t length) {
        check(offset <= size && length <= size - offset, "the check reads within the file's size");
        if (offset > bytes.size() || length > bytes.size() - offset) {
          // Past the bytes held: the rest of the file reads as zeros.
          std::memset(into, 0, length);
          if (offset < bytes.size()) std::memcpy(into, bytes.data() + offset, bytes.size() - offset);
          return true;
        }
        std::memcpy(into, bytes.data() + offset, length);
        return true;
      },
      size);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const bool short_file = cut_short(bytes, bytes.size());
  // A file that holds its parts still holds them with more bytes behind: growing never cuts.
  if (!short_file && bytes.size() >= 64) check(!cut_short(bytes, bytes.size() + 4096), "a longer file is not cut short");
  // A failed read is never taken for a damaged file.
  check(!lazy::elf_cut_short([](std::uint64_t, void*, std::size_t) { return false; }, bytes.size()),
        "an unreadable file is left to the loader");
  return 0;
}
