// embed_assets <export folder> <source out> <blob out> <symbol> <function>
// Packs a static export into an embedded asset table (see asset_packer.h).
#include <iostream>
#include <thread>

#include "asset_packer.h"

int main(int argc, char** argv) {
  if (argc != 6) {
    std::cerr << "usage: embed_assets <export folder> <source out> <blob out> <symbol> <function>\n";
    return 2;
  }
  // hardware_concurrency may return 0 when the count is unknown, hence the floor of one. The
  // calling thread works too, so 8 here starts 7 more.
  auto packed = velmoria::assets::pack_folder(argv[1], std::max(1u, std::thread::hardware_concurrency()));
  if (!packed) {
    std::cerr << "embed_assets: " << packed.error() << "\n";
    return 1;
  }
  // Stops before write_table, which would accept an empty collection and write placeholder rows,
  // so outputs from an earlier run stay as they were.
  if (packed->files.empty()) {
    std::cerr << "embed_assets: " << argv[1] << " holds no files\n";
    return 1;
  }
  auto written = velmoria::assets::write_table(*packed, argv[2], argv[3], argv[4], argv[5]);
  if (!written) {
    std::cerr << "embed_assets: " << written.error() << "\n";
    return 1;
  }
  // The stored total equals the blob's length, since write_table joins the streams without
  // padding.
  std::size_t stored = 0, size = 0;
  for (const auto& file : packed->files) {
    stored += file.stored.size();
    size += file.size;
  }
  std::cout << "embed_assets: " << packed->files.size() << " files, " << size << " bytes stored as " << stored << "\n";
  return 0;
}
