/*
 * Lays out real files under a World, stores folder grants, builds the catalog for "ws-a" and
 * checks which documents, roots and access state come out. Files, permissions and grants must be
 * in place before the build, since it reads them from disk; storing again replaces the earlier
 * grants. Limits and the backup answer are changed on the environment passed to the build. Paths
 * are mostly compared sorted, because folder order is not fixed. The remaining tests give text or
 * paths straight to the rules for extensions, Git settings and displayed locations.
 */
#include <fcntl.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <thread>

#include "core/text/unicode_text.h"
#include "documents/catalog.h"
#include "documents/open_document.h"
#include "documents_world.h"

namespace velmoria::documents {
namespace {
using testing_world::World;
using testing_world::write_text;

// Drops the catalog's own order and sorts by bytes, so capitals come first: "Deck.key" stands
// before "plan.MD".
std::vector<std::string> paths_of(const DocumentCatalog& catalog) {
  std::vector<std::string> out;
  for (const auto& f : catalog.files) out.push_back(f.relative_path);
  std::sort(out.begin(), out.end());
  return out;
}

TEST(Catalog, NoGrantsNeedsConsentOrReviewOfTheOlderStore) {
  World world;
  auto env = world.env();
  auto empty = build_catalog_for_folder_grants(env, "ws-a");
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->access, DocumentAccess::NeedsConsent);
  EXPECT_EQ(empty->grant_id, std::nullopt);
  EXPECT_FALSE(empty->truncated);
  // An absent grant id is written as an explicit null.
  EXPECT_EQ(write_json(*empty)["grantId"], Json(nullptr));

  std::filesystem::create_directories(world.app_data);
  // A version 1 store with a single id of 64 characters and no folder details. It leads to a
  // review, where having no store at all leads to a request for consent.
  write_text(world.app_data / kGrantStoreFile, R"({"version":1,"grantIds":[")" + std::string(64, 'a') + R"("]})");
  ::chmod((world.app_data / kGrantStoreFile).c_str(), 0600);
  EXPECT_EQ(build_catalog_for_folder_grants(env, "ws-a")->access, DocumentAccess::ReviewRequired);
}

TEST(Catalog, WalkListsDocumentsAndSkipsWhatIsNotOne) {
  World world;
  auto root = world.folder("Notes");
  write_text(root / "plan.MD", "# plan");
  write_text(root / "sub/report.pdf", "%PDF-1.4");
  // This file and the next two have extensions that can be previewed as text but have no document
  // kind, so the walk leaves them out.
  write_text(root / "data.json", "{}");
  write_text(root / "conf.yaml", "a: 1");
  write_text(root / "run.log", "x");
  // These two are left out by name, in any case, although their extension is a document's.
  write_text(root / "AGENTS.md", "x");
  write_text(root / "Claude.MD", "x");
  write_text(root / "noext", "x");
  // A leading dot hides a file, and likewise the folder on the next line with all it holds.
  write_text(root / ".hidden.md", "x");
  write_text(root / ".git/notes.md", "x");
  // Some folders are skipped by name, again in any case, as "Target" shows. The gear sign at the
  // start of a folder name has the same effect.
  write_text(root / "node_modules/pkg/readme.md", "x");
  write_text(root / "Target/out.md", "x");
  write_text(root / "\u2699 settings/x.md", "x");
  // A folder with a package extension is listed as one document. Its size is the sum of the files
  // inside, 100 + 20 = 120 bytes.
  write_text(root / "Deck.key/Data/slide.bin", std::string(100, 'x'));
  write_text(root / "Deck.key/Index.zip", std::string(20, 'x'));
  write_text(world.home / "outside.md", "x");
  // Following either link would bring outside.md into the catalog from beyond the granted folder.
  std::filesystem::create_symlink(world.home / "outside.md", root / "link.md");
  std::filesystem::create_directory_symlink(world.home, root / "homelink");
  // The name looks like a document, but a pipe is no regular file, and opening one to read can
  // block until a writer comes.
  ASSERT_EQ(::mkfifo((root / "pipe.md").c_str(), 0600), 0);
  world.store({world.grant_of(root)});

  auto catalog = build_catalog_for_folder_grants(world.env(), "ws-a");
  ASSERT_TRUE(catalog) << catalog.error().display();
  EXPECT_EQ(paths_of(*catalog), (std::vector<std::string>{"Deck.key", "plan.MD", "sub/report.pdf"}));
  EXPECT_EQ(catalog->access, DocumentAccess::Ready);
  // Leaving out what is not a document does not count as cutting the catalog short.
  EXPECT_FALSE(catalog->truncated);
  for (const auto& f : catalog->files) {
    // The id follows from the root and the relative path alone, so it can be computed again
    // without the catalog.
    EXPECT_EQ(f.id, document_id(f.root_id, f.relative_path));
    EXPECT_EQ(f.source, "On this device");
    if (f.relative_path == "plan.MD") {
      // The extension is put in lower case, while the relative path keeps the name as it is on
      // disk.
      EXPECT_EQ(f.extension, "md");
      EXPECT_EQ(f.kind, DocumentKind::Markdown);
      EXPECT_EQ(f.preview_kind, PreviewKind::Markdown);
      EXPECT_EQ(f.folder, "Notes");
    } else if (f.relative_path == "sub/report.pdf") {
      // The shown folder starts with the root's name, followed by the subfolder inside it.
      EXPECT_EQ(f.folder, "Notes/sub");
      EXPECT_EQ(f.kind, DocumentKind::Pdf);
    } else {
      EXPECT_EQ(f.kind, DocumentKind::Presentation);
      EXPECT_EQ(f.size_bytes, 120u);  // the package's files, not entered
    }
  }
}

// Every extension's kind and preview, and the near misses that are none of them.
TEST(Catalog, KindAndPreviewOfEveryExtension) {
  using K = DocumentKind;
  using P = PreviewKind;
  // An empty kind means that the walk does not list the extension. The preview has an answer
  // either way, with NativeOnly as the fallback for unknown extensions.
  struct Case {
    std::string_view extension;
    std::optional<DocumentKind> kind;
    PreviewKind preview;
  };
  // Kind and preview are separate answers: "epub" is of kind Text but needs extraction, and "csv"
  // is a Spreadsheet shown as plain text.
  const Case cases[] = {
      {"md", K::Markdown, P::Markdown}, {"markdown", K::Markdown, P::Markdown}, {"mdx", K::Markdown, P::Markdown},
      {"txt", K::Text, P::Text}, {"text", K::Text, P::Text}, {"htm", K::Text, P::Text}, {"html", K::Text, P::Text},
      {"epub", K::Text, P::ExtractedMarkdown}, {"pdf", K::Pdf, P::Pdf}, {"doc", K::Word, P::ExtractedMarkdown},
      {"docx", K::Word, P::ExtractedMarkdown}, {"odt", K::Word, P::ExtractedMarkdown}, {"rtf", K::Word, P::ExtractedMarkdown},
      {"pages", K::Word, P::NativeOnly}, {"ppt", K::Presentation, P::ExtractedMarkdown},
      {"pptx", K::Presentation, P::ExtractedMarkdown}, {"odp", K::Presentation, P::ExtractedMarkdown},
      {"key", K::Presentation, P::NativeOnly}, {"xls", K::Spreadsheet, P::ExtractedMarkdown},
      {"xlsx", K::Spreadsheet, P::ExtractedMarkdown}, {"csv", K::Spreadsheet, P::Text}, {"tsv", K::Spreadsheet, P::Text},
      {"ods", K::Spreadsheet, P::ExtractedMarkdown}, {"numbers", K::Spreadsheet, P::NativeOnly},
      {"png", K::Image, P::NativeOnly}, {"jpg", K::Image, P::NativeOnly}, {"jpeg", K::Image, P::NativeOnly},
      {"gif", K::Image, P::NativeOnly}, {"webp", K::Image, P::NativeOnly}, {"bmp", K::Image, P::NativeOnly},
      {"tif", K::Image, P::NativeOnly}, {"tiff", K::Image, P::NativeOnly}, {"heic", K::Image, P::NativeOnly},
      {"svg", K::Image, P::NativeOnly},
      // Previewed as text, not catalogued.
      {"log", std::nullopt, P::Text}, {"yml", std::nullopt, P::Text}, {"yaml", std::nullopt, P::Text},
      {"xml", std::nullopt, P::Text}, {"json", std::nullopt, P::Text},
      // Neither: the answers are for lower-case extensions, whole.
      {"", std::nullopt, P::NativeOnly}, {"MD", std::nullopt, P::NativeOnly}, {"Pdf", std::nullopt, P::NativeOnly},
      {"m", std::nullopt, P::NativeOnly}, {"mdd", std::nullopt, P::NativeOnly}, {"markdowns", std::nullopt, P::NativeOnly},
      {"xmarkdown", std::nullopt, P::NativeOnly}, {"tif ", std::nullopt, P::NativeOnly}, {".md", std::nullopt, P::NativeOnly},
      {"md\xC3\xA9", std::nullopt, P::NativeOnly}, {"exe", std::nullopt, P::NativeOnly}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.extension));
    EXPECT_EQ(document_kind_for_extension(c.extension), c.kind);
    EXPECT_EQ(preview_kind_for_extension(c.extension), c.preview);
  }

  // The walk takes the same answers from a name's extension in any case.
  World world;
  auto root = world.folder("Kinds");
  // What counts is the part after the last dot: "g.tar.PDF" is a PDF, "h.md.bak" is not Markdown
  // and "f." has an empty extension. Five of the nine names are listed.
  for (auto name : {"a.TIFF", "b.Numbers", "c.MarkDown", "d.JSON", "e.markdownx", "f.", "g.tar.PDF", "h.md.bak", "i.html"})
    write_text(root / name, "x");
  world.store({world.grant_of(root)});
  auto catalog = build_catalog_for_folder_grants(world.env(), "ws-a");
  ASSERT_TRUE(catalog) << catalog.error().display();
  EXPECT_EQ(paths_of(*catalog), (std::vector<std::string>{"a.TIFF", "b.Numbers", "c.MarkDown", "g.tar.PDF", "i.html"}));
  for (const auto& f : catalog->files) {
    auto kind = document_kind_for_extension(f.extension);
    ASSERT_TRUE(kind) << f.extension;
    EXPECT_EQ(f.kind, *kind);
    EXPECT_EQ(f.preview_kind, preview_kind_for_extension(f.extension));
    // The two rule functions answer for lower case only, so a catalogued extension must already be
    // in that form.
    EXPECT_EQ(f.extension, text::ascii_lower(f.extension));
  }
}

TEST(Catalog, PausedUnavailableAndGrantSetId) {
  World world;
  auto a = world.folder("A");
  auto b = world.folder("B");
  auto gone = world.folder("Gone");
  write_text(a / "a.md", "x");
  // The third argument pauses the grant for B.
  auto ga = world.grant_of(a), gb = world.grant_of(b, "ws-a", true), gg = world.grant_of(gone);
  // Removed after its grant was made, so the stored grant points to a folder that is no longer
  // there.
  std::filesystem::remove(gone);
  world.store({ga, gb, gg});
  auto catalog = build_catalog_for_folder_grants(world.env(), "ws-a");
  ASSERT_TRUE(catalog);
  // Roots follow the stored order and include the grants that could not be scanned.
  ASSERT_EQ(catalog->roots.size(), 3u);
  EXPECT_EQ(catalog->roots[0].status, DocumentGrantStatus::Active);
  EXPECT_EQ(catalog->roots[1].status, DocumentGrantStatus::Paused);
  EXPECT_EQ(catalog->roots[2].status, DocumentGrantStatus::Unavailable);
  EXPECT_EQ(catalog->roots[2].reason, "This folder moved, became unavailable, or is no longer allowed by policy.");
  // The missing folder makes the catalog incomplete. A paused one alone does not, as the last part
  // of this test shows.
  EXPECT_TRUE(catalog->truncated);
  EXPECT_EQ(catalog->access, DocumentAccess::Partial);
  EXPECT_EQ(paths_of(*catalog), std::vector<std::string>{"a.md"});
  // Kept to compare with the id after the same three grants are stored in another order.
  auto id = catalog->grant_id;

  // Reordering the grants reorders the roots, not the grant-set id.
  world.store({gg, gb, ga});
  auto reordered = build_catalog_for_folder_grants(world.env(), "ws-a");
  EXPECT_EQ(reordered->grant_id, id);
  EXPECT_EQ(reordered->roots[0].id, gg.id);

  // Everything paused: no scan, paused, not truncated.
  ga.paused = true;
  // The missing folder is left out this time, so the paused state is seen without an unavailable
  // root beside it.
  world.store({ga, gb});
  auto paused = build_catalog_for_folder_grants(world.env(), "ws-a");
  EXPECT_EQ(paused->access, DocumentAccess::Paused);
  EXPECT_FALSE(paused->truncated);
  EXPECT_TRUE(paused->files.empty());
}

TEST(Catalog, DepthLimitAndDocumentBudget) {
  World world;
  auto root = world.folder("Deep");
  std::filesystem::path level31 = root;
  // With the root as level 0, this path ends in a folder at level 31, the deepest one the walk
  // enters.
  for (int i = 0; i < 31; ++i) level31 /= "d";
  write_text(level31 / "deep.md", "x");
  world.store({world.grant_of(root)});
  auto shallow = build_catalog_for_folder_grants(world.env(), "ws-a");
  EXPECT_EQ(shallow->files.size(), 1u);
  EXPECT_FALSE(shallow->truncated);
  write_text(level31 / "d" / "deeper.md", "x");  // level 32: not entered
  auto cut = build_catalog_for_folder_grants(world.env(), "ws-a");
  EXPECT_EQ(cut->files.size(), 1u);
  // The file list is the same as before, so the flag is the sign that something deeper was passed
  // over.
  EXPECT_TRUE(cut->truncated);

  World small;
  auto many = small.folder("Many");
  for (int i = 0; i < 12; ++i) write_text(many / fmt::format("f{}.md", i), "x");
  small.store({small.grant_of(many)});
  auto env = small.env();
  // Twelve files against a budget of ten: the walk keeps ten and reports the cut.
  env.budget.max_documents = 10;
  auto capped = build_catalog_for_folder_grants(env, "ws-a");
  EXPECT_EQ(capped->files.size(), 10u);
  EXPECT_TRUE(capped->truncated);
  // Back to the defaults first, so that the entry limit alone decides the next result.
  env.budget = {};
  env.budget.max_entries = 5;
  auto entries = build_catalog_for_folder_grants(env, "ws-a");
  // The fifth entry counted spends the budget before its file is added.
  EXPECT_EQ(entries->files.size(), 4u);
  EXPECT_TRUE(entries->truncated);
}

// The document budget is counted in the order of the walk, across folders: a smaller budget keeps
// a part of what a larger one keeps.
TEST(Catalog, DocumentBudgetCountedInWalkOrderAcrossFolders) {
  World world;
  auto root = world.folder("Spread");
  // Makes 90 × 4 = 360 files, 45 of the inner folders under d0 and 45 under d1. The two files at
  // the top bring the total to 362.
  for (int d = 0; d < 90; ++d)
    for (int f = 0; f < 4; ++f) write_text(root / fmt::format("d{}/e{}/n{}.md", d % 2, d, f), "x");
  write_text(root / "top1.md", "x");
  write_text(root / "top2.txt", "x");
  world.store({world.grant_of(root)});
  auto env = world.env();
  std::vector<std::string> larger;
  // The budgets must go down, because each result is compared with the one before it. 361 is one
  // short of the total, so it must already report a cut.
  for (std::size_t budget : {1000, 361, 200, 130, 61, 60, 5, 1}) {
    env.budget.max_documents = budget;
    auto catalog = build_catalog_for_folder_grants(env, "ws-a");
    ASSERT_TRUE(catalog) << catalog.error().display();
    auto paths = paths_of(*catalog);
    EXPECT_EQ(paths.size(), std::min<std::size_t>(budget, 362)) << budget;
    EXPECT_EQ(catalog->truncated, budget < 362) << budget;
    if (!larger.empty()) {
      // std::includes needs both ranges sorted, which paths_of provides. A walk that shared out
      // the budget by timing could keep a file here that the larger budget had dropped.
      EXPECT_TRUE(std::includes(larger.begin(), larger.end(), paths.begin(), paths.end())) << budget;
    }
    larger = paths;
  }
}

// Drops, for the calling thread and the threads it starts, the two capabilities that let root pass
// over a folder's permissions; false when it cannot.
bool drop_permission_override() {
  // Process id 0 means the calling thread.
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  // Version 3 of this interface passes 64 capability bits as two 32-bit blocks, so the array needs
  // two elements. Both bits cleared below are in the first block.
  __user_cap_data_struct data[2]{};
  // The current sets are read first, so that writing them back changes nothing but the two bits.
  if (::syscall(SYS_capget, &header, data) != 0) return false;
  // Taking the bits out of the effective set is enough, as that is the set the kernel checks on
  // file access.
  data[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
  return ::syscall(SYS_capset, &header, data) == 0;
}

// A file whose status cannot be taken (its folder can be listed, not searched) is left out, the
// catalog says so, and it takes no place in the budget from the documents after it.
TEST(Catalog, AFileWhoseStatusFailsIsLeftOutAndNotCounted) {
  World world;
  auto first = world.folder("First");
  auto shut = first / "shut";
  for (int f = 0; f < 5; ++f) write_text(shut / fmt::format("n{}.md", f), "x");
  auto second = world.folder("Second");
  for (int f = 0; f < 3; ++f) write_text(second / fmt::format("k{}.md", f), "x");
  world.store({world.grant_of(first), world.grant_of(second)});
  // Read permission without search permission lets the folder be listed while a stat of anything
  // inside fails.
  ASSERT_EQ(::chmod(shut.c_str(), 0600), 0);
  // Restores access on every way out of the test, a failed assertion and the skip included. Being
  // declared after the World, it runs before the World is destroyed, so the folder can be entered
  // again by then.
  struct Reopen {
    std::filesystem::path path;
    ~Reopen() { ::chmod(path.c_str(), 0700); }
  } reopen{shut};

  auto env = world.env();
  // Filled by the thread and checked after the join, because a fatal assertion or a skip has to
  // return from the test body itself.
  std::vector<std::optional<Expected<DocumentCatalog, IpcError>>> catalogs;
  bool shut_out = false;
  // Capabilities belong to a thread, so the loss stays in this one and the other tests keep
  // theirs.
  std::thread([&] {
    struct stat st{};
    // Proves that the setup works before relying on it: the stat must fail for lack of permission
    // and not for another reason. errno is read right after the call that sets it.
    shut_out = drop_permission_override() && ::stat((shut / "n0.md").c_str(), &st) != 0 && errno == EACCES;
    if (!shut_out) return;
    // A budget of 3 is exactly what the second folder needs. If the five unreadable files were
    // counted, they would use it up first. The default budget shows the same result with room to
    // spare.
    for (std::size_t budget : {std::size_t{3}, CatalogBudget{}.max_documents}) {
      env.budget.max_documents = budget;
      catalogs.emplace_back(build_catalog_for_folder_grants(env, "ws-a"));
    }
  }).join();
  if (!shut_out) GTEST_SKIP() << "this user passes over a folder's permissions";
  for (auto& catalog : catalogs) {
    ASSERT_TRUE(*catalog) << (*catalog).error().display();
    EXPECT_EQ(paths_of(**catalog), (std::vector<std::string>{"k0.md", "k1.md", "k2.md"}));
    // All three readable documents fit the budget, so the flag comes from the files whose status
    // failed.
    EXPECT_TRUE((*catalog)->truncated);
    EXPECT_EQ((*catalog)->access, DocumentAccess::Partial);
  }
}

// Every catalogued document can be opened: a name the document commands' path rule refuses is left
// out, and the catalog says something was.
TEST(Catalog, ListsOnlyWhatTheDocumentCommandsCanOpen) {
  World world;
  auto root = world.folder("Names");
  write_text(root / "fine.md", "x");
  write_text(root / "caf\u00e9 notes.md", "x");
  write_text(root / "sub/kept.pdf", "%PDF-1.4");
  // Each name holds a control character: line feed, carriage return, escape, the two-byte
  // next-line character U+0085 or a tab. In the last one it is in the folder's name, which rules
  // out the file inside.
  const std::string refused[] = {"line\nfeed.md", "carriage\rreturn.txt", "esc\x1b.md", "nel\u0085.pdf",
                                 "tab\tname.md", "folder\nname/inside.md"};
  for (const auto& name : refused) write_text(root / name, "x");
  world.store({world.grant_of(root)});

  auto catalog = build_catalog_for_folder_grants(world.env(), "ws-a");
  ASSERT_TRUE(catalog) << catalog.error().display();
  EXPECT_EQ(paths_of(*catalog), (std::vector<std::string>{"caf\u00e9 notes.md", "fine.md", "sub/kept.pdf"}));
  for (const auto& f : catalog->files)
    EXPECT_TRUE(validate_document_relative_path(f.relative_path)) << f.relative_path;
  // Checks the rule itself on the same names, so the catalog and the document commands are shown
  // to agree in both directions.
  for (const auto& name : refused) EXPECT_FALSE(validate_document_relative_path(name)) << name;
  // Unlike files that are no documents, these would have been listed but for their names, so
  // leaving them out is reported.
  EXPECT_TRUE(catalog->truncated);
  EXPECT_EQ(catalog->access, DocumentAccess::Partial);
}

TEST(Catalog, OrderNewestFirstThenLowerCaseNameThenId) {
  World world;
  auto root = world.folder("Order");
  for (auto name : {"b.md", "A.md", "c.md"}) write_text(root / name, "x");
  // Sets access and modification time together. The assertion inside returns from the lambda, not
  // from the test.
  auto set_time = [&](const char* name, std::int64_t seconds) {
    struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (root / name).c_str(), times, 0), 0);
  };
  // Equal times leave the order of these two to their names, compared as "a.md" and "b.md". The
  // newer c.md comes first although its name sorts last.
  set_time("b.md", 1000);
  set_time("A.md", 1000);
  set_time("c.md", 2000);
  world.store({world.grant_of(root)});
  auto catalog = build_catalog_for_folder_grants(world.env(), "ws-a");
  ASSERT_EQ(catalog->files.size(), 3u);
  EXPECT_EQ(catalog->files[0].name, "c.md");
  // Times are in milliseconds: 2000 seconds become 2,000,000.
  EXPECT_EQ(catalog->files[0].modified_at, 2'000'000u);
  EXPECT_EQ(catalog->files[1].name, "A.md");
  EXPECT_EQ(catalog->files[2].name, "b.md");
}

TEST(Catalog, GithubRepoOfACheckoutAndOriginParsing) {
  World world;
  auto root = world.folder("Repo");
  // The walk does not list what is in .git, but the root's repository is still read from its
  // config, here from an address in SSH form.
  write_text(root / ".git/config", "[core]\n\tbare = false\n[remote \"origin\"]\n\turl = git@github.com:acme/widgets.git\n");
  write_text(root / "readme.md", "x");
  world.store({world.grant_of(root)});
  auto catalog = build_catalog_for_folder_grants(world.env(), "ws-a");
  EXPECT_EQ(catalog->roots[0].github_repo, "acme/widgets");
  EXPECT_EQ(write_json(catalog->roots[0]).contains("githubRepo"), true);

  // The quoted remote name is matched by case, so "Origin" is not origin. The next line shows that
  // the section word and the key are not, and that quotes around the value are removed.
  EXPECT_EQ(origin_url_in_git_config("[remote \"Origin\"]\nurl = https://github.com/a/b\n"), std::nullopt);
  EXPECT_EQ(origin_url_in_git_config("[REMOTE \"origin\"]\nURL = \"https://github.com/a/b\"\n"), "https://github.com/a/b");
  // A url counts only within its own section, and [core] has ended the remote's.
  EXPECT_EQ(origin_url_in_git_config("[remote \"origin\"]\n[core]\nurl = x\n"), std::nullopt);
  EXPECT_EQ(github_repo_slug("https://github.com/a//b/"), "a//b");  // the remainder, unchanged
  EXPECT_EQ(github_repo_slug("https://gitlab.com/a/b"), std::nullopt);
  // A third path part means this is not an owner and repository pair.
  EXPECT_EQ(github_repo_slug("https://github.com/a/b/c"), std::nullopt);
}

TEST(Catalog, OnlyCopyCheck) {
  World world;
  // The system backup answers that it has no destination, so it does not count as a copy. The
  // results below then depend on Git and on synced folders.
  world.backup = std::make_shared<testing_world::FixedBackup>(BackupAnswer::NoDestination);
  auto plain = world.folder("Plain");
  auto pushed = world.folder("Pushed");
  auto local = world.folder("Local");
  auto linked = world.folder("Linked");
  auto synced = world.folder("Dropbox/Work");
  std::string tip = std::string(40, 'a');
  // HEAD leads to main, main to the tip, and the remote's log ends with a push of that same tip.
  // With a remote on another machine, this is taken as a copy elsewhere.
  write_text(pushed / ".git/HEAD", "ref: refs/heads/main\n");
  write_text(pushed / ".git/refs/heads/main", tip + "\n");
  write_text(pushed / ".git/config", "[remote \"origin\"]\n\turl = git@example.com:me/x.git\n");
  write_text(pushed / ".git/logs/refs/remotes/origin/main", std::string(40, '0') + " " + tip + " me <m> 1 +0000\tpush\n");
  write_text(local / ".git/HEAD", "ref: refs/heads/main\n");
  write_text(local / ".git/refs/heads/main", tip + "\n");
  // The remote is a path on this machine, so it does not count as a copy elsewhere.
  write_text(local / ".git/config", "[remote \"backup\"]\n\turl = /mnt/backup/x.git\n");
  // Has the same contents as Local through a link, yet gets the opposite answer: a linked .git is
  // not followed to claim that the folder is the only copy.
  std::filesystem::create_directory_symlink(local / ".git", linked / ".git");
  world.store({world.grant_of(plain), world.grant_of(pushed), world.grant_of(local), world.grant_of(linked),
               world.grant_of(synced)});
  auto catalog = build_catalog_for_folder_grants(world.env(), "ws-a");
  ASSERT_TRUE(catalog);
  std::map<std::string, bool> only;
  for (const auto& r : catalog->roots) only[r.name] = r.only_on_this_mac;
  EXPECT_TRUE(only["Plain"]);
  EXPECT_FALSE(only["Pushed"]);
  EXPECT_TRUE(only["Local"]);
  EXPECT_FALSE(only["Linked"]);  // a .git that is a link
  EXPECT_FALSE(only["Work"]);    // synced (and not on this device)

  // A vault backup with a destination counts as a copy; an empty destination does not.
  write_text(world.home / ".claude/.vault-backup.conf", fmt::format(R"({{"vaults":{{"{}":{{"dest":" "}}}}}})", plain.string()));
  EXPECT_TRUE(only_on_this_machine(plain, world.env().view_env()));
  write_text(world.home / ".claude/.vault-backup.conf", fmt::format(R"({{"vaults":{{"{}":{{"dest":"s3://b"}}}}}})", plain.string()));
  EXPECT_FALSE(only_on_this_machine(plain, world.env().view_env()));

  // Linux has no system backup to ask: the real probe's unknown answer never claims the only copy.
  World linux_world;
  auto folder = linux_world.folder("Plain");
  linux_world.store({linux_world.grant_of(folder)});
  auto env = linux_world.env();
  // The same kind of folder was the only copy above, under a probe that knew there was no
  // destination. An unknown answer must not lead to that claim.
  env.backup = unknown_backup_probe();
  EXPECT_FALSE(build_catalog_for_folder_grants(env, "ws-a")->roots[0].only_on_this_mac);
}

TEST(Catalog, GitRemoteRules) {
  // The remotes a and d name another host. The others are a relative path, a file URL and, for e,
  // a colon that comes after a slash and so belongs to a path. The second section for a does not
  // list it twice.
  auto remotes = off_machine_remotes(
      "[remote \"a\"]\nurl = host:repo.git\n[remote \"b\"]\nurl = ./local\n[remote \"c\"]\nurl = file:///srv/x\n"
      "[remote \"d\"]\nurl = https://h/x\n[remote \"a\"]\nurl = other:x\n[remote \"e\"]\nurl = dir/sub:x\n");
  EXPECT_EQ(remotes, (std::vector<std::string>{"a", "d"}));
  EXPECT_TRUE(safe_ref_name("feature/x"));
  // A dot is refused at the start of any path part, not just at the start of the name. The lines
  // below refuse an empty part, a backslash, a control character and an empty name.
  EXPECT_FALSE(safe_ref_name("feature/.x"));
  EXPECT_FALSE(safe_ref_name("a//b"));
  EXPECT_FALSE(safe_ref_name("a\\b"));
  EXPECT_FALSE(safe_ref_name("a\x01"));
  EXPECT_FALSE(safe_ref_name(""));
}

TEST(Catalog, LocationText) {
  // Pairs a path with the text shown for it when the home folder is /home/a. The home folder is
  // matched by whole path parts, so /home/ab is not shortened.
  struct Case {
    const char* path;
    const char* shown;
  } cases[] = {
      {"/home/a", "~"},
      {"/home/a/Docs/x", "~/Docs/x"},
      {"/srv/docs", "/srv/docs"},
      {"/home/ab", "/home/ab"},
      {"/home/a/Caf\u00e9 \u65e5\u672c", "~/Caf\u00e9 \u65e5\u672c"},
      // What would reorder or break the line the member reads is shown escaped, in the home
      // folder and outside it, and a backslash so that an escape cannot be faked.
      {"/home/a/\u202etxt.exe", "~/\\u{202e}txt.exe"},
      {"/home/a/two\nlines", "~/two\\u{a}lines"},
      {"/srv/a\u200bb\u2066c", "/srv/a\\u{200b}b\\u{2066}c"},
      {"/srv/x\\u{a}", "/srv/x\\u{5c}u{a}"},
      {"/srv/bad\xff", "/srv/bad\ufffd"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(location_text(c.path, "/home/a"), c.shown);
  }
}

}  // namespace
}  // namespace velmoria::documents
