/*
 * Lists the hang and crash reports kept in the app data folder, and exports chosen ones as a
 * single text file. Listing is tolerant: it reads only the start of each file, replaces broken
 * UTF-8 and leaves missing header fields unset. Exporting is strict: build_bundle fails as a whole
 * on the first bad id or unreadable report, and write_bundle confirms the size on disk. The ids
 * that list_inbox returns are bare file names, and build_bundle finds the folder again from their
 * prefix.
 */
#include "reliability/diagnostics.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <set>
#include <sstream>

#include "core/atomic_file.h"
#include "core/text/unicode_text.h"
#include "core/text/utf8.h"
#include "crash/crash_capture.h"

namespace velmoria::reliability {
namespace fs = std::filesystem;
namespace {

// The whole string must be a number. One leading plus sign is dropped because from_chars does not
// take it: "+12" gives 12, while "12ms", an empty string and a value too large for T give none.
template <class T>
std::optional<T> parse_unsigned(std::string_view s) {
  if (s.starts_with('+')) s.remove_prefix(1);
  T value{};
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (s.empty() || ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return value;
}

// Guesses a character's length from its lead byte and keeps it only if those bytes are valid
// UTF-8. Otherwise one byte becomes U+FFFD and the scan moves on by one, so a character cut off at
// the end of the buffer costs one replacement for each leftover byte.
std::string lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    std::size_t len = 1;
    auto c = static_cast<unsigned char>(bytes[i]);
    if (c >= 0xf0) len = 4;
    else if (c >= 0xe0) len = 3;
    else if (c >= 0xc0) len = 2;
    if (i + len <= bytes.size() && text::is_valid_utf8(bytes.substr(i, len))) {
      out.append(bytes.substr(i, len));
      i += len;
    } else {
      out.append("\xEF\xBF\xBD");
      i += 1;
    }
  }
  return out;
}

// A field that is missing or malformed stays unset and does not reject the report. The time comes
// from "armed:" and falls back to "when:" only if the former has no value.
DiagnosticReport report_of(const std::string& id, DiagnosticKind kind, std::string_view text, std::uint64_t size) {
  DiagnosticReport r;
  r.id = id;
  r.kind = kind;
  r.app_version = header_field(text, "version:");
  r.occurred_at = header_field(text, "armed:");
  if (!r.occurred_at) r.occurred_at = header_field(text, "when:");
  r.size_bytes = size;
  r.surface = header_field(text, "surface:");
  r.scope_type = header_field(text, "scope_type:");
  if (auto stalled = header_field(text, "stalled_for_ms:")) r.stalled_for_ms = parse_unsigned<std::uint64_t>(*stalled);
  r.stack_class = header_field(text, "stack_class:");
  if (auto suspension = header_field(text, "process_suspension:")) {
    if (*suspension == "yes") r.process_suspension = true;
    else if (*suspension == "no") r.process_suspension = false;
  }
  // The first token is the load and a later "cores=" token the core count: "1.50 1.20 0.90
  // cores=8" gives 1.5 and 8. The line is read again from its start for the cores, so a bad load
  // figure does not lose them. A count of 0 is dropped.
  if (auto load = header_field(text, "load_average:")) {
    std::istringstream tokens(*load);
    std::string token;
    if (tokens >> token) {
      double value = 0;
      auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), value);
      if (ec == std::errc() && end == token.data() + token.size()) r.load_average_1m = value;
    }
    std::istringstream again(*load);
    while (again >> token) {
      if (!token.starts_with("cores=")) continue;
      auto cores = parse_unsigned<std::uint32_t>(std::string_view(token).substr(6));
      if (cores && *cores != 0) r.cores = cores;
      break;
    }
  }
  return r;
}

}  // namespace

bool is_report_file_name(std::string_view name, DiagnosticKind kind) {
  std::string_view prefix = kind == DiagnosticKind::hang ? "hang-" : "crash-";
  return name.starts_with(prefix) && name.ends_with(".txt");
}

// Only the first line counts, and it has to begin with the 15 characters of the product name;
// whatever follows on that line is free.
bool has_report_header(std::string_view text) {
  std::string_view first = text.substr(0, text.find('\n'));
  return first.size() >= 15 && first.starts_with("Velmoria Studio");
}

// The first line that starts with the key decides. If its value is blank the result is none, even
// when a later line repeats the key with a value. The key must stand at the very start of the
// line, and its colon is part of the key.
std::optional<std::string> header_field(std::string_view text, std::string_view key) {
  while (!text.empty()) {
    auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (line.starts_with(key)) {
      auto value = text::trim_unicode_whitespace(line.substr(key.size()));
      if (value.empty()) return std::nullopt;
      return std::string(value);
    }
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return std::nullopt;
}

DiagnosticsInbox list_inbox(const fs::path& app_data) {
  DiagnosticsInbox inbox;
  for (auto kind : {DiagnosticKind::hang, DiagnosticKind::crash}) {
    const fs::path folder = app_data / (kind == DiagnosticKind::hang ? "hangs" : "crashes");
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0) {
      // A folder that does not exist just means no report of that kind was written yet; other
      // errors are shown to the user as unreadable.
      if (errno != ENOENT) inbox.unreadable.push_back(folder.string() + ": " + IoError::from_errno("").os_text());
      continue;
    }
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) {
      inbox.unreadable.push_back(folder.string() + ": " + ec.message());
      continue;
    }
    std::vector<DiagnosticReport> found;
    std::vector<std::string> failures;
    for (fs::directory_iterator end; it != end; it.increment(ec)) {
      if (ec) break;
      std::string name = lossy(it->path().filename().string());
      if (!is_report_file_name(name, kind)) continue;
      int fd = ::open(it->path().c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0) {
        failures.push_back(name + ": " + IoError::from_errno("").os_text());
        continue;
      }
      // The header fields stand near the top, so a single read of at most 16 KiB is enough for the
      // list. Fields beyond it would not be found.
      std::string head(16384, '\0');
      ssize_t n = ::read(fd, head.data(), head.size());
      // Saved before close(), which may overwrite errno.
      int read_error = errno;
      ::close(fd);
      if (n < 0) {
        failures.push_back(name + ": " + IoError::from_errno("", read_error).os_text());
        continue;
      }
      head.resize(static_cast<std::size_t>(n));
      std::string text = lossy(head);
      // A file with the right name but another first line is skipped silently and is not counted
      // as a failure.
      if (!has_report_header(text)) continue;
      std::error_code size_error;
      auto size = it->file_size(size_error);
      found.push_back(report_of(name, kind, text, size_error ? 0 : size));
    }
    // One file that cannot be opened or read withholds all reports of this kind: what was found is
    // dropped, and the failures become a single unreadable entry. The counts below then leave that
    // kind out.
    if (!failures.empty()) {
      std::string joined;
      for (const auto& f : failures) joined += (joined.empty() ? "" : "; ") + f;
      inbox.unreadable.push_back(joined);
      continue;
    }
    for (auto& r : found) inbox.reports.push_back(std::move(r));
  }
  // Newest first, with undated reports after all dated ones and equal times ordered by id,
  // descending. Times are compared as text, so the order is by time only as far as their format
  // sorts that way.
  std::stable_sort(inbox.reports.begin(), inbox.reports.end(), [](const DiagnosticReport& a, const DiagnosticReport& b) {
    if (a.occurred_at && b.occurred_at && *a.occurred_at != *b.occurred_at) return *a.occurred_at > *b.occurred_at;
    if (a.occurred_at.has_value() != b.occurred_at.has_value()) return a.occurred_at.has_value();
    return a.id > b.id;
  });
  std::set<std::string> versions;
  for (const auto& r : inbox.reports) {
    ++inbox.total;
    if (r.kind == DiagnosticKind::hang) {
      ++inbox.hang_count;
      // Comparing against an optional true keeps an unknown suspension apart from a confirmed one.
      // A hang falls into at most one of the two groups, starved first, and a hang with another
      // stack class or none falls into neither, so the two counts need not add up to hang_count.
      bool suspended = r.process_suspension == std::optional<bool>(true);
      if (suspended || r.stack_class == std::optional<std::string>("idle_run_loop") ||
          r.stack_class == std::optional<std::string>("process_suspended"))
        ++inbox.starved_count;
      else if (r.stack_class && r.stack_class->starts_with("system_xpc_blocked"))
        ++inbox.system_count;
    } else {
      ++inbox.crash_count;
    }
    if (r.app_version) versions.insert(*r.app_version);
    if (r.occurred_at) {
      if (!inbox.oldest_occurred_at || *r.occurred_at < *inbox.oldest_occurred_at) inbox.oldest_occurred_at = r.occurred_at;
      if (!inbox.newest_occurred_at || *r.occurred_at > *inbox.newest_occurred_at) inbox.newest_occurred_at = r.occurred_at;
    }
  }
  inbox.app_versions.assign(versions.begin(), versions.end());
  inbox.hang_at_cap = inbox.hang_count >= crash::kMaxRetainedReports;
  inbox.crash_at_cap = inbox.crash_count >= crash::kMaxRetainedReports;
  return inbox;
}

// The order of the ids is kept and a repeated id is included twice. The report count can be
// written ahead of the loop because any failure discards the whole bundle.
Expected<std::string, std::string> build_bundle(const fs::path& app_data, const std::vector<std::string>& ids,
                                                std::string_view exported_at) {
  if (ids.empty()) return std::unexpected(std::string("no reports selected to export"));
  std::string bundle = "Velmoria Studio — diagnostics bundle\n";
  bundle += "exported_at: " + std::string(exported_at) + "\n";
  bundle += fmt::format("report_count: {}\n", ids.size());
  bundle += "contents: each report below is reproduced verbatim, including the surface path and scope type recorded at "
            "capture time.\n";
  std::uint64_t combined = 0;
  for (const auto& id : ids) {
    if (id.empty()) return std::unexpected(std::string("empty report id"));
    // The id is joined to a folder path below, so separators, ".." and NUL bytes are refused to
    // keep the file inside that folder. This also refuses a harmless name such as "hang-a..b.txt".
    if (id.find('/') != std::string::npos || id.find('\\') != std::string::npos || id.find("..") != std::string::npos ||
        id.find('\0') != std::string::npos)
      return std::unexpected("refusing a report id that is not a bare file name: " + id);
    std::optional<DiagnosticKind> kind;
    if (is_report_file_name(id, DiagnosticKind::hang)) kind = DiagnosticKind::hang;
    else if (is_report_file_name(id, DiagnosticKind::crash)) kind = DiagnosticKind::crash;
    if (!kind) return std::unexpected("not a diagnostic report name: " + id);
    const fs::path file = app_data / (*kind == DiagnosticKind::hang ? "hangs" : "crashes") / id;
    auto read = read_file(file);
    if (!read) return std::unexpected("could not read " + id + ": " + read.error().os_text());
    std::string text = std::move(*read);
    // Text is promised verbatim, so invalid UTF-8 is an error here and is not replaced as in the
    // list.
    if (!text::is_valid_utf8(text)) return std::unexpected("could not read " + id + ": stream did not contain valid UTF-8");
    if (!has_report_header(text)) return std::unexpected(id + " is not a Velmoria diagnostic report");
    // Only the report texts count towards the limit, not the headings around them. Reaching the
    // limit exactly is still allowed.
    combined += text.size();
    if (combined > kBundleLimitBytes)
      return std::unexpected(fmt::format("bundle exceeds the {} byte limit; export fewer reports", kBundleLimitBytes));
    bundle += "\n===== BEGIN " + std::string(*kind == DiagnosticKind::hang ? "HANG" : "CRASH") + " REPORT: " + id + " =====\n";
    bundle += text;
    // Gives the end marker a line of its own when a report lacks a final newline.
    if (!text.ends_with('\n')) bundle += "\n";
    bundle += "===== END REPORT: " + id + " =====\n";
  }
  return bundle;
}

// Replaces an existing file at the destination but does not create folders. Returns the size read
// back from the file system, not the number of bytes handed to write().
Expected<std::uint64_t, std::string> write_bundle(const fs::path& destination, std::string_view bundle) {
  const std::string path = destination.string();
  if (!path.starts_with("/")) return std::unexpected("destination must be an absolute path, got: " + path);
  fs::path parent = destination.parent_path();
  std::error_code ec;
  if (!parent.empty() && !fs::is_directory(parent, ec)) return std::unexpected("destination folder does not exist: " + parent.string());
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return std::unexpected("could not write " + path + ": " + IoError::from_errno("").os_text());
  std::string_view rest = bundle;
  while (!rest.empty()) {
    // write() may take only part of the data, so the loop goes on with the rest. An interrupted
    // call is repeated; a result of 0 counts as a failure, as the loop would otherwise make no
    // progress.
    ssize_t n = ::write(fd, rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      int error = errno;
      ::close(fd);
      return std::unexpected("could not write " + path + ": " + IoError::from_errno("", error).os_text());
    }
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
  ::close(fd);
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0)
    return std::unexpected("wrote " + path + " but could not confirm it: " + IoError::from_errno("").os_text());
  auto size = static_cast<std::uint64_t>(st.st_size);
  // Compares the size on disk with the bundle's, so success is reported only when the file has the
  // expected length.
  if (size != bundle.size()) return std::unexpected(fmt::format("short write: {} bytes landed of {} expected", size, bundle.size()));
  return size;
}

}  // namespace velmoria::reliability
