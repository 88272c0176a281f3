// The benches' tree of trips: 1,000 trip files in two folders, root-0 and root-1, each with 400
// itineraries of four legs and 100 city dossiers bound to them. VELMORIA_BENCH_TREE names where the
// tree is made (once; kept for the next run).
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>

namespace velmoria::bench_trips {

namespace fs = std::filesystem;

inline const std::string kTravel = "\xF0\x9F\xA7\xB3 Travel";

inline fs::path tree() {
  const char* set = std::getenv("VELMORIA_BENCH_TREE");
  return fs::path(set ? set : "/tmp/velmoria-trips-bench");
}

inline std::string itinerary(int root, int i) {
  std::string text = fmt::format("---\ntype: 'travel_itinerary'\nslug: 'trip-{}-{}'\ntitle: 'Trip {}'\nscope: 'personal'\n"
                                 "window_start: '2026-01-01'\nwindow_end: '2026-12-31'\nsegments:\n",
                                 root, i, i);
  for (int leg = 0; leg < 4; ++leg)
    text += fmt::format("- city: 'City {}'\n  country: 'Country'\n  arrive: '2026-0{}-01'\n  depart: '2026-0{}-10'\n"
                        "  status: 'locked'\n  scope: 'personal'\n  flights: 'confirmed'\n",
                        leg, leg + 1, leg + 1);
  return text + "---\n\n# Trip\n";
}

inline std::string dossier(int root, int i) {
  std::string text = fmt::format("---\ntype: 'travel_city_dossier'\ntrip: 'trip-{}-{}'\ncity: 'City 0'\nentries:\n", root, i);
  for (int e = 0; e < 8; ++e)
    text += fmt::format("- shelf: 'eat'\n  name: 'Place {}'\n  lat: '41.1'\n  lon: '-8.6'\n  recorded_by: 'operator'\n", e);
  return text + "---\n\n# City 0\n";
}

// The files of the tree, made once.
inline const std::vector<fs::path>& files() {
  static const std::vector<fs::path> all = [] {
    std::vector<fs::path> out;
    for (int root = 0; root < 2; ++root) {
      auto base = tree() / fmt::format("root-{}", root) / kTravel;
      for (int i = 0; i < 400; ++i) {
        auto path = base / "Itineraries" / fmt::format("trip-{}.md", i);
        out.push_back(path);
        if (fs::exists(path)) continue;
        fs::create_directories(path.parent_path());
        std::ofstream(path) << itinerary(root, i);
      }
      for (int i = 0; i < 100; ++i) {
        auto path = base / "Dossiers" / fmt::format("trip-{}-{}", root, i) / "city-0.md";
        out.push_back(path);
        if (fs::exists(path)) continue;
        fs::create_directories(path.parent_path());
        std::ofstream(path) << dossier(root, i);
      }
    }
    return out;
  }();
  return all;
}

}  // namespace velmoria::bench_trips
