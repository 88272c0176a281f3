// Containment as the jails' checks ask it: whole components, after lexical normalisation.
#include "shell/sandbox/path_within.h"

#include <gtest/gtest.h>

namespace velmoria::shell {
namespace {

TEST(PathWithin, WholeComponentsOfNormalisedPaths) {
  struct Case {
    const char* inner;
    const char* outer;
    bool within;
  } cases[] = {
      {"/home/a", "/home/a", true},
      {"/home/a/b", "/home/a", true},
      {"/home/a", "/home/a/b", false},
      {"/home/ab", "/home/a", false},  // a sibling sharing a prefix
      {"/home/a", "/home/ab", false},
      {"/home/a/b", "/home/a/", true},  // a HOME given with a trailing slash
      {"/home/a/", "/home/a", true},
      {"/home/a//b/", "/home/a//", true},
      {"/home/a", "/home/a/b/", false},
      {"/home/./a/b", "/home/a", true},
      {"/home/a/b", "/home/./a/.", true},
      {"/home/a/../b", "/home/a", false},
      {"/home/b/../a/x", "/home/a", true},
      {"/etc", "/", true},
      {"/", "/etc", false},
      {"/", "/", true},
      {"a/b", "a", true},
      {"/a/b", "a", false},  // relative and absolute never contain one another
      {"a", "/a", false},
      {"", "/", false},
      {"/", "", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(path_within(c.inner, c.outer), c.within) << c.inner << " within " << c.outer;
  }
}

TEST(PathWithin, FoldersWithoutTrailingSeparatorsOrDots) {
  EXPECT_EQ(lexical_folder("/home/a/"), "/home/a");
  EXPECT_EQ(lexical_folder("/home/./a//"), "/home/a");
  EXPECT_EQ(lexical_folder("/home/a/.."), "/home");
  EXPECT_EQ(lexical_folder("/"), "/");
  EXPECT_EQ(lexical_folder("//"), "/");
}

}  // namespace
}  // namespace velmoria::shell
