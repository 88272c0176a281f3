/*
 * Ties a file on disk to dpkg's records by name and by content. An incremental MD5 gathers input
 * into blocks and yields lower-case hex, the same form that listed_sum takes from a checksum
 * listing, so the two compare as plain strings. Both listing searches first compare base names,
 * which costs no system call, and only then resolve a listed path through its links to compare it
 * with the path asked for. That path must therefore already be resolved by the caller.
 */
#include "core/lazy/package_sums.h"

#include <limits.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace velmoria::lazy {
namespace {

constexpr std::uint32_t kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};
constexpr int kShift[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 5, 9,  14, 20, 5, 9,
                            14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                            4, 11, 16, 23, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};

// `by` must lie within 1 to 31, since a shift by 32 would be undefined; the table's shifts run
// from 4 to 23.
std::uint32_t rotate(std::uint32_t x, int by) { return (x << by) | (x >> (32 - by)); }

// Capitals fail, in keeping with the lower-case digits Md5::hex writes; empty text passes, so the
// caller fixes the length.
bool is_hex(std::string_view text) {
  for (char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

// The path with every link resolved; nothing when it does not lead to a file.
std::optional<std::string> resolved(const std::string& path) {
  char out[PATH_MAX];
  if (!::realpath(path.c_str(), out)) return std::nullopt;
  return std::string(out);
}

std::string_view base_name(std::string_view path) {
  const auto slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

Md5::Md5() : state_{0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476} {}

void Md5::block(const unsigned char* chunk) {
  std::uint32_t m[16];
  // Words are assembled low byte first, whatever the host's byte order or the chunk's alignment.
  // Widening each byte before its shift keeps a high byte moved by 24 from overflowing a signed
  // int.
  for (int i = 0; i < 16; ++i)
    m[i] = std::uint32_t{chunk[i * 4]} | std::uint32_t{chunk[i * 4 + 1]} << 8 | std::uint32_t{chunk[i * 4 + 2]} << 16 |
           std::uint32_t{chunk[i * 4 + 3]} << 24;
  std::uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3];
  for (int i = 0; i < 64; ++i) {
    std::uint32_t f;
    int g;
    // `g` picks the message word for the step: in order for the first 16, then in strides, so step
    // 16 takes word 81 % 16 = 1 and step 17 word 6.
    if (i < 16) f = (b & c) | (~b & d), g = i;
    else if (i < 32) f = (d & b) | (~d & c), g = (5 * i + 1) % 16;
    else if (i < 48) f = b ^ c ^ d, g = (3 * i + 5) % 16;
    else f = c ^ (b | ~d), g = (7 * i) % 16;
    const std::uint32_t next = d;
    d = c;
    c = b;
    b = b + rotate(a + f + kSine[i] + m[g], kShift[i]);
    a = next;
  }
  state_[0] += a, state_[1] += b, state_[2] += c, state_[3] += d;
}

void Md5::update(const void* data, std::size_t size) {
  const auto* bytes = static_cast<const unsigned char*>(data);
  length_ += size;
  // A full buffer is hashed at once, so `used_` is below the buffer's size on return and there is
  // always room for hex() to add its first padding byte.
  while (size > 0) {
    const std::size_t take = std::min(size, sizeof buffer_ - used_);
    std::memcpy(buffer_ + used_, bytes, take);
    used_ += take, bytes += take, size -= take;
    if (used_ == sizeof buffer_) {
      block(buffer_);
      used_ = 0;
    }
  }
}

// Padding goes through update() and changes the state, so this ends the sum: a second call, or
// more data after it, would not give the content's sum.
std::string Md5::hex() {
  // Taken before the padding, which update() would count as content too.
  const std::uint64_t bits = length_ * 8;
  const unsigned char pad = 0x80;
  update(&pad, 1);
  // Zeros run up to byte 56, leaving 8 for the length. After 3 bytes of content that takes 52
  // zeros; after 60, three zeros finish the block and 56 more open another.
  const unsigned char zero = 0;
  while (used_ != 56) update(&zero, 1);
  unsigned char tail[8];
  for (int i = 0; i < 8; ++i) tail[i] = static_cast<unsigned char>(bits >> (8 * i));
  update(tail, 8);
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (std::uint32_t word : state_)
    for (int i = 0; i < 4; ++i) {
      const auto byte = static_cast<unsigned char>(word >> (8 * i));
      out += kDigits[byte >> 4];
      out += kDigits[byte & 15];
    }
  return out;
}

std::string md5_hex(const void* data, std::size_t size) {
  Md5 sum;
  sum.update(data, size);
  return sum.hex();
}

std::optional<std::string> listed_sum(std::string_view listing, std::string_view real_path) {
  const std::string_view name = base_name(real_path);
  while (!listing.empty()) {
    const auto end = listing.find('\n');
    std::string_view line = listing.substr(0, end);
    listing = end == std::string_view::npos ? std::string_view() : listing.substr(end + 1);
    // 32 digits, two spaces and at least one character of path make 35; a line of another shape is
    // passed over and the search goes on.
    if (line.size() < 35 || line.substr(32, 2) != "  " || !is_hex(line.substr(0, 32))) continue;
    const std::string_view listed = line.substr(34);
    // dpkg sums files, never links, so only a listed file of the same name can be it.
    if (listed.empty() || base_name(listed) != name) continue;
    // Listed paths lack the leading slash. Resolving lets an entry under a linked folder, such as
    // lib/x where /lib leads to /usr/lib, match /usr/lib/x.
    const auto found = resolved("/" + std::string(listed));
    if (found && *found == real_path) return std::string(line.substr(0, 32));
  }
  return std::nullopt;
}

bool lists_file(std::string_view listing, std::string_view real_path) {
  const std::string_view name = base_name(real_path);
  if (name.empty()) return false;
  // Most listings never hold the name: one search of the text, not a look at every line.
  for (auto at = listing.find(name); at != std::string_view::npos; at = listing.find(name, at + 1)) {
    // The hit may be anywhere in a line, so its bounds are sought both ways. In
    // "/.\n/usr/lib/libz.so.1\n" the name is found at 12, and the line runs from 3 to 21.
    const auto start = listing.rfind('\n', at);
    const auto begin = start == std::string_view::npos ? 0 : start + 1;
    const auto end = std::min(listing.find('\n', at), listing.size());
    const std::string_view line = listing.substr(begin, end - begin);
    // Drops hits inside a longer name or a folder's name: "libz.so" is also found in
    // "/usr/lib/libz.so.1".
    if (!line.starts_with('/') || base_name(line) != name) continue;
    const auto found = resolved(std::string(line));
    if (found && *found == real_path) return true;
  }
  return false;
}

// An empty DPKG_ADMINDIR counts as unset. The result has no trailing slash; the caller appends it.
std::string dpkg_info_folder() {
  const char* admin = std::getenv("DPKG_ADMINDIR");
  return std::string(admin && *admin ? admin : "/var/lib/dpkg") + "/info";
}

// Chosen by the target this is compiled for, in dpkg's own spelling. Empty for another target,
// where package_sum then tries only the listing without an architecture in its name.
std::string_view dpkg_architecture() {
#if defined(__x86_64__)
  return "amd64";
#elif defined(__aarch64__)
  return "arm64";
#elif defined(__i386__)
  return "i386";
#elif defined(__arm__)
  return "armhf";
#elif defined(__riscv) && __riscv_xlen == 64
  return "riscv64";
#elif defined(__powerpc64__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  return "ppc64el";
#elif defined(__s390x__)
  return "s390x";
#else
  return "";
#endif
}

}  // namespace velmoria::lazy
