// Search over a catalog: accent- and case-folded terms ranked by where they occur, and the one
// cached catalog that searches reuse for 45 seconds.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "documents/catalog.h"

namespace velmoria::documents {

struct DocumentSearchPage {
  std::vector<DocumentEntry> files;
  std::uint32_t total_matched = 0;
  bool catalog_truncated = false;
  DocumentAccess access = DocumentAccess::NeedsConsent;
  std::uint64_t indexed_at = 0;
  VELMORIA_RECORD(DocumentSearchPage, " One page of the documents that match a query.")
  static constexpr auto fields() {
    return std::tuple{field("files", &DocumentSearchPage::files, " The page of matching documents."), field("totalMatched", &DocumentSearchPage::total_matched, " The true number of matches, so that a page cut short is disclosed and never silent."),
                      field("catalogTruncated", &DocumentSearchPage::catalog_truncated, " The underlying scan's own flag."),
                      field("access", &DocumentSearchPage::access), field("indexedAt", &DocumentSearchPage::indexed_at, " When the searched catalog was built, as in `DocumentCatalog`.")};
  }
};

// NFD, combining marks dropped, full lower-case mapping.
std::string fold_for_match(std::string_view text);

struct SearchResult {
  std::vector<DocumentEntry> page;
  std::uint32_t total = 0;
};
SearchResult search_document_entries(const std::vector<DocumentEntry>& entries, std::string_view query, std::size_t page_size);

std::size_t search_page_size(std::uint32_t limit);

// Runs a search against the cached snapshot of (scope, owner), rebuilding it with `build` when it
// is missing, older than 44 whole seconds or of another scope or owner. A failed build keeps the
// cache as it was.
Expected<DocumentSearchPage, IpcError> search_with_snapshot(std::string_view scope_id, std::string_view owner_id,
                                                            std::string_view query, std::uint32_t limit,
                                                            std::chrono::steady_clock::time_point now,
                                                            const std::function<Expected<DocumentCatalog, IpcError>()>& build);
void invalidate_search_snapshot();

}  // namespace velmoria::documents
