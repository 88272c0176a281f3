// Appends rows to the audit log of its HOME from four threads at once and prints each row's id on
// a line of its own as soon as log_action has answered it, until it is killed. With the argument
// "process" the rows ask only to survive the process, not to be synced; with "queued" they go
// through queue_action, the path of frequent calls.
// With "sealed COUNT KEYRING" it instead seals the log with a key kept in the file KEYRING (a
// keyring whose first read, finding no key, takes as long as a call to a keyring service can),
// writes COUNT rows one by one and exits.
// With "kept DURABILITY COUNT FOLDER" it seals with a key kept in FOLDER/key and keeps the log's
// head in FOLDER/head at most every 200 ms, writes COUNT rows one by one ("disk" or "process"),
// prints "written" and waits to be killed.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "audit/audit_store.h"
#include "audit/head_seal.h"
#include "core/atomic_file.h"

namespace {

int sealed_rows(const velmoria::Context& context, int count, const std::filesystem::path& keyring) {
  using namespace velmoria;
  audit::install_head_keyring(audit::HeadKeyring{
      [keyring]() -> Expected<std::optional<std::string>, audit::HeadKeyError> {
        auto text = read_file(keyring);
        if (text) return std::optional<std::string>(*text);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        return std::optional<std::string>{};
      },
      [keyring](std::string_view key) -> Expected<void, std::string> {
        if (auto written = write_file_atomic(keyring, key); !written) return std::unexpected(written.error().display());
        return {};
      },
      nullptr, nullptr});
  for (int i = 0; i < count; ++i) {
    auto entry = audit::log_action(context, audit::ActionType::Ship, std::nullopt, Json{{"i", i}}, false);
    if (!entry) {
      std::fprintf(stderr, "append failed: %s\n", entry.error().display().c_str());
      return 1;
    }
  }
  return 0;
}

int kept_rows(const velmoria::Context& context, const char* durability, int count, const std::filesystem::path& folder) {
  using namespace velmoria;
  audit::HeadKeyring keyring{
      [folder]() -> Expected<std::optional<std::string>, audit::HeadKeyError> {
        auto text = read_file(folder / "key");
        if (text) return std::optional<std::string>(*text);
        return std::optional<std::string>{};
      },
      [folder](std::string_view key) -> Expected<void, std::string> {
        if (auto written = write_file_atomic(folder / "key", key); !written) return std::unexpected(written.error().display());
        return {};
      },
      [folder](std::string_view) -> Expected<std::optional<std::string>, audit::HeadKeyError> {
        auto text = read_file(folder / "head");
        if (text) return std::optional<std::string>(*text);
        return std::optional<std::string>{};
      },
      [folder](std::string_view, std::string_view head) -> Expected<void, std::string> {
        if (auto written = write_file_atomic(folder / "head", head); !written)
          return std::unexpected(written.error().display());
        return {};
      }};
  keyring.keep_every = std::chrono::milliseconds(200);
  audit::install_head_keyring(std::move(keyring));
  const auto kept =
      std::strcmp(durability, "process") == 0 ? audit::Durability::process : audit::Durability::disk;
  for (int i = 0; i < count; ++i) {
    auto entry = audit::log_action(context, audit::ActionType::Ship, std::nullopt, Json{{"i", i}}, false, kept);
    if (!entry) {
      std::fprintf(stderr, "append failed: %s\n", entry.error().display().c_str());
      return 1;
    }
  }
  std::printf("written\n");
  std::fflush(stdout);
  std::this_thread::sleep_for(std::chrono::minutes(2));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace velmoria;
  const Context& context = Context::process();
  if (argc > 3 && std::strcmp(argv[1], "sealed") == 0) return sealed_rows(context, std::atoi(argv[2]), argv[3]);
  if (argc > 4 && std::strcmp(argv[1], "kept") == 0) return kept_rows(context, argv[2], std::atoi(argv[3]), argv[4]);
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
