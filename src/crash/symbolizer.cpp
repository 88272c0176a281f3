/*
 * Turns code addresses into image, symbol and source line through a libdwfl session. The session
 * is filled either from this process's own mappings or from saved maps text, and resolve() then
 * queries it. A session that could not be set up stays without a Dwfl handle, and resolve()
 * answers such a session with an empty result, so the factories still return an object. Creating,
 * querying and ending sessions all happen under the one process-wide mutex, which is not
 * recursive: code holding it must not call the factories, resolve() or the destructor.
 */
#include "crash/symbolizer.h"

#include <cxxabi.h>
#include <elfutils/libdwfl.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>

#include <fmt/format.h>

namespace velmoria::crash {
namespace {

std::mutex& dwfl_lock() {
  static std::mutex lock;
  return lock;
}

// The debug file of an image by its build id, in the folders an install and a build tree keep it
// in: <prefix>/lib/debug beside <prefix>/bin and <prefix>/libexec/<name>, and the build tree's
// lib/debug beside apps/<name>. The system's own folder (/usr/lib/debug) is searched first.
int find_debug_file(Dwfl_Module* module, void** userdata, const char* module_name, Dwarf_Addr base,
                    const char* file_name, const char* debuglink_file, GElf_Word debuglink_crc,
                    char** debuginfo_file_name) {
  int fd = dwfl_standard_find_debuginfo(module, userdata, module_name, base, file_name, debuglink_file,
                                        debuglink_crc, debuginfo_file_name);
  // The build-id search below starts from the image's own folder, so it needs an absolute file
  // name.
  if (fd >= 0 || !file_name || file_name[0] != '/') return fd;
  const unsigned char* id = nullptr;
  GElf_Addr id_address = 0;
  int length = dwfl_module_build_id(module, &id, &id_address);
  // The first byte names the folder and the rest the file, so at least two are needed: bytes ab cd
  // 12 give .build-id/ab/cd12.debug.
  if (length < 2) return -1;
  std::string hex;
  for (int i = 0; i < length; ++i) hex += fmt::format("{:02x}", id[i]);
  const std::string relative = fmt::format(".build-id/{}/{}.debug", hex.substr(0, 2), hex.substr(2));
  const std::filesystem::path folder = std::filesystem::path(file_name).parent_path();
  // For /opt/x/bin/app the first step gives /opt/x/lib/debug; for /opt/x/libexec/app/app the
  // second one does.
  for (const char* up : {"../lib/debug", "../../lib/debug"}) {
    const std::string candidate = (folder / up / relative).lexically_normal().string();
    int found = ::open(candidate.c_str(), O_RDONLY | O_CLOEXEC);
    if (found < 0) continue;
    *debuginfo_file_name = ::strdup(candidate.c_str());
    // The open descriptor passes to libdwfl, as does the name, which is duplicated with strdup
    // because libdwfl releases it with free().
    return found;
  }
  return -1;
}

// The table and the path variable are static because a Dwfl handle keeps pointing at them for as
// long as it lives.
const Dwfl_Callbacks* callbacks() {
  static char* debuginfo_path = nullptr;
  static const Dwfl_Callbacks value = {
      .find_elf = dwfl_linux_proc_find_elf,
      .find_debuginfo = find_debug_file,
      .section_address = nullptr,
      .debuginfo_path = &debuginfo_path,
  };
  return &value;
}

std::string demangle(const char* name) {
  int status = 0;
  char* plain = abi::__cxa_demangle(name, nullptr, nullptr, &status);
  // A name that is not a mangled C++ name, such as main, fails to demangle and is returned
  // unchanged.
  if (status != 0 || !plain) return name;
  std::string out(plain);
  std::free(plain);
  return out;
}

}  // namespace

struct Symbolizer::Session {
  Dwfl* dwfl = nullptr;
  ~Session() {
    if (dwfl) dwfl_end(dwfl);
  }
};

Symbolizer::Symbolizer(std::unique_ptr<Session> session) : session_(std::move(session)) {}
Symbolizer::~Symbolizer() {
  // The session is reset explicitly so that dwfl_end() runs while the lock is held; left to member
  // destruction, it would run after the lock was released.
  std::lock_guard lock(dwfl_lock());
  session_.reset();
}

std::unique_ptr<Symbolizer> Symbolizer::for_this_process() {
  std::lock_guard lock(dwfl_lock());
  auto session = std::make_unique<Session>();
  session->dwfl = dwfl_begin(callbacks());
  if (session->dwfl) {
    dwfl_report_begin(session->dwfl);
    if (dwfl_linux_proc_report(session->dwfl, getpid()) != 0) {
      // A failed report drops the handle, and the null pointer keeps Session's destructor from
      // ending it a second time.
      dwfl_end(session->dwfl);
      session->dwfl = nullptr;
    } else {
      dwfl_report_end(session->dwfl, nullptr, nullptr);
    }
  }
  return std::unique_ptr<Symbolizer>(new Symbolizer(std::move(session)));
}

std::unique_ptr<Symbolizer> Symbolizer::from_maps(std::string_view maps) {
  std::lock_guard lock(dwfl_lock());
  auto session = std::make_unique<Session>();
  std::string text(maps);
  if (!text.empty() && text.back() != '\n') text.push_back('\n');
  // The stream reads straight from text's buffer, so text must stay unchanged until fclose().
  // Empty input opens no stream and leaves the session without images.
  FILE* stream = text.empty() ? nullptr : fmemopen(text.data(), text.size(), "r");
  if (stream) {
    session->dwfl = dwfl_begin(callbacks());
    if (session->dwfl) {
      dwfl_report_begin(session->dwfl);
      if (dwfl_linux_proc_maps_report(session->dwfl, stream) != 0) {
        dwfl_end(session->dwfl);
        session->dwfl = nullptr;
      } else {
        dwfl_report_end(session->dwfl, nullptr, nullptr);
      }
    }
    std::fclose(stream);
  }
  return std::unique_ptr<Symbolizer>(new Symbolizer(std::move(session)));
}

ResolvedAddress Symbolizer::resolve(std::uint64_t address, bool return_address) {
  std::lock_guard lock(dwfl_lock());
  ResolvedAddress out;
  if (!session_->dwfl) return out;
  Dwfl_Module* module = dwfl_addrmodule(session_->dwfl, address);
  if (!module) return out;
  // Set before any symbol lookup, so an address in a stripped image still reports its image and
  // base.
  out.in_image = true;
  Dwarf_Addr start = 0;
  const char* name = dwfl_module_info(module, nullptr, &start, nullptr, nullptr, nullptr, nullptr, nullptr);
  out.image = name ? name : "";
  out.image_base = start;
  Dwarf_Addr bias = 0;
  if (dwfl_module_getelf(module, &bias)) out.slide = bias;
  // Only the symbol and line lookups step back; the module is found by the address itself. A
  // return address of 0x401200 is looked up as 0x4011ff, inside the call instruction, and 0 is
  // left alone so it cannot wrap.
  const std::uint64_t lookup = return_address && address > 0 ? address - 1 : address;
  if (const char* symbol = dwfl_module_addrname(module, lookup)) out.symbol = demangle(symbol);
  if (Dwfl_Line* line = dwfl_module_getsrc(module, lookup)) {
    int number = 0;
    if (const char* file = dwfl_lineinfo(line, nullptr, &number, nullptr, nullptr, nullptr)) {
      out.file = file;
      out.line = number;
    }
  }
  return out;
}

std::string address_text(std::uint64_t address) { return fmt::format("0x{:016x}", address); }

SymbolAndLocation symbolize_with(Symbolizer& symbolizer, std::uint64_t address, bool return_address) {
  SymbolAndLocation out{address_text(address), {}};
  auto resolved = symbolizer.resolve(address, return_address);
  if (!resolved.symbol.empty()) out.symbol = resolved.symbol;
  if (!resolved.file.empty()) out.location = fmt::format("{}:{}", resolved.file, resolved.line);
  return out;
}

SymbolAndLocation symbolize_in_process(std::uint64_t address, bool return_address) {
  // Builds a new session for each call, which lists the images as they are mapped at that moment.
  // To resolve several addresses, keep one Symbolizer and use symbolize_with().
  auto symbolizer = Symbolizer::for_this_process();
  return symbolize_with(*symbolizer, address, return_address);
}

}  // namespace velmoria::crash
