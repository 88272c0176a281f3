// velmoria-bindgen <output.ts>: writes the interface's command client from the command registry.
// With --check, compares instead of writing and exits 1 when the file is out of date.
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>

#include "app/studio_builder.h"
#include "app/typescript_client.h"

int main(int argc, char** argv) {
  bool check = argc == 3 && std::strcmp(argv[1], "--check") == 0;
  if (argc != 2 && !check) {
    std::cerr << "usage: velmoria-bindgen [--check] <output.ts>\n";
    return 2;
  }
  const char* path = argv[argc - 1];
  auto registry = velmoria::studio_builder();
  std::string text = velmoria::render_typescript_client(registry->descriptions, registry->types);
  if (check) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream current;
    current << in.rdbuf();
    if (current.str() == text) return 0;
    std::cerr << path << " is out of date: run the `bindings` build target and commit the result\n";
    return 1;
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  return out.good() ? 0 : 1;
}
