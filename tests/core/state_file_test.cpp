#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>

#include "core/state_file.h"
#include "support/full_disk.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace velmoria {
namespace {

struct Prefs {
  std::string theme;
  std::uint32_t size = 0;
  VELMORIA_RECORD(Prefs, "")
  static constexpr auto fields() { return std::tuple{field("theme", &Prefs::theme), field("size", &Prefs::size)}; }
};

// A regular file of another user's: made and given away when the test runs as root, else one of
// the system's.
std::filesystem::path others_file(const std::filesystem::path& made) {
  if (::geteuid() != 0) return "/etc/passwd";
  std::ofstream(made) << "{\"theme\":\"dark\",\"size\":1}";
  EXPECT_EQ(::chown(made.c_str(), 65534, 65534), 0);
  return made;
}

class StateFile : public ::testing::Test {
 protected:
  testing::TempDir tmp_{"velmoria-state-file"};
  std::filesystem::path dir_ = tmp_.path();
  std::chrono::system_clock::time_point now_ = std::chrono::sys_days{std::chrono::year{2026} / 12 / 17};
};

TEST_F(StateFile, AbsentFileIsNoStateAndSavedStateReadsBack) {
  auto path = dir_ / "prefs.json";
  auto none = load_state<Prefs>(path, WhenUnusable::SetAside, now_);
  ASSERT_TRUE(none.has_value());
  EXPECT_FALSE(none->has_value());

  ASSERT_TRUE(save_state(path, Prefs{"dark", 14}).has_value());
  auto back = load_state<Prefs>(path, WhenUnusable::SetAside, now_);
  ASSERT_TRUE(back.has_value() && back->has_value());
  EXPECT_EQ((*back)->theme, "dark");
  EXPECT_EQ((*back)->size, 14u);

  ASSERT_TRUE(write_file_atomic(path, "{\"theme\":\"light\",\"size\":2}\r\n \t\n").has_value());
  auto spaced = load_state<Prefs>(path, WhenUnusable::SetAside, now_);
  ASSERT_TRUE(spaced.has_value() && spaced->has_value());
  EXPECT_EQ((*spaced)->theme, "light");
}

TEST_F(StateFile, UnusableFileIsReportedWithItsPathAndNeverReplaced) {
  using namespace std::string_literals;
  const std::string bad[] = {"{not json", R"({"theme":"dark"})", R"({"theme":"dark","size":-1})", "",
                             // Only white space may follow the value; a NUL does not end the text.
                             "{\"theme\":\"dark\",\"size\":1}\0garbage"s, "{\"theme\":\"dark\",\"size\":1}\n\0"s,
                             "{\"theme\":\"dark\",\"size\":1} x"};
  for (const std::string& text : bad) {
    auto path = dir_ / "prefs.json";
    ASSERT_TRUE(write_file_atomic(path, text).has_value());

    auto kept = load_state<Prefs>(path, WhenUnusable::Keep, now_);
    ASSERT_FALSE(kept.has_value()) << text;
    EXPECT_NE(kept.error().display().find(path.string()), std::string::npos);
    EXPECT_EQ(read_file(path).value(), text);  // untouched

    auto moved = load_state<Prefs>(path, WhenUnusable::SetAside, now_);
    ASSERT_FALSE(moved.has_value());
    ASSERT_TRUE(moved.error().set_aside.has_value());
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_EQ(read_file(*moved.error().set_aside).value(), text);  // the bytes are kept for a human
    EXPECT_NE(moved.error().set_aside->filename().string().find("prefs.json.unusable-20261217T000000Z"), std::string::npos);
  }
}

// What stands at a state file's path and is not one: refused at once with a sentence naming the
// path, never read (a FIFO with no writer would hold the reader for ever, /dev/zero never ends, a
// sparse file of 300 MB would be read whole), and with SetAside moved aside by its name.
TEST_F(StateFile, WhatIsNotAStateFileIsRefusedAtOnceAndNeverRead) {
  const std::string not_regular = " is not a regular file (a link, a FIFO, a folder or a device stands in its place), "
                                  "so it was not read. Move it out of the way, then try again.";
  const struct {
    const char* what;
    std::function<void(const std::filesystem::path&)> plant;
    std::string sentence;  // after the path
    std::filesystem::file_type kept;
  } refused[] = {
      {"a FIFO", [](const auto& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, not_regular,
       std::filesystem::file_type::fifo},
      {"a link to /dev/zero", [](const auto& p) { std::filesystem::create_symlink("/dev/zero", p); }, not_regular,
       std::filesystem::file_type::symlink},
      {"a link to a regular file another user owns", [](const auto& p) {
         std::filesystem::create_symlink(others_file(p.string() + ".other"), p);
       }, not_regular, std::filesystem::file_type::symlink},
      {"a link to a link to /dev/null", [](const auto& p) {
         std::filesystem::create_symlink("/dev/null", p.string() + ".next");
         std::filesystem::create_symlink(p.string() + ".next", p);
       }, not_regular, std::filesystem::file_type::symlink},
      {"a link to nothing", [](const auto& p) { std::filesystem::create_symlink(p.string() + ".gone", p); }, not_regular,
       std::filesystem::file_type::symlink},
      {"a link to a folder of the member's", [](const auto& p) {
         std::filesystem::create_directory(p.string() + ".d");
         std::filesystem::create_symlink(p.string() + ".d", p);
       }, not_regular, std::filesystem::file_type::symlink},
      {"a folder", [](const auto& p) { std::filesystem::create_directory(p); }, not_regular,
       std::filesystem::file_type::directory},
      {"a socket", [](const auto& p) {
         const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
         sockaddr_un address{};
         address.sun_family = AF_UNIX;
         std::strncpy(address.sun_path, p.c_str(), sizeof address.sun_path - 1);
         ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
         ::close(fd);
       }, not_regular, std::filesystem::file_type::socket},
      {"a sparse file of 300 MB", [](const auto& p) {
         std::ofstream(p).close();
         std::filesystem::resize_file(p, std::uintmax_t{300} << 20);
       }, " is larger than the 16 MB a state file may hold, so it was not read. Move it out of the way, then try again.", std::filesystem::file_type::regular},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.what);
    testing::TempDir tmp("velmoria-state-refused");
    const auto path = tmp.path() / "s.json";
    c.plant(path);
    testing::LogCapture log;
    const auto started = std::chrono::steady_clock::now();
    auto bytes = read_state_bytes(path);
    ASSERT_FALSE(bytes.has_value());
    EXPECT_TRUE(refused_state_file(bytes.error()));
    EXPECT_EQ(bytes.error().display(), path.string() + c.sentence);
    EXPECT_EQ(log.take(), std::vector<std::string>{"[state] " + path.string() + c.sentence});

    auto kept = load_state<Prefs>(path, WhenUnusable::Keep, now_);
    ASSERT_FALSE(kept.has_value());
    EXPECT_TRUE(kept.error().refused);
    EXPECT_EQ(std::filesystem::symlink_status(path).type(), c.kept);  // left as it is

    auto moved = load_state<Prefs>(path, WhenUnusable::SetAside, now_);
    ASSERT_FALSE(moved.has_value());
    ASSERT_TRUE(moved.error().set_aside.has_value());
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(path)));
    EXPECT_EQ(std::filesystem::symlink_status(*moved.error().set_aside).type(), c.kept);  // moved, not opened
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
  }
}

// A link the member made to a file of their own (a dotfiles folder linked back), directly or
// through another link, is read, and a write replaces the file it leads to, in that file's folder,
// keeping every link; a link that is not the member's own is neither read nor written through.
TEST_F(StateFile, ALinkTheMemberMadeToTheirOwnFileIsFollowedBothWays) {
  namespace fs = std::filesystem;
  const auto dotfiles = dir_ / "dotfiles";
  fs::create_directories(dotfiles / "velmoria");
  const auto kept = dotfiles / "velmoria" / "prefs.json";
  const struct {
    const char* what;
    std::function<void(const fs::path& at)> link;
  } followed[] = {
      {"a link to the file", [&](const fs::path& at) { fs::create_symlink(kept, at); }},
      {"a relative link", [&](const fs::path& at) { fs::create_symlink("dotfiles/velmoria/prefs.json", at); }},
      {"a link to a link to the file", [&](const fs::path& at) {
         fs::create_symlink(kept, dotfiles / "prefs-link.json");
         fs::create_symlink(dotfiles / "prefs-link.json", at);
       }},
      {"a link through a linked folder", [&](const fs::path& at) {
         fs::create_directory_symlink(dotfiles / "velmoria", dir_ / "linked-folder");
         fs::create_symlink(dir_ / "linked-folder" / "prefs.json", at);
       }},
  };
  for (const auto& c : followed) {
    SCOPED_TRACE(c.what);
    fs::remove(dotfiles / "prefs-link.json");
    fs::remove(dir_ / "linked-folder");
    const auto path = dir_ / "prefs.json";
    fs::remove(path);
    ASSERT_TRUE(write_file_atomic(kept, "{\"theme\":\"dark\",\"size\":1}").has_value());
    c.link(path);
    const auto link_text = fs::read_symlink(path);

    auto read = load_state<Prefs>(path, WhenUnusable::SetAside, now_);
    ASSERT_TRUE(read.has_value() && read->has_value()) << (read ? "" : read.error().display());
    EXPECT_EQ((*read)->theme, "dark");

    ASSERT_TRUE(save_state(path, Prefs{"light", 2}).has_value());
    EXPECT_EQ(fs::symlink_status(path).type(), fs::file_type::symlink);
    EXPECT_EQ(fs::read_symlink(path), link_text);  // the member's link, as they made it
    auto back = load_state<Prefs>(kept, WhenUnusable::Keep, now_);
    ASSERT_TRUE(back.has_value() && back->has_value());
    EXPECT_EQ((*back)->theme, "light");  // the dotfiles copy took the change
    for (const auto& entry : fs::directory_iterator(dir_))
      EXPECT_FALSE(is_atomic_write_temporary(entry.path().filename().string())) << entry.path();
    EXPECT_EQ(set_aside_refused(path, now_).value(), std::nullopt);  // nothing to set aside
  }

  // Not the member's own: never written through, never replaced, and set aside whole by its name.
  const struct {
    const char* what;
    std::function<void(const fs::path& at)> link;
  } refused[] = {
      {"a link to another user's file", [](const fs::path& at) { fs::create_symlink(others_file(at.string() + ".o"), at); }},
      {"a link to /dev/null", [](const fs::path& at) { fs::create_symlink("/dev/null", at); }},
      {"a link to nothing", [](const fs::path& at) { fs::create_symlink(at.string() + ".gone", at); }},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.what);
    testing::TempDir tmp("velmoria-state-link");
    const auto path = tmp.path() / "prefs.json";
    c.link(path);
    const auto link_text = fs::read_symlink(path);
    auto written = save_state(path, Prefs{"light", 2});
    ASSERT_FALSE(written.has_value());
    EXPECT_EQ(written.error().display(),
              path.string() + " is a link to something other than a file of yours, so it was not replaced");
    EXPECT_EQ(fs::read_symlink(path), link_text);
    auto aside = set_aside_refused(path, now_);
    ASSERT_TRUE(aside.has_value() && aside->has_value());
    EXPECT_EQ(fs::read_symlink(**aside), link_text);  // the link itself, kept
    EXPECT_TRUE(save_state(path, Prefs{"light", 2}).has_value());
    EXPECT_EQ(fs::symlink_status(path).type(), fs::file_type::regular);
  }
  // A link another user made, even to the member's own file, is not followed.
  if (::geteuid() == 0) {
    testing::TempDir tmp("velmoria-state-link");
    const auto path = tmp.path() / "prefs.json";
    ASSERT_TRUE(write_file_atomic(kept, "{\"theme\":\"dark\",\"size\":1}").has_value());
    fs::create_symlink(kept, path);
    ASSERT_EQ(::lchown(path.c_str(), 65534, 65534), 0);
    EXPECT_TRUE(refused_state_file(read_state_bytes(path).error()));
    EXPECT_FALSE(save_state(path, Prefs{"light", 2}).has_value());
    EXPECT_EQ(read_file(kept).value(), "{\"theme\":\"dark\",\"size\":1}");
  }
}

// A state file bind-mounted over its path: no rename can replace it (EBUSY), so a change is written
// into the file itself, which the mount's source then holds; where even that cannot be done (a
// read-only mount) the write says so in a sentence and the file is left as it was. In a mount
// namespace of a child's own, so the mounts end with it.
TEST_F(StateFile, AFileMountedOverItsPathIsWrittenInPlaceOrSaysWhyNot) {
  namespace fs = std::filesystem;
  testing::TempDir tmp("velmoria-state-mount");
  const auto source = tmp.path() / "source.json";
  const auto path = tmp.path() / "state" / "prefs.json";
  fs::create_directories(path.parent_path());
  ASSERT_TRUE(write_file_atomic(source, "{\"theme\":\"dark\",\"size\":1}").has_value());
  ASSERT_TRUE(write_file_atomic(path, "{\"theme\":\"under the mount\",\"size\":0}").has_value());
  int report[2];
  ASSERT_EQ(::pipe(report), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(report[0]);
    auto say = [&](const std::string& text, int status) {
      [[maybe_unused]] auto n = ::write(report[1], text.data(), text.size());
      ::_exit(status);
    };
    if (auto why = testing::own_mount_namespace()) say(*why, 77);
    if (::mount(source.c_str(), path.c_str(), nullptr, MS_BIND, nullptr) != 0)
      say(std::string("a file cannot be bind-mounted here (") + std::strerror(errno) + ")", 77);
    auto read = load_state<Prefs>(path, WhenUnusable::SetAside, now_);
    if (!read || !*read || (*read)->theme != "dark") say("the mounted file was not read", 1);
    if (auto saved = save_state(path, Prefs{"light", 2}); !saved) say("not written: " + saved.error().display(), 2);
    auto back = load_state<Prefs>(path, WhenUnusable::Keep, now_);
    if (!back || !*back || (*back)->theme != "light" || (*back)->size != 2) say("the change did not read back", 3);
    for (const auto& entry : fs::directory_iterator(path.parent_path()))
      if (entry.path() != path) say("left beside it: " + entry.path().string(), 4);
    // Read-only: the sentence, and the file as it was.
    if (::mount(nullptr, path.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
      say(std::string("cannot remount read-only (") + std::strerror(errno) + ")", 5);
    auto refused = save_state(path, Prefs{"sepia", 3});
    const std::string sentence =
        path.string() + " is mounted from elsewhere and could not be written in place, so it was not changed";
    if (refused || refused.error().display() != sentence)
      say("read-only: " + (refused ? std::string("written") : refused.error().display()), 6);
    auto still = load_state<Prefs>(path, WhenUnusable::Keep, now_);
    if (!still || !*still || (*still)->theme != "light") say("the read-only file changed", 7);
    ::_exit(0);
  }
  ::close(report[1]);
  std::string said;
  char buffer[512];
  for (ssize_t n; (n = ::read(report[0], buffer, sizeof buffer)) > 0;) said.append(buffer, static_cast<std::size_t>(n));
  ::close(report[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << said;
  ASSERT_EQ(WEXITSTATUS(status), 0) << said;
  EXPECT_EQ(read_file(source).value(), write_json(Prefs{"light", 2}).dump(2) + "\n");  // the mount's source took it
  EXPECT_EQ(read_file(path).value(), "{\"theme\":\"under the mount\",\"size\":0}");  // what it covered did not
}

// What a state file may be: a regular file up to the bound, empty or not, read whole.
TEST_F(StateFile, ARegularFileUpToTheBoundIsRead) {
  const auto path = dir_ / "s.json";
  const struct {
    const char* what;
    std::size_t size;
  } read[] = {{"empty", 0}, {"small", 27}, {"exactly the bound", kStateFileMostBytes}};
  for (const auto& c : read) {
    std::string bytes(c.size, ' ');
    ASSERT_TRUE(write_file_atomic(path, bytes).has_value());
    auto back = read_state_bytes(path);
    ASSERT_TRUE(back.has_value()) << c.what << ": " << back.error().display();
    EXPECT_EQ(back->size(), c.size) << c.what;
  }
  std::filesystem::resize_file(path, kStateFileMostBytes + 1);
  EXPECT_FALSE(read_state_bytes(path).has_value());
  // Missing: the system's own code, as before, and no state.
  auto missing = read_state_bytes(dir_ / "none.json");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().code, ENOENT);
  EXPECT_FALSE(refused_state_file(missing.error()));
  auto none = load_state<Prefs>(dir_ / "none.json", WhenUnusable::SetAside, now_);
  ASSERT_TRUE(none.has_value());
  EXPECT_FALSE(none->has_value());
}

}  // namespace
}  // namespace velmoria
