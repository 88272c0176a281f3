/*
 * Reads and writes the journal sync settings as JSON and keeps one in-memory copy behind a mutex.
 * Each public call defined here takes the mutex, loads the file if that was not tried yet, and
 * then reads or changes the copy; the two calls that change it also persist it. Parsing accepts or
 * rejects a text as a whole, so one bad field does not leave half-read settings behind.
 */
#include "personal_brain/journal_state.h"

#include <limits>

#include "core/atomic_file.h"
#include "core/io_sentence.h"
#include "core/json.h"
#include "core/log.h"
#include "core/state_file.h"

namespace velmoria::personal_brain {
namespace {

// An absent key passes only when it is not required, and `out` then keeps its default.
bool read_count(const Json& obj, const char* key, bool required, std::uint32_t& out) {
  auto it = obj.find(key);
  if (it == obj.end()) return !required;
  // Negative and fractional numbers fail the first test. The range is checked before the cast,
  // which would otherwise wrap: 4294967296 would become 0.
  if (!it->is_number_unsigned() || it->get<std::uint64_t>() > std::numeric_limits<std::uint32_t>::max()) return false;
  out = static_cast<std::uint32_t>(it->get<std::uint64_t>());
  return true;
}

}  // namespace

std::optional<JournalSyncStatus> parse_journal_settings(std::string_view text) {
  auto json = parse_json(text);
  if (!json || !json->is_object()) return std::nullopt;
  const Json& o = *json;
  JournalSyncStatus s;
  auto enabled = o.find("enabled");
  if (enabled == o.end() || !enabled->is_boolean()) return std::nullopt;
  s.enabled = enabled->get<bool>();
  // Absent and null both mean that no run was recorded; a value of another type rejects the whole
  // text.
  if (auto last = o.find("last_synced_at"); last != o.end() && !last->is_null()) {
    if (!last->is_string()) return std::nullopt;
    s.last_synced_at = last->get<std::string>();
  }
  if (!read_count(o, "last_pushed", true, s.last_pushed) || !read_count(o, "last_too_long", false, s.last_too_long) ||
      !read_count(o, "last_not_downloaded", false, s.last_not_downloaded) ||
      !read_count(o, "last_cut_off", false, s.last_cut_off))
    return std::nullopt;
  return s;
}

std::string serialize_journal_settings(const JournalSyncStatus& s) {
  Json o = Json::object();
  o["enabled"] = s.enabled;
  o["last_synced_at"] = s.last_synced_at ? Json(*s.last_synced_at) : Json(nullptr);
  o["last_pushed"] = s.last_pushed;
  o["last_too_long"] = s.last_too_long;
  o["last_not_downloaded"] = s.last_not_downloaded;
  o["last_cut_off"] = s.last_cut_off;
  // By default dump throws on invalid UTF-8; the replace handler writes a substitute character
  // instead.
  return o.dump(2, ' ', false, Json::error_handler_t::replace);
}

JournalSyncState::JournalSyncState(Locate locate) : locate_(std::move(locate)) {}

void JournalSyncState::load_once() {
  if (loaded_) return;
  // Set before the attempt, so a failed read is not tried again by later calls.
  loaded_ = true;
  if (locate_) file_ = locate_();
  if (!file_) return;
  auto text = read_state_bytes(*file_);
  if (!text) {
    // No file yet is the ordinary first start: the defaults stand and nothing counts as refused.
    if (text.error().code == ENOENT) return;
    // Not the member's "off": off only because their choice is unknown.
    log_line("journal sync stays off until it is switched again: {}", logged_io_sentence(text.error()));
    refused_ = std::move(text).error();
    return;
  }
  if (auto read = parse_journal_settings(*text)) {
    record_ = std::move(*read);
    return;
  }
  // Kept for a human to look at; the next change writes a fresh file.
  (void)set_aside_unusable(*file_, std::chrono::system_clock::now());
}

void JournalSyncState::load() {
  std::lock_guard lock(mutex_);
  load_once();
}

bool JournalSyncState::is_enabled() {
  std::lock_guard lock(mutex_);
  load_once();
  return record_.enabled;
}

std::optional<IoError> JournalSyncState::refused() {
  std::lock_guard lock(mutex_);
  load_once();
  return refused_;
}

JournalSyncStatus JournalSyncState::set_enabled(bool enabled) {
  std::lock_guard lock(mutex_);
  load_once();
  record_.enabled = enabled;
  // The choice is known from here on, so the refusal ends even if the write below fails.
  refused_.reset();
  persist();
  return record_;
}

void JournalSyncState::record_run(const JournalSyncSummary& summary, std::string time) {
  std::lock_guard lock(mutex_);
  load_once();
  // `enabled` is left alone, so a run that ends after the member switched sync off does not switch
  // it on again.
  record_.last_synced_at = std::move(time);
  record_.last_pushed = summary.pushed;
  record_.last_too_long = summary.too_long;
  record_.last_not_downloaded = summary.not_downloaded;
  record_.last_cut_off = summary.cut_off;
  persist();
}

JournalSyncStatus JournalSyncState::snapshot() {
  std::lock_guard lock(mutex_);
  load_once();
  return record_;
}

void JournalSyncState::persist() {
  if (!file_) return;
  // Replaced whole: a torn file would read back as "off" and silently drop the member's consent.
  if (!set_aside_refused(*file_, std::chrono::system_clock::now())) return;
  (void)write_file_atomic(*file_, serialize_journal_settings(record_) + "\n");
}

}  // namespace velmoria::personal_brain
