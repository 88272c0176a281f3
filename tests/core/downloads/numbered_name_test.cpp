#include "core/downloads/numbered_name.h"

#include <gtest/gtest.h>
#include <limits.h>

#include <cerrno>
#include <map>
#include <set>
#include <vector>

namespace velmoria {
namespace {

TEST(NumberedName, NumbersBeforeTheExtension) {
  struct Case {
    const char* name;
    int n;
    const char* numbered;
  };
  for (const Case& c : std::initializer_list<Case>{{"log.csv", 1, "log.csv"},
                                                   {"log.csv", 2, "log (2).csv"},
                                                   {"log.csv", 12, "log (12).csv"},
                                                   {"archive.tar.gz", 2, "archive.tar (2).gz"},
                                                   {"README", 3, "README (3)"},
                                                   {".hidden", 2, ".hidden (2)"},
                                                   {"notes.", 2, "notes (2)."}})
    EXPECT_EQ(numbered_copy_name(c.name, c.n), c.numbered) << c.name << " " << c.n;
}

// A folder's names as `take` sees them: a name is taken only when free, and a name listed in
// `failing` fails with its errno, as a disk refusing the write would.
struct Folder {
  std::set<std::string> names;
  std::map<std::string, int> failing;
  std::vector<std::string> offered;

  bool take(const std::string& name) {
    offered.push_back(name);
    if (auto fault = failing.find(name); fault != failing.end()) {
      errno = fault->second;
      return false;
    }
    if (!names.insert(name).second) {
      errno = EEXIST;
      return false;
    }
    return true;
  }
  auto taker() {
    return [this](const std::string& name) { return take(name); };
  }
};

TEST(NumberedName, TakesTheFirstNameNothingHas) {
  Folder folder{{"log.csv", "log (2).csv", "log (4).csv"}, {}, {}};
  auto first = take_numbered_name("log.csv", folder.taker());
  ASSERT_TRUE(first);
  EXPECT_EQ(*first, "log (3).csv");
  auto second = take_numbered_name("log.csv", folder.taker());
  ASSERT_TRUE(second);
  EXPECT_EQ(*second, "log (5).csv");
  auto fresh = take_numbered_name("other.csv", folder.taker());
  ASSERT_TRUE(fresh);
  EXPECT_EQ(*fresh, "other.csv");
  EXPECT_EQ(folder.offered, (std::vector<std::string>{"log.csv", "log (2).csv", "log (3).csv", "log.csv", "log (2).csv",
                                                      "log (3).csv", "log (4).csv", "log (5).csv", "other.csv"}));
}

TEST(NumberedName, SaysWhichNameFailedAndWhy) {
  struct Case {
    const char* what;
    Folder folder;
    std::string name;
    std::string failed;
    int code;
  };
  std::vector<Case> cases;
  cases.push_back({"a disk that takes nothing", {{"log.csv"}, {{"log (2).csv", ENOSPC}}, {}}, "log.csv", "log (2).csv", ENOSPC});
  cases.push_back({"a folder that cannot be written", {{}, {{"log.csv", EACCES}}, {}}, "log.csv", "log.csv", EACCES});
  // A refusal that names no reason is a failure all the same, never "taken".
  cases.push_back({"a refusal without a reason", {{}, {{"log.csv", 0}}, {}}, "log.csv", "log.csv", EIO});
  // The longest name a folder holds is taken; its numbered form would be too long, so it is not offered.
  const std::string longest(NAME_MAX, 'a');
  cases.push_back({"a numbered name too long", {{longest}, {}, {}}, longest, longest + " (2)", ENAMETOOLONG});
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto offered_before = c.folder.offered.size();
    auto taken = take_numbered_name(c.name, c.folder.taker());
    ASSERT_FALSE(taken) << *taken;
    EXPECT_EQ(taken.error().name, c.failed);
    EXPECT_EQ(taken.error().code, c.code);
    if (c.code == ENAMETOOLONG) {
      EXPECT_EQ(c.folder.offered.size(), offered_before + 1);  // only the name itself
    }
  }
}

TEST(NumberedName, StopsWhenEveryNumberedNameIsTaken) {
  Folder folder;
  for (int n = 1; n <= kMaxNumberedNames; ++n) folder.names.insert(numbered_copy_name("log.csv", n));
  auto taken = take_numbered_name("log.csv", folder.taker());
  ASSERT_FALSE(taken);
  EXPECT_EQ(taken.error().code, 0);
  EXPECT_EQ(taken.error().name, "log.csv");
  EXPECT_EQ(folder.offered.size(), static_cast<std::size_t>(kMaxNumberedNames));
  // One name fewer taken and the last number is the one answered.
  folder.names.erase(numbered_copy_name("log.csv", kMaxNumberedNames));
  auto last = take_numbered_name("log.csv", folder.taker());
  ASSERT_TRUE(last);
  EXPECT_EQ(*last, numbered_copy_name("log.csv", kMaxNumberedNames));
}

}  // namespace
}  // namespace velmoria
