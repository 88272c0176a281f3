// A library's file read as the loader maps it (core/lazy/library_file.h): a copy cut short is
// never mapped here, where it would end the process at the first touch; the call answers the
// sentence that says how to mend it, and a whole file loads as before.
#include "core/lazy/library_file.h"

#include <dlfcn.h>
#include <elf.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "core/lazy/lazy_binding.h"
#include "core/library_table.h"
#include "support/temp_dir.h"

namespace velmoria::lazy {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

const fs::path kLibzip = "/usr/lib/x86_64-linux-gnu/libzip.so.4";

std::string bytes_of(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_file(const fs::path& path, std::string_view bytes) {
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

bool cut_short(std::string_view bytes) {
  return elf_cut_short(
      [&](std::uint64_t offset, void* into, std::size_t length) {
        if (offset > bytes.size() || length > bytes.size() - offset) return false;
        std::memcpy(into, bytes.data() + offset, length);
        return true;
      },
      bytes.size());
}

// Where the last loadable segment of an ELF image ends in its file.
std::uint64_t end_of_segments(std::string_view bytes) {
  Elf64_Ehdr header{};
  std::memcpy(&header, bytes.data(), sizeof header);
  std::uint64_t end = 0;
  for (std::size_t i = 0; i < header.e_phnum; ++i) {
    Elf64_Phdr segment{};
    std::memcpy(&segment, bytes.data() + header.e_phoff + i * sizeof segment, sizeof segment);
    if (segment.p_type == PT_LOAD) end = std::max<std::uint64_t>(end, segment.p_offset + segment.p_filesz);
  }
  return end;
}

TEST(LibraryFile, AFileEndingBeforeItsPartsIsCutShortAndAWholeOneIsNot) {
  const std::string whole = bytes_of(fs::canonical(kLibzip));
  ASSERT_GT(whole.size(), 4096u);
  const std::uint64_t end = end_of_segments(whole);
  ASSERT_GT(end, 0u);
  ASSERT_LE(end, whole.size());
  const struct {
    const char* what;
    std::size_t size;
  } cut[] = {
      {"a third of the file", whole.size() / 3},
      {"the ELF header alone", sizeof(Elf64_Ehdr)},
      {"part of the ELF header", 40},
      {"part of the program headers", sizeof(Elf64_Ehdr) + sizeof(Elf64_Phdr) / 2},
      {"one byte short of the last segment's end", static_cast<std::size_t>(end) - 1},
  };
  for (const auto& c : cut) EXPECT_TRUE(cut_short(std::string_view(whole).substr(0, c.size))) << c.what;
  std::string wrong_class = whole.substr(0, whole.size() / 3);
  wrong_class[EI_CLASS] = ELFCLASS32;
  const struct {
    const char* what;
    std::string bytes;
  } let_through[] = {
      {"the whole file", whole},
      {"cut right after its last segment (the section headers gone)", whole.substr(0, end)},
      {"a text file", "not a library\n"},
      {"an empty file", ""},
      {"ELF magic and nothing more", whole.substr(0, 8)},
      {"a 32-bit file the check does not read", wrong_class},
  };
  for (const auto& c : let_through) EXPECT_FALSE(cut_short(c.bytes)) << c.what;
}

TEST(LibraryFile, AProgramHeaderCountPastTheFileIsCutShortAndASegmentOverflowIsToo) {
  std::string image = bytes_of(fs::canonical(kLibzip)).substr(0, 8192);
  Elf64_Ehdr header{};
  std::memcpy(&header, image.data(), sizeof header);
  Elf64_Phdr first{};
  // A loadable segment whose end wraps past 2^64 ends past the file, not before it.
  for (std::size_t i = 0; i < header.e_phnum; ++i) {
    std::memcpy(&first, image.data() + header.e_phoff + i * sizeof first, sizeof first);
    if (first.p_type != PT_LOAD) continue;
    first.p_offset = 16;
    first.p_filesz = ~std::uint64_t{0} - 8;
    std::memcpy(image.data() + header.e_phoff + i * sizeof first, &first, sizeof first);
    break;
  }
  EXPECT_TRUE(cut_short(image));
  header.e_phoff = ~std::uint64_t{0} - 4;
  std::memcpy(image.data(), &header, sizeof header);
  EXPECT_TRUE(cut_short(image));
}

// A copy cut to a third, loaded the way a library bound on first call is (a path in place of its
// soname): the call answers the reinstall sentence, once told, and the process goes on.
TEST(LibraryFile, ACutCopyIsNeverMappedAndAnswersTheReinstallSentence) {
  testing::TempDir dir("velmoria-lazy-cut");
  const std::string whole = bytes_of(fs::canonical(kLibzip));
  const std::string cut = (dir / "libzip.so.4").string();
  write_file(cut, std::string_view(whole).substr(0, whole.size() / 3));
  static std::vector<std::string> told;
  told.clear();
  set_failure_sink([](std::string_view, std::string_view, std::string_view sentence) { told.emplace_back(sentence); });
  velmoria_lazy_library library{cut.c_str(), nullptr, nullptr, nullptr, "libzip4", nullptr, nullptr};
  velmoria_lazy_slot version{nullptr, "zip_libzip_version", &library};
  velmoria_lazy_slot other{nullptr, "zip_error_init", &library};
  std::vector<std::string> thrown;
  for (auto* slot : {&version, &other, &version}) {
    try {
      velmoria_lazy_bind(slot);
    } catch (const LibraryUnavailable& e) {
      thrown.emplace_back(e.what());
    }
  }
  set_failure_sink(nullptr);
  ASSERT_EQ(thrown.size(), 3u);
  EXPECT_EQ(thrown[0], cut + " could not be loaded (its file " + cut +
                           " is damaged, shorter than the library it should hold), so this cannot be done. Reinstall "
                           "the libzip4 package (sudo apt-get install --reinstall libzip4), then start Velmoria "
                           "Studio again.");
  EXPECT_EQ(thrown[1], thrown[0]);
  EXPECT_EQ(thrown[2], thrown[0]);
  EXPECT_EQ(told, std::vector<std::string>{thrown[0]});
  EXPECT_EQ(library.handle, nullptr);
  EXPECT_EQ(version.target, nullptr);
  // Never mapped: the loader holds no object of that path.
  EXPECT_EQ(::dlopen(cut.c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr);
  ::free(const_cast<char*>(library.failure));

  // The same library whole, at the same place, binds and answers.
  write_file(cut, whole);
  velmoria_lazy_library mended{cut.c_str(), nullptr, nullptr, nullptr, "libzip4", nullptr, nullptr};
  velmoria_lazy_slot bound{nullptr, "zip_libzip_version", &mended};
  void* function = velmoria_lazy_bind(&bound);
  ASSERT_NE(function, nullptr);
  EXPECT_NE(reinterpret_cast<const char* (*)()>(function)(), nullptr);
  EXPECT_EQ(mended.failure, nullptr);
}

// A library opened to fill a table of its functions is looked at the same way.
TEST(LibraryFile, ATableOfACutCopyKeepsWhyAndOpensNothing) {
  testing::TempDir dir("velmoria-table-cut");
  const std::string whole = bytes_of(fs::canonical(kLibzip));
  const std::string cut = (dir / "libzip-cut.so.4").string();
  write_file(cut, std::string_view(whole).substr(0, whole.size() / 3));
  std::string failure;
  LibraryTable table(cut.c_str(), failure);
  const char* (*version)() = nullptr;
  table.find("zip_libzip_version", version);
  EXPECT_EQ(version, nullptr);
  EXPECT_EQ(failure, cut + " did not load: its file " + cut + " is damaged, shorter than the library it should hold");

  const std::string copy = (dir / "libzip-whole.so.4").string();
  write_file(copy, whole);
  std::string none;
  LibraryTable whole_table(copy.c_str(), none);
  whole_table.find("zip_libzip_version", version);
  ASSERT_NE(version, nullptr);
  EXPECT_EQ(none, "");
}

}  // namespace
}  // namespace velmoria::lazy
