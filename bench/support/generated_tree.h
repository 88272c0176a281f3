// The generated working tree the git-facing benchmarks commit and check out: 50 folders of 100
// one-line text files, 5,000 files in all, each line different.
#pragma once

#include <filesystem>
#include <fstream>

#include <fmt/format.h>

namespace velmoria::bench {

inline constexpr int kTreeFolders = 50;
inline constexpr int kTreeFilesPerFolder = 100;

inline void write_generated_tree(const std::filesystem::path& root) {
  for (int d = 0; d < kTreeFolders; ++d) {
    std::filesystem::create_directories(root / fmt::format("dir{:02d}", d));
    for (int f = 0; f < kTreeFilesPerFolder; ++f)
      std::ofstream(root / fmt::format("dir{:02d}", d) / fmt::format("file{:03d}.txt", f))
          << "line " << d * kTreeFilesPerFolder + f << "\n";
  }
}

}  // namespace velmoria::bench
