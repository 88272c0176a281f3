// The folder one native agent run works in, with the run's log of changed files. Every path a tool
// receives is confined twice: lexically here (`Workspace::resolve`), then by the kernel when the
// file is opened beneath the run's root handle (file_access.h).
#pragma once

#include <filesystem>
#include <memory>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/record.h"
#include "core/unique_fd.h"

namespace velmoria::agent {

// One file a run touched, as a before/after pair: the review shows the diff, undo puts `before` back.
struct FileChange {
  std::string path;                   // workspace-relative, exactly as the tool was given it
  std::optional<std::string> before;  // null: created by the run, unless before_unknown
  std::string after;                  // "" when deleted
  bool before_unknown = false;        // something existed but its prior text was not captured
  bool deleted = false;               // the run last saw this path gone
  bool operator==(const FileChange&) const = default;

  VELMORIA_RECORD(FileChange, "One file the run touched, as a before/after pair.")
  static constexpr auto fields() {
    return std::tuple{
        field("path", &FileChange::path, "Workspace-relative path exactly as the model supplied it."),
        field("before", &FileChange::before,
              "The file's text before the run first touched it; null means the run created it, unless "
              "`before_unknown` is true."),
        field("after", &FileChange::after,
              "The run's last text of the file; \"\" when `deleted` is true, never a file edited to be empty."),
        field("before_unknown", &FileChange::before_unknown,
              "A null `before` does not mean the run created the file: something existed and its prior text "
              "was not captured, so no undo is offered."),
        field("deleted", &FileChange::deleted, "The run's last observation of this path is that it no longer exists.")};
  }
};

// One change of a shell command, as record_bash_change takes it.
struct BashChange {
  std::string path;
  bool before_unknown = false;
  std::optional<std::string> after;  // none: deleted
  std::string raw;                   // the name's own bytes where `path` shows them otherwise, else ""
};

struct WorkspaceError {
  enum class Kind { AbsolutePath, Escapes };
  Kind kind = Kind::Escapes;
  std::string path;  // Escapes: the path as the model gave it
  std::string display() const;
  bool operator==(const WorkspaceError&) const = default;
};

// Copies share the root handle and the change log.
class Workspace {
 public:
  // Canonicalises `root` (links followed; it must exist) and opens it as an O_PATH directory
  // handle. The error is the file system's, unworded.
  static Expected<Workspace, IoError> create(const std::filesystem::path& root);
  // A workspace over a root the caller has already canonicalised and opened (the run's pinned root).
  static Workspace adopt(std::filesystem::path canonical_root, UniqueFd root_fd);

  const std::filesystem::path& root() const;
  int root_fd() const;

  // Lexical confinement, no file-system access: no absolute path, no ".." above the root. The
  // result is a candidate; links are not looked at.
  static Expected<std::filesystem::path, WorkspaceError> resolve(const std::filesystem::path& root,
                                                                 std::string_view relative);
  // The same, answering the part below the root ("" for the root itself).
  static Expected<std::filesystem::path, WorkspaceError> resolve_relative(std::string_view relative);

  // One entry per path: a later change replaces `after` (and clears `deleted`) and keeps the first
  // `before` and `before_unknown`.
  void record_change(std::string path, std::optional<std::string> before, std::string after) const;
  // A change without prior text (shell commands, unreadable priors). No `after`: deleted.
  void record_bash_change(std::string path, bool before_unknown, std::optional<std::string> after) const;
  // Every change of one command under one hold of the lock, each as record_bash_change does it,
  // kept apart by its raw name (two names that show alike are two entries); none, and false, when
  // the list would then hold more than `most_entries`.
  bool record_bash_changes(std::vector<BashChange> changes,
                           std::size_t most_entries = std::numeric_limits<std::size_t>::max()) const;
  // The bytes of file text the list holds.
  std::size_t recorded_text_bytes() const;

  // What the last shell command left (the bash tool's snapshot, opaque here), so the next command
  // compares against it rather than walking the workspace again; a change a file tool records, or
  // taking the list, lets it go (the next command then walks before it runs).
  void keep_last_snapshot(std::shared_ptr<void> snapshot) const;
  std::shared_ptr<void> take_last_snapshot() const;

  std::vector<FileChange> changes() const;
  // Moves the list out, leaving it empty (when the run settles).
  std::vector<FileChange> take_changes() const;

 private:
  struct Shared;
  explicit Workspace(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
  std::shared_ptr<Shared> shared_;
};

}  // namespace velmoria::agent
