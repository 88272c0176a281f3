#include "core/lazy/kept_verdicts.h"

#include <sys/auxv.h>
#include <sys/stat.h>

#include <charconv>
#include <chrono>
#include <cstdlib>
#include <mutex>

#include <fmt/format.h>

#include "core/app_paths.h"
#include "core/atomic_file.h"
#include "core/lazy/package_sums.h"
#include "core/log.h"
#include "core/safe_open.h"
#include "core/state_file.h"

namespace velmoria::lazy {
namespace {

// Far more than kKeptVerdictsMost lines of kKeptFilesMost files hold.
constexpr std::size_t kRecordMostBytes = std::size_t{4} << 20;
constexpr std::string_view kLineVersion = "1";

std::mutex g_mutex;
std::optional<std::filesystem::path>* g_record = new std::optional<std::filesystem::path>;  // never destroyed

// The next tab-separated field of `rest`, which is moved past it and its tab.
std::string_view field(std::string_view& rest) {
  const auto tab = rest.find('\t');
  const std::string_view out = rest.substr(0, tab);
  rest = tab == std::string_view::npos ? std::string_view() : rest.substr(tab + 1);
  return out;
}

template <class Number>
bool number(std::string_view text, Number& out) {
  // Digits alone: no sign (no identity is negative), no leading zero.
  if (text.empty() || text.size() > 20 || text.front() < '0' || text.front() > '9' ||
      (text.size() > 1 && text.front() == '0'))
    return false;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
  return error == std::errc() && end == text.data() + text.size();
}

bool plain_path(std::string_view path) {
  if (path.empty() || path.front() != '/' || path.size() > 4096) return false;
  for (unsigned char c : path)
    if (c < 0x20 || c == 0x7f) return false;
  return true;
}

bool is_question(std::string_view text) {
  if (text.size() != 32) return false;
  for (char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

// "<count>" then the files; the whole of `rest` is used.
std::optional<std::vector<KeptFile>> files_of(std::string_view rest) {
  std::size_t count = 0;
  if (!number(field(rest), count) || count == 0 || count > kKeptFilesMost) return std::nullopt;
  std::vector<KeptFile> files(count);
  for (auto& file : files) {
    if (rest.empty()) return std::nullopt;
    file.path = std::string(field(rest));
    std::string_view changed;
    if (!plain_path(file.path) || !number(field(rest), file.device) || !number(field(rest), file.inode) ||
        !number(field(rest), file.size) || (changed = field(rest)).empty())
      return std::nullopt;
    const auto dot = changed.find('.');
    if (dot == std::string_view::npos || changed.size() - dot - 1 != 9 || !number(changed.substr(0, dot), file.changed_s))
      return std::nullopt;
    std::string_view ns = changed.substr(dot + 1);
    while (ns.size() > 1 && ns.front() == '0') ns.remove_prefix(1);
    if (!number(ns, file.changed_ns) || file.changed_ns > 999'999'999) return std::nullopt;
  }
  if (!rest.empty()) return std::nullopt;
  return files;
}

std::string files_text(const std::vector<KeptFile>& files) {
  std::string out = std::to_string(files.size());
  for (const auto& f : files)
    out += fmt::format("\t{}\t{}\t{}\t{}\t{}.{:09}", f.path, f.device, f.inode, f.size, f.changed_s, f.changed_ns);
  return out;
}

std::string identity_of(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return "-";
  return fmt::format("{}:{}:{}:{}.{}", info.st_dev, info.st_ino, info.st_size, info.st_ctim.tv_sec,
                     info.st_ctim.tv_nsec);
}

// Which of the levels the loader's hardware-capability folders are named by this processor has.
std::string processor_levels() {
#if defined(__x86_64__)
  __builtin_cpu_init();
  std::string out;
  out += __builtin_cpu_supports("x86-64-v2") ? '2' : '-';
  out += __builtin_cpu_supports("x86-64-v3") ? '3' : '-';
  out += __builtin_cpu_supports("x86-64-v4") ? '4' : '-';
  return out;
#else
  return {};
#endif
}

std::optional<std::filesystem::path> record_path() {
  std::lock_guard lock(g_mutex);
  return *g_record;
}

// A refusal of what stands at the record's place is logged where it is refused (read_state_bytes).
std::vector<KeptVerdict> read_record(const std::filesystem::path& path) {
  auto text = read_state_bytes(path, kRecordMostBytes);
  if (!text) {
    if (text.error().code != ENOENT && !refused_state_file(text.error()))
      log_line("[libraries] the kept checks were not read: {}", text.error().display());
    return {};
  }
  return read_kept_verdicts(*text);
}

}  // namespace

std::optional<std::vector<KeptFile>> read_whole_files(std::string_view detail) { return files_of(detail); }

std::vector<KeptVerdict> read_kept_verdicts(std::string_view text) {
  std::vector<KeptVerdict> out;
  while (!text.empty() && out.size() < kKeptVerdictsMost) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // A line cut short by a writer that died has no newline: it is not read.
    if (end == std::string_view::npos) break;
    text = text.substr(end + 1);
    if (field(line) != kLineVersion) continue;
    const std::string_view question = field(line);
    if (!is_question(question)) continue;
    auto files = files_of(line);
    if (!files) continue;
    out.push_back({std::string(question), std::move(*files)});
  }
  return out;
}

std::string kept_verdicts_text(const std::vector<KeptVerdict>& verdicts) {
  std::string out;
  for (const auto& verdict : verdicts)
    out += fmt::format("{}\t{}\t{}\n", kLineVersion, verdict.question, files_text(verdict.files));
  return out;
}

std::string kept_question(const char* file, const char* package, const std::vector<const char*>& functions,
                          const std::string& check_program) {
  Md5 sum;
  const auto add = [&sum](std::string_view part) {
    sum.update(part.data(), part.size());
    sum.update("", 1);
  };
  add(file ? file : "");
  add(package ? package : "");
  for (const char* function : functions) add(function ? function : "");
  add("");
  add(identity_of(check_program));
  const char* search = std::getenv("LD_LIBRARY_PATH");
  add(search ? search : "");
  // A file added to a folder the loader searches changes the folder's change time.
  for (std::string_view rest = search ? search : ""; !rest.empty();) {
    const auto colon = rest.find(':');
    const std::string folder(rest.substr(0, colon));
    rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    add(identity_of(folder));
    add(identity_of(folder + "/glibc-hwcaps"));
    for (const char* level : {"x86-64-v2", "x86-64-v3", "x86-64-v4", "power9", "power10", "z13", "z14", "z15", "z16"})
      add(identity_of(folder + "/glibc-hwcaps/" + level));
  }
  add(identity_of("/etc/ld.so.cache"));
  add(identity_of("/etc/ld.so.preload"));
  // What else the loader picks files by: libraries it is told to load first, the tunables that
  // mask the processor's capabilities (glibc.cpu.hwcaps=-SSE4_2 leaves x86-64-v2's folder out), and
  // those capabilities themselves (a home shared by machines of other processors).
  for (const char* name : {"LD_PRELOAD", "GLIBC_TUNABLES", "LD_HWCAP_MASK"}) {
    const char* value = std::getenv(name);
    add(value ? std::string("=") + value : std::string());  // unset is not the same as empty
  }
  add(fmt::format("{:x}:{:x}", ::getauxval(AT_HWCAP), ::getauxval(AT_HWCAP2)));
  const auto* platform = reinterpret_cast<const char*>(::getauxval(AT_PLATFORM));
  add(platform ? platform : "");
  add(processor_levels());
  return sum.hex();
}

std::optional<KeptFile> kept_file_of(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return KeptFile{path,
                  static_cast<std::uint64_t>(info.st_dev),
                  static_cast<std::uint64_t>(info.st_ino),
                  static_cast<std::int64_t>(info.st_size),
                  static_cast<std::int64_t>(info.st_ctim.tv_sec),
                  static_cast<std::int64_t>(info.st_ctim.tv_nsec)};
}

bool files_unchanged(const std::vector<KeptFile>& files) {
  if (files.empty()) return false;
  for (const auto& file : files) {
    const auto now = kept_file_of(file.path);
    if (!now || !(*now == file)) return false;
  }
  return true;
}

void keep_verdicts_in(const std::filesystem::path& folder) {
  std::lock_guard lock(g_mutex);
  if (folder.empty()) g_record->reset();
  else *g_record = folder / "library-checks";
}

std::optional<std::vector<KeptFile>> kept_pass(const std::string& question) {
  const auto path = record_path();
  if (!path) return std::nullopt;
  for (auto& verdict : read_record(*path))
    if (verdict.question == question) {
      if (!files_unchanged(verdict.files)) return std::nullopt;
      return std::move(verdict.files);
    }
  return std::nullopt;
}

void keep_pass(const std::string& question, std::vector<KeptFile> files) {
  const auto path = record_path();
  if (!path || files.empty() || files.size() > kKeptFilesMost) return;
  // One writer of this process at a time; another process's write in between loses one verdict,
  // which only costs a check.
  static std::mutex writing;
  std::lock_guard lock(writing);
  std::vector<KeptVerdict> verdicts = read_record(*path);
  std::erase_if(verdicts, [&](const KeptVerdict& v) { return v.question == question; });
  while (verdicts.size() >= kKeptVerdictsMost) verdicts.erase(verdicts.begin());
  verdicts.push_back({question, std::move(files)});
  std::error_code ec;
  create_private_folders(path->parent_path(), ec);
  if (ec) {
    log_line("[libraries] the check was not kept: {}: {}", path->parent_path().string(), ec.message());
    return;
  }
  // A link, a folder or a FIFO in the record's place would otherwise keep no verdict, and every
  // check would run at every start.
  if (auto aside = set_aside_refused(*path, std::chrono::system_clock::now()); !aside) {
    log_line("[libraries] the check was not kept: {}", aside.error().display());
    return;
  }
  if (auto written = write_file_atomic(*path, kept_verdicts_text(verdicts)); !written)
    log_line("[libraries] the check was not kept: {}", written.error().display());
}

}  // namespace velmoria::lazy
