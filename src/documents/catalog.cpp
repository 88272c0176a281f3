#include "documents/catalog.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <unordered_set>

#include "core/text/sha256.h"
#include "core/text/unicode_text.h"
#include "core/text/utf8.h"
#include "core/unique_fd.h"
#include "documents/catalog_stats.h"
#include "documents/path_text.h"

namespace velmoria::documents {
namespace fs = std::filesystem;
namespace {

// What every entry of the root being walked says of it. Read by the stat thread too, so changed
// only once every file handed to it is taken back.
struct RootLabels {
  std::string root_id;
  std::string folder_label;
  std::string source_label;
};

std::uint64_t mtime_millis(const struct stat& st) {
  if (st.st_mtim.tv_sec < 0) return 0;
  return static_cast<std::uint64_t>(st.st_mtim.tv_sec) * 1000 + static_cast<std::uint64_t>(st.st_mtim.tv_nsec) / 1'000'000;
}

std::optional<DocumentEntry> make_entry(const RootLabels& root, std::string relative, std::string extension,
                                        std::uint64_t size, std::uint64_t modified);

struct ScanState {
  const CatalogBudget& budget;
  std::vector<DocumentEntry> documents;
  RootLabels root;
  std::chrono::steady_clock::time_point start;
  // A root's own entries are distinct (one name per folder, no name holding a "/"): two can meet
  // only when one root is walked twice, so the set of keys is made from then on.
  std::unordered_set<std::string> walked_roots;
  std::unordered_set<std::string> keys;
  bool check_keys = false;
  std::uint64_t entries = 0;
  bool truncated = false;

  std::uint32_t clock_reads = 0;
  bool out_of_time = false;

  // The files kept in the folder being read, not yet handed to the stat thread, and that folder.
  std::vector<KeptFile> here;
  int here_fd = -1;
  // The entry of a file that stands is made on the stat thread as well.
  StatThread stats{[this](KeptFile& file) {
    if (file.error == 0 && S_ISREG(file.status.st_mode))
      file.entry = make_entry(root, std::move(file.relative), std::move(file.extension),
                              static_cast<std::uint64_t>(file.status.st_size), mtime_millis(file.status));
  }};

  std::int64_t whole_seconds() const {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start).count();
  }
  void hand_here() {
    if (!here.empty()) stats.hand(here_fd, std::exchange(here, {}));
  }
  bool exhausted();
};

void settle_kept_files(ScanState& state);

bool ScanState::exhausted() {
  // The budget counts whole seconds: reading the clock at every 32nd check is as exact.
  if (!out_of_time && (clock_reads++ & 31) == 0) out_of_time = whole_seconds() > budget.max_whole_seconds;
  if (out_of_time || entries >= budget.max_entries) {
    truncated = true;
    return true;
  }
  // A kept file still out can only fall away (its status call fails, it was replaced), so the
  // documents are counted exactly, in walk order, only once those out could fill the budget.
  if (documents.size() + stats.outstanding() + here.size() < budget.max_documents) return false;
  hand_here();
  settle_kept_files(*this);
  if (documents.size() >= budget.max_documents) {
    truncated = true;
    return true;
  }
  return false;
}

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

// Size of an iWork package: the package and at most 8 of its direct subfolders, 512 entries.
std::uint64_t package_size(int package_fd, const ScanState& state) {
  std::uint64_t sum = 0;
  std::size_t counted = 0;
  std::vector<UniqueFd> pass2;
  auto walk = [&](int fd, bool first_pass) -> bool {
    int dup = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (dup < 0) return true;
    DIR* dir = ::fdopendir(dup);
    if (!dir) {
      ::close(dup);
      return true;
    }
    bool go_on = true;
    while (auto* entry = ::readdir(dir)) {
      std::string_view name = entry->d_name;
      if (name == "." || name == "..") continue;
      if (++counted > 512 || state.whole_seconds() > state.budget.max_whole_seconds) {
        go_on = false;
        break;
      }
      struct stat st{};
      if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      if (S_ISREG(st.st_mode)) {
        sum = saturating_add(sum, static_cast<std::uint64_t>(st.st_size));
      } else if (first_pass && S_ISDIR(st.st_mode) && pass2.size() < 8) {
        UniqueFd child(::openat(::dirfd(dir), entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (child) pass2.push_back(std::move(child));
      }
    }
    ::closedir(dir);
    return go_on;
  };
  if (!walk(package_fd, true)) return sum;
  for (auto& fd : pass2)
    if (!walk(fd.get(), false)) break;
  return sum;
}

std::string join_relative(const std::string& parent, std::string_view name) {
  std::string out;
  out.reserve(parent.size() + 1 + name.size());
  if (!parent.empty()) {
    out += parent;
    out.push_back('/');
  }
  out += name;
  return out;
}

std::optional<DocumentEntry> make_entry(const RootLabels& root, std::string relative, std::string extension,
                                        std::uint64_t size, std::uint64_t modified) {
  // Names are checked as UTF-8 on the way down, so the relative text is always well-formed here.
  // A name holding a control character (a line feed, say) could be listed but never opened: the
  // path rule of every document command refuses it, so it is passed over like a name that cannot
  // be read, and the catalog says that something was left out.
  if (!text::is_valid_utf8(relative) || holds_control_character(relative)) return std::nullopt;
  DocumentEntry entry;
  entry.id = document_id(root.root_id, relative);
  entry.root_id = root.root_id;
  auto slash = relative.rfind('/');
  entry.name = text::repair_utf8(std::string_view(relative).substr(slash == std::string::npos ? 0 : slash + 1));
  if (slash == std::string::npos) {
    entry.folder = root.folder_label;
  } else {
    entry.folder.reserve(root.folder_label.size() + 1 + slash);
    entry.folder += root.folder_label;
    entry.folder.push_back('/');
    entry.folder.append(relative, 0, slash);
  }
  entry.kind = document_kind_for_extension(extension).value_or(DocumentKind::Other);
  entry.preview_kind = preview_kind_for_extension(extension);
  entry.extension = std::move(extension);
  entry.relative_path = std::move(relative);
  entry.source = root.source_label;
  entry.size_bytes = size;
  entry.modified_at = modified;
  return entry;
}

// A document met by the walk, in walk order; none: one whose name is refused (see make_entry).
void add_document(ScanState& state, std::optional<DocumentEntry> entry) {
  if (!entry) {
    state.truncated = true;
    return;
  }
  if (state.check_keys) {
    std::string key = entry->root_id;
    key.push_back('\0');
    key += entry->relative_path;
    if (!state.keys.insert(key).second) return;
  }
  state.documents.push_back(std::move(*entry));
}

// Takes back the files handed to the stat thread, in walk order, as the walk used to meet them.
void settle_kept_files(ScanState& state) {
  if (state.stats.outstanding() == 0) return;
  for (auto& folder : state.stats.take_all()) {
    for (auto& file : folder) {
      if (file.error != 0) {
        state.truncated = true;
        continue;
      }
      if (!S_ISREG(file.status.st_mode)) continue;  // replaced since the directory was read
      add_document(state, std::move(file.entry));
    }
  }
}

// What the catalog knows of an extension: its kind (none: not a document) and its preview.
struct ExtensionFacts {
  std::optional<DocumentKind> kind;
  PreviewKind preview = PreviewKind::NativeOnly;
};

// An extension of at most 8 bytes, lower-cased, as one number: the table below is looked up with
// one search instead of a chain of string compares per entry. Longer ones are none of ours.
constexpr std::uint64_t extension_key(std::string_view extension) {
  std::uint64_t key = 0;
  for (char c : extension) {
    const auto byte = static_cast<unsigned char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    key = (key << 8) | byte;
  }
  return key;
}

struct ExtensionRow {
  std::uint64_t key;
  ExtensionFacts facts;
};

constexpr ExtensionRow row(std::string_view e, std::optional<DocumentKind> kind, PreviewKind preview) {
  return {extension_key(e), {kind, preview}};
}

using K = DocumentKind;
using P = PreviewKind;
// Every extension either answer names; sorted by key below.
constexpr auto kExtensionRows = [] {
  std::array rows{
      row("md", K::Markdown, P::Markdown), row("markdown", K::Markdown, P::Markdown), row("mdx", K::Markdown, P::Markdown),
      row("txt", K::Text, P::Text), row("text", K::Text, P::Text), row("htm", K::Text, P::Text),
      row("html", K::Text, P::Text), row("epub", K::Text, P::ExtractedMarkdown), row("pdf", K::Pdf, P::Pdf),
      row("doc", K::Word, P::ExtractedMarkdown), row("docx", K::Word, P::ExtractedMarkdown),
      row("odt", K::Word, P::ExtractedMarkdown), row("rtf", K::Word, P::ExtractedMarkdown),
      row("pages", K::Word, P::NativeOnly), row("ppt", K::Presentation, P::ExtractedMarkdown),
      row("pptx", K::Presentation, P::ExtractedMarkdown), row("odp", K::Presentation, P::ExtractedMarkdown),
      row("key", K::Presentation, P::NativeOnly), row("xls", K::Spreadsheet, P::ExtractedMarkdown),
      row("xlsx", K::Spreadsheet, P::ExtractedMarkdown), row("csv", K::Spreadsheet, P::Text),
      row("tsv", K::Spreadsheet, P::Text), row("ods", K::Spreadsheet, P::ExtractedMarkdown),
      row("numbers", K::Spreadsheet, P::NativeOnly), row("png", K::Image, P::NativeOnly),
      row("jpg", K::Image, P::NativeOnly), row("jpeg", K::Image, P::NativeOnly), row("gif", K::Image, P::NativeOnly),
      row("webp", K::Image, P::NativeOnly), row("bmp", K::Image, P::NativeOnly), row("tif", K::Image, P::NativeOnly),
      row("tiff", K::Image, P::NativeOnly), row("heic", K::Image, P::NativeOnly), row("svg", K::Image, P::NativeOnly),
      // Previewed as text, but not documents of the catalog.
      row("log", std::nullopt, P::Text), row("yml", std::nullopt, P::Text), row("yaml", std::nullopt, P::Text),
      row("xml", std::nullopt, P::Text), row("json", std::nullopt, P::Text)};
  std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.key < b.key; });
  return rows;
}();

ExtensionFacts facts_of(std::string_view extension) {
  // Bytes are kept as they are (only A-Z lower-cased), so no other text packs to a row's key; a
  // NUL cannot be in a name, and an empty extension packs to 0, which no row has.
  if (extension.empty() || extension.size() > 8) return {};
  const std::uint64_t key = extension_key(extension);
  auto it = std::lower_bound(kExtensionRows.begin(), kExtensionRows.end(), key,
                             [](const ExtensionRow& r, std::uint64_t k) { return r.key < k; });
  return it != kExtensionRows.end() && it->key == key ? it->facts : ExtensionFacts{};
}

// The extension of a directory entry's name (after its last ".", not a leading one), as it stands.
std::string_view raw_extension(std::string_view name) {
  auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) return {};
  return name.substr(dot + 1);
}

bool never_catalogued(std::string_view name) {
  return text::ascii_iequals(name, "claude.md") || text::ascii_iequals(name, "agents.md") ||
         text::ascii_iequals(name, "gemini.md") || text::ascii_iequals(name, "skill.md");
}

// Whether a folder we will not enter holds anything (or cannot be read).
bool holds_entries(int dir_fd) {
  int dup = ::fcntl(dir_fd, F_DUPFD_CLOEXEC, 0);
  if (dup < 0) return true;
  DIR* dir = ::fdopendir(dup);
  if (!dir) {
    ::close(dup);
    return true;
  }
  bool any = false;
  while (auto* entry = ::readdir(dir)) {
    std::string_view name = entry->d_name;
    if (name != "." && name != "..") {
      any = true;
      break;
    }
  }
  ::closedir(dir);
  return any;
}

void scan_open_catalog_directory(UniqueFd dir_fd, const std::string& relative, int level, ScanState& state) {
  if (state.exhausted()) return;
  DIR* dir = ::fdopendir(dir_fd.get());
  if (!dir) {
    state.truncated = true;
    return;
  }
  dir_fd.release();
  state.here_fd = ::dirfd(dir);
  for (;;) {
    errno = 0;
    auto* entry = ::readdir(dir);
    if (!entry) {
      if (errno != 0) state.truncated = true;
      break;
    }
    std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    if (state.exhausted()) break;
    ++state.entries;
    if (should_skip_catalog_name(name)) continue;
    // The entry's type as the directory records it (never through a link); only an unknown type,
    // and a file that will be catalogued, cost a status call.
    struct stat st{};
    unsigned char type = entry->d_type;
    if (type == DT_UNKNOWN) {
      if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        state.truncated = true;
        continue;
      }
      type = S_ISREG(st.st_mode) ? DT_REG : S_ISDIR(st.st_mode) ? DT_DIR : DT_LNK;
    }
    if (type == DT_REG) {
      const auto extension = raw_extension(name);
      const auto facts = facts_of(extension);
      if (!facts.kind || never_catalogued(name)) continue;
      if (state.exhausted()) break;
      // Its status is taken on the stat thread while the walk reads on.
      state.here.push_back({join_relative(relative, name), text::ascii_lower(extension)});
    } else if (type == DT_DIR) {
      auto child_relative = join_relative(relative, name);
      UniqueFd child(::openat(::dirfd(dir), entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (!child) {
        state.truncated = true;
        continue;
      }
      struct stat opened{};
      if (::fstat(child.get(), &opened) != 0) {
        state.truncated = true;
        continue;
      }
      if (!S_ISDIR(opened.st_mode)) continue;
      // Nothing under a folder whose name cannot be read or opened could be opened either.
      if (!text::is_valid_utf8(name) || holds_control_character(name)) {
        state.truncated = true;
        continue;
      }
      if (auto package = iwork_package_extension(fs::path(std::string(name)))) {
        // After the files kept before it, as the walk met them.
        state.hand_here();
        settle_kept_files(state);
        add_document(state, make_entry(state.root, std::move(child_relative), *package,
                                       package_size(child.get(), state), mtime_millis(opened)));
        continue;
      }
      if (level + 1 <= state.budget.max_level) {
        state.hand_here();
        scan_open_catalog_directory(std::move(child), child_relative, level + 1, state);
        state.here_fd = ::dirfd(dir);
        if (state.exhausted()) break;
      } else if (holds_entries(child.get())) {
        state.truncated = true;
      }
    }
    // Links, devices, pipes and sockets are passed over.
  }
  state.hand_here();
  ::closedir(dir);
}

void sort_documents(std::vector<DocumentEntry>& documents) {
  std::vector<std::pair<std::string, std::size_t>> lowered;
  lowered.reserve(documents.size());
  for (std::size_t i = 0; i < documents.size(); ++i) {
    const auto& name = documents[i].name;
    bool ascii = std::all_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    lowered.emplace_back(ascii ? text::ascii_lower(name) : text::unicode_lower(name), i);
  }
  std::stable_sort(lowered.begin(), lowered.end(), [&](const auto& a, const auto& b) {
    const auto& x = documents[a.second];
    const auto& y = documents[b.second];
    if (x.modified_at != y.modified_at) return x.modified_at > y.modified_at;
    if (a.first != b.first) return a.first < b.first;
    return x.id < y.id;
  });
  std::vector<DocumentEntry> sorted;
  sorted.reserve(documents.size());
  for (auto& [_, index] : lowered) sorted.push_back(std::move(documents[index]));
  documents = std::move(sorted);
}

}  // namespace

GrantViewEnv DocumentsEnv::view_env() const {
  return GrantViewEnv{context ? context->home() : fs::path(), backup ? backup : unknown_backup_probe()};
}

std::optional<DocumentKind> document_kind_for_extension(std::string_view e) {
  // The answers are for lower-case extensions, as extension_of gives them.
  if (std::any_of(e.begin(), e.end(), [](char c) { return c >= 'A' && c <= 'Z'; })) return std::nullopt;
  return facts_of(e).kind;
}

PreviewKind preview_kind_for_extension(std::string_view e) {
  if (std::any_of(e.begin(), e.end(), [](char c) { return c >= 'A' && c <= 'Z'; })) return PreviewKind::NativeOnly;
  return facts_of(e).preview;
}

std::optional<std::string> extension_of(const fs::path& path) {
  auto name = path.filename().native();
  auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0 || dot + 1 == name.size()) return std::nullopt;
  auto extension = name.substr(dot + 1);
  if (!text::is_valid_utf8(extension)) return std::nullopt;
  return text::ascii_lower(extension);
}

std::optional<std::string> iwork_package_extension(const fs::path& path) {
  auto extension = extension_of(path);
  if (extension && (*extension == "key" || *extension == "pages" || *extension == "numbers")) return extension;
  return std::nullopt;
}

bool should_skip_catalog_name(std::string_view name) {
  // Replacing invalid UTF-8 never makes a name begin with "." or the gear, nor spell one of the
  // skipped names, so the raw bytes answer the same without a copy.
  if (name.starts_with('.') || name.starts_with("\u2699")) return true;
  if (name.size() != 6 && name.size() != 11 && name.size() != 12) return false;
  return text::ascii_iequals(name, "node_modules") || text::ascii_iequals(name, "__pycache__") ||
         text::ascii_iequals(name, "target");
}

std::optional<std::string> relative_path_string(const fs::path& relative) {
  std::string out;
  for (const auto& part : relative) {
    const auto& name = part.native();
    if (name.empty() || name == ".") continue;
    if (name == "/" || name == "..") return std::nullopt;
    if (!text::is_valid_utf8(name)) return std::nullopt;
    if (!out.empty()) out.push_back('/');
    out += name;
  }
  return out;
}

std::string document_id(std::string_view root_id, std::string_view relative_path) {
  std::string bytes;
  bytes.reserve(22 + root_id.size() + relative_path.size());
  bytes = "velmoria-document-id";
  bytes.push_back('\0');
  bytes.append(root_id);
  bytes.push_back('\0');
  bytes.append(relative_path);
  return text::sha256_hex(bytes);
}

std::string grant_set_id(std::vector<std::string> ids) {
  std::sort(ids.begin(), ids.end());
  std::string bytes = "velmoria-document-grant-set";
  bytes.push_back('\0');
  for (const auto& id : ids) {
    bytes += id;
    bytes.push_back('\0');
  }
  return text::sha256_hex(bytes);
}

std::optional<GrantedFolder> resolve_active_grant_root(const DocumentsEnv& env, const DocumentOwner& owner,
                                                       std::string_view scope_id,
                                                       const std::optional<ManagedWorkspacePolicy>& policy,
                                                       const StoredDocumentGrant& grant) {
  if (grant.paused) return std::nullopt;
  auto folder = open_granted_folder(owner.principal, scope_id, grant);
  if (!folder) return std::nullopt;
  const auto& canonical = folder->canonical;
  auto allowed = policy_allows_root(*env.context, policy, canonical, source_kind_with_mounts(canonical, env.mount_table()));
  if (!allowed || !*allowed) return std::nullopt;
  return std::move(*folder);
}

Expected<DocumentCatalog, IpcError> build_catalog_for_folder_grants(const DocumentsEnv& env, std::string_view scope_id) {
  auto owner = TRY(current_document_owner(env.owner_sources, scope_id));
  return build_catalog_for_owner(env, owner, scope_id);
}

Expected<DocumentCatalog, IpcError> build_catalog_for_owner(const DocumentsEnv& env, const DocumentOwner& owner,
                                                            std::string_view scope_id) {
  auto registry = TRY(load_document_grants_for_owners(env.app_data, {{owner.principal, std::string(scope_id)}},
                                                      std::nullopt, env.audit));
  auto policy = TRY(managed_policy_for_scope(*env.context, scope_id));
  auto grants = grants_for_owner(registry.grants, scope_id, owner.owner_id);
  DocumentCatalog catalog;
  catalog.policy = public_policy(policy);
  if (grants.empty()) {
    catalog.indexed_at = epoch_millis(env.context->now());
    catalog.access = registry.needs_review ? DocumentAccess::ReviewRequired : DocumentAccess::NeedsConsent;
    return catalog;
  }
  std::vector<std::string> ids;
  for (const auto* g : grants) ids.push_back(g->id);
  catalog.grant_id = grant_set_id(std::move(ids));

  auto view_env = env.view_env();
  auto mounts = env.mount_table();
  struct ActiveRoot {
    StoredDocumentGrant grant;
    GrantedFolder folder;
  };
  std::vector<ActiveRoot> active;
  bool unavailable = false;
  std::size_t paused = 0;
  for (const auto* grant : grants) {
    if (grant->paused) {
      ++paused;
      catalog.roots.push_back(public_folder_grant(*grant, DocumentGrantStatus::Paused, policy.has_value(), view_env));
      continue;
    }
    if (auto folder = resolve_active_grant_root(env, owner, scope_id, policy, *grant)) {
      ActiveRoot root{*grant, std::move(*folder)};
      root.grant.source_kind = source_kind_with_mounts(root.folder.canonical, mounts);
      catalog.roots.push_back(public_folder_grant(root.grant, DocumentGrantStatus::Active, policy.has_value(), view_env));
      active.push_back(std::move(root));
    } else {
      auto view = public_folder_grant(*grant, DocumentGrantStatus::Unavailable, policy.has_value(), view_env);
      view.reason = "This folder moved, became unavailable, or is no longer allowed by policy.";
      catalog.roots.push_back(std::move(view));
      unavailable = true;
    }
  }

  ScanState state{env.budget, {}, {}, std::chrono::steady_clock::now(), {}, {}, false, 0, false, 0, false, {}, -1};
  // Room for a full catalog up front (the budget's documents, within reason): growing the list
  // moved every entry again at each doubling.
  state.documents.reserve(std::min<std::size_t>(env.budget.max_documents, 16'384));
  for (auto& root : active) {
    if (state.exhausted()) break;
    if (!state.walked_roots.insert(root.grant.id).second && !state.check_keys) {
      state.check_keys = true;
      for (const auto& d : state.documents) {
        std::string key = d.root_id;
        key.push_back('\0');
        key += d.relative_path;
        state.keys.insert(std::move(key));
      }
    }
    state.root = {root.grant.id, root.grant.name, std::string(source_label_for_kind(root.grant.source_kind))};
    // The handle the grant was checked on, not the path opened again.
    UniqueFd fd = std::move(root.folder.fd);
    if (auto repo = github_repo_of_checkout(fd.get())) {
      for (auto& view : catalog.roots)
        if (view.id == root.grant.id) view.github_repo = *repo;
    }
    scan_open_catalog_directory(std::move(fd), std::string(), 0, state);
    settle_kept_files(state);
  }
  sort_documents(state.documents);
  catalog.files = std::move(state.documents);
  catalog.truncated = state.truncated || unavailable;
  catalog.access = paused == grants.size() ? DocumentAccess::Paused
                   : catalog.truncated     ? DocumentAccess::Partial
                                           : DocumentAccess::Ready;
  catalog.indexed_at = epoch_millis(env.context->now());
  return catalog;
}

}  // namespace velmoria::documents
