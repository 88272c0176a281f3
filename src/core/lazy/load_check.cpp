#include "core/lazy/load_check.h"

#include <link.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string_view>

#include <fmt/format.h>

#include "core/lazy/kept_verdicts.h"
#include "core/lazy/lazy_binding.h"
#include "core/log.h"
#include "core/own_program.h"

extern char** environ;

namespace velmoria::lazy {
namespace {

constexpr const char* kCheckFile = "velmoria-library-check";

// The check program: beside this program, where an installed one keeps its helpers, or, for a
// program of this build tree, where the build put it. Never destroyed: the binding after the
// start may still be checking a library while the process exits.
const std::optional<std::string>& check_program() {
  static const auto* found = new std::optional<std::string>([]() -> std::optional<std::string> {
    for (const auto& candidate : companion_candidates(kCheckFile, "libexec/velmoria-studio", VELMORIA_LIBRARY_CHECK_BUILT))
      if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
    log_line("[libraries] no {} beside the program: libraries are loaded unchecked", kCheckFile);
    return std::nullopt;
  }());
  return *found;
}

std::string cut_short(std::string_view path) {
  return fmt::format("its file {} is damaged, shorter than the library it should hold", path);
}

// In the loader's own form, "<file>: <why>", so that a caller naming the file it could not take
// names this one, the library it needs, and its package.
std::string needed_cut_short(std::string_view path) {
  return fmt::format("{}: the file is damaged, shorter than the library it should hold", path);
}

std::string damaged(std::string_view path) {
  return fmt::format("its file {} is damaged, its code fails when it is loaded", path);
}

std::string needed_damaged(std::string_view path) {
  return fmt::format("{}: the file is damaged, its code fails when it is loaded", path);
}

std::string altered(std::string_view path) {
  return fmt::format("its file {} is damaged, its content is not what its package installed", path);
}

// The check program's own last line: what a library's start printed comes before it.
std::string_view last_line(std::string_view out) {
  while (out.ends_with('\n')) out.remove_suffix(1);
  if (const auto start = out.rfind('\n'); start != std::string_view::npos) out = out.substr(start + 1);
  return out;
}

// Whether the mapped file at `path` is the one asked for by `file` (a soname or a path).
bool is_the_library(std::string_view path, std::string_view file) {
  if (file.find('/') != std::string_view::npos) return path == file;
  return path.ends_with(fmt::format("/{}", file));
}

#if defined(__SANITIZE_ADDRESS__)
// A build with the address sanitizer: its own modules need the sanitizer's runtime loaded first,
// so the check program, built without it, is given the one this process runs with.
std::optional<std::vector<std::string>> check_environment() {
  std::string runtime;
  ::dl_iterate_phdr(
      [](dl_phdr_info* info, std::size_t, void* found) {
        const std::string_view name = info->dlpi_name ? info->dlpi_name : "";
        if (name.find("/libasan.so") == std::string_view::npos) return 0;
        *static_cast<std::string*>(found) = std::string(name);
        return 1;
      },
      &runtime);
  if (runtime.empty()) return std::nullopt;
  std::vector<std::string> env;
  for (char** entry = environ; *entry; ++entry) {
    const std::string_view text(*entry);
    if (!text.starts_with("LD_PRELOAD=") && !text.starts_with("ASAN_OPTIONS=")) env.emplace_back(text);
  }
  env.push_back("LD_PRELOAD=" + runtime);
  env.emplace_back("ASAN_OPTIONS=detect_leaks=0:verify_asan_link_order=0");
  return env;
}
#else
std::optional<std::vector<std::string>> check_environment() { return std::nullopt; }
#endif

std::optional<std::string> checked(const char* file, const char* package,
                                   const std::vector<const char*>& functions) noexcept {
  try {
    return load_fault(file, functions, package);
  } catch (const std::exception& e) {
    return fmt::format("it could not be checked before loading: {}", e.what());
  }
}

// From this file's load on, no library bound on first call is opened before the loader has
// loaded it elsewhere.
[[gnu::constructor]] void check_before_binding() { set_load_check(&checked); }

}  // namespace

std::optional<std::string> load_verdict(const ChildResult& run, const char* file, std::chrono::milliseconds deadline) {
  if (run.timed_out)
    return fmt::format("it or a library it needs is damaged: loading it did not end within {} seconds",
                       deadline.count() / 1000);
  if (run.signal)
    return fmt::format("it or a library it needs is damaged: loading it ended the process that tried ({})",
                       sigdescr_np(*run.signal) ? sigdescr_np(*run.signal) : "ended by a signal");
  const std::string_view line = last_line(run.stdout_text);
  const auto tab = line.find('\t');
  const std::string_view word = line.substr(0, tab);
  // Only the word written once every function was found passes; an exit a library's start chose,
  // with status 0 too, never wrote it.
  if (run.exit_code == 0 && word == "whole")
    return std::nullopt;
  const std::string detail(tab == std::string_view::npos ? std::string_view() : line.substr(tab + 1));
  const std::string shown = sanitize_for_log(detail);
  if (run.exit_code == 1 && !detail.empty()) {
    if (word == "refused" || word == "function") return shown;
    if (word == "cut") return cut_short(shown);
    if (word == "cut-needed") return needed_cut_short(shown);
    if (word == "altered") return altered(shown);
    if (word == "fault-cut" || word == "refused-cut")
      return is_the_library(detail, file) ? cut_short(shown) : needed_cut_short(shown);
    if (word == "fault") return is_the_library(detail, file) ? damaged(shown) : needed_damaged(shown);
  }
  return std::string("it or a library it needs is damaged: loading it ended the process that tried before it was done");
}

std::optional<std::string> load_fault(const char* file, const std::vector<const char*>& functions,
                                      const char* package) {
  const auto& program = check_program();
  if (!program) return std::nullopt;
  const bool known = package && *package && std::strcmp(package, "-") != 0;
  const std::string question = kept_question(file, known ? package : nullptr, functions, *program);
  if (kept_pass(question)) return std::nullopt;
  std::vector<std::string> argv = {*program};
  if (known) argv.insert(argv.end(), {"--package", package});
  argv.emplace_back(file);
  for (const char* function : functions) argv.emplace_back(function);
  ChildOptions options;
  options.timeout = kLoadCheckDeadline;
  // The verdict is the last line; what a library's start printed before it is of no use.
  options.head_bytes = 0;
  options.tail_bytes = 8192;
  options.stderr_to_null = true;
  options.env = check_environment();
  auto run = run_child(argv, options);
  if (!run) return fmt::format("it could not be checked before loading: {}", run.error().display());
  auto verdict = load_verdict(*run, file);
  if (!verdict) {
    std::string_view word = last_line(run->stdout_text);
    word.remove_prefix(std::min(word.size(), std::string_view("whole\t").size()));
    if (auto files = read_whole_files(word)) keep_pass(question, std::move(*files));
  }
  return verdict;
}

}  // namespace velmoria::lazy
