#include "core/library_table.h"

#include <dlfcn.h>

#include <fmt/format.h>

namespace velmoria {

LibraryTable::LibraryTable(const char* file, std::string& failure) : file_(file), failure_(failure) {
  handle_ = ::dlopen(file, RTLD_NOW | RTLD_LOCAL);
  if (!handle_ && failure_.empty()) {
    const char* why = ::dlerror();
    failure_ = fmt::format("{} did not load: {}", file, why ? why : "no reason given");
  }
}

void* LibraryTable::symbol(const char* name) {
  if (!handle_) return nullptr;
  void* found = ::dlsym(handle_, name);
  if (!found && failure_.empty()) failure_ = fmt::format("{} has no {}", file_, name);
  return found;
}

void LibraryTable::close() {
  if (handle_) ::dlclose(handle_);
  handle_ = nullptr;
}

}  // namespace velmoria
