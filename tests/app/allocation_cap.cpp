// Preloaded (LD_PRELOAD) into a program by a test: operator new fails as in a process out of memory
// (std::bad_alloc, or null for the nothrow forms) once the large blocks it holds (those of at least
// 1 MiB) would pass VELMORIA_TEST_ALLOCATION_CAP bytes in all; every other allocation goes on to
// the allocator the program would have used. It stands in for a capped address space under the
// sanitizers, which reserve terabytes of it at start and end the process instead of throwing when
// their allocator fails (headless_memory_test.cpp). Small blocks are left alone: what the program
// holds anyway stays out of the count, so the cap measures what one large line costs.
#include <dlfcn.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <new>

namespace {

constexpr std::size_t kLarge = 1u << 20;

std::size_t cap() {
  static const std::size_t bytes = [] {
    const char* text = std::getenv("VELMORIA_TEST_ALLOCATION_CAP");
    return text ? static_cast<std::size_t>(std::strtoull(text, nullptr, 10)) : std::size_t{0};
  }();
  return bytes;
}

template <class F>
F next(const char* symbol) {
  auto* found = reinterpret_cast<F>(dlsym(RTLD_NEXT, symbol));
  if (!found) std::abort();
  return found;
}

// The large blocks held now. A few at a time: a fixed table, no allocation of its own.
struct Held {
  std::mutex mutex;
  std::atomic<std::size_t> count{0};
  std::size_t bytes = 0;
  struct Block {
    void* at = nullptr;
    std::size_t size = 0;
  } blocks[256];
};
Held& held() {
  static Held table;
  return table;
}

// Whether a block of `size` may be taken now; a large one is reserved in the count.
bool admit(std::size_t size) {
  if (cap() == 0 || size < kLarge) return true;
  Held& h = held();
  std::lock_guard lock(h.mutex);
  return h.bytes + size <= cap();
}

void note(void* at, std::size_t size) {
  if (!at || cap() == 0 || size < kLarge) return;
  Held& h = held();
  std::lock_guard lock(h.mutex);
  for (auto& block : h.blocks)
    if (!block.at) {
      block = {at, size};
      h.bytes += size;
      h.count.fetch_add(1);
      return;
    }
}

void forget(void* at) {
  Held& h = held();
  if (!at || h.count.load() == 0) return;
  std::lock_guard lock(h.mutex);
  for (auto& block : h.blocks)
    if (block.at == at) {
      h.bytes -= block.size;
      block = {};
      h.count.fetch_sub(1);
      return;
    }
}

using New = void* (*)(std::size_t);
using NothrowNew = void* (*)(std::size_t, const std::nothrow_t&);
using Delete = void (*)(void*);
using SizedDelete = void (*)(void*, std::size_t);

template <const char* Symbol>
void* take(std::size_t size) {
  static const New real = next<New>(Symbol);
  if (!admit(size)) throw std::bad_alloc();
  void* at = real(size);
  note(at, size);
  return at;
}

constexpr char kNew[] = "_Znwm";
constexpr char kNewArray[] = "_Znam";

}  // namespace

void* operator new(std::size_t size) { return take<kNew>(size); }
void* operator new[](std::size_t size) { return take<kNewArray>(size); }

void* operator new(std::size_t size, const std::nothrow_t& tag) noexcept {
  static const NothrowNew real = next<NothrowNew>("_ZnwmRKSt9nothrow_t");
  if (!admit(size)) return nullptr;
  void* at = real(size, tag);
  note(at, size);
  return at;
}

void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
  static const NothrowNew real = next<NothrowNew>("_ZnamRKSt9nothrow_t");
  if (!admit(size)) return nullptr;
  void* at = real(size, tag);
  note(at, size);
  return at;
}

void operator delete(void* at) noexcept {
  static const Delete real = next<Delete>("_ZdlPv");
  forget(at);
  real(at);
}

void operator delete[](void* at) noexcept {
  static const Delete real = next<Delete>("_ZdaPv");
  forget(at);
  real(at);
}

void operator delete(void* at, std::size_t size) noexcept {
  static const SizedDelete real = next<SizedDelete>("_ZdlPvm");
  forget(at);
  real(at, size);
}

void operator delete[](void* at, std::size_t size) noexcept {
  static const SizedDelete real = next<SizedDelete>("_ZdaPvm");
  forget(at);
  real(at, size);
}
