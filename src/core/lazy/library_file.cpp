#include "core/lazy/library_file.h"

#include <elf.h>

#include <cstring>

namespace velmoria::lazy {
namespace {

// More program headers than any library has: a header that claims more is not read further.
constexpr std::uint64_t kMostProgramHeaders = 4096;

}  // namespace

bool elf_cut_short(const ReadAt& read_at, std::uint64_t size) {
  unsigned char ident[EI_NIDENT];
  if (size < EI_NIDENT || !read_at(0, ident, EI_NIDENT)) return false;
  if (std::memcmp(ident, ELFMAG, SELFMAG) != 0 || ident[EI_CLASS] != ELFCLASS64 || ident[EI_DATA] != ELFDATA2LSB)
    return false;
  if (size < sizeof(Elf64_Ehdr)) return true;
  Elf64_Ehdr header{};
  if (!read_at(0, &header, sizeof header)) return false;
  if (header.e_phentsize != sizeof(Elf64_Phdr) || header.e_phnum == PN_XNUM) return false;
  const std::uint64_t count = header.e_phnum;
  if (count > kMostProgramHeaders) return false;
  const std::uint64_t table_bytes = count * sizeof(Elf64_Phdr);
  if (header.e_phoff > size || table_bytes > size - header.e_phoff) return true;
  // One header at a time, with nothing allocated: the check program's fault handler reads them.
  for (std::uint64_t i = 0; i < count; ++i) {
    Elf64_Phdr segment{};
    if (!read_at(header.e_phoff + i * sizeof segment, &segment, sizeof segment)) return false;
    if (segment.p_type != PT_LOAD) continue;
    if (segment.p_offset > size || segment.p_filesz > size - segment.p_offset) return true;
  }
  return false;
}

}  // namespace velmoria::lazy
