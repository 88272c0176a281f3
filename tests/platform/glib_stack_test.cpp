// libsecret and GLib reached through the table filled on first use: the system's libraries fill it
// and serve calls through it; a file that is not there, or is not the library it stands for, leaves
// no table and says which file, and a desktop opener over no table answers its own failure.
#include "platform/glib_stack.h"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>
#include <vector>

#include "platform/desktop_standins.h"
#include "platform/opener.h"

namespace velmoria::platform {
namespace {

[[maybe_unused]] testing::DefaultHandler& desktop = testing::DefaultHandler::instance();

TEST(GLibStack, TheSystemLibrariesFillTheTableAndServeThroughIt) {
  auto loaded = load_glib_stack(GLibStackFiles{});
  ASSERT_TRUE(loaded) << loaded.error();
  const GLibStack& g = *loaded;

  GFile* file = g.file_new_for_path("/tmp/velmoria notes/caf\xE9.md");
  char* uri = g.file_get_uri(file);
  EXPECT_STREQ(uri, "file:///tmp/velmoria%20notes/caf%E9.md");
  g.free(uri);
  g.object_unref(file);

  GHashTable* table = g.hash_table_new(g.str_hash, g.str_equal);
  EXPECT_TRUE(g.hash_table_insert(table, const_cast<char*>("service"), const_cast<char*>("velmoria-studio")));
  EXPECT_FALSE(g.hash_table_insert(table, const_cast<char*>("service"), const_cast<char*>("other")))
      << "the same key twice replaces";
  g.hash_table_unref(table);

  GError* error = g.error_new_literal(g.secret_error_get_quark(), SECRET_ERROR_IS_LOCKED, "locked");
  EXPECT_STREQ(g.quark_to_string(error->domain), "secret-error");
  EXPECT_STREQ(g.quark_to_string(g.dbus_error_quark()), "g-dbus-error-quark");
  EXPECT_STREQ(g.quark_to_string(g.io_error_quark()), "g-io-error-quark");
  g.error_free(error);

  EXPECT_TRUE(g.type_is_a(g.secret_service_get_type(), G_TYPE_OBJECT));
  EXPECT_FALSE(g.type_is_a(G_TYPE_OBJECT, g.secret_service_get_type()));

  GVariant* items[] = {g.variant_new_string("a"), g.variant_new_string("")};
  GVariant* tuple = g.variant_new_tuple(items, 2);
  EXPECT_NE(tuple, nullptr);
  g.variant_unref(tuple);
}

TEST(GLibStack, AFileThatIsMissingOrIsNotItsLibraryLeavesNoTable) {
  struct Case {
    const char* name;
    GLibStackFiles files;
    std::string reason;  // the start of the loader's words
  } cases[] = {
      {"no libsecret", {.secret = "libvelmoria-no-such-library.so.0"}, "libvelmoria-no-such-library.so.0 did not load"},
      {"no GIO at that path", {.gio = "/nonexistent/libgio-2.0.so.0"}, "/nonexistent/libgio-2.0.so.0 did not load"},
      {"zlib for GLib", {.glib = "libz.so.1"}, "libz.so.1 has no g_free"},
      {"zlib for GObject", {.gobject = "libz.so.1"}, "libz.so.1 has no g_object_unref"},
      {"GLib for libsecret", {.secret = "libglib-2.0.so.0"}, "libglib-2.0.so.0 has no secret_error_get_quark"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto loaded = load_glib_stack(c.files);
    ASSERT_FALSE(loaded);
    EXPECT_TRUE(loaded.error().starts_with(c.reason)) << loaded.error();
  }
}

TEST(GLibStack, TheProcessTableIsLoadedOnceWhicheverThreadComesFirst) {
  std::vector<const Expected<GLibStack, std::string>*> seen(8, nullptr);
  std::vector<std::thread> threads;
  for (auto& slot : seen) threads.emplace_back([&slot] { slot = &glib_stack(); });
  for (auto& thread : threads) thread.join();
  for (const auto* table : seen) EXPECT_EQ(table, &glib_stack());
  ASSERT_TRUE(glib_stack()) << glib_stack().error();
}

const Expected<GLibStack, std::string>& no_gio() {
  static const auto loaded = load_glib_stack({.gio = "libvelmoria-no-such-library.so.0"});
  return loaded;
}

TEST(GLibStack, AnOpenerWithoutTheLibrariesAnswersThatNothingTakesTheAddress) {
  testing::TempDir dir{"velmoria-no-gio"};
  const auto file = dir / "notes.md";
  std::ofstream(file) << "# Notes\n";
  const auto before = desktop.opened();
  DesktopOpener opener(DesktopOpenerOptions{}, &no_gio);
  struct Case {
    const char* name;
    Expected<void, std::string> answer;
  } cases[] = {
      {"open_url", opener.open_url("https://velmoria.example/sign-in")},
      {"open_path", opener.open_path(file)},
      {"reveal_folder", opener.reveal_folder(dir.path().string())},
      {"reveal_item", opener.reveal_item(file)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(c.answer);
    EXPECT_EQ(c.answer.error(), "no handler for this address");
  }
  // Over the process's libraries the same opener hands the file over.
  ASSERT_TRUE(DesktopOpener().open_path(file));
  auto expected = before;
  expected.push_back(file.string());
  EXPECT_EQ(desktop.wait_for(expected.size()), expected);
}

}  // namespace
}  // namespace velmoria::platform
