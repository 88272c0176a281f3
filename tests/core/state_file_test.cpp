#include <gtest/gtest.h>

#include <filesystem>

#include "core/state_file.h"
#include "support/temp_dir.h"

namespace velmoria {
namespace {

struct Prefs {
  std::string theme;
  std::uint32_t size = 0;
  VELMORIA_RECORD(Prefs, "")
  static constexpr auto fields() { return std::tuple{field("theme", &Prefs::theme), field("size", &Prefs::size)}; }
};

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

}  // namespace
}  // namespace velmoria
