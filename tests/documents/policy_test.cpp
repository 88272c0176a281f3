/*
 * Checks the managed policy that limits which folders a workspace may use, together with the path
 * and concurrency rules around it. A policy text is parsed for one scope, a folder is classed by
 * its path or by the mount table, and both results feed the decision whether a root is allowed.
 * Relative document paths are then judged as text, without touching the disk. The last test uses a
 * counter shared by the whole process, so permits must be released for other work to run.
 */
#include <gtest/gtest.h>

#include <future>

#include "documents/policy.h"
#include "documents_world.h"

namespace velmoria::documents {
namespace {
using testing_world::World;

// Success gives "ok" whether or not the scope has a policy; tests that care about the difference
// look inside the optional themselves.
std::string err(const Expected<std::optional<ManagedWorkspacePolicy>, IpcError>& r) {
  return r ? "ok" : r.error().display();
}

TEST(DocumentPolicy, ParsingTheManagedPolicy) {
  const std::string unsupported = "runtime error: managed document policy has an unsupported shape";
  const std::string malformed = "runtime error: managed document policy is malformed";
  struct Case {
    std::string value;
    std::string answer;  // "ok", "none" or the error
  };
  // Text that does not fit the expected keys and values is malformed, while text that fits but
  // breaks a rule, such as another version or approved roots that are missing, absolute or start
  // with a dot step, has an unsupported shape. A hidden folder like .config is still a valid
  // approved root. "none" means the document is valid but has no entry for the asked scope.
  std::vector<Case> cases{
      {R"({"version":1})", "none"},
      {R"({"version":1,"workspaces":{"ws-a":{"mode":"unrestricted"}}})", "ok"},
      {R"({"version":2})", unsupported},
      {R"({"version":1,"extra":true})", malformed},
      {R"({"version":1} x)", malformed},
      {"", malformed},
      {R"({"version":1,"workspaces":{"ws-a":{"mode":"somewhere"}}})", malformed},
      {R"({"version":1,"workspaces":{"ws-a":{"mode":"unrestricted","other":1}}})", malformed},
      {R"({"version":1,"workspaces":{"ws-a":{"mode":"approved_roots"}}})", unsupported},
      {R"({"version":1,"workspaces":{"ws-a":{"mode":"approved_roots","approvedRoots":["../Work"]}}})", unsupported},
      {R"({"version":1,"workspaces":{"ws-a":{"mode":"approved_roots","approvedRoots":["./Work"]}}})", unsupported},
      {R"({"version":1,"workspaces":{"ws-a":{"mode":"approved_roots","approvedRoots":["/Users/x"]}}})", unsupported},
      {R"({"version":1,"workspaces":{"ws-a":{"mode":"approved_roots","approvedRoots":["Work/Clients",".config/notes"]}}})", "ok"},
      // Another scope's broken shape does not spoil the asked one.
      {R"({"version":1,"workspaces":{"ws-b":{"mode":"approved_roots"},"ws-a":{"mode":"personal_only"}}})", "ok"},
      {R"({"version":1,"workspaces":{"ws-a":{"mode":"unrestricted","disallowedSources":["a","b"]}}})", malformed},
  };
  for (const auto& c : cases) {
    auto parsed = parse_managed_policy(c.value, "ws-a");
    // There are two layers: the outer result says whether parsing worked, the inner optional
    // whether the scope has a policy.
    std::string answer = !parsed ? parsed.error().display() : (*parsed ? "ok" : "none");
    EXPECT_EQ(answer, c.answer) << c.value;
  }
}

TEST(DocumentPolicy, SizeLimitIsExactlyAtItsBound) {
  std::string body = R"({"version":1})";
  // Trailing spaces keep the JSON valid, so size is the only thing that changes: 13 bytes of body
  // plus 65,523 spaces gives exactly 65,536.
  auto padded = [&](std::size_t size) { return body + std::string(size - body.size(), ' '); };
  EXPECT_EQ(err(parse_managed_policy(padded(65'536), "ws-a")), "ok");
  EXPECT_EQ(err(parse_managed_policy(padded(65'537), "ws-a")), "runtime error: managed document policy exceeds its safe limit");
}

TEST(DocumentPolicy, PublicSummary) {
  // Having no policy is shown as unrestricted but not managed, so the mode alone does not tell
  // whether an organization set it.
  auto none = public_policy(std::nullopt);
  EXPECT_FALSE(none.managed);
  EXPECT_EQ(none.mode, DocumentPolicyMode::Unrestricted);
  EXPECT_EQ(none.description, "You choose which folders this Workspace can read.");
  ManagedWorkspacePolicy personal{DocumentPolicyMode::PersonalOnly, {}, {}};
  EXPECT_EQ(public_policy(personal).description, "Your organization allows only local folders in your home directory.");
  EXPECT_TRUE(public_policy(personal).managed);
}

TEST(DocumentPolicy, SourceKindOfAFolder) {
  struct Case {
    std::string path;
    DocumentSourceKind kind;
  };
  using K = DocumentSourceKind;
  std::vector<Case> cases{
      {"/Users/a/Library/Mobile Documents/com~apple~CloudDocs/x", K::ICloud},
      {"/home/a/Google Drive/x", K::GoogleDrive},
      {"/home/a/OneDrive - Firm/x", K::OneDrive},
      {"/home/a/Dropbox (Team)/x", K::Dropbox},
      {"/Volumes/USB/x", K::Network},
      {"/mnt/x", K::Network},
      {"/media/a/stick", K::Network},
      {"/run/media/a/stick", K::Network},
      {"/run/user/1000/gvfs/smb-share:server=nas,share=docs", K::Network},
      {"/home/a/Nextcloud/Work", K::OnDevice},
      {"//server/share", K::Network},
      {"\\\\?\\UNC\\server\\share", K::Network},
      {"\\\\?\\C:\\x", K::OnDevice},
      {"/", K::OnDevice},
      {"/Users/a/Docs", K::OnDevice},
  };
  for (const auto& c : cases) EXPECT_EQ(source_kind_for_root(c.path), c.kind) << c.path;
}

TEST(DocumentPolicy, NetworkAndSyncMountsFromTheMountTable) {
  // The fields are device, mount point, type and options, split by spaces, so a space inside a
  // mount point is written as the octal escape \040. It has to be decoded before comparing, or
  // "/home/a/My Cloud" would never match.
  std::string mounts =
      "/dev/sda1 / ext4 rw 0 0\n"
      "nas:/export /home/a/Shared nfs4 rw 0 0\n"
      "remote: /home/a/My\\040Cloud fuse.rclone rw 0 0\n"
      "tmpfs /home/a/Shared/local tmpfs rw 0 0\n";
  EXPECT_EQ(source_kind_with_mounts("/home/a/Shared/x", mounts), DocumentSourceKind::Network);
  EXPECT_EQ(source_kind_with_mounts("/home/a/My Cloud/notes", mounts), DocumentSourceKind::Network);
  EXPECT_EQ(source_kind_with_mounts("/home/a/Shared/local/x", mounts), DocumentSourceKind::OnDevice);  // deeper mount wins
  // The mount point /home/a/Shared is a prefix of this text but not a parent folder, so matching
  // has to stop at whole components. The path falls back to the ext4 root.
  EXPECT_EQ(source_kind_with_mounts("/home/a/SharedOther", mounts), DocumentSourceKind::OnDevice);
  EXPECT_EQ(source_kind_with_mounts("/home/a/Docs", mounts), DocumentSourceKind::OnDevice);
}

TEST(DocumentPolicy, PersonalOnlyAndApprovedRoots) {
  World world;
  auto work = world.folder("Work");
  auto year = world.folder("Work/2024");
  auto workshop = world.folder("Workshop");
  // Resolves links in the temporary folder's path, so the check below compares against the real
  // home folder.
  auto home = std::filesystem::canonical(world.home);
  ManagedWorkspacePolicy personal{DocumentPolicyMode::PersonalOnly, {}, {}};
  // The home folder itself is refused; only folders inside it are allowed.
  EXPECT_FALSE(*policy_allows_root(world.context, personal, home, DocumentSourceKind::OnDevice));
  EXPECT_TRUE(*policy_allows_root(world.context, personal, work, DocumentSourceKind::OnDevice));
  EXPECT_FALSE(*policy_allows_root(world.context, personal, "/Volumes/USB", DocumentSourceKind::Network));
  auto dropbox = world.folder("Dropbox/x");
  // Lying in the home folder is not enough: the Dropbox kind rules this folder out.
  EXPECT_FALSE(*policy_allows_root(world.context, personal, dropbox, source_kind_for_root(dropbox)));
  // A sync client's folder in the home folder is a local folder, not an external drive.
  auto synced = world.folder("Nextcloud/notes");
  EXPECT_TRUE(*policy_allows_root(world.context, personal, synced, source_kind_for_root(synced)));

  ManagedWorkspacePolicy approved{DocumentPolicyMode::ApprovedRoots, {"Work"}, {}};
  EXPECT_TRUE(*policy_allows_root(world.context, approved, work, DocumentSourceKind::OnDevice));
  EXPECT_TRUE(*policy_allows_root(world.context, approved, year, DocumentSourceKind::OnDevice));
  // Approved roots are relative to the home folder and cover what lies beneath them, so Work
  // admits Work/2024, but Workshop merely starts with the same letters.
  EXPECT_FALSE(*policy_allows_root(world.context, approved, workshop, DocumentSourceKind::OnDevice));
  ManagedWorkspacePolicy missing{DocumentPolicyMode::ApprovedRoots, {"Nowhere"}, {}};
  // An approved root that does not exist allows nothing and is no error, so one stale entry does
  // not fail the check.
  EXPECT_FALSE(*policy_allows_root(world.context, missing, work, DocumentSourceKind::OnDevice));

  // Blocked sources apply even in the unrestricted mode.
  ManagedWorkspacePolicy blocked{DocumentPolicyMode::Unrestricted, {}, {DocumentSourceKind::Dropbox}};
  EXPECT_FALSE(*policy_allows_root(world.context, blocked, dropbox, DocumentSourceKind::Dropbox));
  EXPECT_TRUE(*policy_allows_root(world.context, blocked, work, DocumentSourceKind::OnDevice));

  // Without a home folder nothing can be compared, so the answer is an error rather than a plain
  // no.
  world.vars->unset("HOME");
  EXPECT_EQ(policy_allows_root(world.context, personal, work, DocumentSourceKind::OnDevice).error().display(),
            "runtime error: home directory is unavailable");
}

TEST(DocumentPolicy, RelativeDocumentPaths) {
  const std::string invalid = "runtime error: invalid document path";
  const std::string outside = "runtime error: document path is outside the visible catalog";
  const std::string control = "runtime error: document path must not contain control characters";
  std::string deep;
  // Builds "d/d/.../d" with 33 components, each harmless alone, so the depth is what gets refused.
  for (int i = 0; i < 33; ++i) deep += (i ? "/" : "") + std::string("d");
  struct Case {
    std::string path;
    std::string answer;
  };
  // A dot step is accepted in the middle of a path but not at its start. Components are judged
  // from left to right, so ".hidden/../x" fails on the hidden name before its ".." is reached. The
  // NUL case passes a length of 9 because a plain literal would end at "a.txt". Control characters
  // are found by code point, not by byte: U+00C2 is encoded as C3 82 and is fine, although 82
  // alone falls in the range of U+0080 to U+009F.
  std::vector<Case> cases{
      {"a/./b", "ok"},          {"notes.md", "ok"},       {"./a", invalid},        {"a/../b", invalid},
      {"/etc/passwd", invalid}, {".git/config", outside}, {"Node_Modules/x", outside}, {deep, outside},
      {"", outside},            {"a/\xff", invalid},      {".hidden/../x", outside},
      // Control characters anywhere, checked before the components: a name is cut at its NUL.
      {std::string("a.txt\0.md", 9), control}, {std::string("\0", 1), control}, {"a\tb.md", control},
      {"a\x1f.md", control},   {"a\x7f.md", control},   {"a/\u0080.md", control}, {"\u009f/a.md", control},
      {".git/\n", control},    {"a\u00a0b.md", "ok"},   {"a\u00c2.md", "ok"},
  };
  for (const auto& c : cases) {
    auto r = validate_selected_root_path_policy(c.path);
    EXPECT_EQ(r ? "ok" : r.error().display(), c.answer) << c.path;
  }
}

TEST(DocumentPolicy, AtMostTwoDocumentJobsAtOnce) {
  auto first = try_document_work_permit();
  auto second = try_document_work_permit();
  ASSERT_TRUE(first && second);
  auto third = try_document_work_permit();
  ASSERT_FALSE(third);
  EXPECT_EQ(third.error().display(), "runtime error: document library is busy; try again");
  { auto released = std::move(*first); }
  // Moving the first permit into the block above ended its life there, which freed one of the two
  // places. The new permit stays in a variable so that both places are taken again for the check
  // below.
  auto again = try_document_work_permit();
  EXPECT_TRUE(again);
  // Permits taken on other threads count alike.
  auto elsewhere = std::async(std::launch::async, [] { return try_document_work_permit().has_value(); });
  // The count belongs to the process, so a thread that holds no permit itself is still refused.
  EXPECT_FALSE(elsewhere.get());
}

}  // namespace
}  // namespace velmoria::documents
