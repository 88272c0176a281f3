/*
 * Runs the sync of one folder in stages: walk the tree, sort the paths, read each Markdown file
 * into an entry, compare entry hashes with the stored record, and send what differs in batches.
 * All files are read before the first batch goes out, so an unreadable or malformed file ends the
 * run with nothing sent. The record is rewritten after each acknowledged batch, which lets a later
 * run resume where a failed one stopped. File access below the root goes through directory handles
 * rather than full paths, and links found there are not followed.
 */
#include "personal_brain/journal_sync.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

#include <fmt/format.h>

#include "core/safe_open.h"
#include "core/text/sha256.h"
#include "core/text/unicode_text.h"
#include "core/text/utf8.h"
#include "documents/catalog.h"
#include "personal_brain/journal_frontmatter.h"
#include "personal_brain/sync_driver.h"

namespace velmoria::personal_brain {
namespace {

constexpr std::size_t kTriageBytes = 8192;
// Equals 250,000 body characters at UTF-8's maximum of four bytes each, plus the 8,192 triage
// bytes.
constexpr std::size_t kMaxFileBytes = 1'008'192;
constexpr std::size_t kMaxBodyChars = 250'000;
constexpr std::size_t kMaxWalkEntries = 250'000;
// The deepest folder listed is 31 levels below the root, so a file can be found at most 32 levels
// down.
constexpr int kMaxDepth = 32;
constexpr std::uint64_t kMaxBatchBytes = 2'097'152;
// Compared with the whole path from the root, so this list skips "graphify-out" at the top but not
// "notes/graphify-out".
constexpr std::array<std::string_view, 8> kToolFolders = {
    ".smart-env", ".codegraph", "\u2699\ufe0f Meta/graphify-out", "graphify-out", "\u2699\ufe0f Meta/Sessions",
    "\u2699\ufe0f Meta/Worktree Snapshots", "\u2699\ufe0f Meta/logs", ".obsidian/.smart-env"};

struct Entry {
  std::string id, hash, floor, body;
  std::optional<std::string> ts;
  // Counts the text only; the batch limit therefore leaves out the timestamp and the JSON around
  // the fields.
  std::uint64_t size() const { return body.size() + floor.size() + id.size(); }
};

struct Found {
  std::vector<std::string> files;  // relative paths as on disk
  std::size_t count = 0;
  bool cut_off = false;
};

// Collects files depth first into `found`, which all levels share: once one level sets cut_off,
// the loops above it stop too, and the files found so far are kept. A folder or entry that cannot
// be opened or examined is passed over without an error.
void walk(int fd, const std::string& prefix, int depth, Found& found) {
  // fdopendir takes over the descriptor it is given and closedir closes it. The duplicate leaves
  // `fd` open for the fstatat and openat calls below and for the caller to close.
  const int list_fd = ::dup(fd);
  DIR* listing = list_fd < 0 ? nullptr : ::fdopendir(list_fd);
  if (!listing) {
    if (list_fd >= 0) ::close(list_fd);
    return;
  }
  while (!found.cut_off) {
    const dirent* e = ::readdir(listing);
    if (!e) break;
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    const std::string rel = prefix + name;
    // Only the name check sees repaired text. `rel` keeps the raw bytes, since a repaired name
    // might not open the file again.
    if (documents::should_skip_catalog_name(text::repair_utf8(name)) ||
        std::find(kToolFolders.begin(), kToolFolders.end(), rel) != kToolFolders.end())
      continue;
    // Skipped names are not counted, while files of other kinds and folders are. The count starts
    // at 1 for the root, so 249,999 entries fit and the next one cuts the walk off.
    if (++found.count > kMaxWalkEntries) {
      found.cut_off = true;
      break;
    }
    struct stat st {};
    // Examines the link itself, not its target, so a link is neither a folder nor a regular file
    // below and is dropped.
    if (::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      // The listing of a folder at `depth` holds entries depth + 1 levels below the root.
      if (depth + 1 >= kMaxDepth) continue;
      // O_NOFOLLOW still matters after the check above: the folder could be replaced by a link
      // between the two calls.
      const int child = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (child < 0) continue;
      walk(child, rel + "/", depth + 1, found);
      ::close(child);
      continue;
    }
    if (!S_ISREG(st.st_mode)) continue;
    const auto dot = name.rfind('.');
    // The match is case-sensitive, and a file named just ".md" does not count as having an
    // extension.
    if (dot == std::string::npos || dot == 0 || name.substr(dot + 1) != "md") continue;
    found.files.push_back(rel);
  }
  ::closedir(listing);
}

// Component by component: "/" sorts before every other byte.
bool path_less(const std::string& a, const std::string& b) {
  // Maps "/" to 0 and other bytes to their value plus 1. So "a/b" sorts before "a-b", although "-"
  // (45) is below "/" (47) in plain byte order. The cast keeps bytes above 127 from comparing as
  // negative.
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    const auto ux = x == '/' ? 0 : static_cast<unsigned char>(x) + 1;
    const auto uy = y == '/' ? 0 : static_cast<unsigned char>(y) + 1;
    return ux < uy;
  });
}

// At most `limit` bytes of `rel` beneath the root, never through a link.
Expected<std::string, IoError> read_prefix(int root_fd, const std::string& rel, std::size_t limit) {
  // O_NONBLOCK keeps the open from hanging on a FIFO without a writer; the type check below then
  // turns it away.
  auto fd = TRY(open_beneath_no_links(root_fd, rel, O_RDONLY | O_NONBLOCK));
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return std::unexpected(IoError::from_errno("stat " + rel));
  if (!S_ISREG(st.st_mode)) return std::unexpected(IoError{"not a regular file", EINVAL});
  std::string out(limit, '\0');
  std::size_t done = 0;
  // One read may return less than asked, so the loop goes on until the limit or the end of the
  // file.
  while (done < limit) {
    const ssize_t n = ::read(fd.get(), out.data() + done, limit - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(IoError::from_errno("read " + rel));
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  out.resize(done);
  return out;
}

// The relative path as the entry knows it: text (invalid UTF-8 replaced) with forward slashes
// only, so an entry's id does not depend on how the file system spells its separators.
std::string shown_path(const std::string& rel) {
  std::string shown = text::repair_utf8(rel);
  std::replace(shown.begin(), shown.end(), '\\', '/');
  return shown;
}

std::string unreadable(const std::string& rel, const IoError& e) {
  return fmt::format("{}: unreadable ({})", shown_path(rel), e.os_text());
}

std::string trimmed(const std::map<std::string, std::string>& keys, const char* key) {
  auto it = keys.find(key);
  return it == keys.end() ? std::string() : std::string(text::trim_unicode_whitespace(it->second));
}

// Counts code points by leaving out UTF-8 continuation bytes (10xxxxxx): "é" is two bytes but
// counts as 1. The input must be valid UTF-8 for the count to be right.
std::size_t scalar_count(std::string_view s) {
  std::size_t n = 0;
  for (char c : s)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  return n;
}

// Any failure reads as an empty record, which makes every entry look new and pending rather than
// ending the run.
std::map<std::string, std::string> read_record(int root_fd) {
  auto dir = open_dir_beneath(root_fd, kJournalRecordDir, BeneathLinks::None);
  if (!dir) return {};
  auto text = [&]() -> Expected<std::string, IoError> {
    auto fd = TRY(open_beneath_no_links(dir->get(), kJournalRecordName, O_RDONLY | O_NONBLOCK));
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::unexpected(IoError{"not a file", EINVAL});
    std::string out;
    char buf[65536];
    for (;;) {
      const ssize_t n = ::read(fd.get(), buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return std::unexpected(IoError::from_errno("read"));
      if (n == 0) break;
      out.append(buf, static_cast<std::size_t>(n));
    }
    return out;
  }();
  return text ? parse_journal_record(*text) : std::map<std::string, std::string>{};
}

// Written beside the record in the root's own ".velmoria", which must be a real folder: a link
// planted in its place would carry the write out of the granted folder.
Expected<void, IoError> write_record(int root_fd, const std::map<std::string, std::string>& record) {
  // EEXIST is the usual case after the first run; the open below then decides whether what exists
  // can be used.
  if (auto made = make_dir_in(root_fd, kJournalRecordDir, 0777); !made && made.error().code != EEXIST)
    return std::unexpected(made.error());
  auto dir = TRY(open_dir_beneath(root_fd, kJournalRecordDir, BeneathLinks::None));
  Json out = Json::object();
  for (const auto& [id, hash] : record) out[id] = hash;
  const std::string bytes = out.dump(2, ' ', false, Json::error_handler_t::replace);
  // The bytes go to a temporary name first, so a failed write leaves the old record as it was.
  const std::string temp = state_tmp_name(kJournalRecordName);
  {
    auto fd = TRY(open_write_beneath(dir.get(), temp, O_WRONLY | O_CREAT | O_TRUNC, 0600, BeneathLinks::None));
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::write(fd.get(), bytes.data() + done, bytes.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        // Saved at once, because unlinkat may overwrite errno before the error is built.
        const int code = errno;
        ::unlinkat(dir.get(), temp.c_str(), 0);
        return std::unexpected(IoError::from_errno("write " + temp, code));
      }
      done += static_cast<std::size_t>(n);
    }
    // Flushed before the rename; otherwise a crash could leave the final name pointing at
    // incomplete data.
    if (::fsync(fd.get()) != 0) {
      const int code = errno;
      ::unlinkat(dir.get(), temp.c_str(), 0);
      return std::unexpected(IoError::from_errno("flush " + temp, code));
    }
  }
  // Within one folder the rename replaces the old record in one step, so a reader sees either the
  // old or the new one.
  if (::renameat(dir.get(), temp.c_str(), dir.get(), kJournalRecordName) != 0) {
    const int code = errno;
    ::unlinkat(dir.get(), temp.c_str(), 0);
    return std::unexpected(IoError::from_errno("rename " + temp, code));
  }
  ::fsync(dir.get());
  return {};
}

}  // namespace

// Adds the counts only; dry_run keeps the left side's value.
JournalSyncSummary& JournalSyncSummary::operator+=(const JournalSyncSummary& o) {
  scanned += o.scanned, changed += o.changed, pushed += o.pushed, batches += o.batches;
  too_long += o.too_long, not_downloaded += o.not_downloaded, cut_off += o.cut_off;
  return *this;
}

std::map<std::string, std::string> parse_journal_record(std::string_view text) {
  auto json = parse_json(text);
  if (!json || !json->is_object()) return {};
  std::map<std::string, std::string> out;
  for (const auto& [id, hash] : json->items()) {
    // One value that is not a string discards the whole record, including the pairs already read.
    if (!hash.is_string()) return {};
    out[id] = hash.get<std::string>();
  }
  return out;
}

Expected<JournalSyncSummary, std::string> run_journal_folder(const JournalRun& run) {
  // A caller's handle is duplicated, so the run has a descriptor of its own and the caller's stays
  // open.
  const int raw_root = run.root_fd >= 0 ? ::fcntl(run.root_fd, F_DUPFD_CLOEXEC, 0)
                                        : ::open(run.root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (raw_root < 0) return std::unexpected(fmt::format("journal root is not a directory: {}", run.root.string()));
  UniqueFd root(raw_root);
  JournalSyncSummary summary;
  summary.dry_run = run.dry_run;

  Found found;
  found.count = 1;  // the root itself
  walk(root.get(), "", 0, found);
  summary.cut_off = found.cut_off ? 1 : 0;
  // readdir gives no fixed order. Sorting makes batches, and the file named in an error, the same
  // from run to run.
  std::sort(found.files.begin(), found.files.end(), path_less);

  std::vector<Entry> entries;
  for (const auto& rel : found.files) {
    auto head = read_prefix(root.get(), rel, kTriageBytes);
    if (!head) return std::unexpected(unreadable(rel, head.error()));
    // The cut at 8,192 bytes may split a character, so the head is repaired before parsing. This
    // result only decides whether the file is worth reading in full; nothing from it is sent.
    const auto triage = parse_frontmatter(text::repair_utf8(*head));
    if (std::holds_alternative<NoFrontMatter>(triage)) continue;
    if (std::holds_alternative<FrontMatterError>(triage)) {
      // An open block is an error only when the whole file was seen. A head that fills the limit
      // is skipped instead.
      if (head->size() >= kTriageBytes) continue;  // the close may lie further on
      return std::unexpected(fmt::format("{}: {}", shown_path(rel), std::get<FrontMatterError>(triage).text));
    }
    if (trimmed(std::get<FrontMatter>(triage).keys, "floor").empty()) continue;
    // The one extra byte tells a file of exactly the maximum size from a longer one.
    auto full = read_prefix(root.get(), rel, kMaxFileBytes + 1);
    if (!full) return std::unexpected(unreadable(rel, full.error()));
    if (full->size() > kMaxFileBytes) {
      ++summary.too_long;
      continue;
    }
    // Repaired text would send altered content, so here invalid UTF-8 ends the run.
    if (!text::is_valid_utf8(*full)) return std::unexpected(unreadable(rel, IoError{"", EILSEQ}));
    // Parsed afresh because the file may have changed since the triage read, which is also why the
    // block and its floor are checked again.
    auto parsed = parse_frontmatter(*full);
    if (auto* err = std::get_if<FrontMatterError>(&parsed))
      return std::unexpected(fmt::format("{}: {}", shown_path(rel), err->text));
    auto* fm = std::get_if<FrontMatter>(&parsed);
    if (!fm) continue;
    Entry e;
    e.floor = trimmed(fm->keys, "floor");
    if (e.floor.empty()) continue;
    // "date_iso" wins over "creationDate"; with neither, the entry is sent without a "ts".
    if (std::string ts = trimmed(fm->keys, "date_iso"); !ts.empty()) e.ts = ts;
    else if (std::string cd = trimmed(fm->keys, "creationDate"); !cd.empty()) e.ts = cd;
    if (scalar_count(fm->body) > kMaxBodyChars) {
      ++summary.too_long;
      continue;
    }
    e.body = std::move(fm->body);
    e.id = trimmed(fm->keys, "uuid");
    // Without a uuid the id comes from the path, so moving or renaming such a file makes it a new
    // entry.
    if (e.id.empty()) e.id = text::sha256_hex(shown_path(rel)).substr(0, 16);
    // The NUL bytes keep the end of one field from running into the next. Changing this layout
    // would alter every hash and send all entries again.
    std::string hashed = "floor=" + e.floor;
    hashed.push_back('\0');
    hashed += "ts=" + e.ts.value_or("");
    hashed.push_back('\0');
    hashed += "body=" + e.body;
    e.hash = text::sha256_hex(hashed);
    entries.push_back(std::move(e));
  }
  summary.scanned = static_cast<std::uint32_t>(entries.size());

  auto record = read_record(root.get());
  // These pointers refer into `entries`, which must not grow or be reordered from here on.
  std::vector<const Entry*> changed;
  for (const auto& e : entries) {
    auto it = record.find(e.id);
    if (it == record.end() || it->second != e.hash) changed.push_back(&e);
  }
  summary.changed = static_cast<std::uint32_t>(changed.size());
  // A dry run ends here with its scanned and changed counts, before anything is sent or recorded.
  if (run.dry_run || changed.empty()) return summary;
  if (!run.send)
    return std::unexpected(fmt::format("personal credential unavailable -- {} pending journal entries were not pushed",
                                       summary.changed));
  if (run.batch_size == 0) return std::unexpected(fmt::format("batch_size must be >= 1, got {}", run.batch_size));

  std::vector<std::pair<std::size_t, std::size_t>> batches;
  std::size_t first = 0;
  std::uint64_t bytes = 0;
  for (std::size_t i = 0; i < changed.size(); ++i) {
    const std::uint64_t size = changed[i]->size();
    // Closes the batch before the entry that would break a limit: after 1,500,000 bytes, an entry
    // of 700,000 would make 2,200,000, over 2,097,152, so it starts the next batch. `i > first`
    // rules out an empty batch.
    if (i > first && (i - first >= run.batch_size || bytes + size > kMaxBatchBytes)) {
      batches.emplace_back(first, i);
      first = i;
      bytes = 0;
    }
    bytes += size;
  }
  // `changed` is not empty here, so the last batch holds at least one entry.
  batches.emplace_back(first, changed.size());

  for (std::size_t k = 0; k < batches.size(); ++k) {
    Json list = Json::array();
    for (std::size_t i = batches[k].first; i < batches[k].second; ++i) {
      const Entry& e = *changed[i];
      Json item{{"entry_id", e.id}, {"floor", e.floor}, {"body", e.body}};
      if (e.ts) item["ts"] = *e.ts;
      list.push_back(std::move(item));
    }
    if (auto failure = (*run.send)(Json{{"entries", std::move(list)}}))
      return std::unexpected(fmt::format("ingest failed on batch {}/{} ({} of {} entries pushed before failure): {}", k + 1,
                                         batches.size(), summary.pushed, summary.changed, *failure));
    // Hashes enter the record only after the send succeeded. If the write below fails, the stored
    // record still lacks this batch and the next run sends it again. Ids whose files are gone stay
    // in the record.
    for (std::size_t i = batches[k].first; i < batches[k].second; ++i) record[changed[i]->id] = changed[i]->hash;
    if (auto written = write_record(root.get(), record); !written)
      return std::unexpected(fmt::format("journal_sync state file write failed: {}", written.error().os_text()));
    summary.pushed += static_cast<std::uint32_t>(batches[k].second - batches[k].first);
    ++summary.batches;
  }
  return summary;
}

}  // namespace velmoria::personal_brain
