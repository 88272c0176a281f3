// velmoria-headless: the back end without a window, driven by JSON lines (see headless_driver.h).
//   --list-commands   the registered command names, one per line
//   --schema          the exported command schema as JSON
#include <cstring>
#include <iostream>

#include "app/backend.h"
#include "headless_driver.h"
#include "schema/schema_json.h"

int main(int argc, char** argv) {
  using namespace velmoria;
  std::ios::sync_with_stdio(false);
  auto out = std::make_shared<LineWriter>(std::cout);
  Backend backend(Context::process(), out);

  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--list-commands") == 0) {
      for (const auto& entry : backend.registry().table.entries()) std::cout << entry->name() << '\n';
      return 0;
    }
    if (std::strcmp(argv[i], "--schema") == 0) {
      std::cout << schema::to_json(backend.registry().descriptions, backend.registry().types).dump(2) << '\n';
      return 0;
    }
    std::cerr << "velmoria-headless: unknown option " << argv[i] << "\n";
    return 2;
  }

  HeadlessDriver driver(backend, out);
  bool drained = driver.run(std::cin, std::chrono::seconds(30));
  backend.shutdown();
  if (!drained) std::cerr << "velmoria-headless: replies still pending after 30 s\n";
  return 0;
}
