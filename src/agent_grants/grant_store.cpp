/*
 * Keeps folder grants in one JSON file and answers which grant covers a folder. Text from disk
 * passes the file checks in load_registry, then the shape and rule checks in parse_registry,
 * before it becomes a registry; saving goes back through serialize_registry. A FileGrantStore
 * holds the last registry it loaded or saved. Its changing methods take one process-wide lock,
 * reload the file, edit that fresh copy, save it and only then replace the one in memory, so a
 * failed step leaves the memory copy as it was.
 */
#include "agent_grants/grant_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <set>

#include <fmt/format.h>

#include "core/app_paths.h"
#include "core/atomic_file.h"
#include "core/json.h"
#include "core/log.h"
#include "core/text/utf8.h"
#include "core/text/uuid.h"
#include "core/unique_fd.h"
#include "telemetry/app_log.h"

namespace velmoria::grants {

namespace fs = std::filesystem;

namespace {

// One lock for every reload-change-save cycle of the process; never held across a dialog.
std::mutex& store_lock() {
  // A function-local static is built on first use, even when several threads arrive together. The
  // mutex is not recursive: code that holds it, including the logger and sink callbacks run under
  // it, must not enter another store method that locks.
  static std::mutex lock;
  return lock;
}

bool is_hex_id(std::string_view id) {
  // Both letter cases pass, but hyphens do not, so a UUID in its usual 36-character form is
  // refused.
  return id.size() == 32 && std::all_of(id.begin(), id.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
         });
}

std::string new_grant_id() {
  std::string id = text::uuid_v4();
  // Dropping the four hyphens of the usual UUID text leaves the 32 digits that is_hex_id demands
  // when the file is read back.
  std::erase(id, '-');
  return id;
}

// Parses JSON, refusing a key given twice in one object (the parser would keep one silently).
std::optional<Json> parse_without_repeated_keys(std::string_view text) {
  if (!check_json_text(text)) return std::nullopt;
  // One set of keys per object still open, innermost last. The same key in sibling or nested
  // objects is therefore fine: two grants may both have "id", but one grant may not have it twice.
  std::vector<std::set<std::string>> seen;
  bool repeated = false;
  Json::parser_callback_t callback = [&](int, Json::parse_event_t event, Json& parsed) {
    switch (event) {
      case Json::parse_event_t::object_start: seen.emplace_back(); break;
      case Json::parse_event_t::object_end:
        if (!seen.empty()) seen.pop_back();
        break;
      case Json::parse_event_t::key:
        if (!seen.empty() && !seen.back().insert(parsed.get<std::string>()).second) repeated = true;
        break;
      default: break;
    }
    // Returning true keeps every parsed value; a repeat is only noted here and refuses the whole
    // text after the parse.
    return true;
  };
  // With exceptions off, a syntax error comes back as a discarded value, which the next line turns
  // into an empty result.
  Json value = Json::parse(text.begin(), text.end(), callback, /*allow_exceptions=*/false);
  if (value.is_discarded() || repeated) return std::nullopt;
  return value;
}

std::optional<std::uint64_t> read_u64(const Json& value) {
  // Negative numbers, fractions and numbers in quotes give nothing: 5 is read, while -5, 5.0 and
  // "5" are not.
  if (!value.is_number_unsigned()) return std::nullopt;
  return value.get<std::uint64_t>();
}

std::uint64_t components(const fs::path& path) {
  // Counts path elements with the root as one: "/a/b" gives 3 and "/" gives 1. matching_grant uses
  // this as the depth of a grant.
  return static_cast<std::uint64_t>(std::distance(path.begin(), path.end()));
}

// `inner` is `outer` or lies below it, comparing whole components.
bool covers(const fs::path& outer, const fs::path& inner) {
  // Walks both paths in step. "/a/b" covers "/a/b" and "/a/b/c", but not "/a/bc", because "b" and
  // "bc" differ as components, and not "/a", because the inner path ends first.
  auto o = outer.begin();
  auto i = inner.begin();
  for (; o != outer.end(); ++o, ++i) {
    // The path "/a/b/" iterates as "/", "a", "b" and an empty last element; without this line that
    // empty element would be compared with "c" of "/a/b/c" and fail.
    if (o->empty() && std::next(o) == outer.end()) return true;  // a trailing separator
    if (i == inner.end() || *o != *i) return false;
  }
  return true;
}

}  // namespace

std::string_view mode_name(CapabilityMode mode) {
  switch (mode) {
    case CapabilityMode::off: return "off";
    case CapabilityMode::ask: return "ask";
    case CapabilityMode::allow: return "allow";
  }
  // Reached only by a value outside the three enumerators, which gets the name of the most
  // restrictive mode.
  return "off";
}

std::optional<CapabilityMode> parse_mode(std::string_view text) {
  // The match is exact and case-sensitive, so "Allow" gives nothing and parse_registry then
  // refuses the whole file.
  if (text == "off") return CapabilityMode::off;
  if (text == "ask") return CapabilityMode::ask;
  if (text == "allow") return CapabilityMode::allow;
  return std::nullopt;
}

// Works in two stages. The first checks presence and type of each field and fails as malformed;
// the second checks the rules across the finished registry and fails as unsupported. One bad grant
// refuses the whole text, so a caller never gets a partial list. Unknown extra fields are ignored.
Expected<GrantRegistry, std::string> parse_registry(std::string_view text, bool jail_available) {
  const auto malformed = std::unexpected(std::string(kStoreMalformed));
  auto parsed = parse_without_repeated_keys(text);
  if (!parsed || !parsed->is_object()) return malformed;
  const Json& root = *parsed;
  GrantRegistry registry;
  auto version = root.find("version");
  if (version == root.end() || !version->is_number_integer()) return malformed;
  // The range is checked before the cast to 32 bits, which would otherwise turn 4294967297 into 1,
  // a version accepted below. A negative version is not unsigned and fails here as well.
  const bool version_fits = version->is_number_unsigned() && version->get<std::uint64_t>() <= UINT32_MAX;
  if (!version_fits) return malformed;
  registry.version = static_cast<std::uint32_t>(version->get<std::uint64_t>());
  // A missing "grants" key means an empty list; a present one must be an array.
  if (auto list = root.find("grants"); list != root.end()) {
    if (!list->is_array()) return malformed;
    for (const Json& item : *list) {
      if (!item.is_object()) return malformed;
      StoredGrant grant;
      auto id = item.find("id");
      auto path = item.find("path");
      auto dev = item.find("dev");
      auto ino = item.find("ino");
      auto ceiling = item.find("ceiling");
      auto used = item.find("used_ms");
      if (id == item.end() || path == item.end() || dev == item.end() || ino == item.end() ||
          ceiling == item.end() || used == item.end())
        return malformed;
      if (!id->is_string() || !path->is_string() || !ceiling->is_object()) return malformed;
      auto d = read_u64(*dev), n = read_u64(*ino), u = read_u64(*used);
      if (!d || !n || !u) return malformed;
      auto write = ceiling->find("write");
      auto exec = ceiling->find("exec");
      if (write == ceiling->end() || exec == ceiling->end() || !write->is_string() || !exec->is_string())
        return malformed;
      auto w = parse_mode(write->get<std::string>()), e = parse_mode(exec->get<std::string>());
      if (!w || !e) return malformed;
      grant.id = id->get<std::string>();
      grant.path = path->get<std::string>();
      grant.dev = *d;
      grant.ino = *n;
      grant.ceiling = {*w, *e};
      grant.used_ms = *u;
      registry.grants.push_back(std::move(grant));
    }
  }

  const auto unsupported = std::unexpected(std::string(kStoreUnsupported));
  if (registry.version != 1 || registry.grants.size() > kMaxGrants) return unsupported;
  std::set<std::string> paths, ids;
  for (const StoredGrant& grant : registry.grants) {
    if (grant.path.empty() || grant.path.front() != '/') return unsupported;
    if (!is_hex_id(grant.id)) return unsupported;
    // "off" parses as a mode but is not allowed in a stored grant. remember() lifts both
    // capabilities to at least "ask", so what it writes passes this check.
    if (grant.ceiling.write == CapabilityMode::off || grant.ceiling.exec == CapabilityMode::off) return unsupported;
    // The same file can load with the jail available and be refused without it, since a single
    // grant with exec "allow" is enough to refuse it all.
    if (grant.ceiling.exec == CapabilityMode::allow && !jail_available) return unsupported;
    // insert reports false for a value already in the set, so both paths and ids must be unique.
    // Lookups by path elsewhere rely on at most one match.
    if (!paths.insert(grant.path).second || !ids.insert(grant.id).second) return unsupported;
  }
  return registry;
}

Expected<GrantRegistry, std::string> load_registry(const fs::path& folder, bool jail_available) {
  const fs::path file = folder / kGrantFileName;
  struct stat st {};
  // lstat examines a link itself, so a link in the file's place fails the regular-file test below
  // instead of being followed.
  if (::lstat(file.c_str(), &st) != 0) {
    if (errno == ENOENT) return GrantRegistry{};
    return std::unexpected(std::string(kStoreUnavailable));
  }
  if (!S_ISREG(st.st_mode) || static_cast<std::uintmax_t>(st.st_size) > kMaxGrantFileBytes)
    return std::unexpected(std::string(kStoreUnsupported));
  // Any permission bit for group or others refuses the file: 0600 passes, 0640 leaves 040 and
  // fails.
  if ((st.st_mode & 0077) != 0) return std::unexpected(std::string(kStoreUnsafe));
  // Opened without following a link, and checked again through the handle: a file swapped in
  // between the look and the read is not read blindly.
  UniqueFd fd(::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
  // With O_NOFOLLOW, ELOOP is the error for a final link, so a link put there after the lstat is
  // reported as the wrong shape and not as an I/O failure.
  if (!fd) return std::unexpected(std::string(errno == ELOOP ? kStoreUnsupported : kStoreUnavailable));
  struct stat opened {};
  if (::fstat(fd.get(), &opened) != 0) return std::unexpected(std::string(kStoreUnavailable));
  if (!S_ISREG(opened.st_mode) || static_cast<std::uintmax_t>(opened.st_size) > kMaxGrantFileBytes)
    return std::unexpected(std::string(kStoreUnsupported));
  if ((opened.st_mode & 0077) != 0) return std::unexpected(std::string(kStoreUnsafe));
  std::string text;
  char buffer[8192];
  while (true) {
    ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
    if (got < 0) {
      // A signal interrupted the read before any data arrived, so it is simply tried again.
      if (errno == EINTR) continue;
      return std::unexpected(std::string(kStoreUnavailable));
    }
    if (got == 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
    // The size seen by fstat can be outdated if the file grows while being read; this bounds the
    // text to the limit plus at most one buffer.
    if (text.size() > kMaxGrantFileBytes) return std::unexpected(std::string(kStoreUnsupported));
  }
  if (!text::is_valid_utf8(text)) return std::unexpected(std::string(kStoreUnavailable));
  return parse_registry(text, jail_available);
}

std::string serialize_registry(const GrantRegistry& registry) {
  Json grants = Json::array();
  for (const StoredGrant& grant : registry.grants) {
    Json item = Json::object();
    item["id"] = grant.id;
    item["path"] = grant.path;
    item["dev"] = grant.dev;
    item["ino"] = grant.ino;
    Json ceiling = Json::object();
    ceiling["write"] = mode_name(grant.ceiling.write);
    ceiling["exec"] = mode_name(grant.ceiling.exec);
    item["ceiling"] = std::move(ceiling);
    item["used_ms"] = grant.used_ms;
    grants.push_back(std::move(item));
  }
  Json root = Json::object();
  root["version"] = registry.version;
  root["grants"] = std::move(grants);
  // Paths that are not UTF-8 are written with replacement characters rather than refused.
  return root.dump(2, ' ', false, Json::error_handler_t::replace);
}

Expected<void, std::string> save_registry(const fs::path& folder, const GrantRegistry& registry) {
  std::error_code ec;
  create_private_folders(folder, ec);
  if (ec) return std::unexpected(std::string(kStoreNotSaved));
  // Mode 0600 is what load_registry insists on; a wider mode would make the next load refuse the
  // file.
  if (!write_file_atomic(folder / kGrantFileName, serialize_registry(registry), 0600))
    return std::unexpected(std::string(kStoreNotSaved));
  return {};
}

Expected<FolderPin, IoError> pin_folder(const fs::path& folder) {
  UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd) return std::unexpected(IoError::from_errno("open " + folder.string()));
  struct stat st {};
  // Asks the open handle and not the path, so device and inode belong to the folder that was
  // opened even if the path is renamed meanwhile.
  if (::fstat(fd.get(), &st) != 0) return std::unexpected(IoError::from_errno("examine " + folder.string()));
  return FolderPin{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

MatchResult matching_grant(const std::vector<StoredGrant>& grants, const fs::path& folder, std::uint64_t dev,
                           std::uint64_t ino) {
  MatchResult result;
  std::vector<const StoredGrant*> candidates;
  for (const StoredGrant& grant : grants)
    if (covers(fs::path(grant.path), folder)) candidates.push_back(&grant);
  // Deepest first, so for "/a/b/c" a grant on "/a/b" (3 components) is tried before one on "/a"
  // (2). The sort is stable: equal depths keep their stored order.
  std::stable_sort(candidates.begin(), candidates.end(), [](const StoredGrant* a, const StoredGrant* b) {
    return components(fs::path(a->path)) > components(fs::path(b->path));
  });
  for (const StoredGrant* candidate : candidates) {
    std::optional<FolderPin> identity;
    // For the folder itself the caller's device and inode are used, so the answer concerns the
    // folder the caller holds and not whatever is at the path now.
    if (fs::path(candidate->path) == folder) {
      identity = FolderPin{dev, ino};
    } else if (auto pinned = pin_folder(candidate->path)) {
      identity = *pinned;
    }
    if (identity && identity->dev == candidate->dev && identity->ino == candidate->ino) {
      result.match = GrantMatch{candidate->path, candidate->ceiling};
      return result;
    }
    // A folder that cannot be opened counts as stale just like one with another identity. The
    // search then goes on to shallower grants, and those after a match are not examined or
    // reported.
    result.stale.push_back(candidate->path);
  }
  return result;
}

void log_to_stderr_and_app_log(std::string_view line) {
  write_log_line(line);
  telemetry::append_to_app_log(line);
}

FileGrantStore FileGrantStore::load(fs::path folder, bool jail_available, std::uint64_t now_ms,
                                    GrantChangeLogger logger, GrantLineSink sink) {
  FileGrantStore store(std::move(folder), jail_available, std::move(logger), std::move(sink));
  auto loaded = load_registry(store.folder_, jail_available);
  if (loaded) {
    store.registry_ = std::move(*loaded);
    return store;
  }
  // The first attempt ran without the lock, so another thread may have been replacing or moving
  // the file. Loading again under the lock keeps a now usable file from being moved away.
  std::lock_guard lock(store_lock());
  loaded = load_registry(store.folder_, jail_available);
  if (loaded) {
    store.registry_ = std::move(*loaded);
    return store;
  }
  const fs::path file = store.folder_ / kGrantFileName;
  // The move takes a link itself, never its target, and never replaces an earlier set-aside file
  // (a second one within the same second gets "-2", "-3", ...).
  const std::string aside = (store.folder_ / fmt::format("{}.unusable-{}", kGrantFileName, now_ms / 1000)).string();
  bool moved = false;
  for (int n = 1; n <= 100 && !moved; ++n) {
    const std::string target = n == 1 ? aside : fmt::format("{}-{}", aside, n);
    moved = ::renameat2(AT_FDCWD, file.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0;
    // Only a taken name is worth another number; any other error would meet the next name too, so
    // the loop ends.
    if (!moved && errno != EEXIST) break;
  }
  store.sink_(fmt::format("[agent] folder permissions file is unusable ({}); {}", loaded.error(),
                          moved ? "set it aside and started empty" : "could not set it aside"));
  // Start empty whether or not the move worked. While an unusable file stays in place, later
  // changes fail at their own reload and do not overwrite it.
  store.registry_ = GrantRegistry{};
  return store;
}

std::optional<GrantMatch> FileGrantStore::covering(const fs::path& folder, std::uint64_t dev, std::uint64_t ino) {
  MatchResult found = matching_grant(registry_.grants, folder, dev, ino);
  // set_aside replaces registry_, but found holds its own copies of the paths and the match, so
  // the loop and the result stay valid. The lock must not be held here, as set_aside takes it.
  for (const std::string& stale : found.stale) set_aside(stale);
  return found.match;
}

void FileGrantStore::remember(const std::string& path, std::uint64_t dev, std::uint64_t ino, CapabilityMode write,
                              CapabilityMode exec, std::uint64_t now_ms) {
  // "off" becomes "ask" and "allow" stays, because parse_registry refuses a stored "off".
  const AgentPolicy ceiling{wider(write, CapabilityMode::ask), wider(exec, CapabilityMode::ask)};
  const auto failed = [&](std::string_view reason) {
    sink_(fmt::format("[agent] could not remember a folder permission; it will be asked again: {}", reason));
  };
  std::lock_guard lock(store_lock());
  // Starts from the file and not from registry_, so grants saved by another store object since
  // this one loaded are kept.
  auto fresh = load_registry(folder_, jail_available_);
  if (!fresh) return failed(fresh.error());
  GrantRegistry next = std::move(*fresh);
  std::string operation = "add";
  std::string id;
  auto same = std::find_if(next.grants.begin(), next.grants.end(),
                           [&](const StoredGrant& grant) { return grant.path == path; });
  if (same != next.grants.end()) {
    operation = "raise";
    // The id is copied before the erase, which invalidates the iterator. The grant keeps its id
    // while its folder identity, ceiling and time are replaced by the new entry pushed below.
    id = same->id;
    next.grants.erase(same);
  } else {
    // Only a new path can push the list past the limit. At 256 grants the one with the smallest
    // used_ms goes, the first in the list on a tie, which leaves 255 and room for one.
    if (next.grants.size() >= kMaxGrants) {
      auto oldest = std::min_element(next.grants.begin(), next.grants.end(),
                                     [](const StoredGrant& a, const StoredGrant& b) { return a.used_ms < b.used_ms; });
      // Logged before the erase, while the iterator still points at the grant being described.
      if (auto logged = logger_("evict", oldest->id, oldest->ceiling); !logged) return failed(logged.error());
      next.grants.erase(oldest);
    }
    id = new_grant_id();
  }
  if (auto logged = logger_(operation, id, ceiling); !logged) return failed(logged.error());
  next.grants.push_back(StoredGrant{id, path, dev, ino, ceiling, now_ms});
  if (auto saved = save_registry(folder_, next); !saved) return failed(saved.error());
  registry_ = std::move(next);
}

void FileGrantStore::touch(const std::string& path, std::uint64_t now_ms) {
  const auto due = [&](const StoredGrant& grant) {
    // A stored time later than now counts as zero elapsed; the unsigned subtraction would
    // otherwise wrap to a huge number and make the grant look due.
    const std::uint64_t ago = grant.used_ms > now_ms ? 0 : now_ms - grant.used_ms;
    return grant.path == path && ago >= kDayMs;
  };
  // Decided from memory, so a grant used within the last day costs neither the lock nor a file
  // rewrite.
  if (std::none_of(registry_.grants.begin(), registry_.grants.end(), due)) return;
  std::lock_guard lock(store_lock());
  auto fresh = load_registry(folder_, jail_available_);
  // A failed reload or save is silent and leaves the old time in registry_, so the next call finds
  // the grant due and tries again.
  if (!fresh) return;
  for (StoredGrant& grant : fresh->grants)
    if (grant.path == path) grant.used_ms = now_ms;
  if (save_registry(folder_, *fresh)) registry_ = std::move(*fresh);
}

void FileGrantStore::set_aside(const std::string& path) {
  const auto failed = [&](std::string_view reason) {
    sink_(fmt::format("[agent] could not set aside a stale folder permission: {}", reason));
  };
  std::lock_guard lock(store_lock());
  auto fresh = load_registry(folder_, jail_available_);
  if (!fresh) return failed(fresh.error());
  auto same = std::find_if(fresh->grants.begin(), fresh->grants.end(),
                           [&](const StoredGrant& grant) { return grant.path == path; });
  // The grant may already be gone from the file. That is no error: the save and the swap below
  // still run, so the stale entry also leaves this store's memory.
  if (same != fresh->grants.end()) {
    if (auto logged = logger_("set_aside", same->id, same->ceiling); !logged) return failed(logged.error());
    fresh->grants.erase(same);
  }
  // On failure registry_ keeps the grant, and a later covering() that meets it still stale tries
  // the removal again.
  if (auto saved = save_registry(folder_, *fresh); !saved) return failed(saved.error());
  registry_ = std::move(*fresh);
}

}  // namespace velmoria::grants
