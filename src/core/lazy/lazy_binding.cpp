#include "core/lazy/lazy_binding.h"

#include <dlfcn.h>
#include <unistd.h>

#include <string>

namespace velmoria {
namespace {

[[noreturn]] void refuse(const velmoria_lazy_slot& slot, const char* why) {
  // write(2) alone: the library that failed may be one the log's own path would call.
  std::string line = "velmoria: error while loading shared libraries: ";
  line += slot.library->file;
  line += " (for ";
  line += slot.name;
  line += "): ";
  line += why ? why : "no reason given";
  line += "\n";
  [[maybe_unused]] auto n = ::write(STDERR_FILENO, line.data(), line.size());
  ::_exit(127);
}

}  // namespace
}  // namespace velmoria

extern "C" void* velmoria_lazy_bind(velmoria_lazy_slot* slot) {
  using namespace velmoria;
  velmoria_lazy_library* library = slot->library;
  void* handle = __atomic_load_n(&library->handle, __ATOMIC_ACQUIRE);
  if (!handle) {
    // Two threads may both open it: the loader counts the second opening and answers the same
    // handle. No lock is held across dlopen, so a library whose start calls back into a stub of
    // its own comes here again without waiting on itself.
    handle = ::dlopen(library->file, RTLD_NOW | RTLD_LOCAL);
    if (!handle) refuse(*slot, ::dlerror());
    __atomic_store_n(&library->handle, handle, __ATOMIC_RELEASE);
  }
  void* target = ::dlsym(handle, slot->name);
  if (!target) refuse(*slot, ::dlerror());
  __atomic_store_n(&slot->target, target, __ATOMIC_RELEASE);
  return target;
}
