#include "shell/sandbox/git_config_filter.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <optional>

#include "shell/sandbox/git_config_value.h"

namespace velmoria::shell {

namespace {

// The sections git-config(1) documents, and git-lfs's, which git runs as a filter.
constexpr std::string_view kGitSections[] = {
    "add",        "advice",       "alias",       "am",           "apply",     "attr",         "author",
    "blame",      "branch",       "browser",     "bundle",       "checkout",  "clean",        "clone",
    "color",      "column",       "commit",      "commitgraph",  "committer", "completion",   "core",
    "diff",       "difftool",     "extensions",  "fastimport",   "feature",   "fetch",        "filter",
    "format",     "fsck",         "fsmonitor",   "gc",           "gitcvs",    "gitweb",       "gpg",
    "grep",       "gui",          "guitool",     "help",         "http",      "i18n",         "imap",
    "index",      "init",         "instaweb",    "interactive",  "log",       "lsrefs",       "mailinfo",
    "mailmap",    "maintenance",  "man",         "merge",        "mergetool", "notes",        "pack",
    "pager",      "pretty",       "promisor",    "protocol",     "pull",      "push",         "rebase",
    "receive",    "remote",       "remotes",     "repack",       "rerere",    "revert",       "safe",
    "sendemail",  "sequence",     "showbranch",  "sparse",       "splitindex", "ssh",         "stash",
    "status",     "submodule",    "tag",         "tar",          "trace2",    "transfer",     "uploadarchive",
    "uploadpack", "url",          "user",        "versionsort",  "web",       "worktree",     "lfs",
};

// Keys git documents as holding a secret, under any subsection of their section.
struct SecretKey {
  std::string_view section, key;
};
constexpr std::array<SecretKey, 4> kSecretKeys = {
    {{"http", "extraheader"}, {"sendemail", "smtppass"}, {"imap", "pass"}, {"gitcvs", "dbpass"}}};
constexpr std::array<std::string_view, 3> kSecretSections = {"credential", "include", "includeif"};

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool listed(const auto& list, std::string_view name) {
  return std::find(std::begin(list), std::end(list), name) != std::end(list);
}

bool name_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '-'; }

struct Header {
  std::string section;  // lower case
  std::optional<std::string> sub;
  bool valid = false;
  bool operator==(const Header&) const = default;
};

struct Entry {
  std::string key;  // lower case
  std::optional<std::string> value;  // none: a boolean written without "="
};

bool kept(const Header& header, const Entry& entry) {
  if (!header.valid) return false;
  const std::string& section = header.section;
  if (listed(kSecretSections, section)) return false;
  if (!listed(kGitSections, section)) return false;
  for (const SecretKey& secret : kSecretKeys)
    if (secret.section == section && secret.key == entry.key) return false;
  if (header.sub && holds_secret_url(*header.sub)) return false;
  return !(entry.value && holds_secret_url(*entry.value));
}

// A value as git writes it: bare where git reads it back as it stands, else quoted and escaped.
std::string written_value(std::string_view text) {
  const bool bare = !text.empty() && text.front() != ' ' && text.back() != ' ' &&
                    text.find_first_of("\"\\#;\n\t\b") == std::string_view::npos;
  if (bare) return std::string(text);
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    if (c == '\n') out += "\\n";
    else if (c == '\t') out += "\\t";
    else if (c == '\b') out += "\\b";
    else out += c;
  }
  return out + '"';
}

// A subsection's name as git writes it, quoted.
std::string quoted_name(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + '"';
}

// Reads git's config syntax from `text` at `at`, one construct a call.
class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  bool done() {
    while (at_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[at_]))) ++at_;
    return at_ >= text_.size();
  }
  char peek() const { return text_[at_]; }
  void skip_line() {
    while (at_ < text_.size() && text_[at_] != '\n') ++at_;
  }

  // "[section]", "[section \"sub\"]" or the old "[section.sub]"; a key may follow on the line.
  Header header() {
    Header header;
    ++at_;
    const std::size_t start = at_;
    while (at_ < text_.size() && (name_char(text_[at_]) || text_[at_] == '.')) ++at_;
    std::string name(text_.substr(start, at_ - start));
    if (name.empty()) return header;
    if (at_ < text_.size() && text_[at_] == ']') {
      ++at_;
      const auto dot = name.find('.');
      header.section = lower(name.substr(0, dot));
      if (dot != std::string::npos) header.sub = lower(name.substr(dot + 1));
      header.valid = !header.section.empty() && (!header.sub || !header.sub->empty());
      return header;
    }
    if (name.find('.') != std::string::npos) return header;
    while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t')) ++at_;
    if (at_ >= text_.size() || text_[at_] != '"') return header;
    std::string sub;
    for (++at_; at_ < text_.size() && text_[at_] != '"'; ++at_) {
      char c = text_[at_];
      if (c == '\n') return header;
      if (c == '\\' && ++at_ < text_.size()) c = text_[at_];
      if (c == '\n') return header;
      sub += c;
    }
    if (at_ + 1 >= text_.size() || text_[at_ + 1] != ']') return header;
    at_ += 2;
    header.section = lower(name);
    header.sub = std::move(sub);
    header.valid = true;
    return header;
  }

  // "key", "key = value" (quoted in parts, escaped, continued over lines), then a comment; none for
  // a line git would refuse.
  std::optional<Entry> entry() {
    const std::size_t start = at_;
    while (at_ < text_.size() && name_char(text_[at_])) ++at_;
    Entry entry{lower(text_.substr(start, at_ - start)), std::nullopt};
    if (!std::isalpha(static_cast<unsigned char>(text_[start]))) return std::nullopt;
    while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t')) ++at_;
    if (at_ >= text_.size() || text_[at_] == '\n' || text_[at_] == '\r' || text_[at_] == '#' || text_[at_] == ';') {
      skip_line();
      return entry;
    }
    if (text_[at_] != '=') return std::nullopt;
    ++at_;
    entry.value = read_git_config_value(text_, at_);
    if (!entry.value) return std::nullopt;
    return entry;
  }

 private:
  std::string_view text_;
  std::size_t at_ = 0;
};

}  // namespace

bool holds_secret_url(std::string_view text) {
  for (std::size_t found = text.find("://"); found != std::string_view::npos; found = text.find("://", found + 3)) {
    std::size_t scheme_start = found;
    while (scheme_start > 0) {
      const char c = text[scheme_start - 1];
      if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') break;
      --scheme_start;
    }
    const std::string scheme = lower(text.substr(scheme_start, found - scheme_start));
    std::string_view authority = text.substr(found + 3);
    authority = authority.substr(0, authority.find_first_of("/?#\"' \t\r\n"));
    const auto at = authority.rfind('@');
    if (at == std::string_view::npos || at == 0) continue;
    const std::string_view userinfo = authority.substr(0, at);
    if (userinfo.find(':') != std::string_view::npos) return true;
    if (scheme == "http" || scheme == "https" || scheme == "ftp" || scheme == "ftps") return true;
  }
  return false;
}

std::string filtered_git_config(std::string_view config) {
  if (config.find('\0') != std::string_view::npos) return {};
  Reader reader(config);
  Header current;
  std::optional<Header> written;
  std::string out;
  while (!reader.done()) {
    const char c = reader.peek();
    if (c == '#' || c == ';') {
      reader.skip_line();
      continue;
    }
    if (c == '[') {
      current = reader.header();
      if (!current.valid) reader.skip_line();
      continue;
    }
    auto entry = reader.entry();
    if (!entry) {
      reader.skip_line();
      continue;
    }
    if (!kept(current, *entry)) continue;
    if (written != current) {
      out += "[" + current.section + (current.sub ? " " + quoted_name(*current.sub) : "") + "]\n";
      written = current;
    }
    out += "\t" + entry->key + (entry->value ? " = " + written_value(*entry->value) : "") + "\n";
  }
  return out;
}

}  // namespace velmoria::shell
