// Reads the keyring twice through the process's table, over whatever LD_LIBRARY_PATH it was given,
// and prints what the table was, what each read answered and what the crash record's sink heard.
// A program of its own: the test program links libraries (GIO for the desktop stand-ins) that would
// load a broken copy before the table is ever asked for.
#include <cstdio>
#include <string_view>

#include "auth/keyring_libsecret.h"
#include "core/lazy/lazy_binding.h"
#include "platform/glib_stack.h"

int main() {
  using namespace velmoria;
  lazy::set_failure_sink([](std::string_view file, std::string_view, std::string_view sentence) {
    std::printf("told: %.*s | %.*s\n", int(file.size()), file.data(), int(sentence.size()), sentence.data());
  });
  std::printf("table: %s\n", platform::glib_stack() ? "loaded" : "unavailable");
  auth::LibsecretStore store;
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto read = store.read("velmoria-studio.dev", "acme");
    std::printf("read: %s%s\n", read ? "answered" : read.error().display().c_str(),
                !read && read.error().keyring_unavailable() ? " [no keyring]" : "");
  }
  return 0;
}
