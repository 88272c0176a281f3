#include "telemetry/app_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <re2/re2.h>

#include <algorithm>
#include <array>
#include <vector>

#include "core/channel.h"
#include "core/log.h"
#include "core/text/time_text.h"
#include "core/text/unicode_text.h"
#include "core/text/utf8.h"

namespace velmoria::telemetry {

// ---- redaction -----------------------------------------------------------------------------------

namespace {

// Unicode White_Space, for use inside a character class: RE2's \s is ASCII only.
#define WS R"(\t\n\x0B\f\r \x{85}\x{A0}\x{1680}\x{2000}-\x{200A}\x{2028}\x{2029}\x{202F}\x{205F}\x{3000})"
#define S "[" WS "]"
// A secret-looking name: letters, digits, _ . - ending in one of the five words.
#define NAME R"([A-Za-z0-9_.-]*(?:key|token|secret|password|passwd))"
// What may stand before a token: the start, a non-alphanumeric character, or a percent-encoded byte.
#define LEAD R"((^|[^A-Za-z0-9]|%[0-9A-Fa-f]{2}))"

struct RuleText {
  const char* pattern;
  const char* rewrite;  // RE2 rewrite: \1 is group 1, \\ a backslash
  // Every match contains at least one of these texts, so a line of ASCII without any of them skips
  // the rule. Case-insensitive rules list them in lower case and are checked against the
  // lower-cased line. (Beyond ASCII, case folding reaches further, e.g. U+212A folds to k, so such
  // lines always run every rule.)
  bool case_insensitive;
  std::array<std::string_view, 20> needles;  // unused places stay empty
};

constexpr RuleText kRules[] = {
    // 1. Private-key blocks, to their end boundary or to the end of the text.
    {R"((?s)-----BEGIN [A-Z ]*PRIVATE KEY-----.*?(?:-----END [A-Z ]*PRIVATE KEY-----|$))", "[redacted]", false,
     {"-----BEGIN "}},
    // 2. Credential headers: the rest of the line.
    {R"((?i)\b((?:proxy-)?authorization|x-api-key|api-key|set-cookie|cookie)("?)" S "*[:=]" S R"(*)[^\r\n]+)",
     R"(\1\2[redacted])", true, {"authorization", "api-key", "cookie"}},
    // 3. Bearer values with a digit, or at least 16 characters long.
    {"(?i)" LEAD "(bearer(?:%20|" S "*:" S "*|" S R"(+))(?:[A-Za-z0-9._~+/-]*[0-9][A-Za-z0-9._~+/-]*|[A-Za-z0-9._~+/-]{16,})=*)",
     R"(\1\2[redacted])", true, {"bearer"}},
    // 4. Passwords in URLs.
    {"(://[^/" WS ":@]+:)[^/" WS "@]+@", R"(\1[redacted]@)", false, {"://"}},
    // 5. Token shapes their issuers publish.
    {LEAD "(?:"
          R"(eyJ[A-Za-z0-9_-]{8,}(?:\.[A-Za-z0-9_-]*)*)"
          R"(|sk-ant-[A-Za-z0-9_-]+)"
          R"(|sk-[A-Za-z0-9_-]{16,})"
          R"(|(?:sk|rk)_(?:live|test)_[A-Za-z0-9_]{8,})"
          R"(|gh[pousr]_[A-Za-z0-9]{20,})"
          R"(|github_pat_[A-Za-z0-9_]{20,})"
          R"(|(?:AKIA|ASIA)[A-Z0-9]{16}\b)"
          R"(|nvapi-[A-Za-z0-9_-]{16,})"
          R"(|AIza[0-9A-Za-z_-]{30,})"
          R"(|ya29\.[0-9A-Za-z_-]{20,})"
          R"(|xox[aboprs]-[0-9A-Za-z-]{10,})"
          R"(|glpat-[0-9A-Za-z_-]{20,})"
          R"(|lin_api_[A-Za-z0-9]{20,})"
          R"(|hf_[A-Za-z0-9]{30,}))",
     R"(\1[redacted])", false,
     {"eyJ", "sk-", "sk_", "rk_", "ghp_", "gho_", "ghu_", "ghs_", "ghr_", "github_pat_", "AKIA", "ASIA", "nvapi-",
      "AIza", "ya29.", "xox", "glpat-", "lin_api_", "hf_"}},
    // 6. Quoted secret assignments, also as a constructor argument.
    {R"((?i)\b()" NAME R"("?)" S "*[:=]" S R"(*(?:[A-Za-z_][A-Za-z0-9_]*\()?")(?:[^"\\]|\\.)*")", R"(\1[redacted]")",
     true, {"key", "token", "secret", "passw"}},
    // 7. The same inside a string, where quotes arrive escaped.
    {"(?i)(" NAME R"(\\")" S "*:" S R"(*\\")(?:[^"\\]|\\[^"])*\\")", R"(\1[redacted]\\")", true,
     {"key", "token", "secret", "passw"}},
    // 8. Plain assignments: query strings, environment lines.
    {R"((?i)\b()" NAME ")(" S "*=" S R"(*)(["']?)[^)" WS R"(&;,"']+)", R"(\1\2\3[redacted])", true,
     {"key", "token", "secret", "passw"}},
};

#undef WS
#undef S
#undef NAME
#undef LEAD

}  // namespace

struct Redactor::Rules {
  struct Rule {
    std::unique_ptr<RE2> re;
    std::string rewrite;
    const RuleText* text;
  };
  std::vector<Rule> compiled;
};

Redactor::Redactor(std::unique_ptr<Rules> rules) : rules_(std::move(rules)) {}
Redactor::~Redactor() = default;

const Redactor* Redactor::shared() {
  static const Redactor* table = []() -> const Redactor* {
    auto rules = std::make_unique<Rules>();
    RE2::Options options;
    options.set_log_errors(false);
    options.set_max_mem(64 << 20);
    for (const auto& rule : kRules) {
      auto re = std::make_unique<RE2>(rule.pattern, options);
      if (!re->ok()) return nullptr;
      rules->compiled.push_back({std::move(re), rule.rewrite, &rule});
    }
    return new Redactor(std::move(rules));
  }();
  return table;
}

namespace {

bool is_ascii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

bool contains_any(std::string_view text, const std::array<std::string_view, 20>& needles) {
  return std::any_of(needles.begin(), needles.end(),
                     [&](std::string_view n) { return !n.empty() && text.find(n) != text.npos; });
}

}  // namespace

std::string Redactor::redact(std::string_view text) const {
  std::string out(text);
  const bool ascii = is_ascii(out);
  std::string lower = ascii ? text::ascii_lower(out) : std::string();
  for (const auto& rule : rules_->compiled) {
    if (ascii && !contains_any(rule.text->case_insensitive ? lower : out, rule.text->needles)) continue;
    if (RE2::GlobalReplace(&out, *rule.re, rule.rewrite) > 0 && ascii) lower = text::ascii_lower(out);
  }
  return out;
}

// ---- composing a record ---------------------------------------------------------------------------

std::optional<std::string> compose_record(std::string_view message, std::string_view timestamp, long pid) {
  const Redactor* redactor = Redactor::shared();
  if (!redactor) return std::nullopt;
  const std::string prefix = fmt::format("{} pid={}", timestamp, pid);

  std::string_view bounded = message.size() > kMaxMessageBytes ? text::truncate_utf8_bytes(message, kMaxMessageBytes)
                                                                 : message;
  // Ill-formed bytes could pair up with what follows into a control sequence of a terminal that
  // shows the file; they become U+FFFD before anything looks at the text.
  std::string redacted =
      redactor->redact(text::is_valid_utf8(bounded) ? std::string(bounded) : text::repair_utf8(bounded));

  std::string record;
  record.reserve(redacted.size() + prefix.size() + 16);
  std::size_t start = 0;
  for (bool first = true;; first = false) {
    std::size_t end = redacted.find('\n', start);
    std::string_view piece =
        std::string_view(redacted).substr(start, end == std::string::npos ? std::string::npos : end - start);
    record += prefix;
    record += first ? " " : " | ";
    record += escape_log_piece(piece);
    record.push_back('\n');
    if (end == std::string::npos) break;
    start = end + 1;
  }
  if (record.size() > kMaxRecordBytes) {
    record.resize(text::truncate_utf8_bytes(record, kMaxRecordBytes).size());
    record += kTruncatedMarker;
    record.push_back('\n');
  }
  return record;
}

// ---- the file ---------------------------------------------------------------------------------------

Expected<void, IoError> create_log_dir(const std::filesystem::path& dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return std::unexpected(IoError{"create " + dir.string(), ec.value()});
  (void)::chmod(dir.c_str(), 0700);
  return {};
}

AppLog::AppLog(std::optional<std::filesystem::path> dir, Context context)
    : dir_(std::move(dir)), context_(std::move(context)) {}

std::optional<std::filesystem::path> AppLog::dir_for(const Context& context) {
  auto data = context.data_home();
  if (data.empty() || !data.is_absolute()) return std::nullopt;
  // The release identifier on both channels: one log folder per member.
  return data / std::string(channel::kReleaseBundleIdentifier) / "logs";
}

std::optional<std::filesystem::path> AppLog::file() const {
  if (!dir_) return std::nullopt;
  return *dir_ / "app.log";
}

namespace {

int open_for_append(const std::filesystem::path& file) {
  return ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
}

void write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace

void AppLog::append(std::string_view message) {
  if (!dir_) return;
  auto record = compose_record(message, text::rfc3339_utc(context_.now()), static_cast<long>(::getpid()));
  if (!record) return;
  const auto file = *dir_ / "app.log";

  std::lock_guard lock(append_mutex_);
  struct stat st {};
  if (::stat(file.c_str(), &st) == 0 && st.st_size > 0 &&
      static_cast<std::uintmax_t>(st.st_size) + record->size() > kRotateAtBytes) {
    const auto previous = *dir_ / "app.log.1";
    if (::rename(file.c_str(), previous.c_str()) != 0) {
      // The file must not outgrow its bound even when it cannot be moved aside.
      int fd = ::open(file.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
      if (fd >= 0) ::close(fd);
    }
  }
  int fd = open_for_append(file);
  if (fd < 0) {
    if (!create_log_dir(*dir_)) return;
    fd = open_for_append(file);
    if (fd < 0) return;
  }
  if (!tightened_.exchange(true)) {
    // Files left by older runs get the same narrow modes.
    (void)::chmod(dir_->c_str(), 0700);
    (void)::fchmod(fd, 0600);
  }
  write_all(fd, *record);
  ::close(fd);
}

// ---- the process's log --------------------------------------------------------------------------------

namespace {

std::mutex& process_log_mutex() {
  static std::mutex m;
  return m;
}

std::shared_ptr<AppLog>& process_log_slot() {
  static std::shared_ptr<AppLog> slot;
  return slot;
}

}  // namespace

std::shared_ptr<AppLog> process_app_log() {
  std::lock_guard lock(process_log_mutex());
  auto& slot = process_log_slot();
  if (!slot) slot = std::make_shared<AppLog>(AppLog::dir_for(Context::process()), Context::process());
  return slot;
}

void install_app_log(const Context& context) {
  {
    std::lock_guard lock(process_log_mutex());
    process_log_slot() = std::make_shared<AppLog>(AppLog::dir_for(context), context);
  }
  set_log_sink(&append_to_app_log);
}

void append_to_app_log(std::string_view message) { process_app_log()->append(message); }

}  // namespace velmoria::telemetry
