// Whole-file replacement that never leaves a torn file behind, and the companion helpers for state
// files: a plain read, and setting aside a file that could not be parsed so it is kept for a human.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/error.h"

namespace velmoria {

// Replaces `path` with `bytes`. The data goes to a fresh temporary in the same folder, is flushed
// to disk, then renamed over the target, and the folder is flushed too; a reader (or a crash) sees
// either the old whole file or the new whole file, never a mix. The new file gets exactly `mode`
// (the umask does not apply). On failure the temporary is removed and the target is untouched.
// Temporaries left by writers that died are removed on the way.
// A link at `path` that the member made to a regular file of their own (core/safe_open.h,
// own_link_target) is kept: the file it leads to is replaced, in that file's folder. Any other link
// there is neither followed nor replaced: refused with a sentence (code 0). A file mounted over its
// path (a bind mount: the rename answers EBUSY) is written in place instead, or, when even that
// fails, refused with a sentence saying so.
Expected<void, IoError> write_file_atomic(const std::filesystem::path& path, std::string_view bytes,
                                          mode_t mode = 0600);

// Appends `line` (which ends in '\n') to `path` with one write, creating the file with `mode` (less
// the umask). When the file does not end in '\n' (a writer died part way through a line), a '\n'
// goes first, so that the torn line stays a line of its own, which readers skip, and is never
// merged with this one. Answers whether such a torn tail was closed off.
Expected<bool, IoError> append_line(const std::filesystem::path& path, std::string_view line, mode_t mode);

// The whole content of `path`.
Expected<std::string, IoError> read_file(const std::filesystem::path& path);

// Renames `path` to "<path>.unusable-<YYYYMMDDTHHMMSSZ>" (UTC of `now`) and answers the new path.
// Never replaces an earlier set-aside file: a clash gets a "-2", "-3", ... suffix.
Expected<std::filesystem::path, IoError> set_aside_unusable(const std::filesystem::path& path,
                                                            std::chrono::system_clock::time_point now);

// True for a name write_file_atomic uses for its temporaries (so directory listings can skip them).
bool is_atomic_write_temporary(std::string_view file_name);

}  // namespace velmoria
