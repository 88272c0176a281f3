/*
 * Finds the catalog entries that contain all terms of a query. A search locks the mutex, makes
 * sure the one snapshot fits the scope and owner asked for, then ranks its files; query and entry
 * text go through the same folding, so they compare as plain bytes. The snapshot is the shared
 * state: it is read, replaced and cleared under that lock, which stays held while a new catalog is
 * built, so `build` must not call back into these functions.
 */
#include "documents/search.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <mutex>

#include "core/text/unicode_text.h"
#include "core/text/utf8.h"

namespace velmoria::documents {
namespace {

// `built` is the caller's `now` from before the build, so time spent building counts towards the
// snapshot's age.
struct Snapshot {
  std::string scope_id;
  std::string owner_id;
  DocumentCatalog catalog;
  std::chrono::steady_clock::time_point built;
};

std::mutex& snapshot_mutex() {
  static std::mutex m;
  return m;
}
// Callers hold `snapshot_mutex()` for as long as they use the reference.
std::optional<Snapshot>& snapshot_cell() {
  static std::optional<Snapshot> cell;
  return cell;
}

std::vector<std::string> split_terms(std::string_view folded) {
  std::vector<std::string> terms;
  std::string current;
  for (std::size_t pos = 0; pos < folded.size();) {
    auto unit = text::decode_utf8_at(folded, pos);
    if (text::is_unicode_whitespace(unit.code_point)) {
      if (!current.empty()) terms.push_back(std::move(current));
      // A moved-from string has an unspecified value, so it is cleared before the next term.
      current.clear();
    } else {
      current.append(folded.substr(pos, unit.length));
    }
    pos += unit.length;
  }
  if (!current.empty()) terms.push_back(std::move(current));
  return terms;
}

}  // namespace

// Marks go before lower-casing: "É" decomposes to "E" plus an accent, loses the accent and ends as
// "e". When ICU fails, the undecomposed text goes through the same steps, so precomposed accents
// stay.
std::string fold_for_match(std::string_view text) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
  auto source = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
  icu::UnicodeString decomposed = U_SUCCESS(status) ? nfd->normalize(source, status) : source;
  if (U_FAILURE(status)) decomposed = source;
  icu::UnicodeString kept;
  for (std::int32_t i = 0; i < decomposed.length();) {
    UChar32 c = decomposed.char32At(i);
    if ((U_GET_GC_MASK(c) & U_GC_M_MASK) == 0) kept.append(c);
    i += U16_LENGTH(c);
  }
  std::string out;
  kept.toUTF8String(out);
  return text::unicode_lower(out);
}

// An entry's rank is that of its worst term: 0 starts the name, 1 is inside it, 2 is only in
// source, folder or path. For "report 2024" the name "report-2024.pdf" gives 0 and 1, so rank 1. A
// query without terms matches nothing.
SearchResult search_document_entries(const std::vector<DocumentEntry>& entries, std::string_view query, std::size_t page_size) {
  auto terms = split_terms(fold_for_match(query));
  SearchResult result;
  if (terms.empty()) return result;
  std::vector<std::pair<int, std::size_t>> matches;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const auto& entry = entries[i];
    auto name = fold_for_match(entry.name);
    std::optional<std::string> others[3];
    int rank = 0;
    bool matched = true;
    for (const auto& term : terms) {
      int cls;
      if (name.starts_with(term)) {
        cls = 0;
      } else if (name.find(term) != std::string::npos) {
        cls = 1;
      } else {
        const std::string* fields[3] = {&entry.source, &entry.folder, &entry.relative_path};
        bool found = false;
        for (int f = 0; f < 3 && !found; ++f) {
          // Folded on first need and kept for the entry's later terms.
          if (!others[f]) others[f] = fold_for_match(*fields[f]);
          found = others[f]->find(term) != std::string::npos;
        }
        if (!found) {
          matched = false;
          break;
        }
        cls = 2;
      }
      rank = std::max(rank, cls);
    }
    if (matched) matches.emplace_back(rank, i);
  }
  // Stable, so entries of equal rank keep the catalog's order.
  std::stable_sort(matches.begin(), matches.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  result.total = static_cast<std::uint32_t>(std::min<std::size_t>(matches.size(), std::numeric_limits<std::uint32_t>::max()));
  for (std::size_t i = 0; i < matches.size() && i < page_size; ++i) result.page.push_back(entries[matches[i].second]);
  return result;
}

std::size_t search_page_size(std::uint32_t limit) { return std::clamp<std::uint32_t>(limit, 1, 50); }

Expected<DocumentSearchPage, IpcError> search_with_snapshot(std::string_view scope_id, std::string_view owner_id,
                                                            std::string_view query, std::uint32_t limit,
                                                            std::chrono::steady_clock::time_point now,
                                                            const std::function<Expected<DocumentCatalog, IpcError>()>& build) {
  auto page_size = search_page_size(limit);
  std::lock_guard lock(snapshot_mutex());
  auto& cell = snapshot_cell();
  // The cast drops fractions: 44.9 seconds still counts as 44, 45.0 does not. A `now` before
  // `built` would give a negative age and pass that test, hence the separate check.
  bool fresh = cell && cell->scope_id == scope_id && cell->owner_id == owner_id && now >= cell->built &&
               std::chrono::duration_cast<std::chrono::seconds>(now - cell->built).count() <= 44;
  if (!fresh) {
    auto catalog = TRY(build());
    cell = Snapshot{std::string(scope_id), std::string(owner_id), std::move(catalog), now};
  }
  if (!cell) return std::unexpected(IpcError::runtime("document search snapshot missing after rebuild"));
  auto found = search_document_entries(cell->catalog.files, query, page_size);
  return DocumentSearchPage{std::move(found.page), found.total, cell->catalog.truncated, cell->catalog.access,
                            cell->catalog.indexed_at};
}

void invalidate_search_snapshot() {
  std::lock_guard lock(snapshot_mutex());
  snapshot_cell().reset();
}

}  // namespace velmoria::documents
