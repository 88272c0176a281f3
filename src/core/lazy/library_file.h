// A library's file read as the loader maps it. The loader maps each loadable segment of the file
// and touches the pages; a file cut short (an interrupted copy, a damaged disk) leaves pages with
// nothing behind them, and the first touch of one ends the process with SIGBUS. The file's program
// headers, read with pread, say where each segment ends: one that ends past the file's end marks
// the file damaged. Which file that is, the loader alone says (core/lazy/load_check.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace velmoria::lazy {

// Whether a file of `size` bytes, read through `read_at` (false: the bytes could not be read),
// ends before its ELF header, its program headers or a loadable segment does. False too when it
// is not a 64-bit little-endian ELF file whose headers the check can read. Allocates nothing (a
// fault handler calls it) when `read_at` holds no more than a descriptor.
using ReadAt = std::function<bool(std::uint64_t offset, void* into, std::size_t length)>;
bool elf_cut_short(const ReadAt& read_at, std::uint64_t size);

}  // namespace velmoria::lazy
