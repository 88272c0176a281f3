// A notes-folder sync of a generated folder of 50,000 notes (50 folders of 10 folders of 100
// Markdown and text files, 200 to 4,000 bytes each; for the unchanged sync by size also of 5,000
// and 20,000, the first 5 and 20 of those folders), through sync_folder: the state file read,
// the walk on open handles (each folder opened beneath its parent, every entry stat'ed unfollowed,
// each name NFC-normalised), the marks compared, and for what changed each file opened beneath the
// root, read, checked as UTF-8 and hashed, then handed to the sync driver.
//
// Unchanged: the state already holds every note's mark, so nothing is read and nothing is sent
// (the sink fails the benchmark if it is ever called). Beside it: `find <tree> -type f -printf
// '%s %T@\n'` through run_child, which stats every file and prints the same two facts. Goal: 1.1x
// at every size.
//
// First sync: no state, so every note is read and hashed; the sink refuses the first batch, so the
// run ends there with nothing delivered and no state written (what is timed is the walk, the
// reading, the hashing and the batching, not a transport). Beside it: `find <tree> -type f -exec
// sha256sum {} +` through run_child. Goal: 1.5x.
//
// The paired cases alternate the two sides so a loaded machine weighs on both alike. The tree is
// made once per process in the temporary folder and removed at exit (each size's tree when first used).
// Run: build/release/bench/personal_sync/velmoria_personal_sync_bench --benchmark_repetitions=3
#include <fcntl.h>

#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "bench/support/paired.h"
#include "core/unique_fd.h"
#include "commands/personal_brain/notes_sync.h"
#include "core/child_process.h"
#include "core/text/sha256.h"
#include "personal_brain/notes_consent.h"
#include "personal_brain/notes_walk.h"
#include "personal_brain/sync_driver.h"
#include "personal_brain/sync_state_index.h"

namespace velmoria {
namespace {
namespace fs = std::filesystem;
namespace pb = personal_brain;
namespace notes = commands::notes_folder;

constexpr int kTop = 50, kMiddle = 10, kLeaves = 100;
constexpr std::uint64_t kNotes = kTop * kMiddle * kLeaves;
static_assert(kNotes == pb::kNotesMaxFiles, "the folder is as large as a sync takes");

// The generated folders, removed also when the run gives up.
std::vector<fs::path> g_bases;

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "notes sync bench: %s\n", what.c_str());
  std::error_code ignored;
  for (const auto& base : g_bases) fs::remove_all(base, ignored);
  std::abort();
}

fs::path cursor_for(const fs::path& state_dir, std::string_view name) {
  auto path = pb::cursor_path(state_dir, text::sha256_hex(name));  // grant ids are 64 hex digits
  if (!path) fail("no cursor path");
  return *path;
}

// A note of `size` bytes of plain prose lines, a few with a non-ASCII letter.
std::string note_text(std::uint64_t n, std::size_t size) {
  std::string out = fmt::format("# Note {}\n\n", n);
  for (std::uint64_t line = 0; out.size() < size; ++line)
    out += fmt::format("Line {} of note {}: the café opens at {} and the plan is on page {}.\n", line, n, 7 + line % 5, n % 97);
  out.resize(size);
  if (static_cast<unsigned char>(out.back()) == 0xC3) out.back() = '.';  // never half of the "é"
  return out;
}

struct World {
  fs::path base;
  fs::path root;
  fs::path state_dir;
  fs::path unchanged_cursor;  // every note's mark
  fs::path first_cursor;      // never written
  std::uint64_t notes = 0;
  std::uint64_t bytes = 0;

  explicit World(int top) {
    std::string pattern = (fs::temp_directory_path() / "velmoria-notes-sync-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) fail("no temporary folder");
    base = pattern;
    g_bases.push_back(base);
    root = base / "Notes";
    state_dir = base / "state";
    std::uint64_t& n = notes;
    for (int t = 0; t < top; ++t)
      for (int m = 0; m < kMiddle; ++m) {
        const fs::path dir = root / fmt::format("Area {:02}", t) / fmt::format("Topic {:02}", m);
        fs::create_directories(dir);
        for (int l = 0; l < kLeaves; ++l, ++n) {
          const std::size_t size = 200 + (n * 2654435761u) % 3800;
          std::ofstream(dir / fmt::format("note-{:03}.{}", l, l % 4 == 0 ? "txt" : "md"), std::ios::binary) << note_text(n, size);
          bytes += size;
        }
      }
    unchanged_cursor = cursor_for(state_dir, "unchanged");
    first_cursor = cursor_for(state_dir, "first");
    write_marks();
  }
  ~World() {
    std::error_code ignored;
    fs::remove_all(base, ignored);
  }

  // The state a completed sync leaves: each note's size, mtime and digest, in the driver's format.
  // The unchanged case checks that not one note is found changed, which holds only if these are
  // the marks a sync computes.
  void write_marks() const {
    auto walk = pb::walk_notes(root);
    if (!walk || walk->entries.size() != notes || walk->truncated) fail("the walk did not find every note");
    pb::SyncState state;
    for (const auto& entry : walk->entries) {
      std::ifstream in(root / entry.path, std::ios::binary);
      const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      state[entry.relative_path] = pb::NoteMark{entry.size, entry.mtime, text::sha256_hex(text)};
    }
    if (!pb::write_state_bytes(unchanged_cursor, pb::serialize_state(state))) fail("the state was not written");
  }
};

World& world() {
  static World w(kTop);
  return w;
}

// The tree of the first `top` folders of 10 folders of 100 notes; 50 is world() itself.
World& world_of(int top) {
  if (top == kTop) return world();
  static std::map<int, std::unique_ptr<World>> smaller;
  auto& w = smaller[top];
  if (!w) w = std::make_unique<World>(top);
  return *w;
}

// The unchanged sync; false (with the reason) unless every note was found and none changed.
bool unchanged_sync_of(World& w, std::string& why) {
  bool sent = false;
  const UniqueFd folder(::open(w.root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  auto report = notes::sync_folder(folder.get(), w.unchanged_cursor, [&](const auto&, const auto&) {
    sent = true;
    return std::optional<std::string>("an unchanged folder sent a batch");
  });
  if (!report) why = report.error().display();
  else if (sent || report->scanned != w.notes || report->changed != 0 || report->batches != 0 || report->notes_sent != w.notes)
    why = fmt::format("unexpected sync: scanned {} changed {} batches {} sent {}", report->scanned, report->changed,
                      report->batches, report->notes_sent);
  else return true;
  return false;
}
bool unchanged_sync(std::string& why) { return unchanged_sync_of(world(), why); }

// The first sync up to its first send, which the sink refuses: every note read and hashed.
bool first_sync_reads(std::string& why) {
  World& w = world();
  std::uint64_t offered = 0;
  const UniqueFd folder(::open(w.root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  auto report = notes::sync_folder(folder.get(), w.first_cursor, [&](const std::vector<pb::SyncItem>& put, const auto&) {
    for (const auto& item : put)
      if (item.body && item.mark.sha256.size() == 64) ++offered;
    return std::optional<std::string>("not delivered");
  });
  const std::string expected = fmt::format("(0 of {} items pushed before failure): not delivered", kNotes);
  if (report) why = "the refused sync reported success";
  else if (report.error().display().find(expected) == std::string::npos) why = report.error().display();
  else if (offered == 0) why = "the first batch carried no read note";
  else if (fs::exists(w.first_cursor)) why = "a refused sync wrote its state";
  else return true;
  return false;
}

bool run_find(const World& w, const std::vector<std::string>& tail, std::uint64_t min_bytes) {
  std::vector<std::string> argv{"find", w.root.string(), "-type", "f"};
  argv.insert(argv.end(), tail.begin(), tail.end());
  ChildOptions options;
  options.timeout = std::chrono::minutes(5);
  auto result = run_child(argv, options);
  return result && result->succeeded() && result->stdout_text.size() + result->stdout_dropped >= min_bytes;
}

// One line per note: at least "<size> <seconds>.<fraction>\n".
bool find_printf_of(const World& w) { return run_find(w, {"-printf", "%s %T@\n"}, w.notes * 8); }
bool find_printf() { return find_printf_of(world()); }
// One line per note: 64 hex digits, two spaces, the path.
bool find_sha256sum() { return run_find(world(), {"-exec", "sha256sum", "{}", "+"}, kNotes * 67); }

template <class Side>
void single(benchmark::State& state, Side side) {
  world();
  std::string why;
  for (auto _ : state)
    if (!side(why)) {
      state.SkipWithError(why.c_str());
      break;
    }
  state.counters["notes"] = static_cast<double>(kNotes);
  state.counters["tree_MiB"] = static_cast<double>(world().bytes) / (1024.0 * 1024.0);
}

void BM_NotesSync_Unchanged50k(benchmark::State& state) { single(state, unchanged_sync); }
void BM_Find_PrintfSizeMtime50k(benchmark::State& state) {
  single(state, [](std::string& why) {
    if (find_printf()) return true;
    why = "find -printf failed";
    return false;
  });
}
void BM_NotesSync_FirstReadHash50k(benchmark::State& state) { single(state, first_sync_reads); }
void BM_Find_ExecSha256sum50k(benchmark::State& state) {
  single(state, [](std::string& why) {
    if (find_sha256sum()) return true;
    why = "find -exec sha256sum failed";
    return false;
  });
}

// The two sides alternated; the counters are each side's mean and their ratio.
template <class Ours, class Theirs>
void paired(benchmark::State& state, Ours ours, Theirs theirs, const char* theirs_failed) {
  world();
  std::string why;
  bench::run_paired(
      state,
      [&]() -> bench::SideFailure {
        if (!ours(why)) return why;
        return std::nullopt;
      },
      [&]() -> bench::SideFailure {
        if (!theirs()) return std::string(theirs_failed);
        return std::nullopt;
      },
      {"ours_ms", "find_ms"});
}

void BM_Paired_UnchangedOverFindPrintf(benchmark::State& state) {
  paired(state, unchanged_sync, find_printf, "find -printf failed");
}
// The same pair at 5,000, 20,000 and 50,000 notes (the argument: folders of 1,000 notes).
void BM_Paired_UnchangedOverFindPrintfBySize(benchmark::State& state) {
  World& w = world_of(static_cast<int>(state.range(0)));
  paired(state, [&w](std::string& why) { return unchanged_sync_of(w, why); }, [&w] { return find_printf_of(w); },
         "find -printf failed");
  state.counters["notes"] = static_cast<double>(w.notes);
}
void BM_Paired_FirstReadHashOverFindSha256sum(benchmark::State& state) {
  paired(state, first_sync_reads, find_sha256sum, "find -exec sha256sum failed");
}

// The split of the unchanged sync: the state file's read into the map (as load_state reads it),
// its index in place (as the sync reads it), and the walk alone.
void BM_Split_LoadState50k(benchmark::State& state) {
  World& w = world();
  for (auto _ : state)
    if (pb::load_state(w.unchanged_cursor).size() != kNotes) {
      state.SkipWithError("the state did not read whole");
      break;
    }
}
// The state as the sync reads it: the file's text indexed in place.
void BM_Split_IndexState50k(benchmark::State& state) {
  World& w = world();
  for (auto _ : state) {
    const auto index = pb::StateIndex::read(pb::read_state_text(w.unchanged_cursor));
    if (index.size() != kNotes || !index.in_place()) {
      state.SkipWithError("the state was not indexed whole");
      break;
    }
  }
}
void BM_Split_Walk50k(benchmark::State& state) {
  World& w = world();
  for (auto _ : state) {
    auto walk = pb::walk_notes(w.root);
    if (!walk || walk->entries.size() != kNotes) {
      state.SkipWithError("the walk did not find every note");
      break;
    }
  }
}
BENCHMARK(BM_Split_LoadState50k)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Split_IndexState50k)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Split_Walk50k)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK(BM_NotesSync_Unchanged50k)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Find_PrintfSizeMtime50k)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Paired_UnchangedOverFindPrintf)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);
BENCHMARK(BM_Paired_UnchangedOverFindPrintfBySize)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Args({5})
    ->Args({20})
    ->Args({50})
    ->Iterations(20);
BENCHMARK(BM_NotesSync_FirstReadHash50k)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Find_ExecSha256sum50k)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Paired_FirstReadHashOverFindSha256sum)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace
}  // namespace velmoria
