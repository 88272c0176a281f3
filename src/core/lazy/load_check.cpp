#include "core/lazy/load_check.h"

#include <link.h>
#include <sys/random.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string_view>

#include <fmt/format.h>

#include "core/call_cancel.h"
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

std::string fails_when_called(std::string_view path) {
  return fmt::format("its file {} is damaged, its code fails when it is called", path);
}

std::string needed_fails_when_called(std::string_view path) {
  return fmt::format("{}: the file is damaged, its code fails when it is called", path);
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

std::optional<LoadRefusal> checked(const char* file, const char* package,
                                   const std::vector<const char*>& functions) noexcept {
  try {
    return library_fault(file, functions, package);
  } catch (const std::exception& e) {
    return LoadRefusal{fmt::format("it could not be checked before loading: {}", e.what()), {}};
  }
}

std::optional<LoadRefusal> checked_mapped(const char* file, const char* package, const std::vector<const char*>& functions,
                                          const std::vector<std::string>& mapped) noexcept {
  try {
    return mapped_fault(file, package, functions, mapped);
  } catch (const std::exception& e) {
    return LoadRefusal{fmt::format("it could not be checked before loading: {}", e.what()), {}};
  }
}

// From this file's load on, no library bound on first call is opened before the loader has
// loaded it elsewhere, nor called before what it mapped here was judged.
[[gnu::constructor]] void check_before_binding() { set_load_check(&checked, &checked_mapped); }

// The files this process has seen judged whole (a kept verdict's or a check's), by their exact
// identity. Never destroyed: the binding after the start may still ask while the process exits.
std::mutex g_vouched_mutex;
std::vector<KeptFile>* g_vouched = new std::vector<KeptFile>;

void vouch(const std::vector<KeptFile>& files) {
  std::lock_guard lock(g_vouched_mutex);
  for (const auto& file : files)
    if (std::find(g_vouched->begin(), g_vouched->end(), file) == g_vouched->end()) g_vouched->push_back(file);
}

bool vouched(const KeptFile& file) {
  std::lock_guard lock(g_vouched_mutex);
  return std::find(g_vouched->begin(), g_vouched->end(), file) != g_vouched->end();
}

// What the check's last word must carry: drawn now, handed to the check program on its input,
// which it reads only once the library is loaded, its functions found and called. A library's
// start cannot know it, so it cannot write the word itself.
std::string fresh_nonce() {
  unsigned char bytes[16] = {};
  std::size_t got = 0;
  while (got < sizeof bytes) {
    const ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw std::runtime_error("no random bytes for the library check");
    got += static_cast<std::size_t>(n);
  }
  std::string out;
  for (unsigned char b : bytes) out += fmt::format("{:02x}", b);
  return out;
}

// The check program's last line, after "whole\t", without its nonce: the files it names.
std::string_view whole_files_of(std::string_view line) {
  line.remove_prefix(std::min(line.size(), std::string_view("whole\t").size()));
  const auto tab = line.find('\t');
  return tab == std::string_view::npos ? std::string_view() : line.substr(tab + 1);
}

// Runs the check of `target` (a soname or a path), worded for `file`, the library asked for.
std::optional<LoadRefusal> run_check(const std::string& program, const std::string& target, const char* file,
                                     const std::vector<const char*>& functions, const char* package,
                                     const std::string& question) {
  std::vector<std::string> argv = {program};
  if (package) argv.insert(argv.end(), {"--package", package});
  argv.push_back(target);
  for (const char* function : functions) argv.emplace_back(function);
  const std::string nonce = fresh_nonce();
  ChildOptions options;
  options.timeout = kLoadCheckDeadline;
  // The verdict is the last line; what a library's start printed before it is of no use.
  options.head_bytes = 0;
  options.tail_bytes = 8192;
  options.stderr_to_null = true;
  options.stdin_bytes = nonce + "\n";
  options.env = check_environment();
  // The check is the process's own, not the call that first needed the library: a run's Stop
  // must not end it halfway, or the library would read as damaged for everyone after.
  static const std::function<bool()> never_stopped = [] { return false; };
  CallCancelScope not_the_calls(never_stopped);
  auto run = run_child(argv, options);
  if (!run) return LoadRefusal{fmt::format("it could not be checked before loading: {}", run.error().display()), {}};
  auto verdict = load_verdict(*run, file, nonce);
  if (!verdict) {
    if (auto files = read_whole_files(whole_files_of(last_line(run->stdout_text)))) {
      vouch(*files);
      keep_pass(question, std::move(*files));
    }
  }
  return verdict;
}

}  // namespace

std::optional<LoadRefusal> load_verdict(const ChildResult& run, const char* file, std::string_view nonce,
                                        std::chrono::milliseconds deadline) {
  const std::string_view line = last_line(run.stdout_text);
  const auto tab = line.find('\t');
  const std::string_view word = line.substr(0, tab);
  const std::string detail(tab == std::string_view::npos ? std::string_view() : line.substr(tab + 1));
  const std::string shown = sanitize_for_log(detail);
  const auto copy_fails = [&](const std::string& path, const std::string& shown_path) {
    return LoadRefusal{is_the_library(path, file) ? fails_when_called(shown_path) : needed_fails_when_called(shown_path),
                       shown_path};
  };
  // The check's own line before it calls a library no package vouches for: what ended or stalled
  // the process then is that copy's code.
  if ((run.timed_out || run.signal) && word == "probing" && detail.starts_with('/')) return copy_fails(detail, shown);
  if (run.timed_out)
    return LoadRefusal{fmt::format("it or a library it needs is damaged: loading it did not end within {} seconds",
                                   deadline.count() / 1000),
                       {}};
  if (run.signal)
    return LoadRefusal{fmt::format("it or a library it needs is damaged: loading it ended the process that tried ({})",
                                   sigdescr_np(*run.signal) ? sigdescr_np(*run.signal) : "ended by a signal"),
                       {}};
  // Only the word written once every function was found and called, with the nonce this run was
  // handed, passes; an exit a library's start chose, with status 0 too, or the word written by one,
  // never does.
  if (run.exit_code == 0 && word == "whole" && !nonce.empty()) {
    const std::string_view rest = tab == std::string_view::npos ? std::string_view() : line.substr(tab + 1);
    if (rest.substr(0, rest.find('\t')) == nonce) return std::nullopt;
  }
  if (run.exit_code == 1 && !detail.empty()) {
    if (word == "refused" || word == "function") return LoadRefusal{shown, {}};
    if (word == "cut") return LoadRefusal{cut_short(shown), {}};
    if (word == "cut-needed") return LoadRefusal{needed_cut_short(shown), {}};
    if (word == "altered") return LoadRefusal{altered(shown), {}};
    if (word == "fault-cut" || word == "refused-cut")
      return LoadRefusal{is_the_library(detail, file) ? cut_short(shown) : needed_cut_short(shown), {}};
    if (word == "fault") return LoadRefusal{is_the_library(detail, file) ? damaged(shown) : needed_damaged(shown), {}};
    if (word == "copy-fault" && detail.starts_with('/')) return copy_fails(detail, shown);
  }
  return LoadRefusal{"it or a library it needs is damaged: loading it ended the process that tried before it was done", {}};
}

std::optional<LoadRefusal> library_fault(const char* file, const std::vector<const char*>& functions,
                                         const char* package) {
  const auto& program = check_program();
  if (!program) return std::nullopt;
  const bool known = package && *package && std::strcmp(package, "-") != 0;
  const std::string question = kept_question(file, known ? package : nullptr, functions, *program);
  if (auto files = kept_pass(question)) {
    vouch(*files);
    return std::nullopt;
  }
  return run_check(*program, file, file, functions, known ? package : nullptr, question);
}

std::optional<std::string> load_fault(const char* file, const std::vector<const char*>& functions,
                                      const char* package) {
  auto refusal = library_fault(file, functions, package);
  if (!refusal) return std::nullopt;
  return std::move(refusal->why);
}

std::optional<LoadRefusal> mapped_fault(const char* file, const char* package, const std::vector<const char*>& functions,
                                        const std::vector<std::string>& mapped) {
  const auto& program = check_program();
  if (!program) return std::nullopt;
  const bool known = package && *package && std::strcmp(package, "-") != 0;
  for (std::size_t i = 0; i < mapped.size(); ++i) {
    const auto identity = kept_file_of(mapped[i]);
    if (identity && vouched(*identity)) continue;
    // The library first, with its functions and package; a file it needs by its path alone. Its
    // pass is kept under that path's own question, so a later start asks it once.
    const std::string& path = mapped[i];
    const bool library = is_the_library(path, file);
    const std::vector<const char*> asked = library ? functions : std::vector<const char*>{};
    const char* owner = library && known ? package : nullptr;
    const std::string question = kept_question(path.c_str(), owner, asked, *program);
    if (auto files = kept_pass(question)) {
      vouch(*files);
      if (identity && vouched(*identity)) continue;
    }
    log_line("[libraries] {} was loaded from {}, which its check did not judge: judging it now", file, path);
    if (auto refusal = run_check(*program, path, library ? path.c_str() : file, asked, owner, question)) return refusal;
  }
  return std::nullopt;
}

}  // namespace velmoria::lazy
