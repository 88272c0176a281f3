#include "personal_brain/sync_state_index.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <functional>

#include "core/json_scan.h"
#include "core/unique_fd.h"

namespace velmoria::personal_brain {

namespace {

bool read_plain(json_scan::Scanner& scan, std::string_view& out) {
  scan.skip_space();
  return scan.read_plain_string(out);
}

// A mark in either form the sync has written, read as the direct reader reads it: a member given
// twice keeps its last value; anything else is left to the map.
bool read_mark(json_scan::Scanner& scan, std::uint64_t& size, std::uint64_t& mtime, std::string_view& sha) {
  scan.skip_space();
  if (scan.consume('[')) {
    return scan.read_count(size) && scan.expect(',') && scan.read_count(mtime) && scan.expect(',') &&
           read_plain(scan, sha) && scan.expect(']');
  }
  if (!scan.consume('{')) return false;
  bool has_size = false, has_mtime = false, has_sha = false;
  std::string_view name;
  do {
    if (!read_plain(scan, name) || !scan.expect(':')) return false;
    if (name == "size") has_size = scan.read_count(size);
    else if (name == "mtime") has_mtime = scan.read_count(mtime);
    else if (name == "sha256") has_sha = read_plain(scan, sha);
    else return false;
    if (!(name == "size" ? has_size : name == "mtime" ? has_mtime : has_sha)) return false;
  } while (scan.expect(','));
  return scan.consume('}') && has_size && has_mtime && has_sha;
}

std::uint64_t hash_of(std::string_view path) { return std::hash<std::string_view>{}(path); }

// The upper half of a slot: the hash's upper bits (the lower ones choose the slot).
constexpr std::uint64_t kTagBits = 0xFFFF'FFFF'0000'0000;

}  // namespace

StateIndex StateIndex::read(std::string text) {
  StateIndex index;
  index.text_ = std::move(text);
  if (index.text_.empty()) {
    index.map_.emplace();  // no file: no marks
    return index;
  }
  if (!index.index_in_place()) {
    index.entries_ = {};
    index.slots_ = {};
    index.map_ = parse_state(index.text_);
    index.text_ = {};
  }
  return index;
}

// Only what the direct reader reads, and only without an escaped string (whose text is not its
// value) or a path given twice (where the last mark counts); the map takes the rest.
bool StateIndex::index_in_place() {
  const std::string_view text = text_;
  if (text.find('\0') != std::string_view::npos) return false;
  json_scan::Scanner scan(text);
  if (!scan.expect('{')) return false;
  // A mark takes about a hundred bytes of the file.
  entries_.reserve(text.size() / 96 + 1);
  scan.skip_space();
  if (!scan.consume('}')) {
    do {
      std::string_view path, sha;
      std::uint64_t size = 0, mtime = 0;
      if (!read_plain(scan, path) || !scan.expect(':') || !read_mark(scan, size, mtime, sha)) return false;
      entries_.push_back(Entry{static_cast<std::size_t>(path.data() - text.data()), path.size(),
                               static_cast<std::size_t>(sha.data() - text.data()), sha.size(), size, mtime});
    } while (scan.expect(','));
    if (!scan.consume('}')) return false;
  }
  scan.skip_space();
  if (!scan.at_end()) return false;
  if (entries_.size() >= 0x7FFF'FFFF) return false;

  slots_.assign(std::bit_ceil(entries_.size() * 2 + 2), 0);
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    const std::string_view path = path_of(entries_[i]);
    const std::uint64_t hash = hash_of(path);
    const std::uint64_t tag = hash & kTagBits;
    for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
      if (slots_[at] == 0) {
        slots_[at] = tag | (i + 1);
        break;
      }
      if ((slots_[at] & kTagBits) == tag && path_of(entries_[(slots_[at] & ~kTagBits) - 1]) == path) return false;
    }
  }
  return true;
}

std::size_t StateIndex::size() const { return map_ ? map_->size() : entries_.size(); }

std::optional<StateIndex::SizeAndTime> StateIndex::find(std::string_view path) const {
  if (map_) {
    auto it = map_->find(std::string(path));
    if (it == map_->end()) return std::nullopt;
    return SizeAndTime{it->second.size, it->second.mtime};
  }
  const std::size_t mask = slots_.size() - 1;
  const std::uint64_t hash = hash_of(path);
  const std::uint64_t tag = hash & kTagBits;
  for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
    const std::uint64_t slot = slots_[at];
    if (slot == 0) return std::nullopt;
    if ((slot & kTagBits) != tag) continue;
    const Entry& e = entries_[(slot & ~kTagBits) - 1];
    if (path_of(e) == path) return SizeAndTime{e.size, e.mtime};
  }
}

void StateIndex::prefetch(std::string_view path) const {
  if (map_) return;
  __builtin_prefetch(&slots_[hash_of(path) & (slots_.size() - 1)]);
}

std::vector<std::string_view> StateIndex::paths() const {
  std::vector<std::string_view> out;
  out.reserve(size());
  if (map_) {
    for (const auto& [path, mark] : *map_) out.push_back(path);
  } else {
    for (const auto& e : entries_) out.push_back(path_of(e));
  }
  return out;
}

SyncState StateIndex::take_marks() && {
  if (map_) return std::move(*map_);
  SyncState marks;
  marks.reserve(entries_.size());
  const std::string_view text = text_;
  for (const auto& e : entries_)
    marks.emplace(std::string(path_of(e)), NoteMark{e.size, e.mtime, std::string(text.substr(e.sha_at, e.sha_size))});
  return marks;
}

std::string read_state_text(const std::filesystem::path& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  if (!fd) return {};
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
  // Read straight into a buffer of the file's size (and one byte more, to see the end at once): a
  // 50,000-note state is several megabytes.
  std::string bytes(st.st_size > 0 ? static_cast<std::size_t>(st.st_size) + 1 : 4096, '\0');
  std::size_t done = 0;
  for (;;) {
    if (done == bytes.size()) bytes.resize(bytes.size() * 2);
    const ssize_t n = ::read(fd.get(), bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return {};
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  bytes.resize(done);
  return bytes;
}

}  // namespace velmoria::personal_brain
