// Names for code addresses, from the symbol tables and line tables of the loaded images (elfutils
// libdw). An address of this process is resolved against this process's own images; an address
// of a dead process against the image list it left behind in its pending crash file. Calls are
// serialised under one lock for the whole process: libdw's session is not thread-safe.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace velmoria::crash {

struct ResolvedAddress {
  bool in_image = false;      // some loaded image covers the address
  std::string image;          // the image's path ("" when none)
  std::uint64_t image_base = 0;
  std::uint64_t slide = 0;    // load bias of the image
  std::string symbol;         // demangled; "" when the image has no symbol there
  std::string file;           // source file, "" when the image has no line table there
  int line = 0;
};

class Symbolizer {
 public:
  // The images of this process as they are mapped now.
  static std::unique_ptr<Symbolizer> for_this_process();
  // The images of another (dead) process, from its /proc/<pid>/maps lines.
  static std::unique_ptr<Symbolizer> from_maps(std::string_view maps);

  ~Symbolizer();
  Symbolizer(const Symbolizer&) = delete;
  Symbolizer& operator=(const Symbolizer&) = delete;

  // A return address (any frame but the innermost) is looked up one byte back: after a call that
  // never returns it may already lie in the next function.
  ResolvedAddress resolve(std::uint64_t address, bool return_address = false);

 private:
  struct Session;
  explicit Symbolizer(std::unique_ptr<Session> session);
  std::unique_ptr<Session> session_;
};

// "0x" + 16 zero-padded lower-case hexadecimal digits.
std::string address_text(std::uint64_t address);

// A symbol text and a location text for an address of this process: the placeholder
// address_text(address) and "" when nothing is known; the name when the image has one; the
// location "file:line" when the image has line information (line 0 when the line is unknown).
struct SymbolAndLocation {
  std::string symbol;
  std::string location;
};
SymbolAndLocation symbolize_in_process(std::uint64_t address, bool return_address = false);
SymbolAndLocation symbolize_with(Symbolizer& symbolizer, std::uint64_t address, bool return_address = false);

}  // namespace velmoria::crash
