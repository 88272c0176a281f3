/*
 * Turns a stored grant into the view shown to a reader and decides whether its folder exists only
 * on this machine. That decision looks in turn at cloud folders, the nearest Git checkout, a vault
 * backup list and a backup probe; an unknown Git state or probe answer yields false, so true needs
 * positive grounds. Git state is read straight from the files under .git, with size limits and
 * without running git. Readers keep absent files apart from unreadable ones, because the first is
 * evidence and the second is not.
 */
#include "documents/grant_view.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sstream>
#include <variant>

#include "auth/tenant_json.h"
#include "core/text/given_name.h"
#include "core/text/unicode_text.h"
#include "core/text/utf8.h"
#include "core/unique_fd.h"
#include "documents/cloud_sync.h"

namespace velmoria::documents {
namespace fs = std::filesystem;
namespace {

constexpr std::size_t kGitFileLimit = 262'144;

// Stands in when the environment supplies no probe. Unknown is not NoDestination, so with this
// probe only_on_this_machine cannot answer true.
class UnknownBackupProbe final : public BackupProbe {
 public:
  BackupAnswer has_destination() override { return BackupAnswer::Unknown; }
};

std::string trim(std::string_view text) {
  auto b = text.find_first_not_of(" \t\r\n\f\v");
  if (b == std::string_view::npos) return {};
  auto e = text.find_last_not_of(" \t\r\n\f\v");
  return std::string(text.substr(b, e - b + 1));
}

// Strips one surrounding pair of quotes and leaves backslash escapes alone. The size test keeps a
// lone quote from counting as both ends.
std::string unquote(std::string value) {
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"') return value.substr(1, value.size() - 2);
  return value;
}

// Trimming each line removes indentation and the carriage return of CRLF files, so callers can
// test the first character directly.
std::vector<std::string> lines_of(std::string_view text) {
  std::vector<std::string> out;
  std::istringstream in{std::string(text)};
  std::string line;
  while (std::getline(in, line)) out.push_back(trim(line));
  return out;
}

// Kept apart from Unreadable: a missing ref or config is an ordinary state to reason from, while
// an unreadable one leaves the question open.
struct Absent {};
struct Unreadable {};
using GitText = std::variant<Absent, std::string, Unreadable>;

// Opens without following a link or blocking on a FIFO; an absent file is Absent.
std::variant<Absent, UniqueFd, Unreadable> open_git_file(const fs::path& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  // ENOTDIR counts as absent too: when refs/remotes/origin/a is a file, nothing can exist at
  // refs/remotes/origin/a/b. A link fails with another error and becomes Unreadable.
  if (!fd) return errno == ENOENT || errno == ENOTDIR ? std::variant<Absent, UniqueFd, Unreadable>(Absent{}) : Unreadable{};
  struct stat st{};
  // Checks the open descriptor and not the path, so the file examined is the one that will be
  // read.
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return Unreadable{};
  return fd;
}

// Reads from the descriptor's current offset, which lets the reflog code seek to the tail first.
// Content over the limit gives nullopt, never a shortened text; exactly the limit is accepted.
std::optional<std::string> read_bounded(int fd, std::size_t limit) {
  std::string text;
  char buffer[8192];
  for (;;) {
    auto n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (n == 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
    if (text.size() > limit) return std::nullopt;
  }
  return text;
}

GitText read_git_file(const fs::path& path) {
  auto opened = open_git_file(path);
  if (std::holds_alternative<Absent>(opened)) return Absent{};
  if (std::holds_alternative<Unreadable>(opened)) return Unreadable{};
  auto& fd = std::get<UniqueFd>(opened);
  struct stat st{};
  // Turns away a large file before reading it; read_bounded applies the limit again in case the
  // file grows meanwhile.
  if (::fstat(fd.get(), &st) != 0 || static_cast<std::size_t>(st.st_size) > kGitFileLimit) return Unreadable{};
  auto text = read_bounded(fd.get(), kGitFileLimit);
  if (!text || !text::is_valid_utf8(*text)) return Unreadable{};
  return *text;
}

// Means the answer could not be read, as opposed to an empty optional, which means the ref does
// not exist.
struct TipError {};
// The tip of `ref`: loose file first, then the packed refs.
std::variant<std::optional<std::string>, TipError> branch_tip_on_remote(const fs::path& git_dir, std::string_view packed,
                                                                       std::string_view ref) {
  auto loose = read_git_file(git_dir / std::string(ref));
  if (std::holds_alternative<Unreadable>(loose)) return TipError{};
  // The loose file wins because Git writes updates there and may leave an older value in
  // packed-refs.
  if (auto* text = std::get_if<std::string>(&loose)) return std::optional<std::string>(trim(*text));
  // A packed line is a hash, a space and the full ref name. Peeled lines starting with ^ have no
  // space and are skipped, and the header comment does not match a ref name.
  for (const auto& line : lines_of(packed)) {
    auto space = line.find(' ');
    if (space == std::string::npos) continue;
    if (std::string_view(line).substr(space + 1) == ref) return std::optional<std::string>(line.substr(0, space));
  }
  return std::optional<std::string>();
}

enum class Judgement { Pushed, LocalOnly, Unknown };

// Separates local paths from network addresses in a remote's url. In host:team/repo the colon at 4
// comes before the slash at 9, so it is remote; in a/b:c the slash comes first, so it is a path. A
// value with no colon is a path as well.
bool value_is_on_this_machine(std::string_view value) {
  if (value.starts_with('/') || value.starts_with('.') || value.starts_with('~')) return true;
  auto scheme = value.find("://");
  if (scheme != std::string_view::npos) return scheme == 4 && text::ascii_iequals(value.substr(0, 4), "file");
  auto colon = value.find(':');
  if (colon == std::string_view::npos || colon == 0) return true;
  auto slash = value.find('/');
  return slash != std::string_view::npos && slash < colon;
}

// Compares the tip of the checked-out branch with what the off-machine remotes are known to have
// held. Other branches and uncommitted changes play no part in the answer.
Judgement judge_checkout(const fs::path& git_dir) {
  auto head = read_git_file(git_dir / "HEAD");
  auto* head_text = std::get_if<std::string>(&head);
  if (!head_text) return Judgement::Unknown;
  auto trimmed = trim(*head_text);
  constexpr std::string_view prefix = "ref: refs/heads/";
  // A detached HEAD holds a bare hash instead of a branch, so there is no tracking ref to compare
  // with.
  if (!trimmed.starts_with(prefix)) return Judgement::Unknown;
  auto branch = trimmed.substr(prefix.size());
  // The branch name becomes part of file paths below, so a part such as .. has to be refused
  // first.
  if (!safe_ref_name(branch)) return Judgement::Unknown;
  auto packed_read = read_git_file(git_dir / "packed-refs");
  if (std::holds_alternative<Unreadable>(packed_read)) return Judgement::Unknown;
  std::string packed = std::holds_alternative<std::string>(packed_read) ? std::get<std::string>(packed_read) : "";
  auto local = branch_tip_on_remote(git_dir, packed, "refs/heads/" + branch);
  if (std::holds_alternative<TipError>(local)) return Judgement::Unknown;
  auto local_tip = std::get<std::optional<std::string>>(local);
  // A branch with no commit yet has nothing that could have been pushed.
  if (!local_tip || local_tip->empty()) return Judgement::LocalOnly;
  auto config_read = read_git_file(git_dir / "config");
  if (std::holds_alternative<Unreadable>(config_read)) return Judgement::Unknown;
  std::string config = std::holds_alternative<std::string>(config_read) ? std::get<std::string>(config_read) : "";
  // Remembered rather than returned at once, because a later remote may still prove the tip was
  // pushed.
  bool failure = false;
  for (const auto& remote : off_machine_remotes(config)) {
    if (!safe_ref_name(remote)) continue;
    auto ref = "refs/remotes/" + remote + "/" + branch;
    auto tip = branch_tip_on_remote(git_dir, packed, ref);
    if (std::holds_alternative<TipError>(tip)) {
      failure = true;
    } else if (auto t = std::get<std::optional<std::string>>(tip); t && *t == *local_tip) {
      return Judgement::Pushed;
    }
    // The tracking ref may have moved past the local tip, for example after a fetch. Its reflog
    // still shows whether the remote once stood at that commit.
    auto reflog = open_git_file(git_dir / "logs" / ref);
    if (std::holds_alternative<Absent>(reflog)) continue;
    if (std::holds_alternative<Unreadable>(reflog)) {
      failure = true;
      continue;
    }
    auto& fd = std::get<UniqueFd>(reflog);
    struct stat st{};
    if (::fstat(fd.get(), &st) != 0) {
      failure = true;
      continue;
    }
    // Only the end of a long log is read: at 300,000 bytes reading starts at 37,856. The first
    // line may then be cut, and older entries are not seen.
    if (static_cast<std::size_t>(st.st_size) > kGitFileLimit &&
        ::lseek(fd.get(), st.st_size - static_cast<off_t>(kGitFileLimit), SEEK_SET) < 0) {
      failure = true;
      continue;
    }
    auto tail = read_bounded(fd.get(), kGitFileLimit);
    if (!tail) {
      failure = true;
      continue;
    }
    // Repaired instead of refused, since names and messages in a log may hold invalid bytes while
    // the hashes are plain ASCII.
    for (const auto& line : lines_of(text::repair_utf8(*tail))) {
      std::istringstream fields(line);
      std::string old_value, new_value;
      // Each entry starts with the old and the new hash; the new one is where the ref stood
      // afterwards.
      if (fields >> old_value >> new_value && new_value == *local_tip) return Judgement::Pushed;
    }
  }
  // LocalOnly needs every remote considered to have been readable; one failure without a match
  // leaves the answer Unknown.
  return failure ? Judgement::Unknown : Judgement::LocalOnly;
}

enum class Linked { OffMachine, None, Unknown };

// Handles a .git that is a file, as in linked worktrees and submodules. It asks only whether an
// off-machine remote is configured and does not compare tips.
Linked judge_linked_checkout(const fs::path& dot_git, const fs::path& folder) {
  auto file = read_git_file(dot_git);
  auto* text = std::get_if<std::string>(&file);
  if (!text) return Linked::Unknown;
  auto first_line = text->substr(0, text->find('\n'));
  if (!first_line.starts_with("gitdir:")) return Linked::Unknown;
  auto target = trim(std::string_view(first_line).substr(7));
  if (target.empty()) return Linked::Unknown;
  // A relative target counts from the folder that holds the .git file, not from the process's
  // working directory.
  fs::path git_dir = fs::path(target).is_absolute() ? fs::path(target) : folder / target;
  if (!std::holds_alternative<std::string>(read_git_file(git_dir / "HEAD"))) return Linked::Unknown;
  // A worktree keeps its config in a shared directory named here, relative to its own: ../.. from
  // .git/worktrees/x leads to .git. With no such file the git directory serves as its own common
  // one.
  auto common_read = read_git_file(git_dir / "commondir");
  fs::path common = git_dir;
  if (std::holds_alternative<Unreadable>(common_read)) return Linked::Unknown;
  if (auto* c = std::get_if<std::string>(&common_read)) {
    auto name = trim(*c);
    if (name.empty()) return Linked::Unknown;
    common = fs::path(name).is_absolute() ? fs::path(name) : git_dir / name;
    if (!std::holds_alternative<std::string>(read_git_file(common / "HEAD"))) return Linked::Unknown;
  }
  auto config = read_git_file(common / "config");
  auto* config_text = std::get_if<std::string>(&config);
  // A missing config is Unknown here, whereas judge_checkout treats it as an empty one.
  if (!config_text) return Linked::Unknown;
  return off_machine_remotes(*config_text).empty() ? Linked::None : Linked::OffMachine;
}

// Looks for the folder among the keys of the vaults object. A missing, unreadable or malformed
// file counts as no backup found, and the caller goes on to its probe.
bool backed_up_by_vault(const fs::path& folder, const fs::path& home) {
  auto read = read_git_file(home / ".claude" / ".vault-backup.conf");
  auto* text = std::get_if<std::string>(&read);
  if (!text) return false;
  std::string_view body = *text;
  // The byte order mark is not part of JSON text, so it is dropped before the strict parse.
  if (body.starts_with("\xEF\xBB\xBF")) body.remove_prefix(3);
  auto json = auth::parse_json_strict(body);
  if (!json || !json->is_object()) return false;
  auto vaults = json->find("vaults");
  if (vaults == json->end() || !vaults->is_object()) return false;
  for (const auto& [key, value] : vaults->items()) {
    if (!value.is_object()) continue;
    auto dest = value.find("dest");
    // An entry without a non-blank destination does not count as a backup.
    if (dest == value.end() || !dest->is_string() || trim(dest->get<std::string>()).empty()) continue;
    // Compared as written first, which works even for a path that cannot be resolved; the
    // canonical form then catches a key that goes through a link.
    if (fs::path(key) == folder) return true;
    std::error_code ec;
    auto canonical = fs::canonical(key, ec);
    if (!ec && canonical == folder) return true;
  }
  return false;
}

}  // namespace

std::shared_ptr<BackupProbe> unknown_backup_probe() { return std::make_shared<UnknownBackupProbe>(); }

// A folder may be named with what must not reach a reader raw (a line feed, a text-direction
// override): the location shows such characters escaped.
std::string location_text(const fs::path& path, const fs::path& home) {
  if (!home.empty()) {
    auto rel = path.lexically_relative(home);
    // With home /Users/a, the path /Users/a/Docs becomes ~/Docs and home itself, whose relative
    // form is ".", becomes ~. A result starting with .. lies outside home and is shown in full.
    // The comparison is on text only, so links are not resolved.
    if (!rel.empty() && *rel.begin() != "..") {
      auto rest = std::string(rel.native() == "." ? "" : rel.native());
      for (auto& c : rest)
        if (c == '\\') c = '/';
      return rest.empty() ? "~" : "~/" + text::shown_escaped(rest);
    }
  }
  return text::shown_escaped(path.native());
}

std::optional<std::string> origin_url_in_git_config(std::string_view config) {
  bool in_origin = false;
  for (const auto& line : lines_of(config)) {
    if (line.starts_with('[')) {
      std::string header = line.substr(1);
      if (header.ends_with(']')) header.pop_back();
      header = trim(header);
      auto space = header.find_first_of(" \t");
      auto word = header.substr(0, space);
      auto rest = space == std::string::npos ? std::string() : trim(header.substr(space));
      // The section word ignores case but the quoted name does not, as in Git, so a remote called
      // "Origin" is a different one.
      in_origin = text::ascii_iequals(word, "remote") && rest == "\"origin\"";
      continue;
    }
    if (!in_origin) continue;
    auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    // The first url found under origin is the answer, even when more follow.
    if (text::ascii_iequals(trim(line.substr(0, eq)), "url")) return unquote(trim(line.substr(eq + 1)));
  }
  return std::nullopt;
}

// Opens .git and its config relative to descriptors, so renaming the folder meanwhile cannot lead
// to another checkout. A .git file, as in a worktree, gives no result because a directory is
// required.
std::optional<std::string> github_repo_of_checkout(int folder_fd) {
  UniqueFd git(::openat(folder_fd, ".git", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!git) return std::nullopt;
  struct stat st{};
  if (::fstatat(git.get(), "config", &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  UniqueFd config(::openat(git.get(), "config", O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!config || ::fstat(config.get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  auto text = read_bounded(config.get(), 65'536);
  if (!text || !text::is_valid_utf8(*text)) return std::nullopt;
  auto url = origin_url_in_git_config(*text);
  if (!url) return std::nullopt;
  auto slug = github_repo_slug(*url);
  if (!slug) return std::nullopt;
  auto slash = slug->find('/');
  // Both halves must be non-empty and use only the characters below. A further slash fails too:
  // a/b/c splits into a and b/c, and the slash in b/c is refused.
  for (auto part : {slug->substr(0, slash), slug->substr(slash + 1)}) {
    if (part.empty()) return std::nullopt;
    for (char c : part) {
      bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_';
      if (!ok) return std::nullopt;
    }
  }
  return std::string(*slug);
}

// Guards names that are joined into paths below .git, so it must run before a branch or remote
// name is used that way.
bool safe_ref_name(std::string_view name) {
  if (name.empty() || name.size() > 255 || name.find('\\') != std::string_view::npos) return false;
  for (std::size_t pos = 0; pos < name.size();) {
    auto unit = text::decode_utf8_at(name, pos);
    // Refuses control characters by code point, not by byte, because bytes 0x80 to 0x9f also occur
    // inside the encoding of ordinary letters.
    if (unit.code_point < 0x20 || (unit.code_point >= 0x7f && unit.code_point <= 0x9f)) return false;
    pos += unit.length;
  }
  std::size_t start = 0;
  for (;;) {
    auto slash = name.find('/', start);
    auto part = name.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    // An empty part catches leading, trailing and doubled slashes, and the dot test catches . and
    // .. along with hidden names. So feature/x passes, while a//b and ../x do not.
    if (part.empty() || part.front() == '.') return false;
    if (slash == std::string_view::npos) return true;
    start = slash + 1;
  }
}

// Returns remote names, not urls, each once and in the order found. A remote with several urls is
// listed as soon as one of them leads off the machine.
std::vector<std::string> off_machine_remotes(std::string_view config) {
  std::vector<std::string> names;
  std::optional<std::string> current;
  for (const auto& line : lines_of(config)) {
    if (line.starts_with('[')) {
      // Each header ends the previous section, so a url under a branch or other section is not
      // credited to the last remote.
      current.reset();
      std::string_view rest = std::string_view(line).substr(1);
      if (!rest.starts_with("remote")) continue;
      rest.remove_prefix(6);
      while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
      if (!rest.starts_with('"')) continue;
      rest.remove_prefix(1);
      auto end = rest.find("\"]");
      if (end == std::string_view::npos) continue;
      current = std::string(rest.substr(0, end));
      continue;
    }
    if (!current) continue;
    auto eq = line.find('=');
    if (eq == std::string::npos || !text::ascii_iequals(trim(line.substr(0, eq)), "url")) continue;
    auto value = unquote(trim(line.substr(eq + 1)));
    if (value.empty() || value_is_on_this_machine(value)) continue;
    if (std::find(names.begin(), names.end(), *current) == names.end()) names.push_back(*current);
  }
  return names;
}

bool only_on_this_machine(const fs::path& stored, const GrantViewEnv& env) {
  // Without a home directory the cloud and backup locations cannot be worked out, so the claim is
  // not made.
  if (env.home.empty()) return false;
  std::error_code ec;
  auto folder = fs::canonical(stored, ec);
  if (ec) folder = stored;
  auto cloud_storage = env.home / "Library" / "CloudStorage";
  auto canonical_storage = fs::canonical(cloud_storage, ec);
  // Here ec belongs to the CloudStorage lookup just above; when that folder cannot be resolved,
  // its plain path is compared instead.
  if (path_within(folder, ec ? cloud_storage : canonical_storage)) return false;
  if (detect_cloud_sync(folder, env.home)) return false;
  auto home = fs::canonical(env.home, ec);
  if (ec) home = env.home;
  // Climbs from the folder towards home, and the nearest .git decides. For /Users/a/p/docs it
  // examines docs and p, then stops before home itself, which is compared in both its given and
  // its resolved spelling.
  for (auto dir = stored; !dir.empty(); dir = dir.parent_path()) {
    if (dir == env.home || dir == home) break;
    auto dot_git = dir / ".git";
    struct stat st{};
    if (::lstat(dot_git.c_str(), &st) != 0) {
      // Only a missing entry lets the climb go on; with any other error a checkout might be there
      // unseen.
      if (errno != ENOENT) return false;
    } else if (S_ISDIR(st.st_mode)) {
      if (judge_checkout(dot_git) != Judgement::LocalOnly) return false;
      break;
    } else if (S_ISREG(st.st_mode)) {
      if (judge_linked_checkout(dot_git, dir) != Linked::None) return false;
      break;
    } else {
      return false;
    }
    // The parent of the root directory is the root itself, so without this stop the loop would
    // never end for a folder outside home.
    if (dir == dir.parent_path()) break;
  }
  if (backed_up_by_vault(folder, env.home)) return false;
  auto probe = env.backup ? env.backup : unknown_backup_probe();
  return probe->has_destination() == BackupAnswer::NoDestination;
}

// Shows the stored id even when the grant has a binding, so the id a reader sees does not change
// after a rebind.
DocumentFolderGrant public_folder_grant(const StoredDocumentGrant& grant, DocumentGrantStatus status, bool managed,
                                        const GrantViewEnv& env) {
  DocumentFolderGrant view;
  view.id = grant.id;
  view.name = grant.name;
  view.location = location_text(grant.root, env.home);
  view.path = text::repair_utf8(grant.root.native());
  view.source = std::string(source_label_for_kind(grant.source_kind));
  view.source_kind = grant.source_kind;
  view.status = status;
  view.reason = managed ? "You selected this folder and your organization allows it."
                        : "You selected this folder for this Workspace.";
  // The cheap tests come first, so the file system and the backup probe are consulted only for
  // active, on-device grants.
  view.only_on_this_mac = status == DocumentGrantStatus::Active && grant.source_kind == DocumentSourceKind::OnDevice &&
                          only_on_this_machine(grant.root, env);
  return view;
}

}  // namespace velmoria::documents
