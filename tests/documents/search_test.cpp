/*
 * Checks how document entries are matched, ranked and paged for a typed query, and then how a
 * snapshot lets repeated searches skip rebuilding the catalog. The snapshot outlives a single
 * call, so its test clears it at the start and the end. That test also passes in the time and the
 * build function, so nothing has to wait.
 */
#include <gtest/gtest.h>

#include "documents/search.h"

namespace velmoria::documents {
namespace {

DocumentEntry entry(std::string name, std::string folder = "Docs", std::string source = "On this device") {
  DocumentEntry e;
  e.name = std::move(name);
  e.folder = std::move(folder);
  e.source = std::move(source);
  e.relative_path = e.name;
  e.id = e.name;
  return e;
}

// Keeps the order of the page, so comparing the names checks the ranking too.
std::vector<std::string> names(const SearchResult& r) {
  std::vector<std::string> out;
  for (const auto& e : r.page) out.push_back(e.name);
  return out;
}

TEST(DocumentSearch, Folding) {
  EXPECT_EQ(fold_for_match("\u00C9t\u00E9"), "ete");
  // The sharp s is kept and not spread into ss. The next case has its accent as a separate
  // combining mark, which is dropped.
  EXPECT_EQ(fold_for_match("Stra\u00DFe"), "stra\u00DFe");
  EXPECT_EQ(fold_for_match("E\u0301"), "e");
}

TEST(DocumentSearch, RanksByWhereTermsOccur) {
  std::vector<DocumentEntry> entries{entry("notes on budget.md"), entry("budget 2024.md"),
                                     entry("plan.md", "Docs", "iCloud Drive"), entry("Résumé.pdf")};
  auto r = search_document_entries(entries, "budget", 10);
  EXPECT_EQ(names(r), (std::vector<std::string>{"budget 2024.md", "notes on budget.md"}));
  // One term begins the name and the other occurs later: rank 1, after a rank-0 match.
  auto two = search_document_entries(entries, "budget 2024", 10);
  EXPECT_EQ(names(two), (std::vector<std::string>{"budget 2024.md"}));
  // A repeated term is satisfied by the same occurrence.
  auto twice = search_document_entries(entries, "bud bud", 10);
  EXPECT_EQ(names(twice).front(), "budget 2024.md");
  // Found only in the source label: rank 2, after every name match.
  std::vector<DocumentEntry> mixed{entry("plan.md", "Docs", "iCloud Drive"), entry("icloud export.md")};
  EXPECT_EQ(names(search_document_entries(mixed, "icloud", 10)), (std::vector<std::string>{"icloud export.md", "plan.md"}));
  EXPECT_EQ(names(search_document_entries(entries, "resume", 10)), std::vector<std::string>{"Résumé.pdf"});
  EXPECT_EQ(names(search_document_entries(entries, "RÉSUMÉ", 10)), std::vector<std::string>{"Résumé.pdf"});
  // A query of spaces has no terms and finds nothing, rather than everything.
  EXPECT_EQ(search_document_entries(entries, "   ", 10).total, 0u);
  // Every term has to be found: budget alone matches two of these entries.
  EXPECT_EQ(search_document_entries(entries, "budget nothing", 10).total, 0u);
}

TEST(DocumentSearch, PageSizeAndTotals) {
  std::vector<DocumentEntry> entries;
  for (int i = 0; i < 60; ++i) entries.push_back(entry("doc " + std::to_string(i)));
  // A request for 500 is brought down to 50, and one for 0 below is raised to 1. The total still
  // counts all 60 matches.
  auto page = search_document_entries(entries, "doc", search_page_size(500));
  EXPECT_EQ(page.page.size(), 50u);
  EXPECT_EQ(page.total, 60u);
  EXPECT_EQ(search_document_entries(entries, "doc", search_page_size(0)).page.size(), 1u);
}

TEST(DocumentSearch, SnapshotIsReusedForItsScopeAndOwnerWithin44Seconds) {
  invalidate_search_snapshot();
  int builds = 0;
  auto build = [&]() -> Expected<DocumentCatalog, IpcError> {
    ++builds;
    DocumentCatalog c;
    c.files = {entry("alpha.md")};
    // Stores the number of the build, so an answer tells which build it came from.
    c.indexed_at = static_cast<std::uint64_t>(builds);
    return c;
  };
  auto t0 = std::chrono::steady_clock::time_point(std::chrono::hours(1));
  auto first = search_with_snapshot("A", "o", "alpha", 5, t0, build);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->total_matched, 1u);
  // An age of 44 seconds still reuses the snapshot, and 45 builds a new one.
  EXPECT_TRUE(search_with_snapshot("A", "o", "alpha", 5, t0 + std::chrono::seconds(44), build));
  EXPECT_EQ(builds, 1);
  EXPECT_TRUE(search_with_snapshot("A", "o", "alpha", 5, t0 + std::chrono::seconds(45), build));
  EXPECT_EQ(builds, 2);
  auto now = t0 + std::chrono::seconds(46);
  // One snapshot is held at a time: B replaces A, so asking for A again costs another build and
  // the count goes from 2 to 4.
  search_with_snapshot("B", "o", "x", 5, now, build);
  search_with_snapshot("A", "o", "x", 5, now, build);
  EXPECT_EQ(builds, 4);
  invalidate_search_snapshot();
  search_with_snapshot("A", "o", "x", 5, now, build);
  EXPECT_EQ(builds, 5);
  // A failed build keeps the cached snapshot.
  auto failing = []() -> Expected<DocumentCatalog, IpcError> { return std::unexpected(IpcError::runtime("boom")); };
  EXPECT_FALSE(search_with_snapshot("B", "o", "x", 5, now, failing));
  auto kept = search_with_snapshot("A", "o", "alpha", 5, now, failing);
  ASSERT_TRUE(kept);
  // The fifth build was the last that succeeded, so the failed one for B did not displace it.
  EXPECT_EQ(kept->indexed_at, 5u);
  invalidate_search_snapshot();
}

}  // namespace
}  // namespace velmoria::documents
