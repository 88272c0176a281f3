// The catalog of one scope: the documents in the folders its owner granted, walked on open handles
// without following a link and within a fixed budget of entries, documents, time and depth.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/context.h"
#include "core/record.h"
#include "documents/grant_store.h"
#include "documents/grant_view.h"
#include "documents/granted_folder.h"
#include "documents/owner.h"
#include "documents/policy.h"

namespace velmoria::documents {

// The walk leaves out a plain file whose extension has no kind instead of listing it as Other,
// which is only make_entry's fallback.
enum class DocumentKind { Markdown, Text, Pdf, Word, Presentation, Spreadsheet, Image, Other };
// Without grants the state is ReviewRequired or NeedsConsent, as the registry says. With grants,
// Paused needs every one of them paused and is tested before Partial: one paused and one fully
// walked folder give Ready.
enum class DocumentAccess { NeedsConsent, ReviewRequired, Paused, Ready, Partial };
enum class PreviewKind { Markdown, Text, Pdf, Image, ExtractedText, ExtractedMarkdown, NativeOnly };

// make_entry fills this from the path, the extension and status values alone, so nothing here
// depends on the document's content.
struct DocumentEntry {
  // Editing a document keeps its id; renaming or moving it gives a new one, and a file reached
  // through two grants has two ids.
  std::string id;
  std::string root_id;
  std::string relative_path;
  std::string name;
  std::string extension;
  DocumentKind kind = DocumentKind::Other;
  std::string source;
  std::string folder;
  // A package's sum can fall short: counting stops after 512 entries or when time runs out, and
  // what was summed so far is kept. A sum that would overflow stays at the largest value.
  std::uint64_t size_bytes = 0;
  // 5 s and 250,000,000 ns give 5250. Times before the epoch become 0 and so sort last, as the
  // newest come first.
  std::uint64_t modified_at = 0;
  PreviewKind preview_kind = PreviewKind::NativeOnly;
  VELMORIA_RECORD(DocumentEntry, " One document in a granted folder.")
  static constexpr auto fields() {
    // A member added above but not here is missing from this tuple, while operator== still
    // compares it.
    return std::tuple{field("id", &DocumentEntry::id, " 64 lower-case hexadecimal digits: SHA-256 over the bytes of \"velmoria-document-id\", one zero\n"
                        " byte, the root id, one zero byte, the relative path."), field("rootId", &DocumentEntry::root_id, " The id of the grant whose folder holds the document."),
                      field("relativePath", &DocumentEntry::relative_path, " The path below the grant's folder, its names joined by \"/\"."), field("name", &DocumentEntry::name, " The file (or package) name, invalid UTF-8 replaced."),
                      field("extension", &DocumentEntry::extension, " The extension in ASCII lower case, without the dot."), field("kind", &DocumentEntry::kind, " The document's kind, from its extension."),
                      field("source", &DocumentEntry::source, " The display label of the folder's source kind, for example \"On this device\" or \"iCloud Drive\"."), field("folder", &DocumentEntry::folder, " The grant's name, or the grant's name, \"/\" and the document's parent folder below the grant's\n"
                                                                                                                                                                        " folder."),
                      field("sizeBytes", &DocumentEntry::size_bytes, " The file's size; for a package document the sum described under `package_size`."), field("modifiedAt", &DocumentEntry::modified_at, " Milliseconds since the Unix epoch of the last modification; 0 when the system gives no\n"
                                                                                                                                                            " modification time."),
                      field("previewKind", &DocumentEntry::preview_kind, " `preview_kind_for_extension` of the extension.")};
  }
  bool operator==(const DocumentEntry&) const = default;
};

struct DocumentCatalog {
  // Sorted after the walk by newest modification, then lower-cased name, then id, so the order
  // does not hang on how the directories were read.
  std::vector<DocumentEntry> files;
  // Set by a spent budget, but also by an unavailable folder, an entry that could not be read or a
  // refused name. A paused folder does not set it.
  bool truncated = false;
  std::uint64_t indexed_at = 0;
  DocumentAccess access = DocumentAccess::NeedsConsent;
  // A hash over the ids of all the owner's grants, paused ones included: pausing a folder leaves
  // it unchanged, adding or removing one changes it. None when there are no grants.
  std::optional<std::string> grant_id;
  std::vector<DocumentFolderGrant> roots;
  DocumentSourcePolicy policy;
  VELMORIA_RECORD(DocumentCatalog, "")
  static constexpr auto fields() {
    return std::tuple{field("files", &DocumentCatalog::files), field("truncated", &DocumentCatalog::truncated),
                      field("indexedAt", &DocumentCatalog::indexed_at), field("access", &DocumentCatalog::access),
                      field("grantId", &DocumentCatalog::grant_id), field("roots", &DocumentCatalog::roots),
                      field("policy", &DocumentCatalog::policy)};
  }
};

// One budget is shared by all folders of a build: if the first uses it up, the later ones are not
// walked, though they still appear in the catalog's roots.
struct CatalogBudget {
  // Counts names before they are filtered, so hidden and skipped ones use it up too; the contents
  // of a package are not counted here.
  std::uint64_t max_entries = 250'000;
  // With 11,990 documents listed and 10 awaiting their status, the walk settles those 10 first; if
  // one falls away, it goes on with 11,999.
  std::size_t max_documents = 12'000;
  // Fractions are dropped before comparing, so 4.9 s still counts as 4 and the walk stops from 5 s
  // on.
  std::int64_t max_whole_seconds = 4;  // stops once more than this many whole seconds elapsed
  // The granted folder is level 0. A folder at level 32 is not entered, and marks the catalog
  // truncated only if it holds something or cannot be read. Each level keeps its directory open
  // during the descent, so a higher limit needs more descriptors.
  int max_level = 31;
};

// Everything a build reads from outside, so tests can replace the home folder, the backup probe,
// the mount table and the clock.
struct DocumentsEnv {
  // Not owned. Only view_env accepts null; building a catalog and require_folder_access
  // dereference it.
  const Context* context = nullptr;
  std::filesystem::path app_data;
  OwnerSources owner_sources;
  GrantAuditor audit;
  std::shared_ptr<BackupProbe> backup;
  // Called afresh by each mount_table() call: a build with grants reads it once for the labels and
  // again for each unpaused grant whose folder opens.
  std::function<std::string()> mounts;  // text of the mount table
  CatalogBudget budget;

  GrantViewEnv view_env() const;
  std::string mount_table() const { return mounts ? mounts() : std::string(); }
};

// Expects lower case: "md" gives Markdown, "MD" gives none. None also for "json", which has a
// preview but is no catalog document.
std::optional<DocumentKind> document_kind_for_extension(std::string_view extension);
PreviewKind preview_kind_for_extension(std::string_view extension);
// The lower-case extension after the last "." of the file name; none for ".name" or invalid UTF-8.
std::optional<std::string> extension_of(const std::filesystem::path& path);
// Looks at the name alone. The walk asks it about directories, and lists a match such as
// "Plan.key" as one document instead of entering it.
std::optional<std::string> iwork_package_extension(const std::filesystem::path& path);
// Applies to files and folders alike. The lengths 6, 11 and 12 are tested before the names, so a
// new name of another length must be added to that test too.
bool should_skip_catalog_name(std::string_view name);
// "a/./b" gives "a/b"; "/a" and "a/../b" give none. An empty path gives an empty string, not none.
std::optional<std::string> relative_path_string(const std::filesystem::path& relative);
// The zero byte between the parts keeps root "ab" with path "c" apart from root "a" with path
// "bc".
std::string document_id(std::string_view root_id, std::string_view relative_path);
// Sorts its own copy, so the order of the ids does not matter; a duplicate id does change the
// result.
std::string grant_set_id(std::vector<std::string> ids);

// The folder of a grant that may be scanned now, held open.
std::optional<GrantedFolder> resolve_active_grant_root(const DocumentsEnv& env, const DocumentOwner& owner,
                                                               std::string_view scope_id,
                                                               const std::optional<ManagedWorkspacePolicy>& policy,
                                                               const StoredDocumentGrant& grant);

// The caller holds the home-access lock.
Expected<DocumentCatalog, IpcError> build_catalog_for_folder_grants(const DocumentsEnv& env, std::string_view scope_id);
// The same for an owner already determined.
Expected<DocumentCatalog, IpcError> build_catalog_for_owner(const DocumentsEnv& env, const DocumentOwner& owner,
                                                            std::string_view scope_id);

}  // namespace velmoria::documents

namespace velmoria {
template <>
struct EnumTraits<documents::DocumentKind> {
  static constexpr std::string_view name = "DocumentKind";
  static constexpr std::string_view docs = " What kind of document a file is, from its extension.";
  static constexpr std::source_location where() { return std::source_location::current(); }
  using K = documents::DocumentKind;
  // The spellings are literals of their own, so renaming an enumerator leaves the outward text
  // unchanged.
  static constexpr std::array variants{EnumVariant<K>{K::Markdown, "markdown"}, EnumVariant<K>{K::Text, "text"},
                                       EnumVariant<K>{K::Pdf, "pdf"},           EnumVariant<K>{K::Word, "word"},
                                       EnumVariant<K>{K::Presentation, "presentation"},
                                       EnumVariant<K>{K::Spreadsheet, "spreadsheet"},
                                       EnumVariant<K>{K::Image, "image"},       EnumVariant<K>{K::Other, "other"}};
};
template <>
struct EnumTraits<documents::DocumentAccess> {
  static constexpr std::string_view name = "DocumentAccess";
  static constexpr std::string_view docs = " The state of a Workspace's document library.";
  static constexpr std::source_location where() { return std::source_location::current(); }
  using A = documents::DocumentAccess;
  static constexpr std::array variants{EnumVariant<A>{A::NeedsConsent, "needs_consent"},
                                       EnumVariant<A>{A::ReviewRequired, "review_required"},
                                       EnumVariant<A>{A::Paused, "paused"}, EnumVariant<A>{A::Ready, "ready"},
                                       EnumVariant<A>{A::Partial, "partial"}};
};
template <>
struct EnumTraits<documents::PreviewKind> {
  static constexpr std::string_view name = "PreviewKind";
  static constexpr std::string_view docs = " The form of a document preview's content.";
  static constexpr std::source_location where() { return std::source_location::current(); }
  using P = documents::PreviewKind;
  // The extension table yields neither Image nor ExtractedText, so preview_kind_for_extension
  // returns neither; a picture such as "png" gets NativeOnly.
  static constexpr std::array variants{EnumVariant<P>{P::Markdown, "markdown", " `content` is Markdown text read from the file."},
                                       EnumVariant<P>{P::Text, "text", " `content` is plain text read from the file."},
                                       EnumVariant<P>{P::Pdf, "pdf", " `content` is the whole PDF, Base64-encoded."},
                                       EnumVariant<P>{P::Image, "image", " `content` is an image (only the JPEG preview of an iWork document), Base64-encoded."},
                                       EnumVariant<P>{P::ExtractedText, "extracted_text", " Never produced here; the connected-documents wire of the hosted runtime still sends it, so the\n"
                                                       " reader accepts it."},
                                       EnumVariant<P>{P::ExtractedMarkdown, "extracted_markdown", " `content` is Markdown extracted by the document reader."},
                                       EnumVariant<P>{P::NativeOnly, "native_only", " No `content`; the document is to be opened in its native application."}};
};
}  // namespace velmoria
