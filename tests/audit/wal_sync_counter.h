// Counts the syncs SQLite asks of write-ahead log files, by putting a file system layer in front of
// the default one that passes every call on and counts xSync on files opened as a log. Connections
// opened while a counter lives go through it; the layer itself stays registered for the life of the
// process, since a connection opened through it may outlive the counter.
#pragma once

#include <sqlite3.h>

#include <atomic>
#include <cstddef>

namespace velmoria::audit::testing {

class WalSyncCounter {
 public:
  WalSyncCounter() {
    Layer& layer = instance();
    layer.count = 0;
    sqlite3_vfs_register(&layer.vfs, 1);
  }
  ~WalSyncCounter() { sqlite3_vfs_register(instance().below, 1); }
  WalSyncCounter(const WalSyncCounter&) = delete;
  WalSyncCounter& operator=(const WalSyncCounter&) = delete;

  std::size_t count() const { return instance().count; }
  void reset() { instance().count = 0; }

 private:
  struct Layer {
    sqlite3_vfs* below = sqlite3_vfs_find(nullptr);
    sqlite3_vfs vfs{};
    const sqlite3_io_methods* below_methods = nullptr;
    sqlite3_io_methods counting{};
    std::atomic<std::size_t> count = 0;
  };

  static Layer& instance() {
    static Layer* layer = [] {
      auto* l = new Layer;  // never freed: connections through it may live until the process ends
      l->vfs = *l->below;
      l->vfs.zName = "velmoria-wal-sync-counter";
      l->vfs.pNext = nullptr;
      l->vfs.xOpen = &open;
      return l;
    }();
    return *layer;
  }

  static int open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* out_flags) {
    Layer& layer = instance();
    const int code = layer.below->xOpen(layer.below, name, file, flags, out_flags);
    if (code != SQLITE_OK || file->pMethods == nullptr || (flags & SQLITE_OPEN_WAL) == 0) return code;
    if (layer.below_methods == nullptr) {
      layer.below_methods = file->pMethods;
      layer.counting = *file->pMethods;
      layer.counting.xSync = &sync;
    }
    if (file->pMethods == layer.below_methods) file->pMethods = &layer.counting;
    return code;
  }

  static int sync(sqlite3_file* file, int flags) {
    Layer& layer = instance();
    ++layer.count;
    return layer.below_methods->xSync(file, flags);
  }
};

}  // namespace velmoria::audit::testing
