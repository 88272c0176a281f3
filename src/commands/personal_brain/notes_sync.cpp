/*
 * Mirrors a granted folder's notes into a personal brain. sync_tenant checks the consent, the
 * credential and the grant, then sync_folder compares the folder's listing with the stored marks
 * and hands new, changed and vanished notes to pb::run_sync, which sends them through put_batch.
 * remove_sent takes the same road with deletions only. Neither takes the lock itself: the commands
 * hold the one process-wide sync lock around them. The stop flag lets a disable that waits for the
 * lock cut a running sync short.
 */
#include "commands/personal_brain/notes_sync.h"

#include <algorithm>
#include <future>
#include <system_error>
#include <unordered_set>

#include <fmt/format.h>

#include "audit/audit_store.h"
#include "auth/personal_plane.h"
#include "auth/tenants_index.h"
#include "commands/connectors/connectors.h"
#include "commands/documents/documents.h"
#include "commands/home/home_call.h"
#include "core/text/sha256.h"
#include "core/text/time_text.h"
#include "core/text/unicode_text.h"
#include "documents/granted_roots.h"
#include "personal_brain/notes_walk.h"
#include "personal_brain/sync_state_index.h"
#include "runtime/http.h"

namespace velmoria::commands::notes_folder {
namespace pb = velmoria::personal_brain;
namespace fs = std::filesystem;

namespace {

// A note listed as larger is skipped without being opened; one of exactly this size is still read.
// The read gets the same limit, because a file can grow after it was listed.
constexpr std::size_t kMaxReadBytes = 1'000'000;
constexpr auto kRequestLimit = std::chrono::seconds(120);
const pb::SyncLimits kSyncLimits{100, 500, 2'097'152};
const pb::SyncLimits kRemoveLimits{100, 500, 0};

// The bearer is a plain string, so whoever holds a route wipes it after the last request.
struct Route {
  std::string url;
  std::string bearer;
};

std::optional<std::string> read_note(int folder_fd, const std::string& path) {
  auto text = documents::read_text_beneath(folder_fd, path, kMaxReadBytes);
  if (!text) return std::nullopt;
  return std::move(*text);
}

// Keys of the state the walk did not meet, in ascending byte order.
std::vector<std::string> vanished_keys(const pb::Walk& walk, const pb::StateIndex& state) {
  // The set holds views into the walk's paths, which must stay in place until the comparison is
  // done.
  std::unordered_set<std::string_view> present;
  present.reserve(walk.entries.size());
  for (const auto& entry : walk.entries) present.insert(entry.relative_path);
  std::vector<std::string> gone;
  for (const auto key : state.paths())
    if (!present.contains(key)) gone.emplace_back(key);
  std::sort(gone.begin(), gone.end());
  return gone;
}

// The vanished keys less those below a place the walk could not examine: nothing it could not see
// is deleted.
std::vector<std::string> deletions_hidden_kept(std::vector<std::string> gone, const std::vector<std::string>& unreadable) {
  std::vector<std::string> prefixes;
  // Names are compared byte by byte, so they are brought to NFC first: the same accented name in
  // decomposed form would not match its composed key.
  for (const auto& p : unreadable) prefixes.push_back(text::nfc(p));
  std::vector<std::string> deletions;
  for (auto& key : gone) {
    bool hidden = false;
    for (const auto& p : prefixes) {
      // The prefix without its last character, so that the place itself is kept along with what is
      // below it. For an unreadable a/ both a/x.md and a are held back, while ab.md is not. An
      // empty prefix matches every key, so then nothing is deleted.
      const std::string_view bare = std::string_view(p).substr(0, p.empty() ? 0 : p.size() - 1);
      if (key.starts_with(p) || (!p.empty() && key == bare)) {
        hidden = true;
        break;
      }
    }
    if (!hidden) deletions.push_back(std::move(key));
  }
  return deletions;
}

Expected<Route, IpcError> route_for(std::string_view tenant_id) {
  auto url = TRY(connectors::base_for(tenant_id, "vault", "personal/items"));
  auto bearer = TRY(home::priority_bearer(tenant_id));
  return Route{std::move(url), std::move(bearer)};
}

// No value means the runtime completed the batch; a string is the reason it did not. A reply is
// judged the same way whether the send counts it as a success or as an error; without a reply the
// runtime was unreachable.
std::optional<std::string> put_batch(const Route& route, std::string_view credential,
                                     const std::vector<pb::SyncItem>& items, const std::vector<std::string>& deleted) {
  auto body = batch_body(items, deleted);
  if (!body) return body.error();
  auto request = connectors::connector_mutation_request("PUT", route.url, route.bearer, credential);
  request.timeout = kRequestLimit;
  request.json_body(*body);
  auto sent = request.send();
  if (sent) return judge_reply(sent->status, sent->body);
  if (const auto* refused = sent.error().reply()) return judge_reply(refused->status, refused->body);
  return "runtime unreachable: " + sent.error().transport_text();
}

}  // namespace

// One lock for the whole process, not one for each tenant, so syncs of different brains also wait
// for each other. As a local static it is made on first use, also when threads race for it.
std::mutex& sync_lock() {
  static std::mutex lock;
  return lock;
}

// Raised by disable while it waits for the lock, and read at each note and before each batch of a
// sync. A request already under way is not interrupted.
std::atomic<bool>& stop_flag() {
  static std::atomic<bool> stop{false};
  return stop;
}

// No value means the lock is held elsewhere. Otherwise the caller owns it until the guard is
// destroyed or reset. A thread that already holds the lock must not call this, as the mutex is not
// recursive.
std::optional<std::unique_lock<std::mutex>> try_lock() {
  std::unique_lock guard(sync_lock(), std::try_to_lock);
  if (!guard.owns_lock()) return std::nullopt;
  return guard;
}

// Passes only a tenant that the index lists with the personal credential flag set. An index that
// cannot be read refuses too, with a message of its own.
Expected<void, IpcError> personal_tenant(std::string_view tenant_id) {
  auto index = auth::tenants_index();
  if (!index) return std::unexpected(IpcError::runtime("workspaces could not be verified"));
  auto file = index->load();
  if (!file) return std::unexpected(IpcError::runtime("workspaces could not be verified"));
  for (const auto& row : file->tenants)
    if (row.tenant_id == tenant_id && row.requires_personal_credential.value_or(false)) return {};
  return std::unexpected(IpcError::runtime("notes folder sync is available in a personal brain only"));
}

// A consent on file is enough, active or stopped, so a chosen folder can still be shown and
// stopped when the index cannot be read or no longer lists the tenant.
Expected<void, IpcError> admitted(std::string_view tenant_id, const pb::Consents& consents) {
  if (consents.contains(std::string(tenant_id))) return {};
  return personal_tenant(tenant_id);
}

// A credential that is not attached and one that is empty are treated alike: callers see no value
// and answer with locked().
std::optional<std::string> credential(std::string_view tenant_id) {
  auto read = auth::cached_personal_credential_read(tenant_id);
  if (read.state != auth::CachedCredentialRead::State::Attached || !read.credential || read.credential->empty())
    return std::nullopt;
  return std::move(read.credential);
}

IpcError locked() { return IpcError::runtime("unlock your personal brain to continue"); }

// Looks among the folders active now, so a grant withdrawn after it was chosen is refused here. In
// the returned braces the name is copied before the root is moved from, an order the language
// guarantees for braces.
Expected<GrantedRoot, IpcError> granted_root(AppHandle& app, std::string_view tenant_id, std::string_view grant_id) {
  const auto env = documents_env(app);
  auto roots = TRY(documents::active_folder_roots(env, tenant_id));
  for (auto& r : roots)
    if (r.id == grant_id) return GrantedRoot{r.name, std::move(r)};
  return std::unexpected(IpcError::runtime("the notes folder is no longer available"));
}

Expected<fs::path, IpcError> state_dir(const Context& context) {
  auto db = audit::audit_db_path(context);
  if (!db) return std::unexpected(IpcError::audit(db.error().display()));
  // Without this check a bare file name would give an empty directory, and the state files would
  // land in the working directory.
  if (!db->has_parent_path()) return std::unexpected(IpcError::runtime("notes folder state has no home"));
  return db->parent_path();
}

// A row that cannot be written is an error for the caller. Enable writes its row before it changes
// anything, so there a failed audit stops the command.
Expected<void, IpcError> audit(const Context& context, audit::ActionType action, const Json& payload, bool confirmed) {
  auto row = audit::log_action(context, action, std::string("notes-folder"), payload, confirmed);
  if (!row) return std::unexpected(IpcError::audit("notes folder audit failed: " + row.error().display()));
  return {};
}

// The result has two layers: the outer error means no route could be built and nothing was sent,
// the inner string is why the batch failed, and an inner empty value is success.
Expected<std::optional<std::string>, IpcError> send_notes_batch(std::string_view tenant_id, std::string_view credential,
                                                               const std::vector<pb::SyncItem>& items,
                                                               const std::vector<std::string>& deleted) {
  auto route = TRY(route_for(tenant_id));
  auto failure = put_batch(route, credential, items, deleted);
  runtime::wipe(route.bearer);
  return failure;
}

// Sends only what differs from the stored marks. Say the state holds a, b and c, and the folder
// has a unchanged, b with a new time, and d. Then b and d are read and become items, tracked_seen
// is 2, scanned is 2 + 1 = 3, and since 2 is less than 3 tracked, c is found vanished and deleted.
Expected<NotesSyncReport, IpcError> sync_folder(int folder_fd, const fs::path& cursor, const pb::SendBatch& send,
                                                const pb::WalkOptions& walk_options) {
  // Read as load_state reads it, indexed in place: an unchanged folder compares sizes and times
  // only. The state is read on a thread of its own while the walk lists the folder, the one mostly
  // parsing and the other mostly waiting on the file system.
  const auto read_state = [&cursor] { return pb::StateIndex::read(pb::read_state_text(cursor)); };
  // A future from std::async waits for its thread when destroyed, so the reference to cursor stays
  // good even if the walk throws.
  std::future<pb::StateIndex> reading;
  try {
    reading = std::async(std::launch::async, read_state);
  } catch (const std::system_error&) {
    // No thread to be had: read it here, first.
    reading = std::async(std::launch::deferred, read_state);
  }
  const pb::Walk walk = pb::walk_notes_at(folder_fd, walk_options);
  // With the deferred fallback the state is read inside this call, on this thread and after the
  // walk.
  pb::StateIndex state = reading.get();

  // Each note's mark is looked up once, here, and only a note read anew becomes an item: one whose
  // size and time match its mark, or that cannot be read now, keeps the mark it has.
  NotesSyncReport report;
  report.skipped = walk.skipped;
  std::vector<pb::SyncItem> changed;
  std::size_t tracked_seen = 0, untracked_read = 0;
  // How far ahead of its look-up a note's slot is asked for.
  constexpr std::size_t kAhead = 8;
  // The first eight slots are asked for here and the rest by the loop, each once: with ten notes 0
  // to 7 here, then 8 and 9 at i = 0 and 1.
  for (std::size_t i = 0; i < std::min(kAhead, walk.entries.size()); ++i) state.prefetch(walk.entries[i].relative_path);
  for (std::size_t i = 0; i < walk.entries.size(); ++i) {
    const auto& entry = walk.entries[i];
    if (i + kAhead < walk.entries.size()) state.prefetch(walk.entries[i + kAhead].relative_path);
    // Up to here notes are only collected, so stopping in this loop sends nothing and leaves the
    // stored state as it was.
    if (stop_flag().load()) return std::unexpected(IpcError::runtime("stopped"));
    const auto known = state.find(entry.relative_path);
    const bool tracked = known.has_value();
    if (tracked) ++tracked_seen;
    if (tracked && known->size == entry.size && known->mtime == entry.mtime) continue;
    // A tracked note that has grown past the limit or cannot be read is counted as skipped, but it
    // was met by the walk, so it is not mistaken for a vanished one.
    auto text = entry.size > kMaxReadBytes ? std::nullopt : read_note(folder_fd, entry.path);
    if (!text) {
      ++report.skipped;
      continue;
    }
    if (!tracked) ++untracked_read;
    // Size and time come from the listing, the hash from the text read afterwards. If the file was
    // modified in between, its next listing differs from this mark and it is read again.
    pb::NoteMark mark{entry.size, entry.mtime, text::sha256_hex(*text)};
    changed.push_back(pb::SyncItem{entry.relative_path, std::move(mark), std::move(*text), entry.format});
  }
  // What the driver counts as scanned: every tracked note and every note read.
  report.scanned = tracked_seen + untracked_read;

  // The walk's paths are distinct, so when it met every tracked path none vanished.
  std::vector<std::string> deletions;
  // A truncated walk deletes nothing, since a path it did not meet may just not have been reached.
  if (!walk.truncated && tracked_seen < state.size()) deletions = deletions_hidden_kept(vanished_keys(walk, state), walk.unreadable);

  // An unchanged folder ends here without a request; the number of notes sent is then the number
  // of marks held.
  if (changed.empty() && deletions.empty()) {
    report.notes_sent = static_cast<std::uint32_t>(state.size());
    return report;
  }
  // The items, the deletions and the index are moved from, so below this call only the summary may
  // be used.
  auto summary = pb::run_sync(std::move(changed), std::move(deletions), std::move(state).take_marks(), cursor, kSyncLimits,
                              [&](const std::vector<pb::SyncItem>& put, const std::vector<std::string>& del) {
                                if (stop_flag().load()) return std::optional<std::string>("stopped");
                                return send(put, del);
                              });
  if (!summary) return std::unexpected(IpcError::runtime(summary.error().display()));
  report.changed = summary->changed;
  report.deleted = summary->deleted;
  report.pushed = summary->pushed;
  report.batches = summary->batches;
  report.notes_sent = static_cast<std::uint32_t>(summary->tracked);
  return report;
}

Expected<NotesSyncReport, IpcError> sync_tenant(AppHandle& app, std::string_view tenant_id, std::string_view grant_id) {
  const Context& context = app.context();
  const fs::path dir = TRY(state_dir(context));
  auto consent = pb::active_consent(dir, tenant_id);
  // Checked again although the callers have looked: sync-now reads the consent before it holds the
  // lock, and a disable may have stopped the folder or an enable replaced it since.
  if (!consent || consent->grant_id != grant_id) return std::unexpected(IpcError::runtime("notes folder sync was stopped"));
  auto cred = credential(tenant_id);
  if (!cred) return std::unexpected(locked());
  const GrantedRoot folder = TRY(granted_root(app, tenant_id, grant_id));
  auto cursor = pb::cursor_path(dir, grant_id);
  if (!cursor) return std::unexpected(IpcError::runtime("invalid notes folder grant"));
  auto route = TRY(route_for(tenant_id));
  const std::string cred_text = *cred;
  // Opened once, and only if it is still the folder whose grant was checked.
  UniqueFd opened = documents::open_active_root(folder.root);
  if (!opened) return std::unexpected(documents::active_root_unavailable());
  auto synced = sync_folder(opened.get(), *cursor, [&](const std::vector<pb::SyncItem>& put, const std::vector<std::string>& del) {
    return put_batch(route, cred_text, put, del);
  });
  // Wiped before the result is unwrapped, so that a failed sync clears the bearer as well.
  runtime::wipe(route.bearer);
  NotesSyncReport report = TRY(std::move(synced));

  // Loaded anew after the sync, which can take long, and changed only if the tenant's entry still
  // names this folder. Saving the copy from before could undo what was written meanwhile.
  pb::Consents all = pb::load_consents(dir);
  if (auto it = all.find(std::string(tenant_id)); it != all.end() && it->second.grant_id == grant_id) {
    it->second.last_synced_at = text::rfc3339_utc(context.now());
    it->second.notes_sent = report.notes_sent;
    if (!pb::save_consents(dir, all)) return std::unexpected(IpcError::runtime("notes folder state could not be saved"));
  }
  // A sync that pushed and deleted nothing leaves no audit row, though its time is still saved
  // above.
  if (report.pushed > 0 || report.deleted > 0)
    TRY(audit(context, audit::ActionType::NotesFolderSync,
              Json{{"operation", "sync"}, {"grant_id", grant_id}, {"scanned", report.scanned}, {"changed", report.changed},
                   {"deleted", report.deleted}, {"pushed", report.pushed}, {"skipped", report.skipped}},
              false));
  return report;
}

// Deletes from the runtime the notes recorded in the folder's state, then the state file, and
// returns how many keys that were. If the deletion fails, the file is not removed here, so a later
// call still has a state to work from.
Expected<std::uint64_t, IpcError> remove_sent(const fs::path& dir, std::string_view tenant_id,
                                              std::string_view credential, std::string_view grant_id) {
  auto cursor = pb::cursor_path(dir, grant_id);
  if (!cursor) return std::unexpected(IpcError::runtime("invalid notes folder grant"));
  auto route = TRY(route_for(tenant_id));
  pb::SyncState state = pb::load_state(*cursor);
  // With nothing recorded no request is made; a leftover file is cleared, and failing to remove it
  // does not matter.
  if (state.empty()) {
    runtime::wipe(route.bearer);
    std::error_code ignored;
    fs::remove(*cursor, ignored);
    return 0;
  }
  std::vector<std::string> keys = pb::vanished({}, state);
  // Counted now, because the next call moves the keys away.
  const std::uint64_t count = keys.size();
  auto summary = pb::run_sync({}, std::move(keys), std::move(state), *cursor, kRemoveLimits,
                              [&](const std::vector<pb::SyncItem>& put, const std::vector<std::string>& del) {
                                return put_batch(route, credential, put, del);
                              });
  runtime::wipe(route.bearer);
  if (!summary) return std::unexpected(IpcError::runtime(summary.error().display()));
  std::error_code ignored;
  fs::remove(*cursor, ignored);
  return count;
}

NotesFolderStatus status_for(AppHandle& app, std::string_view tenant_id, const fs::path& dir) {
  NotesFolderStatus status;
  const pb::Consents all = pb::load_consents(dir);
  if (auto it = all.find(std::string(tenant_id)); it != all.end()) {
    if (it->second.active) {
      status.enabled = true;
      // If the grant is gone the folder name stays unset while enabled remains true, so a chosen
      // but unavailable folder can be told from none.
      if (auto root = granted_root(app, tenant_id, it->second.grant_id)) status.folder = root->name;
      status.last_synced_at = it->second.last_synced_at;
      status.notes_sent = it->second.notes_sent;
    } else {
      // The entry of a folder stopped without removal, whose sent notes can still be removed.
      // After a removal the entry is erased and neither flag is set.
      status.removable = true;
    }
  }
  status.locked = !credential(tenant_id).has_value();
  return status;
}

Expected<Json, std::string> batch_body(const std::vector<pb::SyncItem>& items, const std::vector<std::string>& deleted) {
  Json list = Json::array();
  for (const auto& item : items) {
    // One item without its text fails the whole batch, so no partial list goes out.
    if (!item.body) return std::unexpected(std::string("note body missing"));
    list.push_back(Json{{"relative_path", item.key}, {"body", *item.body}, {"content_hash", item.mark.sha256},
                        {"modified_at", modified_at(item.mark.mtime)}, {"format", item.format}});
  }
  Json body{{"items", std::move(list)}, {"deleted", deleted}};
  // A trial run whose output is dropped: dump throws on text that is not valid UTF-8, and caught
  // here this becomes a failure text before any request is built.
  try {
    (void)body.dump();
  } catch (const std::exception& e) {
    return std::unexpected(fmt::format("serialize notes batch: {}", e.what()));
  }
  return body;
}

// Lets only a short code through: lower-case letters, digits and underscores, at most 80. Thus
// quota_full becomes ": quota_full", while Not found gives an empty string, which keeps free text
// from a reply out of the messages.
std::string runtime_code(const Json* value) {
  if (!value || !value->is_string()) return {};
  const auto& s = value->get_ref<const std::string&>();
  if (s.empty() || s.size() > 80) return {};
  for (char c : s)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return {};
  return ": " + s;
}

// Success is only a 200 whose status member is completed; a 204 fails too. A body that is not JSON
// counts as having no members. A 503 with detail busy gives "runtime returned 503: busy"; a 200
// with status partial and failure_reason quota gives "runtime did not complete the batch: partial:
// quota".
std::optional<std::string> judge_reply(std::uint16_t status, std::string_view body) {
  auto json = parse_json(body);
  const Json value = json ? std::move(*json) : Json(nullptr);
  auto member = [&](const char* name) -> const Json* {
    if (!value.is_object()) return nullptr;
    auto it = value.find(name);
    return it == value.end() ? nullptr : &*it;
  };
  if (status >= 400) return fmt::format("runtime returned {}{}", status, runtime_code(member("detail")));
  if (status != 200) return fmt::format("runtime returned {}", status);
  const Json* st = member("status");
  if (st && st->is_string() && st->get<std::string>() == "completed") return std::nullopt;
  const Json unknown("unknown");
  return fmt::format("runtime did not complete the batch{}{}", runtime_code(st && st->is_string() ? st : &unknown),
                     runtime_code(member("failure_reason")));
}

std::string modified_at(std::uint64_t mtime_ms) {
  // The limit is the last millisecond of the year 9999. A later time would need a five-digit year,
  // so the epoch is given in its place.
  if (mtime_ms > 253402300799999ULL) return "1970-01-01T00:00:00Z";
  // In milliseconds throughout: a nanosecond clock cannot hold the years past 2262.
  using namespace std::chrono;
  const sys_time<milliseconds> t{milliseconds(static_cast<std::int64_t>(mtime_ms))};
  const auto day = floor<days>(t);
  const year_month_day date{day};
  const hh_mm_ss clock{t - day};
  std::string out = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", static_cast<int>(date.year()),
                                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                                clock.hours().count(), clock.minutes().count(), clock.seconds().count());
  // The fraction is padded to three digits before trailing zeros are cut, which keeps its value:
  // 50 ms becomes .05 and 500 ms becomes .5. A whole second has no fraction, so 1500 gives
  // 1970-01-01T00:00:01.5Z and 1000 gives 1970-01-01T00:00:01Z.
  if (const auto ms = clock.subseconds().count(); ms != 0) {
    std::string frac = fmt::format("{:03}", ms);
    while (frac.back() == '0') frac.pop_back();
    out += "." + frac;
  }
  return out + "Z";
}

}  // namespace velmoria::commands::notes_folder
