/*
 * Keeps the state of an update rollback in small JSON files beside the install folder, where more
 * than one process can read it. An executable path becomes a Layout once its folder shape and
 * manifest check out, and the Layout's state_dir is what the storage functions work on. The
 * pending marker is replaced whole by a rename, the blocked list is read, extended and rewritten,
 * and events are appended as lines and drained in one go. Parsing is strict: a marker or event
 * with a missing or mistyped required field reads as nothing. The one piece of in-process state is
 * the running executable's identity, which is set once.
 */
#include "reliability/rollback_state.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>

#include "core/atomic_file.h"
#include "core/own_program.h"
#include "core/state_file.h"
#include "crash/strict_json.h"
#include "reliability/bundle_manifest.h"

namespace velmoria::reliability {
namespace fs = std::filesystem;
namespace {

// The second type test covers a non-negative value held as a signed integer. A negative number, a
// fraction or a text reads as none.
std::optional<std::uint64_t> u64_of(const Json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_number_unsigned()) {
    if (it != object.end() && it->is_number_integer() && it->get<std::int64_t>() >= 0) return it->get<std::uint64_t>();
    return std::nullopt;
  }
  return it->get<std::uint64_t>();
}

// A missing key and a value of another type give the same result, so parsers can reject both with
// one test. An empty string still counts as present.
std::optional<std::string> text_of(const Json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// A nullable text: absent or null reads as none; anything but a string or null fails.
bool nullable_text(const Json& object, const char* key, std::optional<std::string>& out) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return true;
  if (!it->is_string()) return false;
  out = it->get<std::string>();
  return true;
}

Json identity_json(const ExecIdentity& id) {
  Json j = Json::object();
  j["dev"] = id.dev;
  j["ino"] = id.ino;
  j["size"] = id.size;
  j["mtime"] = id.mtime;
  return j;
}

std::once_flag g_running_exec_once;
std::optional<ExecIdentity> g_running_exec;
// Tells readers that g_running_exec is filled in, so they need not go through the once flag.
std::atomic<bool> g_running_exec_set{false};

}  // namespace

// "/opt/app" gets the state folder "/opt/.velmoria-rollback", a sibling that stays when the bundle
// itself is moved or replaced. A bare "app" has no parent and "/opt/app/" has an empty file name,
// so both give nothing.
std::optional<Layout> Layout::make(const fs::path& bundle, std::string exe_name) {
  fs::path parent = bundle.parent_path();
  if (parent.empty() || bundle.filename().empty()) return std::nullopt;
  return Layout{bundle, parent / kStateFolderName, std::move(exe_name)};
}

// "/opt/app/bin/tool" gives "/opt/app". "/bin/tool" is refused because its parent is the root,
// which has no file name, and "bin/tool" because nothing is left above "bin".
std::optional<fs::path> bundle_root_of(const fs::path& executable) {
  fs::path folder = executable.parent_path();
  if (folder.filename() != "bin") return std::nullopt;
  fs::path bundle = folder.parent_path();
  if (bundle.empty() || bundle.filename().empty() || bundle == folder) return std::nullopt;
  return bundle;
}

std::optional<fs::path> running_executable() { return own_program(); }

std::optional<Layout> installed_bundle_of(const fs::path& executable) {
  auto bundle = bundle_root_of(executable);
  if (!bundle) return std::nullopt;
  std::error_code ec;
  // The error_code overload turns an unreadable path into a plain "no" where the other overload
  // would throw.
  if (!fs::is_regular_file(*bundle / kManifestName, ec)) return std::nullopt;
  return Layout::make(*bundle, executable.filename().string());
}

std::optional<Layout> installed_bundle() {
  auto exe = running_executable();
  if (!exe) return std::nullopt;
  return installed_bundle_of(*exe);
}

// stat follows symbolic links, so the identity is that of the file a link leads to, not of the
// link.
std::optional<ExecIdentity> ExecIdentity::read(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  ExecIdentity id;
  id.dev = static_cast<std::uint64_t>(st.st_dev);
  id.ino = static_cast<std::uint64_t>(st.st_ino);
  id.size = static_cast<std::uint64_t>(st.st_size);
  // Whole seconds only; a time before 1970 becomes 0, since a negative value would wrap to a huge
  // unsigned number.
  id.mtime = st.st_mtim.tv_sec > 0 ? static_cast<std::uint64_t>(st.st_mtim.tv_sec) : 0;
  return id;
}

// The first call wins, even when it passes none; later calls change nothing.
void set_running_exec(std::optional<ExecIdentity> identity) {
  std::call_once(g_running_exec_once, [&] {
    // The value must be written before the flag: the release store publishes it to threads that
    // see the flag set.
    g_running_exec = identity;
    g_running_exec_set.store(true, std::memory_order_release);
  });
}

std::optional<ExecIdentity> running_exec() {
  // Pairs with the release store in set_running_exec. None can mean "not set yet" or "set to
  // none".
  if (!g_running_exec_set.load(std::memory_order_acquire)) return std::nullopt;
  return g_running_exec;
}

// Absent optional values are written as explicit nulls, which parse_marker reads back as none, so
// a marker survives the round trip.
std::string marker_json(const PendingVerify& m) {
  Json j = Json::object();
  j["arm_id"] = m.arm_id;
  j["from_version"] = m.from_version;
  j["to_version"] = m.to_version;
  j["app_path"] = m.app_path;
  j["exec_before"] = m.exec_before ? identity_json(*m.exec_before) : Json(nullptr);
  j["boot_attempts"] = m.boot_attempts;
  j["armed_at"] = m.armed_at;
  j["relaunch_requested_at"] = m.relaunch_requested_at ? Json(*m.relaunch_requested_at) : Json(nullptr);
  return j.dump();
}

std::optional<PendingVerify> parse_marker(std::string_view text) {
  auto value = crash::parse_json_unique_keys(text);
  if (!value || !value->is_object()) return std::nullopt;
  const Json& j = *value;
  PendingVerify m;
  auto arm_id = text_of(j, "arm_id"), from = text_of(j, "from_version"), to = text_of(j, "to_version"),
       app = text_of(j, "app_path"), armed = text_of(j, "armed_at");
  auto attempts = u64_of(j, "boot_attempts");
  // The upper bound protects the narrowing to 32 bits below: 4294967296 would otherwise turn into
  // 0 and look like a marker with no boot attempts.
  if (!arm_id || !from || !to || !app || !armed || !attempts || *attempts > 0xffffffffull) return std::nullopt;
  m.arm_id = *arm_id;
  m.from_version = *from;
  m.to_version = *to;
  m.app_path = *app;
  m.armed_at = *armed;
  m.boot_attempts = static_cast<std::uint32_t>(*attempts);
  // A marker without an earlier identity is valid, but one that has it must carry all four
  // numbers, or the whole marker is refused.
  if (auto it = j.find("exec_before"); it != j.end() && !it->is_null()) {
    if (!it->is_object()) return std::nullopt;
    auto dev = u64_of(*it, "dev"), ino = u64_of(*it, "ino"), size = u64_of(*it, "size"), mtime = u64_of(*it, "mtime");
    if (!dev || !ino || !size || !mtime) return std::nullopt;
    m.exec_before = ExecIdentity{*dev, *ino, *size, *mtime};
  }
  if (!nullable_text(j, "relaunch_requested_at", m.relaunch_requested_at)) return std::nullopt;
  return m;
}

// A file that cannot be read and one that does not parse look the same to the caller.
std::optional<PendingVerify> read_marker(const fs::path& state_dir) {
  auto text = read_state_bytes(state_dir / "pending.json");
  if (!text) return std::nullopt;
  return parse_marker(*text);
}

Expected<void, std::string> write_marker(const fs::path& state_dir, const PendingVerify& marker) {
  const std::string bytes = marker_json(marker);
  const fs::path temporary = state_dir / "pending.json.tmp";
  // O_TRUNC clears whatever an interrupted earlier write left under the temporary name.
  int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return std::unexpected(IoError::from_errno("").os_text());
  bool written = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  // Saved at once, because fsync and close may overwrite errno before the error text is built.
  int write_errno = errno;
  ::fsync(fd);
  ::close(fd);
  if (!written) return std::unexpected(IoError::from_errno("", write_errno).os_text());
  // Both names are in one folder, so the rename swaps the file in a single step: a reader finds
  // the old marker or the new one, not a mixture.
  if (::rename(temporary.c_str(), (state_dir / "pending.json").c_str()) != 0)
    return std::unexpected(IoError::from_errno("").os_text());
  return {};
}

// A marker that is already gone is no error, so this can be called repeatedly.
void clear_marker(const fs::path& state_dir) {
  std::error_code ec;
  fs::remove(state_dir / "pending.json", ec);
}

std::optional<PendingVerify> own_marker(const Layout& layout) {
  auto marker = read_marker(layout.state_dir);
  if (!marker) return std::nullopt;
  std::error_code a, b;
  fs::path named = fs::canonical(marker->app_path, a);
  fs::path ours = fs::canonical(layout.bundle, b);
  // Resolved paths let a marker written through a symbolic link match the real folder. When either
  // path cannot be resolved, for example because the folder is missing, the paths are compared as
  // written.
  bool same = (!a && !b) ? named == ours : fs::path(marker->app_path) == layout.bundle;
  if (!same) return std::nullopt;
  return marker;
}

void cleanup_state(const fs::path& state_dir) {
  // The marker goes first, so a stop between these steps leaves spare folders behind and not a
  // marker whose retained copy is gone. The blocked list and the events stay.
  clear_marker(state_dir);
  std::error_code ec;
  fs::remove_all(state_dir / kRetainedName, ec);
  fs::remove_all(state_dir / kFailedName, ec);
}

std::vector<std::string> read_blocked(const fs::path& state_dir) {
  auto text = read_state_bytes(state_dir / "blocked.json");
  if (!text) return {};
  auto value = crash::parse_json_unique_keys(*text);
  if (!value || !value->is_array()) return {};
  std::vector<std::string> out;
  for (const auto& v : *value) {
    // One entry that is not a text voids the whole list; the result is then the same as for a
    // missing file.
    if (!v.is_string()) return {};
    out.push_back(v.get<std::string>());
  }
  return out;
}

void block_version(const fs::path& state_dir, const std::string& version) {
  auto blocked = read_blocked(state_dir);
  // A version already listed causes no write at all; a new one goes to the end.
  if (std::find(blocked.begin(), blocked.end(), version) != blocked.end()) return;
  blocked.push_back(version);
  Json list = Json::array();
  for (const auto& v : blocked) list.push_back(v);
  // Whole file to a temporary name, then renamed: a crash mid-write never leaves half a list.
  (void)write_file_atomic(state_dir / "blocked.json", list.dump(), 0644);
}

std::optional<RollbackEvent> parse_event(std::string_view line) {
  auto value = crash::parse_json_unique_keys(line);
  if (!value || !value->is_object()) return std::nullopt;
  RollbackEvent e;
  auto outcome = text_of(*value, "outcome"), trigger = text_of(*value, "trigger"),
       failed = text_of(*value, "failed_version"), restored = text_of(*value, "restored_version"),
       when = text_of(*value, "occurred_at");
  if (!outcome || !trigger || !failed || !restored || !when) return std::nullopt;
  // Only the error may be absent or null; the other five texts are required.
  if (!nullable_text(*value, "error", e.error)) return std::nullopt;
  e.outcome = *outcome;
  e.trigger = *trigger;
  e.failed_version = *failed;
  e.restored_version = *restored;
  e.occurred_at = *when;
  return e;
}

void append_event(const fs::path& state_dir, const RollbackEvent& event) {
  // An event that cannot be turned into JSON is dropped without a word to the caller.
  auto line = dump_json(write_json(event));
  if (!line) return;
  // A torn last line left by a writer that died is closed off first, never merged with this one.
  (void)append_line(state_dir / "events.jsonl", *line + "\n", 0666);
}

std::vector<RollbackEvent> take_events(const fs::path& state_dir) {
  const fs::path file = state_dir / "events.jsonl";
  auto text = read_state_bytes(file);
  if (!text) return {};
  std::error_code ec;
  fs::remove(file, ec);
  std::vector<RollbackEvent> events;
  std::string_view rest = *text;
  while (!rest.empty()) {
    auto end = rest.find('\n');
    // Without a newline, end is npos and substr takes all that remains, so an unterminated last
    // line is still tried.
    std::string_view line = rest.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    // A line that does not parse is skipped alone; the events around it are still delivered.
    if (auto event = parse_event(line)) events.push_back(std::move(*event));
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return events;
}

// Process id and clock in nanoseconds, such as "4210-1700000000000000000". A clock set before 1970
// gives 0 as the second part.
std::string mint_arm_id(const Context& context) {
  auto since_epoch = context.now().time_since_epoch();
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count();
  return fmt::format("{}-{}", ::getpid(), ns > 0 ? ns : 0);
}

}  // namespace velmoria::reliability
