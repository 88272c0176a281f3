// The desktop opener against stand-ins: a default application that records what it is handed and
// a file manager on a message bus of its own.
#include "platform/opener.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>

#include "platform/desktop_standins.h"

namespace velmoria {
namespace {

using std::chrono::milliseconds;
using testing::DefaultHandler;
using testing::FileManagerBus;
namespace fs = std::filesystem;

// Checks which paths DesktopOpener hands to the default application, and in what order, by
// comparing whole lists rather than the last entry. Both tests share `desktop`, so each takes the
// list as it stands, appends what its own calls should add, and waits for that length. The reveal
// test also gives a file manager the first chance on a bus started for the case, and expects the
// folder to be opened when that fails.
[[maybe_unused]] DefaultHandler& desktop = DefaultHandler::instance();

fs::path make_file(const fs::path& path, std::string_view text = "# Title\n") {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

TEST(DesktopOpener, OpensAFileInTheApplicationForItsTypeWithItsPathUnchanged) {
  testing::TempDir dir{"velmoria-open"};
  struct Case {
    const char* name;
    std::string file;
  } cases[] = {
      {"a note", "report.md"},
      {"plain text in a folder", "Notes/plan.txt"},
      {"a name with spaces, quotes and shell characters", "it's a \"budget\" & $(more) `x`.pdf"},
      {"a name that is not UTF-8", "caf\xE9 notes.md"},
  };
  DesktopOpener opener;
  auto expected = desktop.opened();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The content agrees with the extension, so the file has the same type whether it is judged by
    // name or by its first bytes.
    auto path = make_file(dir / c.file, c.file.ends_with(".pdf") ? "%PDF-1.4\n" : "# Title\n");
    auto opened = opener.open_path(path);
    ASSERT_TRUE(opened) << opened.error();
    expected.push_back(path.string());
    // The launch is recorded by another party, so the test waits for the count first. A path that
    // had been quoted, escaped or turned into a URI would differ from the plain string.
    EXPECT_EQ(desktop.wait_for(expected.size()), expected);
  }
  auto missing = opener.open_path(dir / "gone.md");
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().find("gone.md"), std::string::npos) << missing.error();
  // Nothing more was handed over: a launch from the refused call would come before this one.
  auto last = make_file(dir / "last.md");
  ASSERT_TRUE(opener.open_path(last));
  expected.push_back(last.string());
  EXPECT_EQ(desktop.wait_for(expected.size()), expected);
}

TEST(DesktopOpener, RevealSelectsTheItemInTheFileManagerElseOpensItsFolder) {
  testing::TempDir dir{"velmoria-reveal"};
  auto file = make_file(dir / "Notes" / "plan 1.md");
  // The file manager is addressed by URI, so the space in "plan 1.md" becomes %20. The fallback
  // below hands over the plain folder path instead.
  const std::string uri = "file://" + (dir / "Notes").string() + "/plan%201.md";
  // Session leaves bus_address unset, so the opener has to find the bus by itself.
  enum class Bus { StandIn, Unreachable, Session };
  struct Case {
    const char* name;
    Bus bus;
    std::vector<std::string> standin;
    bool asked;          // the file manager saw the call
    bool folder_opened;  // the folder went to the default application instead
  } cases[] = {
      {"the file manager shows it", Bus::StandIn, {}, true, false},
      {"the file manager refuses", Bus::StandIn, {"--answer=error"}, true, true},
      {"the file manager never answers", Bus::StandIn, {"--answer=never"}, true, true},
      {"nobody owns the file manager's name", Bus::StandIn, {"--no-name"}, false, true},
      {"the bus cannot be reached", Bus::Unreachable, {}, false, true},
      {"the session bus cannot be reached", Bus::Session, {}, false, true},
  };
  auto expected = desktop.opened();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Declared before the opener, so the bus outlives it within a case, and the next case starts
    // with a fresh one.
    std::optional<FileManagerBus> bus;
    DesktopOpenerOptions options;
    options.reveal_timeout = milliseconds{500};
    if (c.bus == Bus::StandIn) {
      bus.emplace(c.standin);
      ASSERT_FALSE(bus->address().empty());
      options.bus_address = bus->address();
    } else if (c.bus == Bus::Unreachable) {
      options.bus_address = "unix:path=" + (dir / "no-bus").string();
    }
    DesktopOpener opener(options);
    auto start = std::chrono::steady_clock::now();
    auto revealed = opener.reveal_item(file);
    auto took = std::chrono::steady_clock::now() - start;
    ASSERT_TRUE(revealed) << revealed.error();
    EXPECT_LT(took, std::chrono::seconds{5}) << "the reveal waited past its timeout";
    if (bus) {
      auto call = bus->next_call();
      ASSERT_EQ(call.has_value(), c.asked);
      if (call) {
        EXPECT_EQ((*call)["uris"], nlohmann::json::array({uri}));
      }
    }
    // When the file manager showed the item nothing is appended, so the comparison also catches a
    // folder opened needlessly.
    if (c.folder_opened) expected.push_back((dir / "Notes").string());
    EXPECT_EQ(desktop.wait_for(expected.size()), expected);
  }
}

}  // namespace
}  // namespace velmoria
