// A state file the member keeps elsewhere and links back, through the headless driver as a member
// runs it, as root and as nobody: a link into the kernel's own files (/proc/kmsg, which a read
// would wait on and take from the system's log; /proc/self/environ; a file of /sys) or through a
// folder another user can change is refused at once with a sentence, and the next change sets it
// aside and answers, never a raw system error; links of the member's own through their own folders
// (or /tmp's) are followed. A damaged file (empty, NUL bytes, not UTF-8) reads as the default and
// is set aside before it is replaced; a file of ordinary text is replaced as it was.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "support/app_home.h"
#include "support/headless_process.h"
#include "support/temp_dir.h"

namespace velmoria {
namespace {

namespace fs = std::filesystem;

constexpr uid_t kNobody = 65534;

std::string text_of(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_text(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
}

// Who the driver runs as: this user, and nobody too where the tests run as root.
struct Identity {
  const char* name;
  bool as_nobody;
  uid_t uid() const { return as_nobody ? kNobody : ::geteuid(); }
  // A user other than this one and root, whose folders this one must not follow links through.
  uid_t other() const { return uid() == 0 ? kNobody : 1; }
};

std::vector<Identity> identities() {
  if (::geteuid() != 0) return {{"this user", false}};
  return {{"root", false}, {"nobody", true}};
}

// Gives everything under `folder` to `uid`.
void give(const fs::path& folder, uid_t uid) {
  ::lchown(folder.c_str(), uid, uid);
  for (const auto& entry : fs::recursive_directory_iterator(folder)) ::lchown(entry.path().c_str(), uid, uid);
}

struct Driver {
  fs::path home;
  std::optional<testing::HeadlessProcess> process;
  int id = 0;

  Driver(const fs::path& home_folder, const Identity& who) : home(home_folder), process(start(home_folder, who)) {}
  static std::optional<testing::HeadlessProcess> start(const fs::path& home, const Identity& who) {
    give(home, who.uid());
    std::vector<std::string> argv = {VELMORIA_HEADLESS_PATH};
    if (who.as_nobody)
      argv.insert(argv.begin(), {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"});
    return testing::HeadlessProcess::start(
        argv,
        testing::child_environment(home, {"VELMORIA_CLAUDE_ACCOUNTS_PATH=" + (home / "cfg" / "accounts.json").string(),
                                          "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/velmoria-test-bus"}),
        home / "stderr.txt");
  }
  fs::path order_file() const { return home / "cfg" / "member_engine_order.json"; }
  // The reply, within `limit`: a read that waits on the kernel never answers in time.
  Json ask(const std::string& cmd, Json args = Json::object(), std::chrono::seconds limit = std::chrono::seconds(20)) {
    const Json line = {{"id", ++id}, {"cmd", cmd}, {"args", std::move(args)}};
    EXPECT_TRUE(process->send(line.dump() + "\n"));
    auto reply = process->next_line(limit);
    EXPECT_TRUE(reply) << cmd << " unanswered; " << text_of(home / "stderr.txt");
    return reply ? Json::parse(*reply) : Json();
  }
  std::optional<int> end() {
    process->close_input();
    return process->wait(std::chrono::seconds(60));
  }
};

const Json kReversed = Json::array({"openai-codex", "claude-max"});
const Json kDefault = Json::array({"claude-max", "openai-codex"});
const std::string kReversedText = R"({"engines": ["openai-codex", "claude-max"]})";

// What stands at `file`'s place set aside, by kind: the names beside it that start so.
std::vector<fs::path> set_aside(const fs::path& file) {
  std::vector<fs::path> out;
  for (const auto& entry : fs::directory_iterator(file.parent_path()))
    if (entry.path().filename().string().starts_with(file.filename().string() + ".unusable-")) out.push_back(entry.path());
  return out;
}

// What must be stopped: each link is refused with its sentence, at once, and the next change moves
// the link aside and answers the order it wrote.
TEST(HeadlessStateLinks, LinksIntoTheKernelsFilesOrThroughAnotherUsersFolderAreRefusedWithASentence) {
  const std::string kernel = " leads to one of the system's own files (such as those in /proc), so it was not read. "
                             "Move it out of the way, then try again.";
  const std::string not_regular = " is not a regular file (a link, a FIFO, a folder or a device stands in its "
                                  "place), so it was not read. Move it out of the way, then try again.";
  struct Place {
    const char* what;
    std::function<fs::path(const fs::path& elsewhere, const Identity&)> target;  // made, answers where to link
    const std::string& sentence;
    bool root_only = false;
  };
  const Place places[] = {
      {"/proc/kmsg, which a read waits on", [](const fs::path&, const Identity&) { return fs::path("/proc/kmsg"); },
       kernel, true},
      {"/proc/self/environ", [](const fs::path&, const Identity&) { return fs::path("/proc/self/environ"); }, kernel},
      {"a file of /sys", [](const fs::path&, const Identity&) { return fs::path("/sys/kernel/uevent_seqnum"); }, kernel},
      {"a file of the member's in a folder of another user's",
       [](const fs::path& elsewhere, const Identity& who) {
         const fs::path file = elsewhere / "theirs" / "order.json";
         write_text(file, kReversedText);
         ::chown(file.c_str(), who.uid(), who.uid());
         ::chown(file.parent_path().c_str(), who.other(), who.other());
         ::chmod(file.parent_path().c_str(), 0755);
         return file;
       },
       not_regular},
      {"a file of the member's below a folder of another user's",
       [](const fs::path& elsewhere, const Identity& who) {
         const fs::path file = elsewhere / "theirs" / "mine" / "order.json";
         write_text(file, kReversedText);
         ::chown(file.c_str(), who.uid(), who.uid());
         ::chown(file.parent_path().c_str(), who.uid(), who.uid());
         ::chown(file.parent_path().parent_path().c_str(), who.other(), who.other());
         ::chmod(file.parent_path().parent_path().c_str(), 0755);
         return file;
       },
       not_regular},
      {"a file of the member's in a folder anyone may write",
       [](const fs::path& elsewhere, const Identity& who) {
         const fs::path file = elsewhere / "open" / "order.json";
         write_text(file, kReversedText);
         ::chown(file.c_str(), who.uid(), who.uid());
         ::chown(file.parent_path().c_str(), who.uid(), who.uid());
         ::chmod(file.parent_path().c_str(), 0777);
         return file;
       },
       not_regular},
  };
  for (const auto& who : identities())
    for (const auto& place : places) {
      if (place.root_only && who.uid() != 0) continue;
      SCOPED_TRACE(std::string(place.what) + ", as " + who.name);
      testing::TempDir home("velmoria-state-links");
      testing::TempDir elsewhere("velmoria-state-elsewhere");
      ::chmod(elsewhere.path().c_str(), 0755);
      const fs::path target = place.target(elsewhere.path(), who);
      fs::create_directories(home / "cfg");
      fs::create_symlink(target, home / "cfg" / "member_engine_order.json");
      Driver driver(home.path(), who);
      ASSERT_TRUE(driver.process);
      const auto asked = std::chrono::steady_clock::now();
      const Json got = driver.ask("member_engine_order_get");
      EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(5));
      EXPECT_EQ(got["err"], "shell error: " + driver.order_file().string() + place.sentence) << got.dump();
      const Json set = driver.ask("member_engine_order_set", {{"engines", kReversed}});
      EXPECT_EQ(set["ok"], kReversed) << set.dump();
      EXPECT_EQ(driver.ask("member_engine_order_get")["ok"], kReversed);
      const auto aside = set_aside(driver.order_file());
      ASSERT_EQ(aside.size(), 1u);
      EXPECT_EQ(fs::read_symlink(aside[0]), target) << "the link itself is kept aside";
      EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(driver.order_file())));
      EXPECT_EQ(driver.end(), std::optional<int>(0)) << text_of(home / "stderr.txt");
    }
}

// What must pass: links of the member's own, through folders of their own, root's or a sticky one
// (/tmp), are read and written through, and stay links.
TEST(HeadlessStateLinks, LinksOfTheMembersOwnThroughTheirOwnFoldersAreFollowed) {
  struct Place {
    const char* what;
    // Makes the file (holding the reversed order) under `elsewhere` and the links; answers the
    // file and the link to put at the order file's place.
    std::function<std::pair<fs::path, fs::path>(const fs::path& elsewhere, const Identity&)> make;
  };
  const Place places[] = {
      {"a dotfiles folder of the member's",
       [](const fs::path& elsewhere, const Identity&) {
         const fs::path file = elsewhere / "dotfiles" / "order.json";
         write_text(file, kReversedText);
         return std::pair{file, file};
       }},
      {"a chain of two links",
       [](const fs::path& elsewhere, const Identity&) {
         const fs::path file = elsewhere / "dotfiles" / "order.json";
         write_text(file, kReversedText);
         fs::create_symlink(file, elsewhere / "dotfiles" / "current.json");
         return std::pair{file, elsewhere / "dotfiles" / "current.json"};
       }},
      {"a linked folder of the member's on the way",
       [](const fs::path& elsewhere, const Identity&) {
         const fs::path file = elsewhere / "real" / "order.json";
         write_text(file, kReversedText);
         fs::create_directory_symlink(elsewhere / "real", elsewhere / "via");
         return std::pair{file, elsewhere / "via" / "order.json"};
       }},
      {"a relative link beside it",
       [](const fs::path& elsewhere, const Identity&) {
         const fs::path file = elsewhere / "order.json";
         write_text(file, kReversedText);
         return std::pair{file, fs::path("../../" + elsewhere.filename().string() + "/order.json")};
       }},
  };
  for (const auto& who : identities())
    for (const auto& place : places) {
      SCOPED_TRACE(std::string(place.what) + ", as " + who.name);
      testing::TempDir home("velmoria-state-links");
      testing::TempDir elsewhere("velmoria-state-elsewhere");
      auto [file, link] = place.make(elsewhere.path(), who);
      if (link.is_relative()) {
        // Relative to the order file's folder, <home>/cfg: both temporary folders are in /tmp.
        link = fs::path("../..") / elsewhere.path().filename() / "order.json";
      }
      give(elsewhere.path(), who.uid());
      fs::create_directories(home / "cfg");
      fs::create_symlink(link, home / "cfg" / "member_engine_order.json");
      Driver driver(home.path(), who);
      ASSERT_TRUE(driver.process);
      EXPECT_EQ(driver.ask("member_engine_order_get")["ok"], kReversed);
      EXPECT_EQ(driver.ask("member_engine_order_set", {{"engines", kDefault}})["ok"], kDefault);
      EXPECT_EQ(driver.ask("member_engine_order_get")["ok"], kDefault);
      EXPECT_TRUE(fs::is_symlink(driver.order_file()));
      EXPECT_NE(text_of(file).find(R"("claude-max",)"), std::string::npos) << text_of(file);
      EXPECT_TRUE(set_aside(driver.order_file()).empty());
      EXPECT_EQ(driver.end(), std::optional<int>(0)) << text_of(home / "stderr.txt");
    }
}

// A damaged file reads as the default, and is kept aside, byte for byte, by the change that
// replaces it; a file of ordinary text that is not the order is replaced with nothing kept.
TEST(HeadlessStateLinks, ADamagedFileIsSetAsideBeforeItIsReplaced) {
  const struct {
    const char* what;
    std::string bytes;
    bool damaged;
  } files[] = {
      {"an empty file", "", true},
      {"NUL bytes", std::string("{\"engines\": [\0\0\0]}", 19), true},
      {"bytes that are not UTF-8", "{\"engines\": [\"\xff\xfe\"]}", true},
      {"text that is not the order", R"({"engines": ["another"]})", false},
      {"text in another script", "{\"engines\": [\"\xc3\xb1" "and\xc3\xba\"]}", false},
  };
  for (const auto& who : identities())
    for (const auto& file : files) {
      SCOPED_TRACE(std::string(file.what) + ", as " + who.name);
      testing::TempDir home("velmoria-state-damaged");
      write_text(home / "cfg" / "member_engine_order.json", file.bytes);
      Driver driver(home.path(), who);
      ASSERT_TRUE(driver.process);
      EXPECT_EQ(driver.ask("member_engine_order_get")["ok"], kDefault);
      EXPECT_EQ(driver.ask("member_engine_order_set", {{"engines", kReversed}})["ok"], kReversed);
      EXPECT_EQ(driver.ask("member_engine_order_get")["ok"], kReversed);
      const auto aside = set_aside(driver.order_file());
      if (file.damaged) {
        ASSERT_EQ(aside.size(), 1u);
        EXPECT_EQ(text_of(aside[0]), file.bytes);
      } else {
        EXPECT_TRUE(aside.empty());
      }
      EXPECT_EQ(driver.end(), std::optional<int>(0)) << text_of(home / "stderr.txt");
    }
}

}  // namespace
}  // namespace velmoria
