/*
 * Moves a vault's git repository, worktrees folder and caches into a sidecar under the home
 * directory, and moves them back. Relocation works out the paths, refuses unsuitable or busy
 * vaults, then handles `.git` first and the other folders after it, leaving a pointer file or a
 * symbolic link in each old place. Each finished move is written to a manifest named by the
 * vault's slug before the next one starts. Rollback finds that manifest by the same slug and
 * undoes its moves from last to first. Filesystem failures come back as errors, while a refusal is
 * a normal report with a reason.
 */
#include "documents/vault_machinery.h"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstdio>

#include "auth/tenant_json.h"
#include "core/app_paths.h"
#include "core/atomic_file.h"
#include "core/text/unicode_text.h"
#include "core/text/utf8.h"
#include "documents/path_text.h"
#include "documents/policy.h"

namespace velmoria::documents {
namespace fs = std::filesystem;
namespace {

// Code 0 marks a failure found by a check here, with no system error behind it.
IpcError io_err(std::string message) { return IpcError::io(IoError{std::move(message), 0}); }
IpcError io_sys(const std::string& what, int code) { return IpcError::io(IoError::from_errno(what, code)); }

// A path that cannot be resolved, such as one that does not exist, comes back as given, so callers
// get a usable path but not proof that it is there.
fs::path real(const fs::path& path) {
  std::error_code ec;
  auto canonical = fs::canonical(path, ec);
  return ec ? path : canonical;
}

// Uses `stat`, so a link to a regular file counts as one. For `.git` a true answer means a pointer
// file, not a repository folder.
bool is_reg(const fs::path& p) {
  struct stat st{};
  return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}
bool is_dir(const fs::path& p) {
  struct stat st{};
  return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}
// False for a link whose target is gone; `exists_nofollow` is true for the same link. Use the
// other one to ask whether a name is free.
bool exists_follow(const fs::path& p) {
  struct stat st{};
  return ::stat(p.c_str(), &st) == 0;
}
// Tells a folder that was already relocated, now a link, from one still in the vault.
bool is_link(const fs::path& p) {
  struct stat st{};
  return ::lstat(p.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}
bool exists_nofollow(const fs::path& p) {
  struct stat st{};
  return ::lstat(p.c_str(), &st) == 0;
}

// Relative to the vault. The same relative path is repeated under the cache destination, so
// `.smart-env` and `.obsidian/.smart-env` do not meet there.
const std::vector<std::string>& cache_paths() {
  static const std::vector<std::string> paths{".smart-env",
                                              ".codegraph",
                                              "\u2699\uFE0F Meta/graphify-out",
                                              "graphify-out",
                                              "\u2699\uFE0F Meta/Sessions",
                                              "\u2699\uFE0F Meta/Worktree Snapshots",
                                              "\u2699\uFE0F Meta/logs",
                                              ".obsidian/.smart-env"};
  return paths;
}

// Replaces the last extension instead of adding to it: "a.b" becomes "a.bak". A name with no dot,
// or only a leading one, keeps its whole text: ".smart-env" becomes ".smart-env.bak".
fs::path with_bak_extension(const fs::path& path) {
  auto name = path.filename().native();
  auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return path.parent_path() / (name + ".bak");
  return path.parent_path() / (name.substr(0, dot) + ".bak");
}

// Looks at the entry itself with `lstat`, so a link is recreated as a link and the copy never
// walks out of the tree through it. An existing file at the target is an error, not overwritten. A
// failure part-way leaves what was copied so far; the callers remove it.
Expected<void, IpcError> copy_recursive(const fs::path& from, const fs::path& to) {
  struct stat st{};
  if (::lstat(from.c_str(), &st) != 0) return std::unexpected(io_sys("copy " + from.string(), errno));
  std::error_code ec;
  if (S_ISDIR(st.st_mode)) {
    fs::create_directories(to, ec);
    if (ec) return std::unexpected(io_sys("create " + to.string(), ec.value()));
    for (fs::directory_iterator it(from, ec), end; !ec && it != end; it.increment(ec))
      TRY(copy_recursive(it->path(), to / it->path().filename()));
    // The loop also ends when opening or advancing the iterator fails, so the error is looked at
    // here; otherwise a half-read folder would pass for a full copy.
    if (ec) return std::unexpected(io_sys("read " + from.string(), ec.value()));
    return {};
  }
  if (S_ISLNK(st.st_mode)) {
    auto target = fs::read_symlink(from, ec);
    if (!ec) fs::create_symlink(target, to, ec);
    if (ec) return std::unexpected(io_sys("link " + to.string(), ec.value()));
    return {};
  }
  fs::create_directories(to.parent_path(), ec);
  fs::copy_file(from, to, fs::copy_options::none, ec);
  if (ec) return std::unexpected(io_sys("copy " + from.string(), ec.value()));
  return {};
}

// A rename; across volumes (and only then) a copy followed by removing the source. The target must
// not exist: a copy never merges into a folder that is already there.
Expected<void, IpcError> move_path(const fs::path& from, const fs::path& to) {
  if (::rename(from.c_str(), to.c_str()) == 0) return {};
  // Kept at once, since building the message can change `errno`.
  int code = errno;
  if (code != EXDEV) return std::unexpected(io_sys("move " + from.string() + " -> " + to.string(), code));
  if (exists_nofollow(to)) return std::unexpected(io_err("move target already exists: " + to.string()));
  std::error_code ec;
  if (auto copied = copy_recursive(from, to); !copied) {
    fs::remove_all(to, ec);  // no half copy is left behind; the source is untouched
    return copied;
  }
  fs::remove_all(from, ec);
  if (ec) return std::unexpected(io_sys("remove " + from.string(), ec.value()));
  return {};
}

// Rollback uses only `moves` from this document; the other keys describe which vault and sidecar
// it belongs to.
Json manifest_json(const std::vector<MachineryMove>& moves, const fs::path& sidecar, const std::string& slug,
                   const fs::path& vault) {
  Json list = Json::array();
  for (const auto& m : moves)
    list.push_back(Json{{"kind", m.kind}, {"mode", m.mode}, {"target", m.target}, {"vault_rel", m.vault_rel}});
  Json doc = Json::object();
  doc["moves"] = std::move(list);
  doc["schema"] = "machinery-sidecar/1";
  // File names on Linux can hold bytes that are not UTF-8, which JSON text cannot carry.
  doc["sidecar"] = text::repair_utf8(sidecar.native());
  doc["slug"] = slug;
  doc["vault"] = text::repair_utf8(vault.native());
  return doc;
}

// Tolerant by design of its result: no `moves` array gives an empty list, and a missing or
// non-text key gives an empty string. An entry without a known kind therefore matches no branch of
// the rollback and touches no file.
std::vector<MachineryMove> manifest_moves(const Json& doc) {
  std::vector<MachineryMove> moves;
  if (!doc.is_object() || !doc.contains("moves") || !doc["moves"].is_array()) return moves;
  for (const auto& entry : doc["moves"]) {
    auto text_of = [&](const char* key) {
      if (!entry.is_object()) return std::string();
      auto it = entry.find(key);
      return it != entry.end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    moves.push_back({text_of("kind"), text_of("vault_rel"), text_of("target"), text_of("mode")});
  }
  return moves;
}

// The places belonging to one vault. Those in the sidecar end in the slug, which keeps vaults that
// share a home apart, and they may not exist yet.
struct Layout {
  fs::path vault;
  fs::path sidecar;
  std::string slug;
  fs::path git_dest;
  fs::path worktrees_dest;
  fs::path cache_dest;
  fs::path manifest;
};

// Checks and computes only; it creates nothing. Relocation and rollback both start here, so they
// agree on where things are.
Expected<Layout, IpcError> layout_for(const VaultEnv& env, const fs::path& vault_path) {
  TRY_VOID(refuse_vault_path(vault_path));
  if (!is_dir(vault_path)) return std::unexpected(io_err("not a directory: " + vault_path.string()));
  // With an empty home the sidecar path would be relative and land in the current directory.
  if (env.home.empty()) return std::unexpected(io_err("no home directory"));
  Layout l;
  // Resolved before the slug is made, so a vault reached through a link gets the same slug as by
  // its real path.
  l.vault = real(vault_path);
  l.sidecar = studio_sidecar(env.home);
  l.slug = stable_slug(l.vault);
  l.git_dest = l.sidecar / "git" / l.slug;
  l.worktrees_dest = l.sidecar / "worktrees" / l.slug;
  l.cache_dest = l.sidecar / "cache" / l.slug;
  l.manifest = l.sidecar / "manifests" / (l.slug + ".json");
  return l;
}

// The manifest on disk and this run's moves, merged: a move recorded earlier and not rolled back
// is never dropped, so a second run (or one that failed part-way) keeps what the rollback needs.
class ManifestWriter {
 public:
  // Starts from no moves when the file is absent or does not parse. It keeps a reference to
  // `layout`, which must outlive the writer.
  explicit ManifestWriter(const Layout& layout) : layout_(layout) {
    if (auto text = read_file(layout.manifest)) {
      if (auto doc = auth::parse_json_strict(*text)) moves_ = manifest_moves(*doc);
    }
  }
  // A move counts as known when kind and vault path agree, and the earlier record then stands,
  // with its own mode and target. The whole manifest is rewritten atomically each time, so a
  // reader finds the old list or the new one. Callers undo their step and stop when this fails.
  Expected<void, IpcError> record(const MachineryMove& move) {
    auto same = [&](const MachineryMove& m) { return m.kind == move.kind && m.vault_rel == move.vault_rel; };
    if (std::none_of(moves_.begin(), moves_.end(), same)) moves_.push_back(move);
    std::error_code ec;
    create_private_folders(layout_.manifest.parent_path(), ec);
    if (ec) return std::unexpected(io_sys("create " + layout_.manifest.parent_path().string(), ec.value()));
    auto text = manifest_json(moves_, layout_.sidecar, layout_.slug, layout_.vault).dump(2);
    if (auto written = write_file_atomic(layout_.manifest, text, 0600); !written)
      return std::unexpected(IpcError::io(written.error()));
    return {};
  }

 private:
  const Layout& layout_;
  std::vector<MachineryMove> moves_;
};

// Moves one vault folder to `dest` and leaves a link in its place. An item that is absent or
// already a link is skipped, which makes a second run harmless. A dry run only adds to `moves`;
// otherwise `manifest` must not be null.
Expected<void, IpcError> relocate_one(const Layout& l, const std::string& rel, const fs::path& dest,
                                      const std::string& kind, bool dry_run, std::vector<MachineryMove>& moves,
                                      ManifestWriter* manifest) {
  auto item = l.vault / rel;
  if (is_link(item) || !exists_follow(item)) return {};
  MachineryMove move{kind, rel, dest.string(), "relocate"};
  if (!dry_run) {
    std::error_code ec;
    fs::create_directories(dest.parent_path(), ec);
    if (ec) return std::unexpected(io_sys("create " + dest.parent_path().string(), ec.value()));
    // Looks without following, because even a dangling link would occupy the name. What was there
    // is kept under its `.bak` name, and an earlier `.bak` is not overwritten.
    if (exists_nofollow(dest)) {
      auto aside = with_bak_extension(dest);
      // A destination that cannot be moved aside stops the run: nothing is merged into it.
      if (exists_nofollow(aside) || ::rename(dest.c_str(), aside.c_str()) != 0)
        return std::unexpected(io_err("could not move the existing " + dest.string() + " aside"));
    }
    TRY(move_path(item, dest));
    // A link or a manifest that cannot be written (a full disk) puts the folder back where it was.
    fs::create_symlink(dest, item, ec);
    if (ec) {
      const int code = ec.value();
      (void)move_path(dest, item);
      return std::unexpected(io_sys("link " + item.string(), code));
    }
    // The link has to go before the folder can return, since both use the same path.
    if (auto recorded = manifest->record(move); !recorded) {
      ::unlink(item.c_str());
      (void)move_path(dest, item);
      return std::unexpected(std::move(recorded).error());
    }
  }
  // Reached only after link and manifest are in place, so the report does not list a move that was
  // undone.
  moves.push_back(std::move(move));
  return {};
}

// Whether the vault is the top of its own repository. A vault folder that merely sits inside another
// repository has no worktrees of its own: that repository's must not be counted against it.
bool is_own_repository(const VaultEnv& env, const fs::path& vault) {
  auto top = env.git(vault, {"rev-parse", "--show-toplevel"});
  if (!top || !top->succeeded()) return false;
  std::string text = top->stdout_text;
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  std::error_code ec;
  // Compares the files themselves, not the spelling, so a different route to the same folder still
  // matches. An error counts as no match.
  return !text.empty() && fs::equivalent(fs::path(text), vault, ec);
}

// Git prints one block per worktree, each starting with a "worktree " line, and the main one is
// among them. Three such lines therefore mean two linked worktrees. Zero is also the answer when
// git cannot be run.
std::size_t linked_worktrees(const VaultEnv& env, const fs::path& vault) {
  if (!is_own_repository(env, vault)) return 0;
  auto run = env.git(vault, {"worktree", "list", "--porcelain"});
  if (!run) return 0;
  std::size_t count = 0;
  std::size_t start = 0;
  const auto& out = run->stdout_text;
  while (start < out.size()) {
    auto end = out.find('\n', start);
    if (std::string_view(out).substr(start).starts_with("worktree ")) ++count;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return count > 0 ? count - 1 : 0;
}

// Counts the sessions in the lock file whose last activity, in seconds since the epoch, is at most
// 2100 seconds (35 minutes) old. With the clock at 10000 the cutoff is 7900: activity at 7900
// counts, at 7899 it does not. A missing or unparsable file, or a session without a numeric time,
// adds nothing.
std::size_t live_sessions(const VaultEnv& env, const fs::path& vault) {
  auto text = read_file(vault / ".claude" / ".session-lock.json");
  if (!text) return 0;
  auto doc = auth::parse_json_strict(*text);
  if (!doc || !doc->is_object()) return 0;
  auto sessions = doc->find("sessions");
  if (sessions == doc->end() || !sessions->is_object()) return 0;
  double now = std::chrono::duration<double>(env.now.time_since_epoch()).count();
  // A clock before the epoch is treated as zero.
  double cutoff = (now < 0 ? 0 : now) - 2100;
  std::size_t live = 0;
  for (const auto& [id, session] : sessions->items()) {
    if (!session.is_object()) continue;
    auto at = session.find("last_activity_at");
    if (at != session.end() && at->is_number() && at->get<double>() >= cutoff) ++live;
  }
  return live;
}

// A git step that failed. Git names no cause a member can act on, so a full disk where it wrote is
// told as one (git's own words go to the log); any other failure quotes git as before.
IpcError git_failure(const std::string& what, const ChildResult& run, const fs::path& where) {
  const std::string said = what + ": " + sanitize_for_log(run.stderr_text);
  struct statvfs room{};
  // 1,048,576 bytes. For example, 200 free blocks of 4096 bytes make 819,200, so the failure is
  // told as a full disk; no free inodes has the same effect, since no new file could be made. The
  // product is taken in 64 bits to avoid overflow on large volumes.
  constexpr std::uint64_t kTooLittleRoom = 1u << 20;
  if (::statvfs(where.c_str(), &room) == 0 &&
      (std::uint64_t(room.f_bavail) * room.f_frsize < kTooLittleRoom || room.f_favail == 0))
    return IpcError::io(IoError{said, ENOSPC});
  return io_err(said);
}

// The vault's repository moves to the sidecar and `.git` in the vault becomes the pointer file
// git writes for a separate git folder. The pointer is written whole first, beside the repository,
// and the vault then changes by renames only; when any step fails (a full disk, most often) the
// steps taken are undone, so the vault is left byte for byte as it was and git works there as
// before. Git itself is never let write into the vault: a pointer it cannot finish stays behind as
// an empty `.git`.
Expected<void, IpcError> separate_git_dir(const VaultEnv& env, const Layout& l, const MachineryMove& move,
                                          ManifestWriter& manifest) {
  const fs::path dot_git = l.vault / ".git";
  std::error_code ec;
  create_private_folders(l.git_dest.parent_path(), ec);
  if (ec) return std::unexpected(io_sys("create " + l.git_dest.parent_path().string(), ec.value()));
  // Only the parent is resolved, because it was just created while the last part may not exist.
  // The pointer file then holds the path without links.
  const fs::path dest = real(l.git_dest.parent_path()) / l.git_dest.filename();
  const std::string pointer = "gitdir: " + dest.string() + "\n";
  if (move.mode == "fresh-init") {
    // Remembered before git runs: the undo may delete only a repository this run made, not one
    // that was already in the sidecar.
    const bool dest_was_there = exists_nofollow(dest);
    auto undo_dest = [&] {
      if (!dest_was_there) fs::remove_all(dest, ec);
    };
    // Git makes the repository in the sidecar, its pointer in a scratch folder beside it.
    const fs::path scratch = dest.parent_path() / ("." + l.slug + ".init-" + std::to_string(::getpid()));
    // The process id in the name keeps two running processes apart; a leftover from an earlier
    // process with the same id is cleared first.
    fs::remove_all(scratch, ec);
    fs::create_directory(scratch, ec);
    if (ec) return std::unexpected(io_sys("create " + scratch.string(), ec.value()));
    auto init = env.git(scratch, {"init", "--separate-git-dir", dest.string()});
    fs::remove_all(scratch, ec);
    if (!init || !init->succeeded()) {
      undo_dest();
      // No result means git could not be run, which has its own error; a result with a failing
      // exit is explained from git's output.
      if (!init) return std::unexpected(IpcError::io(init.error()));
      return std::unexpected(git_failure("git init --separate-git-dir failed", *init, dest.parent_path()));
    }
    // Written only once the repository exists, so the vault does not get a pointer to nothing.
    if (auto written = write_file_atomic(dot_git, pointer, 0644); !written) {
      undo_dest();
      return std::unexpected(IpcError::io(written.error()));
    }
    if (auto recorded = manifest.record(move); !recorded) {
      ::unlink(dot_git.c_str());
      undo_dest();
      return std::unexpected(std::move(recorded).error());
    }
  } else {
    // Both names lie in the vault, next to `.git`, so the later renames stay on one volume and
    // need no copy.
    const fs::path pointer_file = l.vault / ".git.velmoria-pointer";
    const fs::path old_repository = l.vault / ".git.velmoria-moved";
    if (auto written = write_file_atomic(pointer_file, pointer, 0644); !written)
      return std::unexpected(IpcError::io(written.error()));
    // Over an empty folder only: a repository already in the sidecar is never replaced. Across
    // volumes the repository is copied, and the vault's own copy kept until the move is recorded.
    bool copied = false;
    // Renaming a folder succeeds when the target is absent or an empty folder, and fails on one
    // with content. On the same volume this is the whole move.
    if (::rename(dot_git.c_str(), dest.c_str()) != 0) {
      const int code = errno;
      // On another volume a copy could mix with what is there, so any existing target stops the
      // run here.
      if (code != EXDEV || exists_nofollow(dest)) {
        ::unlink(pointer_file.c_str());
        return std::unexpected(io_sys("move " + dot_git.string() + " -> " + dest.string(), code));
      }
      auto copy = copy_recursive(dot_git, dest);
      if (!copy || ::rename(dot_git.c_str(), old_repository.c_str()) != 0) {
        // Saved before the clean-up below, which can change `errno`. It matters only when the copy
        // worked and the rename did not.
        const int aside = errno;
        fs::remove_all(dest, ec);
        ::unlink(pointer_file.c_str());
        if (!copy) return std::unexpected(std::move(copy).error());
        return std::unexpected(io_sys("move " + dot_git.string() + " aside", aside));
      }
      copied = true;
    }
    // Serves both failures below. `.git` is either absent or the new pointer here, so removing it
    // loses nothing and frees the name for the repository. After a copy the original comes back
    // from its aside name and the copy is deleted; otherwise the repository itself is renamed
    // back. The last line clears a pointer not yet put in place.
    auto put_back = [&] {
      ::unlink(dot_git.c_str());
      if (copied) {
        ::rename(old_repository.c_str(), dot_git.c_str());
        fs::remove_all(dest, ec);
      } else {
        ::rename(dest.c_str(), dot_git.c_str());
      }
      ::unlink(pointer_file.c_str());
    };
    if (::rename(pointer_file.c_str(), dot_git.c_str()) != 0) {
      const int code = errno;
      put_back();
      return std::unexpected(io_sys("move " + pointer_file.string() + " -> " + dot_git.string(), code));
    }
    if (auto recorded = manifest.record(move); !recorded) {
      put_back();
      return std::unexpected(std::move(recorded).error());
    }
    // The original goes only now that pointer and manifest are both written. An error here is
    // ignored, because the vault already works from the copy.
    if (copied) fs::remove_all(old_repository, ec);
  }
  // Refreshes the paths git keeps between a repository and its worktrees. The result is ignored:
  // the move is complete and recorded.
  env.git(l.vault, {"worktree", "repair"});
  return {};
}

}  // namespace

// Adapts the shared git call to the runner type used here. The setting is owned by the returned
// function, so the runner can outlive its maker.
GitRunner git_with_deadline(ship::GitSetting setting) {
  return [setting = std::move(setting)](const fs::path& vault,
                                        const std::vector<std::string>& args) -> Expected<ChildResult, IoError> {
    auto run = ship::git_output(setting, vault, args);
    if (!run) return std::unexpected(IoError{run.error().display(), 0});
    ChildResult result;
    // A negative code is not an exit status, so the result keeps its default instead.
    if (run->exit_code >= 0) result.exit_code = run->exit_code;
    result.stdout_text = std::move(run->stdout_text);
    result.stderr_text = std::move(run->stderr_text);
    return result;
  };
}

fs::path studio_sidecar(const fs::path& home) { return home / ".velmoria" / "sidecar"; }

// A readable name plus a hash of the full path, so two vaults with the same folder name stay
// distinct. "/a" hashes 5381 to 177620 and then 5861557, giving "a-005970b5". Changing either part
// would make rollback look for existing manifests under another name.
std::string stable_slug(const fs::path& vault) {
  auto whole = text::repair_utf8(vault.native());
  auto last = text::repair_utf8(vault.filename().native());
  std::string name;
  for (unsigned char c : last) {
    // Continuation bytes are skipped, so the lead byte alone yields the "-". "Café" becomes
    // "Caf-", and the trimming below leaves "Caf".
    if (c >= 0x80 && (c & 0xC0) == 0x80) continue;  // one "-" per non-ASCII character
    bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_';
    name.push_back(keep ? static_cast<char>(c) : '-');
  }
  while (name.find("--") != std::string::npos) name.replace(name.find("--"), 2, "-");
  auto b = name.find_first_not_of('-');
  name = b == std::string::npos ? std::string() : name.substr(b, name.find_last_not_of('-') - b + 1);
  if (name.empty()) name = "vault";
  // Unsigned 32-bit arithmetic wraps on overflow, which is defined and gives the same value on
  // each run.
  std::uint32_t hash = 5381;
  for (unsigned char c : whole) hash = hash * 33 + c;
  char hex[9];
  std::snprintf(hex, sizeof hex, "%08x", hash);
  return name + "-" + hex;
}

// Looks at the top level only. The suffix test accepts a "Meta" folder with an emoji in front, and
// the Markdown test ignores ASCII case. A folder that cannot be listed gives no evidence beyond
// the first two checks.
bool has_vault_evidence(const fs::path& vault) {
  if (is_reg(vault / "CLAUDE.md") || is_dir(vault / ".obsidian")) return true;
  std::error_code ec;
  for (fs::directory_iterator it(vault, ec), end; !ec && it != end; it.increment(ec)) {
    auto name = it->path().filename().native();
    if (is_dir(it->path()) && name.ends_with("Meta")) return true;
    if (is_reg(it->path()) && text::ascii_lower(name).ends_with(".md")) return true;
  }
  return false;
}

// Returns the reason for a refusal, or nothing when the vault may be used. Both paths are resolved
// first, so a link to the home directory is caught too. System directories are refused only on an
// exact match: a folder below `/srv` passes that test, `/srv` itself does not.
std::optional<std::string> vault_target_guard(const fs::path& vault, const fs::path& home) {
  auto v = real(vault);
  auto h = real(home);
  auto shown = v.string();
  if (v == h)
    return "refusing: " + shown +
           " is the user's home directory. This would create a git repository over it, putting SSH keys and cloud "
           "credentials inside a working tree \u2014 one `git add -A` from being written into git history permanently. "
           "Choose the actual vault folder instead.";
  if (v == v.root_path() || !v.has_relative_path()) return "refusing: " + shown + " is a filesystem root.";
  // Climbs from the home's parent up to the root, whose parent is itself and ends the loop. For
  // `/home/me` it tests `/home` and `/`.
  for (auto p = h.parent_path(); ; p = p.parent_path()) {
    if (p == v) return "refusing: " + shown + " is a parent of the user's home directory.";
    if (p == p.parent_path()) break;
  }
  // Linux adds the places where no vault belongs: services' data, boot files, packages, kernels'.
  for (std::string_view system : {"/", "/Users", "/home", "/tmp", "/var", "/private", "/opt", "/usr", "/etc", "/System",
                                  "/Library", "/Applications", "/root", "/srv", "/boot", "/snap", "/nix", "/proc",
                                  "/sys", "/dev", "/run"})
    if (v == real(fs::path(system))) return "refusing: " + shown + " is a system directory.";
  // Gathers all the names found, so the message lists them together.
  std::string found;
  for (std::string_view name : {".ssh", ".aws", ".gnupg", ".kube", ".netrc", ".docker", ".azure"})
    if (exists_follow(v / std::string(name))) found += (found.empty() ? "" : ", ") + std::string(name);
  if (!found.empty())
    return "refusing: " + shown + " holds credential material at its top level (" + found +
           "), so it looks like a home directory rather than a vault.";
  if (!exists_follow(v / ".git") && !has_vault_evidence(v))
    return "refusing: " + shown +
           " has no git repository and nothing that identifies it as a vault (no CLAUDE.md, no `\u2026 Meta` folder, "
           "no .obsidian, no markdown). This would CREATE a repository there.";
  return std::nullopt;
}

// Runs the same checks for a dry run, which then lists the moves without making them. An error in
// a later step leaves the earlier moves in place; they are in the manifest, so rollback can undo
// them.
Expected<RelocationReport, IpcError> relocate_machinery(const VaultEnv& env, const fs::path& vault_path, bool dry_run) {
  auto l = TRY(layout_for(env, vault_path));
  RelocationReport report{dry_run, l.vault.string(), l.sidecar.string(), l.slug, {}, false, std::nullopt};
  // The pointer flag reports what the vault has now, as a refusal changes nothing.
  auto refuse = [&](std::string reason) {
    report.refused_reason = std::move(reason);
    report.git_pointer = is_reg(l.vault / ".git");
    return report;
  };
  if (auto reason = vault_target_guard(l.vault, env.home)) return refuse(*reason);
  // Both are read before anything moves, because open sessions and linked worktrees depend on the
  // paths about to change.
  auto worktrees = linked_worktrees(env, l.vault);
  auto sessions = live_sessions(env, l.vault);
  if (worktrees > 0 || sessions > 0)
    return refuse(fmt::format("Refusing: {} linked worktree(s) + {} live Claude session(s). Close all Claude sessions and "
                              "remove scratch worktrees, then retry.",
                              worktrees, sessions));
  std::optional<ManifestWriter> manifest;
  if (!dry_run) manifest.emplace(l);
  auto dot_git = l.vault / ".git";
  // A regular `.git` is already a pointer and is left alone. A folder is moved ("separated"); with
  // nothing there a new repository is made ("fresh-init"). Rollback chooses its steps by this
  // mode.
  if (!is_reg(dot_git)) {
    MachineryMove move{"git", ".git", l.git_dest.string(), is_dir(dot_git) ? "separated" : "fresh-init"};
    if (!dry_run) TRY(separate_git_dir(env, l, move, *manifest));
    report.moves.push_back(std::move(move));
  }
  TRY(relocate_one(l, ".claude/worktrees", l.worktrees_dest, "worktrees", dry_run, report.moves,
                   manifest ? &*manifest : nullptr));
  for (const auto& rel : cache_paths())
    TRY(relocate_one(l, rel, l.cache_dest / rel, "cache", dry_run, report.moves, manifest ? &*manifest : nullptr));
  report.git_pointer = is_reg(dot_git);
  return report;
}

// Stops at the first error and deletes the manifest only after the last step, so the record
// survives a failure. A step that was already fully undone finds no link and no sidecar folder,
// and changes nothing.
Expected<RelocationReport, IpcError> rollback_machinery(const VaultEnv& env, const fs::path& vault_path) {
  auto l = TRY(layout_for(env, vault_path));
  auto text = read_file(l.manifest);
  if (!text) return std::unexpected(io_err("no manifest at " + l.manifest.string() + " \u2014 nothing to roll back"));
  auto doc = auth::parse_json_strict(*text);
  if (!doc) return std::unexpected(io_err("manifest parse: " + doc.error().message));
  RelocationReport report{false, l.vault.string(), l.sidecar.string(), l.slug, {}, false, std::nullopt};
  auto moves = manifest_moves(*doc);
  auto dot_git = l.vault / ".git";
  // Recorded as git, worktrees, cache, the moves are undone as cache, worktrees, git.
  for (auto it = moves.rbegin(); it != moves.rend(); ++it) {
    const auto& m = *it;
    fs::path target = m.target;
    std::error_code ec;
    // The vault had no repository before, so only the pointer goes. The repository and any commits
    // made since stay in the sidecar.
    if (m.kind == "git" && m.mode == "fresh-init") {
      if (is_reg(dot_git) && ::unlink(dot_git.c_str()) != 0) return std::unexpected(io_sys("remove " + dot_git.string(), errno));
    } else if (m.kind == "git") {
      // Both must hold: without a repository to bring back the pointer stays, and a `.git` that is
      // already a folder is not replaced.
      if (is_reg(dot_git) && is_dir(target)) {
        if (::unlink(dot_git.c_str()) != 0) return std::unexpected(io_sys("remove " + dot_git.string(), errno));
        TRY(move_path(target, dot_git));
        // `core.worktree` names a working tree explicitly; without it git again takes the folder
        // that holds `.git`. Git reports failure when the key is not set, so the result is
        // ignored.
        env.git(l.vault, {"config", "--unset", "core.worktree"});
        env.git(l.vault, {"worktree", "repair"});
      }
    } else if (m.kind == "worktrees" || m.kind == "cache") {
      auto item = l.vault / m.vault_rel;
      // Only a link is removed here; a real folder at this path is not deleted.
      if (is_link(item) && ::unlink(item.c_str()) != 0) return std::unexpected(io_sys("remove " + item.string(), errno));
      if (exists_nofollow(target)) {
        // The parent folder may have been removed from the vault since the move.
        fs::create_directories(item.parent_path(), ec);
        if (ec) return std::unexpected(io_sys("create " + item.parent_path().string(), ec.value()));
        TRY(move_path(target, item));
      }
    }
    report.moves.push_back({m.kind, m.vault_rel, m.target, "rollback"});
  }
  ::unlink(l.manifest.c_str());
  report.git_pointer = is_reg(dot_git);
  return report;
}

}  // namespace velmoria::documents
