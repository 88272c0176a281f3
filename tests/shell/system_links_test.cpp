// The root's merged-/usr links become links in the jail only where they lead inside a folder the
// jail binds read-only; every other bind stays a bind.
#include <gtest/gtest.h>

#include "shell/sandbox/system_links.h"
#include "support/temp_dir.h"

namespace velmoria::shell {
namespace {

namespace fs = std::filesystem;

TEST(SystemLinks, OnlyLinksIntoABoundFolderBecomeLinks) {
  testing::TempDir root("velmoria-system-links");
  fs::create_directories(root / "usr/bin");
  fs::create_directories(root / "lib");
  fs::create_directories(root / "etc");
  fs::create_symlink("usr/bin", root / "bin");          // into /usr, bound: a link
  fs::create_symlink("usr/lib32", root / "lib32");      // into /usr, missing there: still a link, dangling
  fs::create_symlink("etc/x", root / "sbin");           // into /etc, not bound here: a bind
  fs::create_symlink("/usr/bin", root / "lib64");       // absolute: a bind
  fs::create_symlink("usr/../etc", root / "libx32");    // leaves the folder: a bind
  fs::create_symlink("usr", root / "opt");              // the bound folder itself: a bind
  const std::vector<std::string> rules = {
      "--unshare-all", "--ro-bind", "/usr", "/usr", "--ro-bind-try", "/bin", "/bin", "--ro-bind-try", "/lib32",
      "/lib32", "--ro-bind-try", "/sbin", "/sbin", "--ro-bind-try", "/lib64", "/lib64", "--ro-bind-try", "/libx32",
      "/libx32", "--ro-bind-try", "/opt", "/opt", "--ro-bind-try", "/lib", "/lib", "--bind", "/bin", "/bin",
      "--ro-bind", "/bin", "/elsewhere"};
  const std::vector<std::string> expected = {
      "--unshare-all", "--ro-bind", "/usr", "/usr", "--symlink", "usr/bin", "/bin", "--symlink", "usr/lib32",
      "/lib32", "--ro-bind-try", "/sbin", "/sbin", "--ro-bind-try", "/lib64", "/lib64", "--ro-bind-try", "/libx32",
      "/libx32", "--ro-bind-try", "/opt", "/opt", "--ro-bind-try", "/lib", "/lib", "--bind", "/bin", "/bin",
      "--ro-bind", "/bin", "/elsewhere"};
  EXPECT_EQ(with_system_links(rules, root.path()), expected);

  // Without /usr bound nothing is a link.
  std::vector<std::string> unbound = {"--ro-bind-try", "/bin", "/bin"};
  EXPECT_EQ(with_system_links(unbound, root.path()), unbound);
}

TEST(SystemLinks, AMountThroughALinkGoesWhereTheLinkLeads) {
  const std::vector<std::string> rules = {"--ro-bind", "/usr", "/usr", "--symlink", "usr/bin", "/bin",
                                          "--symlink", "usr/lib", "/lib"};
  struct Case {
    const char* target;
    const char* expected;
  } cases[] = {
      {"/bin", "/usr/bin"},         {"/bin/tools", "/usr/bin/tools"}, {"/lib/x/../y", "/usr/lib/y"},
      {"/binary", "/binary"},       {"/sbin", "/sbin"},               {"/usr/bin", "/usr/bin"},
      {"/home/me/bin", "/home/me/bin"},
  };
  for (const auto& c : cases) EXPECT_EQ(bind_target(rules, c.target), fs::path(c.expected)) << c.target;
}

}  // namespace
}  // namespace velmoria::shell
