// libsecret and GLib reached through the table filled on first use: the system's libraries fill it
// and serve calls through it; a file that is not there, or is not the library it stands for, leaves
// no table and says which file, and a desktop opener over no table answers its own failure.
#include "platform/glib_stack.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <thread>
#include <vector>

#include "core/child_process.h"
#include "core/lazy/lazy_binding.h"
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

struct Told {
  std::string file, function, sentence;
};
std::vector<Told>& told() {
  static std::vector<Told> seen;
  return seen;
}
void note_told(std::string_view file, std::string_view function, std::string_view sentence) {
  told().push_back({std::string(file), std::string(function), std::string(sentence)});
}

// A table that could not be filled answers a deferred library's sentence: the file the loader
// could not take (one the four stand on as well), why, and the package to reinstall; the crash
// record's sink hears of it as it is made.
TEST(GLibStack, ATableThatCouldNotBeFilledAnswersTheWayToMendIt) {
  struct Case {
    const char* name;
    std::string failure;  // the table's words
    std::string file, function, why, mend;
  };
  const auto reinstall = [](std::string package) {
    return "Reinstall the " + package + " package (sudo apt-get install --reinstall " + package + ")";
  };
  const Case cases[] = {
      {"libpcre2 broken under GLib", "libglib-2.0.so.0 did not load: /tmp/v/libpcre2-8.so.0: file too short",
       "/tmp/v/libpcre2-8.so.0", "g_free", "file too short", reinstall("libpcre2-8-0")},
      {"libffi missing under GObject",
       "libgobject-2.0.so.0 did not load: libffi.so.8: cannot open shared object file: No such file or directory",
       "libffi.so.8", "g_object_unref", "cannot open shared object file", reinstall("libffi8")},
      {"libsecret itself missing",
       "libsecret-1.so.0 did not load: libsecret-1.so.0: cannot open shared object file: No such file or directory",
       "libsecret-1.so.0", "secret_error_get_quark", "cannot open shared object file", reinstall("libsecret-1-0")},
      {"GIO lacking a function", "libgio-2.0.so.0 has no g_bus_get", "libgio-2.0.so.0", "g_bus_get",
       "undefined symbol: g_bus_get", reinstall("libglib2.0-0")},
      {"a file no package is known for",
       "libvelmoria-other.so.1 did not load: libvelmoria-other.so.1: cannot open shared object file: No such file",
       "libvelmoria-other.so.1", "g_free", "cannot open shared object file",
       "Reinstall the package that installs libvelmoria-other.so.1"},
  };
  lazy::set_failure_sink(&note_told);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    told().clear();
    const std::string sentence = unavailable_sentence(c.failure);
    EXPECT_TRUE(sentence.starts_with(c.file + " could not be loaded (")) << sentence;
    EXPECT_THAT(sentence, ::testing::HasSubstr(c.why));
    EXPECT_THAT(sentence, ::testing::HasSubstr(c.mend + ", then start Velmoria Studio again."));
    ASSERT_EQ(told().size(), 1u);
    EXPECT_EQ(told()[0].file, c.file);
    EXPECT_EQ(told()[0].function, c.function);
    EXPECT_EQ(told()[0].sentence, sentence);
  }
  lazy::set_failure_sink(nullptr);
}

// The process's table over a broken copy of a library GLib stands on (libpcre2, found first on
// LD_LIBRARY_PATH): the keyring answers the sentence naming that file and its package, the same
// each time, the crash record is told once, and the rest (here the process) goes on. Over a sound
// copy in the same place, the table loads and nothing is told.
TEST(GLibStack, ABrokenLibraryUnderTheStackIsAnsweredAsWhatItIs) {
  namespace fs = std::filesystem;
  const fs::path real = fs::canonical("/usr/lib/x86_64-linux-gnu/libpcre2-8.so.0");
  testing::TempDir broken{"velmoria-pcre2-broken"}, sound{"velmoria-pcre2-sound"};
  {
    std::ifstream in(real, std::ios::binary);
    std::string head(64, '\0');
    in.read(head.data(), 64);  // an ELF header and nothing behind it
    std::ofstream(broken / "libpcre2-8.so.0", std::ios::binary) << head;
  }
  fs::copy_file(real, sound / "libpcre2-8.so.0");
  const std::string broken_file = (broken / "libpcre2-8.so.0").string();
  struct Case {
    const char* name;
    fs::path folder;
    std::vector<std::string> present, absent;
  };
  const Case cases[] = {
      {"a broken libpcre2",
       broken.path(),
       {"table: unavailable\n", "told: " + broken_file + " | " + broken_file + " could not be loaded (",
        "read: " + broken_file + " could not be loaded (",
        "Reinstall the libpcre2-8-0 package (sudo apt-get install --reinstall libpcre2-8-0), then start Velmoria "
        "Studio again. [no keyring]\n"},
       {"table: loaded", "Secret Service error"}},
      {"a sound copy", sound.path(), {"table: loaded\n", "read: "}, {"told: ", "could not be loaded"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ChildOptions options;
    options.env = std::vector<std::string>{"LD_LIBRARY_PATH=" + c.folder.string(), "PATH=/usr/bin:/bin",
                                           "HOME=" + c.folder.string(), "ASAN_OPTIONS=detect_leaks=0"};
    options.timeout = std::chrono::seconds(60);
    auto ran = run_child({VELMORIA_GLIB_STACK_CHILD}, options);
    ASSERT_TRUE(ran) << ran.error().display();
    EXPECT_EQ(ran->exit_code, 0) << ran->stdout_text << ran->stderr_text;
    const std::string& out = ran->stdout_text;
    for (const auto& text : c.present) EXPECT_THAT(out, ::testing::HasSubstr(text));
    for (const auto& text : c.absent) EXPECT_THAT(out, ::testing::Not(::testing::HasSubstr(text)));
    std::size_t told_lines = 0, reads = 0;
    for (std::size_t at = 0; (at = out.find("told: ", at)) != std::string::npos; ++at) ++told_lines;
    for (std::size_t at = 0; (at = out.find("read: ", at)) != std::string::npos; ++at) ++reads;
    EXPECT_EQ(told_lines, c.present[0] == "table: unavailable\n" ? 1u : 0u) << out;
    EXPECT_EQ(reads, 2u) << out;
  }
}

}  // namespace
}  // namespace velmoria::platform
