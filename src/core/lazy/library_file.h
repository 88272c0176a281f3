// A library's file looked at before the loader maps it. The loader maps each loadable segment of
// the file and touches the pages; a file cut short (an interrupted copy, a damaged disk) leaves
// pages with nothing behind them, and the first touch of one ends the process with SIGBUS. The
// file's program headers, read with pread, say where each segment ends: one that ends past the
// file's end marks the file damaged, and the library is not opened. What cannot be told (a file
// not found, not ELF, of another layout) is left to the loader, which answers it with its own
// words and maps nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace velmoria::lazy {

// Why the file the loader would open for `file` (a soname, or a path when it holds a "/") cannot
// be mapped whole, in the words of a sentence's parenthesis; nothing when it can, when the library
// is loaded already, or when that cannot be told.
std::optional<std::string> damaged_library_file(const char* file);

// Whether a file of `size` bytes, read through `read_at` (false: the bytes could not be read),
// ends before its ELF header, its program headers or a loadable segment does. False too when it
// is not a 64-bit little-endian ELF file whose headers the check can read.
using ReadAt = std::function<bool(std::uint64_t offset, void* into, std::size_t length)>;
bool elf_cut_short(const ReadAt& read_at, std::uint64_t size);

// The path the loader's cache (the bytes of /etc/ld.so.cache) gives for `soname` on this
// processor; nothing when the cache has no such entry or is not in the layout read here.
std::optional<std::string> cached_library_path(std::string_view cache, std::string_view soname);

}  // namespace velmoria::lazy
