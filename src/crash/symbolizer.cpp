#include "crash/symbolizer.h"

#include <cxxabi.h>
#include <elfutils/libdwfl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include <fmt/format.h>

namespace velmoria::crash {
namespace {

std::mutex& dwfl_lock() {
  static std::mutex lock;
  return lock;
}

const Dwfl_Callbacks* callbacks() {
  static char* debuginfo_path = nullptr;
  static const Dwfl_Callbacks value = {
      .find_elf = dwfl_linux_proc_find_elf,
      .find_debuginfo = dwfl_standard_find_debuginfo,
      .section_address = nullptr,
      .debuginfo_path = &debuginfo_path,
  };
  return &value;
}

std::string demangle(const char* name) {
  int status = 0;
  char* plain = abi::__cxa_demangle(name, nullptr, nullptr, &status);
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
  out.in_image = true;
  Dwarf_Addr start = 0;
  const char* name = dwfl_module_info(module, nullptr, &start, nullptr, nullptr, nullptr, nullptr, nullptr);
  out.image = name ? name : "";
  out.image_base = start;
  Dwarf_Addr bias = 0;
  if (dwfl_module_getelf(module, &bias)) out.slide = bias;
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
  auto symbolizer = Symbolizer::for_this_process();
  return symbolize_with(*symbolizer, address, return_address);
}

}  // namespace velmoria::crash
