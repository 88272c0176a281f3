#include "core/lazy/lazy_binding.h"

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <cstring>
#include <string>
#include <thread>
#include <unordered_set>

namespace velmoria::lazy {
namespace {

std::atomic<velmoria_lazy_library*> g_registered{nullptr};
std::atomic<FailureSink> g_sink{nullptr};
std::atomic<LoadCheck> g_check{nullptr};
std::atomic<MappedCheck> g_mapped{nullptr};
std::atomic<bool> g_stopped{false};
std::atomic<int> g_in_sink{0};  // failures being told to the sink now
std::atomic<int> g_binding{0};  // libraries the binding ahead is checking and binding now
thread_local bool t_checking = false;

std::string failure_sentence(const velmoria_lazy_library& library, const char* why, const char* copy) {
  const bool known = library.package && *library.package && std::strcmp(library.package, "-") != 0;
  std::string sentence = library.file;
  sentence += " could not be loaded (";
  sentence += why && *why ? why : "no reason given";
  sentence += "), so this cannot be done. ";
  if (copy && *copy) {
    // No package vouches for the file: reinstalling one would leave the copy the loader chose.
    sentence += "Remove the copy ";
    sentence += copy;
    sentence += ", which no package installed";
  } else if (known) {
    sentence += "Reinstall the ";
    sentence += library.package;
    sentence += " package (sudo apt-get install --reinstall ";
    sentence += library.package;
    sentence += ")";
  } else {
    sentence += "Reinstall the package that installs ";
    sentence += library.file;
  }
  sentence += ", then start Velmoria Studio again.";
  return sentence;
}

// Notes that `library` cannot be bound, once: the first to fail keeps its sentence and tells
// standard error (write(2) alone: the log's own path may call this library) and the sink.
const char* note_failure(velmoria_lazy_library& library, const char* function, const char* why,
                         const char* copy = nullptr) {
  const char* known = __atomic_load_n(&library.failure, __ATOMIC_ACQUIRE);
  if (known) return known;
  const std::string sentence = failure_sentence(library, why, copy);
  char* kept = ::strdup(sentence.c_str());
  if (!kept) return "a library could not be loaded, so this cannot be done";
  const char* expected = nullptr;
  if (!__atomic_compare_exchange_n(&library.failure, &expected, kept, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE)) {
    ::free(kept);
    return expected;
  }
  std::string line = "velmoria: error while loading shared libraries: ";
  line += library.file;
  line += " (for ";
  line += function;
  line += "): ";
  line += why ? why : "no reason given";
  line += "\n";
  [[maybe_unused]] auto n = ::write(STDERR_FILENO, line.data(), line.size());
  g_in_sink.fetch_add(1);
  if (FailureSink sink = g_sink.load(); sink && !g_stopped.load()) {
    try {
      sink(library.file, function, kept);
    } catch (...) {
      // A record that could not be written changes nothing for the caller.
    }
  }
  g_in_sink.fetch_sub(1);
  return kept;
}

std::recursive_mutex& opening_lock(const velmoria_lazy_library& library) {
  static std::recursive_mutex* locks = new std::recursive_mutex[16];  // never destroyed
  return locks[(reinterpret_cast<std::uintptr_t>(&library) >> 4) % 16];
}

// The library's handle, opening it if need be; null once it cannot be (its failure noted).
void* open_library(velmoria_lazy_library& library, const char* function) {
  void* handle = __atomic_load_n(&library.handle, __ATOMIC_ACQUIRE);
  if (handle || __atomic_load_n(&library.failure, __ATOMIC_ACQUIRE)) return handle;
  // One opening of a library at a time: a second thread's dlopen would map nothing new and so
  // pass the comparison below while the first is still judging what it mapped. The lock is
  // recursive, so a library whose start calls back into a stub of its own comes here again without
  // waiting on itself; the wait is for the same library's own check, which that thread would
  // otherwise have run itself.
  std::lock_guard opening(opening_lock(library));
  handle = __atomic_load_n(&library.handle, __ATOMIC_ACQUIRE);
  if (handle || __atomic_load_n(&library.failure, __ATOMIC_ACQUIRE)) return handle;
  // A file cut short would be mapped all the same and end the process at its first touch; a FIFO
  // under the name would hold the loader's open for ever. The loader meets them in another process.
  const LoadCheck check = g_check.load();
  const bool checking = check && !t_checking;
  std::vector<const char*> functions;
  std::vector<std::string> before;
  if (checking) {
    for (velmoria_lazy_slot* slot = library.slots; slot && slot != library.slots_end; ++slot)
      functions.push_back(slot->name);
    t_checking = true;
    const auto refusal = check(library.file, library.package, functions);
    t_checking = false;
    if (refusal) {
      note_failure(library, function, refusal->why.c_str(), refusal->copy.c_str());
      return nullptr;
    }
    before = loaded_objects();
  }
  handle = ::dlopen(library.file, RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    note_failure(library, function, ::dlerror());
    return nullptr;
  }
  // The loader's choice in this process may differ from the one the verdict was kept for (what it
  // searches depends on more than the check's question holds): what it really mapped is compared,
  // and judged where it differs, before any function of it is called. Refused: the handle is kept
  // open and never used (closing would run the damaged file's own ends).
  if (const MappedCheck mapped = g_mapped.load(); checking && mapped) {
    t_checking = true;
    const auto refusal = mapped(library.file, library.package, functions, mapped_since(before, loaded_objects()));
    t_checking = false;
    if (refusal) {
      note_failure(library, function, refusal->why.c_str(), refusal->copy.c_str());
      return nullptr;
    }
  }
  __atomic_store_n(&library.handle, handle, __ATOMIC_RELEASE);
  return handle;
}

// Fills `slot`; null when its function cannot be had.
void* bind_slot(velmoria_lazy_slot& slot) {
  velmoria_lazy_library& library = *slot.library;
  void* handle = open_library(library, slot.name);
  if (!handle) return nullptr;
  void* target = ::dlsym(handle, slot.name);
  if (!target) {
    note_failure(library, slot.name, ::dlerror());
    return nullptr;
  }
  __atomic_store_n(&slot.target, target, __ATOMIC_RELEASE);
  return target;
}

}  // namespace

std::vector<std::string> bind_every_library() {
  std::vector<std::string> failures;
  for (velmoria_lazy_library* library = g_registered.load(std::memory_order_acquire); library && !g_stopped.load();
       library = library->next) {
    g_binding.fetch_add(1);
    // A slot bound already gets the same function again.
    for (velmoria_lazy_slot* slot = library->slots; slot && slot != library->slots_end; ++slot) bind_slot(*slot);
    g_binding.fetch_sub(1);
    if (const char* failure = __atomic_load_n(&library->failure, __ATOMIC_ACQUIRE)) failures.emplace_back(failure);
  }
  return failures;
}

void set_failure_sink(FailureSink sink) { g_sink.store(sink); }

void set_load_check(LoadCheck check, MappedCheck mapped) {
  g_mapped.store(mapped);
  g_check.store(check);
}

std::vector<std::string> loaded_objects() {
  std::vector<std::string> out;
  ::dl_iterate_phdr(
      [](dl_phdr_info* info, std::size_t, void* into) {
        const char* name = info->dlpi_name;
        if (name && name[0] == '/') static_cast<std::vector<std::string>*>(into)->emplace_back(name);
        return 0;
      },
      &out);
  return out;
}

std::vector<std::string> mapped_since(const std::vector<std::string>& before, const std::vector<std::string>& after) {
  const std::unordered_set<std::string> known(before.begin(), before.end());
  std::vector<std::string> out;
  for (const auto& path : after)
    if (!known.contains(path)) out.push_back(path);
  return out;
}

void stop_binding_ahead() {
  g_stopped.store(true);
  // A library being checked and a failure already being told finish first (for at most two seconds
  // together; a check takes milliseconds): both reach what the exit takes down next.
  for (int waited = 0; (g_in_sink.load() > 0 || g_binding.load() > 0) && waited < 200; ++waited)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

std::string report_unavailable(const char* file, const char* package, const char* function, const char* why,
                               const char* copy) {
  velmoria_lazy_library library{file, nullptr, nullptr, nullptr, package, nullptr, nullptr};
  std::string sentence = note_failure(library, function, why, copy);
  ::free(const_cast<char*>(library.failure));  // a library of the caller's: no stub keeps it
  return sentence;
}

}  // namespace velmoria::lazy

extern "C" void velmoria_lazy_register(velmoria_lazy_library* library) {
  velmoria_lazy_library* head = velmoria::lazy::g_registered.load(std::memory_order_relaxed);
  do {
    library->next = head;
  } while (!velmoria::lazy::g_registered.compare_exchange_weak(head, library, std::memory_order_release,
                                                               std::memory_order_relaxed));
}

extern "C" void* velmoria_lazy_bind(velmoria_lazy_slot* slot) {
  using namespace velmoria::lazy;
  if (void* target = bind_slot(*slot)) return target;
  const char* failure = __atomic_load_n(&slot->library->failure, __ATOMIC_ACQUIRE);
  throw LibraryUnavailable(failure ? failure : "a library could not be loaded, so this cannot be done");
}
