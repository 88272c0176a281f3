// A whole file as bytes, for comparing what the code under test wrote.
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace velmoria::testing {

// Empty when the file cannot be read: the comparison that follows fails, not the reading.
inline std::string file_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

}  // namespace velmoria::testing
