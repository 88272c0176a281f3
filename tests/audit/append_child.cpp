// Appends rows to the audit log of its HOME from four threads at once and prints each row's id on
// a line of its own as soon as log_action has answered it, until it is killed.
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "audit/audit_store.h"

int main() {
  using namespace velmoria;
  const Context& context = Context::process();
  std::mutex out;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0;; ++i) {
        auto entry = audit::log_action(context, audit::ActionType::Ship, std::nullopt, {{"thread", t}, {"i", i}}, false);
        if (!entry) {
          std::fprintf(stderr, "append failed: %s\n", entry.error().display().c_str());
          std::_Exit(1);
        }
        std::lock_guard lock(out);
        std::printf("%s\n", entry->id.c_str());
        std::fflush(stdout);
      }
    });
  }
  for (auto& thread : threads) thread.join();
}
