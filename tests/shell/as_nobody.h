// The jail tests once more as nobody (65534), the way an unprivileged member's back end runs them:
// where the tests run as root, a test runs some of this program's own tests again under that id.
// Those tests make their folders in a place of nobody's in the build tree, named to them by
// VELMORIA_TEST_PLACE (the build tree's own folders are root's); where the tests already run
// unprivileged, they ran as the member and nothing runs again.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/child_process.h"

namespace velmoria::shell::as_nobody {

inline constexpr const char* kPlaceVariable = "VELMORIA_TEST_PLACE";
inline constexpr uid_t kNobody = 65534;

// Where a test makes its folders: the place nobody was given, else `usual`.
inline std::filesystem::path place_or(const std::filesystem::path& usual) {
  const char* place = std::getenv(kPlaceVariable);
  return place && *place ? std::filesystem::path(place) : usual;
}

// A new folder `prefix`-XXXXXX in the place nobody was given, else in `usual` (made when missing);
// empty when none could be made.
inline std::filesystem::path fresh_folder(const std::filesystem::path& usual, const std::string& prefix) {
  const std::filesystem::path parent = place_or(usual);
  std::error_code ec;
  std::filesystem::create_directories(parent, ec);
  std::string pattern = (parent / (prefix + "-XXXXXX")).string();
  return ::mkdtemp(pattern.data()) ? std::filesystem::path(pattern) : std::filesystem::path();
}

// Runs this program's tests matching `filter` as nobody, in a place of nobody's made under
// `build_folder` and removed afterwards; skips the calling test where this is not root.
inline void rerun(const std::string& filter, const std::filesystem::path& build_folder) {
  if (::geteuid() != 0) GTEST_SKIP() << "already unprivileged: these tests ran as this member";
  std::error_code ec;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", ec);
  ASSERT_FALSE(ec) << ec.message();
  std::filesystem::create_directories(build_folder);
  std::string pattern = (build_folder / "nobody-XXXXXX").string();
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  const std::filesystem::path place = pattern;
  ASSERT_EQ(::chown(place.c_str(), kNobody, kNobody), 0);

  std::vector<std::string> env;
  for (char** entry = environ; *entry; ++entry)
    if (!std::string_view(*entry).starts_with(std::string(kPlaceVariable) + "=")) env.emplace_back(*entry);
  env.push_back(std::string(kPlaceVariable) + "=" + place.string());
  ChildOptions options;
  options.env = env;
  options.cwd = place;
  options.timeout = std::chrono::minutes(10);
  auto ran = run_child({"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--", program.string(),
                        "--gtest_filter=" + filter},
                       options);
  std::filesystem::remove_all(place, ec);
  ASSERT_TRUE(ran) << ran.error().display();
  EXPECT_TRUE(ran->succeeded()) << "as nobody:\n" << ran->stdout_text << ran->stderr_text;
  EXPECT_EQ(ran->stdout_text.find("[  SKIPPED ]"), std::string::npos) << "as nobody:\n" << ran->stdout_text;
  EXPECT_NE(ran->stdout_text.find("[  PASSED  ]"), std::string::npos) << ran->stdout_text;
}

}  // namespace velmoria::shell::as_nobody
