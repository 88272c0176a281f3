/*
 * Resolves a tool's relative path to a file or folder beneath the workspace root, then reads,
 * creates or replaces what is there. A path is checked as text first, then opened from
 * context.root_fd, and the descriptor obtained is what gets inspected, so the facts in a
 * ResolvedTarget come from the opened object. A write to a new place runs resolve_regular_target
 * with allow_missing, then create_parent_dirs, then replace_file; prior_text has to come before
 * the replacement to see the old content. Reads all end in read_capped_sized, which applies the
 * byte cap and the UTF-8 check. Failures travel back as ToolError values with the path in their
 * text.
 */
#include "agent/tools/file_access.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <random>
#include <vector>

#include "core/safe_open.h"
#include "core/text/utf8.h"
#include "documents/path_text.h"
#include "telemetry/otel.h"

namespace velmoria::agent {
namespace {

// Counted in bytes, not characters: a path of 4096 bytes passes check_path_text and one of 4097 is
// refused.
constexpr std::size_t kMaxPathBytes = 4096;

std::string os_text(int code) { return std::error_code(code, std::generic_category()).message(); }

// Puts the failed step first and the system's reason last, as in "write /w/a.txt: Permission
// denied". The code is passed in, so callers read errno before anything else can change it.
ToolError io_error(std::string_view what, const std::filesystem::path& path, int code) {
  return ToolError::io(std::string(what) + " " + path.string() + ": " + os_text(code));
}

ToolError refused(std::string_view what, const std::filesystem::path& path) {
  return ToolError::io(std::string(what) + ": " + path.string());
}

// openat2 answers these when the lookup would leave the folder (a link out, an absolute link, a
// magic link, "..") or loops.
bool is_confinement_refusal(int code) { return code == EXDEV || code == ELOOP; }

// A plain prefix test is not enough: with root /work/app, the path /work/application shares the
// prefix but has 'l' where a '/' is required, so it is outside. The root "/" already ends in its
// separator, hence its own case. Both paths must be absolute and canonical, since ".." is not
// interpreted here.
bool lies_under(const std::filesystem::path& path, const std::filesystem::path& root) {
  const std::string& p = path.native();
  const std::string& r = root.native();
  if (p.size() < r.size() || p.compare(0, r.size(), r) != 0) return false;
  return p.size() == r.size() || p[r.size()] == '/' || r == "/";
}

// Expects a path that lies_under has accepted, because it cuts by length alone. With root
// /work/app (9 bytes), /work/app/src/a.c loses 10 bytes, the separator included, and leaves
// src/a.c. For the root "/" one byte is cut, and the root itself gives an empty path.
std::filesystem::path below(const std::filesystem::path& path, const std::filesystem::path& root) {
  if (path.native().size() <= root.native().size()) return {};
  std::size_t skip = root.native().size() + (root == "/" ? 0 : 1);
  return std::filesystem::path(path.native().substr(skip));
}

// O_PATH gives a handle that fstat and fd_path can use without opening the object for reading, so
// a file without read permission still resolves and a FIFO or device is not activated.
Expected<UniqueFd, IoError> open_path_following(int root_fd, const std::filesystem::path& below_root) {
  return open_beneath(root_fd, below_root, BeneathOpen{.flags = O_PATH, .links = BeneathLinks::Inside});
}

// A trailing slash yields an empty last part, which is dropped along with ".": a/./b/ gives a and
// b. A ".." is kept as it is, so callers pass paths already confined lexically.
std::vector<std::string> components(const std::filesystem::path& path) {
  std::vector<std::string> out;
  for (const auto& part : path)
    if (!part.empty() && part != "." && part != "/") out.push_back(part.string());
  return out;
}

// `count` must not exceed parts.size(). A count of 0 gives the empty path, which the callers use
// for the root itself.
std::filesystem::path join(const std::vector<std::string>& parts, std::size_t count) {
  std::filesystem::path out;
  for (std::size_t i = 0; i < count; ++i) out /= parts[i];
  return out;
}

// Walks `below_root` from the root one real folder at a time, creating what is missing; never
// passes through a link. Answers the open innermost folder.
Expected<UniqueFd, ToolError> walk_creating(const ToolContext& context, const std::filesystem::path& below_root) {
  auto root_dir = open_dir_beneath(context.root_fd, "", BeneathLinks::None);
  if (!root_dir) return std::unexpected(io_error("metadata", context.root(), root_dir.error().code));
  UniqueFd current = std::move(*root_dir);
  std::filesystem::path shown = context.root();
  for (const std::string& part : components(below_root)) {
    shown /= part;
    struct stat st {};
    // Looked up relative to the folder already held open, so renaming a parent meanwhile cannot
    // redirect the walk. AT_SYMLINK_NOFOLLOW reports a link as a link instead of as the folder it
    // points to.
    bool exists = ::fstatat(current.get(), part.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    if (!exists) {
      if (errno != ENOENT) return std::unexpected(io_error("metadata", shown, errno));
      if (::mkdirat(current.get(), part.c_str(), 0777) != 0) {
        // EEXIST means another process made the name after the fstatat above. That is accepted
        // when a second look finds a real folder; a link or a file there is refused.
        if (errno != EEXIST) return std::unexpected(io_error("mkdir", shown, errno));
        if (::fstatat(current.get(), part.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode))
          return std::unexpected(refused("refused symlinked directory", shown));
      }
    } else if (S_ISLNK(st.st_mode)) {
      return std::unexpected(refused("refused symlinked directory", shown));
    } else if (!S_ISDIR(st.st_mode)) {
      return std::unexpected(refused("refused non-directory", shown));
    }
    // Repeats the link check within the open itself: if the name became a link after fstatat,
    // O_NOFOLLOW with O_DIRECTORY makes the open fail instead of following it.
    UniqueFd next(::openat(current.get(), part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!next) {
      // Saved at once, because building the message may change errno.
      int code = errno;
      if (code == ELOOP || code == ENOTDIR) return std::unexpected(refused("refused symlinked directory", shown));
      return std::unexpected(io_error("metadata", shown, code));
    }
    current = std::move(next);
  }
  return current;
}

// Length a lead byte announces, 0 for a byte that cannot start a sequence.
std::size_t announced_length(unsigned char lead) {
  // C0 and C1 could only start overlong forms, and F5 upwards would lie beyond U+10FFFF, so they
  // fall through to 0. Continuation bytes and ASCII do too.
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

}  // namespace

std::optional<std::filesystem::path> fd_path(int fd) {
  std::array<char, 4096> buffer{};
  std::string link = "/proc/self/fd/" + std::to_string(fd);
  ssize_t n = ::readlink(link.c_str(), buffer.data(), buffer.size());
  // readlink cuts a long target silently and adds no terminator, so a result that fills the buffer
  // may be incomplete and counts as a failure. The longest path answered is 4095 bytes.
  if (n <= 0 || static_cast<std::size_t>(n) >= buffer.size()) return std::nullopt;
  return std::filesystem::path(std::string(buffer.data(), static_cast<std::size_t>(n)));
}

Expected<void, ToolError> check_path_text(std::string_view relative) {
  if (relative.find('\0') != std::string_view::npos)
    return std::unexpected(ToolError::bad_input("path contains a NUL byte"));
  // The same rule the document paths follow: a name holding a line break or an escape would forge
  // lines in a listing or the run's change log.
  if (documents::holds_control_character(relative))
    return std::unexpected(ToolError::bad_input("path must not contain control characters"));
  if (relative.size() > kMaxPathBytes)
    return std::unexpected(ToolError::bad_input("path is longer than " + std::to_string(kMaxPathBytes) + " bytes"));
  return {};
}

namespace {

// The path's text checked and confined lexically: the part below the root.
Expected<std::filesystem::path, ToolError> lexical_below_root(std::string_view relative) {
  TRY_VOID(check_path_text(relative));
  auto lexical = Workspace::resolve_relative(relative);
  if (!lexical) return std::unexpected(ToolError::from_workspace(lexical.error()));
  return std::move(*lexical);
}

}  // namespace

// Tries the full path first and answers from the opened object if it exists. Only a plain ENOENT
// with allow_missing goes on to the search for an existing ancestor; nothing is created here, and
// `exists` tells the caller which case applied.
Expected<ResolvedTarget, ToolError> resolve_regular_target(const ToolContext& context, std::string_view relative,
                                                           bool allow_missing) {
  auto lexical = lexical_below_root(relative);
  if (!lexical) return std::unexpected(std::move(lexical).error());
  const std::filesystem::path& root = context.root();
  ResolvedTarget out;
  // Joining an empty path would add a trailing slash to the root, so the root is taken as it is.
  out.candidate = lexical->empty() ? root : root / *lexical;

  auto opened = open_path_following(context.root_fd, *lexical);
  if (opened) {
    auto canonical = fd_path(opened->get());
    if (!canonical) return std::unexpected(io_error("resolve", out.candidate, errno ? errno : EIO));
    if (!lies_under(*canonical, root)) return std::unexpected(refused("refused path outside workspace", out.candidate));
    struct stat st {};
    if (::fstat(opened->get(), &st) != 0) return std::unexpected(io_error("metadata", *canonical, errno));
    // A path naming the root or another folder ends here, with allow_missing as well.
    if (!S_ISREG(st.st_mode)) return std::unexpected(refused("refused non-regular file", *canonical));
    // Differs from `candidate` when a link inside the tree was followed: with cur linking to v2,
    // cur/a.txt has the canonical path /w/v2/a.txt and the below_root v2/a.txt.
    out.canonical = *canonical;
    out.below_root = below(*canonical, root);
    out.exists = true;
    return out;
  }
  int code = opened.error().code;
  if (is_confinement_refusal(code)) {
    // A write into a folder that leads out is refused for its parent; a name that itself leads out
    // (or any read) for the path.
    bool parent_inside = open_path_following(context.root_fd, lexical->parent_path()).has_value();
    if (allow_missing && !parent_inside)
      return std::unexpected(refused("refused parent outside workspace", out.candidate));
    return std::unexpected(refused("refused path outside workspace", out.candidate));
  }
  // ENOTDIR also stops here, even with allow_missing: in a.txt/b, where a.txt is a regular file,
  // no folder could be created to hold b.
  if (code != ENOENT) return std::unexpected(io_error("metadata", out.candidate, code));
  // Something at the name that cannot be followed (a dangling link) cannot be resolved.
  if (open_beneath(context.root_fd, *lexical, BeneathOpen{.flags = O_PATH | O_NOFOLLOW, .links = BeneathLinks::Inside}))
    return std::unexpected(io_error("resolve", out.candidate, ENOENT));
  if (!allow_missing) return std::unexpected(io_error("metadata", out.candidate, code));

  // The nearest existing ancestor must be a folder inside the workspace.
  std::vector<std::string> parts = components(*lexical);
  // Starts one part short of the full path and ends with keep at 0, the root. For a/b/c.txt it
  // tries a/b, then a, then the empty prefix.
  for (std::size_t keep = parts.size(); keep-- > 0;) {
    std::filesystem::path prefix = join(parts, keep);
    auto ancestor = open_path_following(context.root_fd, prefix);
    if (!ancestor) {
      int failed = ancestor.error().code;
      // This prefix is missing too, so a shorter one is tried. Other errors end the search, since
      // going on would skip past a folder that may exist.
      if (failed == ENOENT || failed == ENOTDIR) continue;
      if (is_confinement_refusal(failed))
        return std::unexpected(refused("refused parent outside workspace", out.candidate));
      return std::unexpected(io_error("metadata", prefix.empty() ? root : root / prefix, failed));
    }
    auto canonical = fd_path(ancestor->get());
    if (!canonical) return std::unexpected(io_error("resolve", root / prefix, EIO));
    struct stat st {};
    // O_PATH opens files as well as folders, so the type has to be checked before anything is
    // planned beneath the ancestor.
    if (!lies_under(*canonical, root) || ::fstat(ancestor->get(), &st) != 0 || !S_ISDIR(st.st_mode))
      return std::unexpected(refused("refused parent outside workspace", out.candidate));
    // If only a exists for a/b/c.txt, keep is 1 and the rest is b/c.txt.
    std::filesystem::path rest = join(std::vector<std::string>(parts.begin() + static_cast<long>(keep), parts.end()),
                                      parts.size() - keep);
    // The ancestor's links are resolved and the rest does not exist yet, so below_root names no
    // link. walk_creating relies on this: it refuses links, even those that stay inside the
    // workspace.
    out.canonical = *canonical / rest;
    out.below_root = below(*canonical, root) / rest;
    out.exists = false;
    return out;
  }
  // Reached when the root itself answered ENOENT or ENOTDIR.
  return std::unexpected(ToolError::io("no existing parent for " + out.candidate.string()));
}

// Unlike the file resolver it has no missing case: an absent folder is an error. An empty
// `relative` resolves to the root, with an empty below_root.
Expected<ResolvedTarget, ToolError> resolve_dir_target(const ToolContext& context, std::string_view relative) {
  auto lexical = lexical_below_root(relative);
  if (!lexical) return std::unexpected(std::move(lexical).error());
  const std::filesystem::path& root = context.root();
  ResolvedTarget out;
  out.candidate = lexical->empty() ? root : root / *lexical;
  auto opened = open_path_following(context.root_fd, *lexical);
  if (!opened) {
    int code = opened.error().code;
    if (is_confinement_refusal(code)) return std::unexpected(refused("refused path outside workspace", out.candidate));
    return std::unexpected(io_error("resolve", out.candidate, code));
  }
  auto canonical = fd_path(opened->get());
  if (!canonical || !lies_under(*canonical, root))
    return std::unexpected(refused("refused path outside workspace", out.candidate));
  struct stat st {};
  if (::fstat(opened->get(), &st) != 0) return std::unexpected(io_error("metadata", *canonical, errno));
  if (!S_ISDIR(st.st_mode)) return std::unexpected(refused("refused non-directory", out.candidate));
  out.canonical = *canonical;
  out.below_root = below(*canonical, root);
  out.exists = true;
  return out;
}

// The path goes to walk_creating without resolving links first, so a link among its parts is
// refused even if it leads to a folder inside. Existing folders are accepted, which makes a
// repeated call succeed. Folders made before a failure stay in place.
Expected<std::filesystem::path, ToolError> create_dir_confined(const ToolContext& context, std::string_view relative) {
  auto lexical = lexical_below_root(relative);
  if (!lexical) return std::unexpected(std::move(lexical).error());
  UniqueFd folder = TRY(walk_creating(context, *lexical));
  auto canonical = fd_path(folder.get());
  std::filesystem::path shown = lexical->empty() ? context.root() : context.root() / *lexical;
  if (!canonical) return std::unexpected(io_error("resolve", shown, EIO));
  if (!lies_under(*canonical, context.root())) return std::unexpected(refused("refused path outside workspace", shown));
  return *canonical;
}

// Answers the full size from the metadata, not the number of bytes kept, so a caller can tell a
// cut text by comparing the two.
Expected<std::uint64_t, ToolError> read_capped_into(int fd, const std::string& shown, std::size_t cap,
                                                    std::string& out, std::uint64_t* size_seen) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return std::unexpected(ToolError::io("metadata " + shown + ": " + os_text(errno)));
  if (!S_ISREG(st.st_mode)) return std::unexpected(ToolError::io("refused non-regular file: " + shown));
  const std::uint64_t size = static_cast<std::uint64_t>(st.st_size);
  if (size_seen) *size_seen = size;
  TRY_VOID(read_capped_sized(fd, size, shown, cap, out));
  return size;
}

Expected<void, ToolError> read_capped_sized(int fd, std::uint64_t size, const std::string& shown, std::size_t cap,
                                            std::string& out) {
  // The minimum is taken in 64 bits before the cast, so a huge file cannot wrap the buffer size. A
  // file of 300000 bytes with a cap of 262144 gets a buffer of 262144.
  out.resize(static_cast<std::size_t>(std::min<std::uint64_t>(size, cap)));
  std::size_t have = 0;
  auto read_some = [&](char* into, std::size_t room) -> Expected<std::size_t, ToolError> {
    for (;;) {
      ssize_t n = ::read(fd, into, room);
      if (n >= 0) return static_cast<std::size_t>(n);
      if (errno != EINTR) return std::unexpected(ToolError::io("read " + shown + ": " + os_text(errno)));
    }
  };
  for (;;) {
    if (have < out.size()) {
      std::size_t n = TRY(read_some(out.data() + have, out.size() - have));
      // The file shrank after its size was taken; the resize after the loop drops the unfilled
      // tail.
      if (n == 0) break;
      have += n;
      continue;
    }
    if (have >= cap) break;
    // All the bytes fstat announced are read. Only a file that announced none (some special
    // files do) is read on to its end; a regular file growing meanwhile is read as it was.
    if (size > 0) break;
    char probe[4096];
    // Limited to the room left, so the text cannot pass the cap. With a cap of 5000 the first
    // request is for 4096 bytes and, if that is filled, the next for 904.
    std::size_t n = TRY(read_some(probe, std::min(sizeof probe, cap - have)));
    if (n == 0) break;
    out.append(probe, n);
    have += n;
  }
  out.resize(have);
  std::size_t pos = 0;
  const std::size_t length = out.size();
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(out.data());
  while (pos < length) {
    // ASCII runs 32, then eight bytes at a time.
    if (pos + 32 <= length) {
      std::uint64_t words[4];
      std::memcpy(words, bytes + pos, 32);
      // A byte outside ASCII has its top bit set, and the OR carries such a bit from any of the 32
      // bytes into one test. A hit only means the block needs the smaller steps below. memcpy is
      // used because `pos` need not be aligned for a 64-bit load.
      if (((words[0] | words[1] | words[2] | words[3]) & 0x8080808080808080ull) == 0) {
        pos += 32;
        continue;
      }
    }
    if (pos + 8 <= length) {
      std::uint64_t word;
      std::memcpy(&word, bytes + pos, 8);
      if ((word & 0x8080808080808080ull) == 0) {
        pos += 8;
        continue;
      }
    }
    if (bytes[pos] < 0x80) {
      ++pos;
      continue;
    }
    text::Utf8Unit unit = text::decode_utf8_at(out, pos);
    if (!unit.valid) {
      std::size_t wanted = announced_length(bytes[pos]);
      // Forgives only a character that the cap split. With a cap of 10 and the bytes E2 82 at
      // positions 8 and 9, a unit of length 2 ends at 10 while the lead announces 3, reaching 11,
      // so the text is cut back to 8 bytes. The same bytes at the end of a file shorter than the
      // cap are an error.
      bool cut_short = have == cap && pos + unit.length == length && wanted > 0 && pos + wanted > length;
      if (!cut_short)
        return std::unexpected(ToolError::io("read " + shown + ": invalid UTF-8 at byte " + std::to_string(pos)));
      out.resize(pos);
      break;
    }
    pos += unit.length;
  }
  return {};
}

Expected<CappedText, ToolError> read_capped_fd(int fd, const std::string& shown, std::size_t cap) {
  CappedText out;
  out.size = TRY(read_capped_into(fd, shown, cap, out.text));
  return out;
}

Expected<CappedText, ToolError> read_capped(const ToolContext& context, const std::filesystem::path& below_root,
                                            std::size_t cap) {
  std::filesystem::path shown = below_root.empty() ? context.root() : context.root() / below_root;
  auto opened = open_beneath(context.root_fd, below_root,
                             BeneathOpen{.flags = O_RDONLY, .links = BeneathLinks::Inside, .keep_nonblock = true});
  if (!opened) {
    int code = opened.error().code;
    if (is_confinement_refusal(code)) return std::unexpected(refused("refused path outside workspace", shown));
    return std::unexpected(io_error("read", shown, code));
  }
  return read_capped_fd(opened->get(), shown.string(), cap);
}

// Reports every failure except a missing file as Unknown, so Absent can be taken to mean that the
// name did not exist.
PriorText prior_text(const ToolContext& context, const std::filesystem::path& below_root) {
  auto opened = open_beneath(context.root_fd, below_root,
                             BeneathOpen{.flags = O_RDONLY | O_NOFOLLOW, .links = BeneathLinks::Inside, .keep_nonblock = true});
  if (!opened) return {opened.error().code == ENOENT ? PriorText::Kind::Absent : PriorText::Kind::Unknown, {}};
  auto read = read_capped_fd(opened->get(), below_root.string(), kFileToolCap);
  // Fewer bytes than the metadata size means the text was cut, as with a 300000-byte file under
  // the 262144 cap. Partial content is not passed off as the prior text.
  if (!read || read->text.size() != read->size) return {PriorText::Kind::Unknown, {}};
  return {PriorText::Kind::Known, std::move(read->text)};
}

Expected<void, ToolError> create_parent_dirs(const ToolContext& context, const ResolvedTarget& target) {
  // The handle to the innermost folder is dropped; replace_file opens the parent again beneath the
  // root.
  TRY(walk_creating(context, target.below_root.parent_path()));
  return {};
}

// The parent folder must exist already, which create_parent_dirs sees to for a new path. The new
// content is completed under a temporary name in that folder, and the rename comes last, so the
// real name is untouched until everything before it has succeeded.
Expected<void, ToolError> replace_file(const ToolContext& context, const ResolvedTarget& target,
                                       std::string_view content) {
  const std::filesystem::path& shown = target.canonical;
  std::string name = target.below_root.filename().string();
  // An empty below_root is the workspace root, which is a folder and cannot be replaced.
  if (name.empty()) return std::unexpected(io_error("write", shown, EISDIR));
  auto parent = open_dir_beneath(context.root_fd, target.below_root.parent_path(), BeneathLinks::Inside);
  if (!parent) {
    int code = parent.error().code;
    if (is_confinement_refusal(code)) return std::unexpected(refused("refused path outside workspace", shown));
    return std::unexpected(io_error("write", shown, code));
  }
  int dir = parent->get();
  std::optional<mode_t> kept_mode;
  struct stat st {};
  // Checks the name again, because it may have changed since the target was resolved. A link now
  // found there is refused as non-regular, and ENOENT means a new file with no mode to keep.
  if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    if (!S_ISREG(st.st_mode)) return std::unexpected(refused("refused non-regular file", shown));
    kept_mode = st.st_mode & 07777;
  } else if (errno != ENOENT) {
    return std::unexpected(io_error("write", shown, errno));
  }

  // A new file gets 0666 less the process mask from the create itself.
  static thread_local std::mt19937_64 random{std::random_device{}()};
  std::string temp;
  UniqueFd out;
  for (int attempt = 0; attempt < 16 && !out; ++attempt) {
    // Sixteen hex digits and the terminator.
    char suffix[17];
    std::snprintf(suffix, sizeof suffix, "%016llx", static_cast<unsigned long long>(random()));
    temp = ".velmoria-write-" + std::string(suffix) + ".tmp";
    // O_EXCL guarantees a fresh file, so an existing name is neither reused nor followed; only
    // that collision leads to another attempt. When an old mode is to be kept, the file starts at
    // 0600, so the content is not open to other users before fchmod sets the final mode.
    out.reset(::openat(dir, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kept_mode ? 0600 : 0666));
    if (!out && errno != EEXIST) return std::unexpected(io_error("write", shown, errno));
  }
  if (!out) return std::unexpected(io_error("write", shown, EEXIST));
  // Takes the code by value, so the caller's errno is captured before unlinkat can overwrite it.
  auto fail = [&](int code) -> Expected<void, ToolError> {
    ::unlinkat(dir, temp.c_str(), 0);
    return std::unexpected(io_error("write", shown, code));
  };
  std::size_t done = 0;
  while (done < content.size()) {
    // write may accept fewer bytes than asked, so the loop goes on from `done`.
    ssize_t n = ::write(out.get(), content.data() + done, content.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(errno);
    }
    done += static_cast<std::size_t>(n);
  }
  // Set after the content is written, since a write can clear the set-user-ID and set-group-ID
  // bits. Unlike the mode given to openat, this one is not reduced by the process mask.
  if (kept_mode && ::fchmod(out.get(), *kept_mode) != 0) return fail(errno);
  // Flushed before the rename; otherwise a crash could leave the real name pointing at content
  // that never reached the disk.
  if (::fsync(out.get()) != 0) return fail(errno);
  // Some file systems report a write error only at close, so the result is checked. release()
  // gives up ownership first, which prevents a second close of the same number.
  if (::close(out.release()) != 0) return fail(errno);
  if (::renameat(dir, temp.c_str(), dir, name.c_str()) != 0) return fail(errno);
  ::fsync(dir);
  return {};
}

// Elapsed time is measured up to this call, so it belongs after the tool's work is finished.
// `error` may be null, which marks success.
void fs_span(std::string_view span_name, std::string_view tool_name, std::optional<std::uint64_t> bytes,
             std::optional<std::uint64_t> items, bool mutating, const ToolError* error,
             std::chrono::steady_clock::time_point start) {
  telemetry::otel::ToolSpan span;
  span.span_name = std::string(span_name);
  span.tool_name = std::string(tool_name);
  span.elapsed = std::chrono::steady_clock::now() - start;
  span.bytes = bytes;
  span.items = items;
  if (error) span.error = std::string(error->kind_text());
  // A failed call is recorded as not mutating, even for a tool that writes.
  span.mutating = mutating && error == nullptr;
  telemetry::otel::record_tool(span);
}

}  // namespace velmoria::agent
