// What the package manager knows of a library file: dpkg keeps, for each package it installed, the
// MD5 of every file (<admin folder>/info/<package>[:<arch>].md5sums, "<32 hex>  <path from />").
// A file damaged inside at full length loads and links like a whole one; only its sum tells.
// Read by the check program (core/lazy/load_check_main.cpp) for the library it loaded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velmoria::lazy {

// The MD5 of `size` bytes, as 32 lower-case hexadecimal digits.
std::string md5_hex(const void* data, std::size_t size);

// Incremental form, for a file read in pieces.
class Md5 {
 public:
  Md5();
  void update(const void* data, std::size_t size);
  std::string hex();  // once

 private:
  void block(const unsigned char* chunk);
  std::uint32_t state_[4];
  std::uint64_t length_ = 0;
  unsigned char buffer_[64];
  std::size_t used_ = 0;
};

// The sum a md5sums listing gives for the file whose resolved path is `real_path` (absolute, no
// links), comparing each listed path once resolved (a package of a merged /usr lists /lib/...).
// Nothing when the listing does not name it. Lines that are not "<32 hex>  <path>" are skipped.
std::optional<std::string> listed_sum(std::string_view listing, std::string_view real_path);

// Whether a package's file listing (<package>.list: one path from / per line) names the file whose
// resolved path is `real_path`, comparing only the listed files of its name once resolved.
bool lists_file(std::string_view listing, std::string_view real_path);

// dpkg's folder of package listings: $DPKG_ADMINDIR/info as dpkg itself reads it, else
// /var/lib/dpkg/info.
std::string dpkg_info_folder();

// The architecture dpkg names this build's in a listing's file name ("amd64"), empty when unknown.
std::string_view dpkg_architecture();

}  // namespace velmoria::lazy
