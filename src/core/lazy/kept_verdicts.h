// Passing verdicts of the library check (core/lazy/load_check.h) kept by the identity of every file
// the loader mapped for the library, in the application's cache folder: a library whose files have
// not changed since they were judged whole needs no new judgement, so the check program runs once
// per installed file, not once per start. The record is outside text: a verdict is reused only when
// the question is the same (the name, the functions, the package, what the loader's search reads)
// and every file's path, device, inode, size and change time are exactly those recorded; a line
// that does not read whole is ignored, so a damaged or planted record only costs a new check. The
// question holds what the loader's search reads (its environment, the processor's capabilities it
// picks folders by); what the loader then maps is compared again after the load
// (core/lazy/load_check.h mapped_fault).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmoria::lazy {

// A file as stat(2) sees it through its path.
struct KeptFile {
  std::string path;  // absolute, with no tab, newline or other control character
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t size = 0;
  std::int64_t changed_s = 0;
  std::int64_t changed_ns = 0;  // 0..999999999
  bool operator==(const KeptFile&) const = default;
};

struct KeptVerdict {
  std::string question;  // 32 lower-case hex digits (kept_question)
  std::vector<KeptFile> files;
  bool operator==(const KeptVerdict&) const = default;
};

// The most files one verdict names, and the most verdicts the record keeps.
inline constexpr std::size_t kKeptFilesMost = 64;
inline constexpr std::size_t kKeptVerdictsMost = 256;

// The files of the check program's last line after its "whole\t": "<count>" then, for each file,
// "\t<path>\t<device>\t<inode>\t<size>\t<s>.<ns>". Nothing when it does not read exactly so, or
// names no file.
std::optional<std::vector<KeptFile>> read_whole_files(std::string_view detail);

// The record's lines, one per verdict: "1\t<question>\t" then the files as above. Lines that do not
// read whole are skipped; at most kKeptVerdictsMost are read.
std::vector<KeptVerdict> read_kept_verdicts(std::string_view text);
std::string kept_verdicts_text(const std::vector<KeptVerdict>& verdicts);

// The question a verdict answers: the file asked for, its package, the functions, the check
// program, and what the loader's search reads (LD_LIBRARY_PATH, each of its folders and their
// hardware-capability folders, the loader's cache), each by its identity.
std::string kept_question(const char* file, const char* package, const std::vector<const char*>& functions,
                          const std::string& check_program);

// The identity of the file at `path` now (stat, never opened); nothing when it cannot be looked at.
std::optional<KeptFile> kept_file_of(const std::string& path);

// Whether every file still has exactly the identity recorded (stat, never opened).
bool files_unchanged(const std::vector<KeptFile>& files);

// Where the record is kept: "<folder>/library-checks". Unset, or an empty folder: no verdict is kept.
void keep_verdicts_in(const std::filesystem::path& folder);

// The files of a passing verdict kept for `question`, when they are unchanged.
std::optional<std::vector<KeptFile>> kept_pass(const std::string& question);

// Keeps the pass for `question` (replacing one kept for it before); failures to write are logged.
// What stands at the record's place and is not a record file (a link, a folder, a FIFO, one too
// large) is set aside first, with a log line, so that verdicts are kept again.
void keep_pass(const std::string& question, std::vector<KeptFile> files);

}  // namespace velmoria::lazy
