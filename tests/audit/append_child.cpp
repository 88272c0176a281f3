// Appends rows to the audit log of its HOME from four threads at once and prints each row's id on
// a line of its own as soon as log_action has answered it, until it is killed. With the argument
// "process" the rows ask only to survive the process, not to be synced; with "queued" they go
// through queue_action, the path of frequent calls.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "audit/audit_store.h"

int main(int argc, char** argv) {
  using namespace velmoria;
  const Context& context = Context::process();
  const bool queued = argc > 1 && std::strcmp(argv[1], "queued") == 0;
  const auto durability =
      argc > 1 && std::strcmp(argv[1], "process") == 0 ? audit::Durability::process : audit::Durability::disk;
  std::mutex out;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0;; ++i) {
        const Json payload = {{"thread", t}, {"i", i}};
        Expected<std::string, audit::AuditError> id = std::string();
        if (queued) {
          id = audit::queue_action(context, audit::ActionType::Ship, std::nullopt, payload, false);
        } else if (auto entry = audit::log_action(context, audit::ActionType::Ship, std::nullopt, payload, false,
                                                  durability)) {
          id = entry->id;
        } else {
          id = std::unexpected(entry.error());
        }
        if (!id) {
          std::fprintf(stderr, "append failed: %s\n", id.error().display().c_str());
          std::_Exit(1);
        }
        std::lock_guard lock(out);
        std::printf("%s\n", id->c_str());
        std::fflush(stdout);
      }
    });
  }
  for (auto& thread : threads) thread.join();
}
