/*
 * Sends what changed since the last sync and remembers what was delivered. The saved state maps
 * each key to a mark; items whose mark is new or different are cut into batches, paired with
 * batches of deletions and handed to the caller's send function. After each successful send the
 * state is updated and written to disk, so an interrupted sync resumes after the last recorded
 * batch. The state writer is a general atomic file replacement, and a state file that cannot be
 * parsed reads as empty, which leads to a full resend.
 */
#include "personal_brain/sync_driver.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <unordered_set>

#include <fmt/format.h>

#include "core/app_paths.h"
#include "core/json.h"
#include "core/text/utf8.h"
#include "core/unique_fd.h"
#include "personal_brain/sync_state_index.h"
#include "personal_brain/sync_state_text.h"

namespace velmoria::personal_brain {
namespace fs = std::filesystem;

namespace {

// Numbers threads from 1 in the order they first ask, and a thread keeps its number. Together with
// the process id it keeps concurrent writers from sharing a temporary file.
std::uint64_t thread_number() {
  static std::atomic<std::uint64_t> next{1};
  thread_local const std::uint64_t mine = next.fetch_add(1);
  return mine;
}

// Accepts an object with three named members or an array in the order size, mtime, sha256.
// Negative or fractional numbers are refused.
std::optional<NoteMark> read_mark(const Json& v) {
  NoteMark m;
  if (v.is_array()) {
    if (v.size() != 3 || !v[0].is_number_unsigned() || !v[1].is_number_unsigned() || !v[2].is_string())
      return std::nullopt;
    m.size = v[0].get<std::uint64_t>();
    m.mtime = v[1].get<std::uint64_t>();
    m.sha256 = v[2].get<std::string>();
    return m;
  }
  if (!v.is_object()) return std::nullopt;
  auto size = v.find("size"), mtime = v.find("mtime"), sha = v.find("sha256");
  if (size == v.end() || mtime == v.end() || sha == v.end()) return std::nullopt;
  if (!size->is_number_unsigned() || !mtime->is_number_unsigned() || !sha->is_string()) return std::nullopt;
  m.size = size->get<std::uint64_t>();
  m.mtime = mtime->get<std::uint64_t>();
  m.sha256 = sha->get<std::string>();
  return m;
}

}  // namespace

// For 250 changed items in batches of 100, a failure on the second send reads "push failed on
// batch 2/3 (100 of 250 items pushed before failure)", followed by the sender's text. Items of the
// failing batch are not counted as pushed.
std::string SyncError::display() const {
  switch (kind) {
    case Kind::Push:
      return fmt::format("push failed on batch {}/{} ({} of {} items pushed before failure): {}", send, sends, delivered,
                         changed, text);
    case Kind::StateWrite: return fmt::format("sync cursor write failed: {}", text);
    case Kind::BatchSize: return fmt::format("batch_size must be >= 1, got {}", batch_size);
  }
  return text;
}

// An empty or non-UTF-8 file name is replaced by "state.json" here, in the temporary name alone;
// the target of the rename keeps its own.
std::string state_tmp_name(const fs::path& path) {
  std::string name = path.filename().string();
  if (name.empty() || !text::is_valid_utf8(name)) name = "state.json";
  return fmt::format("{}.tmp.{}.ThreadId({})", name, ::getpid(), thread_number());
}

// The direct reader goes first; when it gives no result, the full JSON parse decides.
SyncState parse_state(std::string_view text) {
  if (auto direct = read_state_directly(text)) return std::move(*direct);
  return parse_state_document(text);
}

SyncState parse_state_document(std::string_view text) {
  auto json = parse_json(text);
  if (!json || !json->is_object()) return {};
  SyncState state;
  state.reserve(json->size());
  for (const auto& [key, value] : json->items()) {
    auto mark = read_mark(value);
    // One malformed mark makes the file unusable: every item is sent again, which the remote side
    // takes as replacements.
    if (!mark) return {};
    state[key] = std::move(*mark);
  }
  return state;
}

SyncState load_state(const fs::path& path) { return parse_state(read_state_text(path)); }

// Invalid UTF-8 in a key is replaced in the output, since the JSON library would otherwise throw
// while dumping.
std::string serialize_state(const SyncState& state) {
  // Notes in path order, so the file reads the same however the state was filled.
  std::vector<const SyncState::value_type*> notes;
  notes.reserve(state.size());
  for (const auto& note : state) notes.push_back(&note);
  std::sort(notes.begin(), notes.end(), [](const auto* a, const auto* b) { return a->first < b->first; });
  Json out = Json::object();
  for (const auto* note : notes)
    out[note->first] = Json{{"size", note->second.size}, {"mtime", note->second.mtime}, {"sha256", note->second.sha256}};
  return out.dump(2, ' ', false, Json::error_handler_t::replace);
}

// Replaces the file whole by writing a private temporary beside it and renaming that over the
// target. On an error the target keeps its old content, and once the temporary is open each
// failing step removes it.
Expected<void, IoError> write_state_bytes(const fs::path& path, std::string_view bytes) {
  const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
  std::error_code ec;
  create_private_folders(folder, ec);
  if (ec) return std::unexpected(IoError{"create " + folder.string(), ec.value()});
  // In the target's own folder, because a rename cannot cross file systems.
  const fs::path temp = folder / state_tmp_name(path);
  {
    UniqueFd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!fd) return std::unexpected(IoError::from_errno("create " + temp.string()));
    std::size_t done = 0;
    while (done < bytes.size()) {
      // A write may take fewer bytes than asked, so the loop goes on from where it stopped.
      const ssize_t n = ::write(fd.get(), bytes.data() + done, bytes.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        // Saved before the unlink, which may overwrite errno.
        const int code = errno;
        ::unlink(temp.c_str());
        return std::unexpected(IoError::from_errno("write " + temp.string(), code));
      }
      done += static_cast<std::size_t>(n);
    }
    // Flushed before the rename, so a crash leaves the old whole file or the new whole file.
    if (::fsync(fd.get()) != 0) {
      const int code = errno;
      ::unlink(temp.c_str());
      return std::unexpected(IoError::from_errno("flush " + temp.string(), code));
    }
  }
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    const int code = errno;
    ::unlink(temp.c_str());
    return std::unexpected(IoError::from_errno("rename " + temp.string() + " -> " + path.string(), code));
  }
  // Flushing the folder makes the rename itself survive a crash. A failure here is not reported,
  // as the new file is already in place.
  UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir) ::fsync(dir.get());
  return {};
}

// Lists the tracked keys that `items` lacks, sorted so the order does not depend on the state's.
// It cannot tell a deleted note from one in a folder that could not be read, so the caller has to
// account for such places before treating the result as deletions.
std::vector<std::string> vanished(const std::vector<SyncItem>& items, const SyncState& state) {
  std::unordered_set<std::string_view> present;
  present.reserve(items.size());
  for (const auto& item : items) present.insert(item.key);
  std::vector<std::string> gone;
  for (const auto& [key, mark] : state)
    if (!present.contains(key)) gone.push_back(key);
  std::sort(gone.begin(), gone.end());
  return gone;
}

// Works on its own copies of items and state. On an error the caller gets no summary, but the
// state file keeps every batch recorded before it.
Expected<SyncSummary, SyncError> run_sync(std::vector<SyncItem> items, std::vector<std::string> deletions,
                                          SyncState state, const fs::path& state_path, const SyncLimits& limits,
                                          const SendBatch& send) {
  SyncSummary summary;
  summary.scanned = items.size();
  summary.deleted = deletions.size();
  std::vector<SyncItem> changed;
  for (auto& item : items) {
    auto known = state.find(item.key);
    if (known == state.end() || known->second != item.mark) changed.push_back(std::move(item));
  }
  summary.changed = changed.size();
  // With nothing to send the state file is left untouched, and a batch size of 0 is not reported
  // as an error.
  if (changed.empty() && deletions.empty()) return SyncSummary{summary.scanned, 0, 0, 0, 0, state.size()};
  if (limits.batch_size == 0) {
    SyncError e;
    e.kind = SyncError::Kind::BatchSize;
    return std::unexpected(e);
  }

  // Put batches: bounded by count and, when set, by payload bytes; an oversized item goes alone.
  std::vector<std::pair<std::size_t, std::size_t>> puts;  // [first, end) into `changed`
  std::size_t first = 0;
  std::uint64_t bytes = 0;
  for (std::size_t i = 0; i < changed.size(); ++i) {
    const std::uint64_t size = changed[i].payload_size();
    const bool full = i - first >= limits.batch_size ||
                      (limits.max_batch_bytes != 0 && bytes + size > limits.max_batch_bytes);
    // The test i > first prevents an empty batch when a single item exceeds the byte limit. With a
    // limit of 100 bytes and sizes 60, 50 and 120, the batches are [0,1), [1,2) and [2,3), the
    // last one over the limit by itself.
    if (i > first && full) {
      puts.emplace_back(first, i);
      first = i;
      bytes = 0;
    }
    bytes += size;
  }
  if (first < changed.size()) puts.emplace_back(first, changed.size());

  std::vector<std::pair<std::size_t, std::size_t>> dels;
  if (limits.delete_batch != 0)
    for (std::size_t i = 0; i < deletions.size(); i += limits.delete_batch)
      dels.emplace_back(i, std::min(deletions.size(), i + limits.delete_batch));

  // Puts and deletions travel together: three put batches and one delete batch make three sends,
  // of which the first carries both and the others have an empty delete list.
  const std::size_t sends = std::max(puts.size(), dels.size());
  for (std::size_t k = 0; k < sends; ++k) {
    std::vector<SyncItem> put;
    // The put ranges do not overlap, so each changed item is moved out once.
    if (k < puts.size())
      put.assign(std::make_move_iterator(changed.begin() + static_cast<std::ptrdiff_t>(puts[k].first)),
                 std::make_move_iterator(changed.begin() + static_cast<std::ptrdiff_t>(puts[k].second)));
    std::vector<std::string> del;
    if (k < dels.size())
      del.assign(deletions.begin() + static_cast<std::ptrdiff_t>(dels[k].first),
                 deletions.begin() + static_cast<std::ptrdiff_t>(dels[k].second));
    // Returning here leaves this batch out of the state, so its items still count as changed on
    // the next run.
    if (auto failure = send(put, del)) {
      SyncError e;
      e.kind = SyncError::Kind::Push;
      e.text = std::move(*failure);
      e.send = k + 1;
      e.sends = sends;
      e.delivered = summary.pushed;
      e.changed = summary.changed;
      return std::unexpected(std::move(e));
    }
    // Marks are recorded after the send succeeded. In the other order, a failed send could leave
    // items marked as delivered and they would not be sent again.
    for (const auto& item : put) state[item.key] = item.mark;
    for (const auto& key : del) state.erase(key);
    // Written after every send, not once at the end. If the write fails, the batch has been
    // delivered but the file does not show it, so a later run that loads the file sends it again.
    if (auto written = write_state_bytes(state_path, serialize_state(state)); !written) {
      SyncError e;
      e.kind = SyncError::Kind::StateWrite;
      e.text = written.error().display();
      return std::unexpected(std::move(e));
    }
    summary.pushed += put.size();
  }
  summary.batches = sends;
  summary.tracked = state.size();
  return summary;
}

}  // namespace velmoria::personal_brain
