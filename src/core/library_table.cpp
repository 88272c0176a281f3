#include "core/library_table.h"

#include <dlfcn.h>

#include <atomic>
#include <cstdlib>

#include <fmt/format.h>

#include "core/lazy/lazy_binding.h"
#include "core/lazy/load_check.h"
#include "core/loop_thread.h"

namespace velmoria {

LibraryTable::LibraryTable(const char* file, std::string& failure) : file_(file), failure_(failure) {
  // A file cut short would be mapped all the same and end the process at its first touch; the
  // loader meets it in another process first.
  if (const auto why = lazy::load_fault(file, {})) {
    if (failure_.empty()) failure_ = fmt::format("{} did not load: {}", file, *why);
    return;
  }
  const auto before = lazy::loaded_objects();
  handle_ = ::dlopen(file, RTLD_NOW | RTLD_LOCAL);
  if (!handle_ && failure_.empty()) {
    const char* why = ::dlerror();
    failure_ = fmt::format("{} did not load: {}", file, why ? why : "no reason given");
  }
  // What the loader mapped here, where it is not what the check judged, is judged before any
  // function of it is found; refused, the handle stays open and unused.
  if (handle_) {
    if (const auto refusal = lazy::mapped_fault(file, nullptr, {}, lazy::mapped_since(before, lazy::loaded_objects()))) {
      if (failure_.empty()) failure_ = fmt::format("{} did not load: {}", file, refusal->why);
      handle_ = nullptr;
    }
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

void bind_deferred_libraries_after_start() {
  static std::atomic<bool> asked{false};
  if (asked.exchange(true)) return;
  static std::atomic<bool> bound{false};
  // Never destroyed: an exit before its cycle leaves it waiting, never joined. A few seconds in,
  // the start (the window's first paint, a script's first lines) has had the processor to itself.
  constexpr auto kAfterStart = std::chrono::seconds(5);
  auto* binder = new LoopThread("bind-libraries", kAfterStart, std::chrono::hours(24), [] {
    if (!bound.exchange(true)) lazy::bind_every_library();
  });
  // Each check takes a process of its own: at the exit, the binding still under way must not reach
  // what the exit is taking down (the crash record's sink).
  std::atexit([] { lazy::stop_binding_ahead(); });
  binder->start();
}

}  // namespace velmoria
