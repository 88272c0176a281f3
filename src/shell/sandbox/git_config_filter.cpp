#include "shell/sandbox/git_config_filter.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <optional>

#include "core/text/redact.h"
#include "shell/sandbox/git_config_value.h"
#include "shell/sandbox/installed_git_keys.h"

namespace velmoria::shell {

namespace {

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

enum class Copy { member, repository };

bool changed_by_redactor(std::string_view value) {
  const text::Redactor* redactor = text::Redactor::shared();
  return redactor->redact(value) != value || redactor->redact(value, text::TextSyntax::shell_command) != value;
}

// The entry as the copy holds it, none when it is left out: a key git does not document, one of
// the secrets it does, a URL's credential (taken out of a repository's values, whose remotes must
// still answer), a value the redactor would mask.
std::optional<Entry> kept(const Header& header, Entry entry, const GitConfigKeys& keys, Copy copy) {
  if (!header.valid) return std::nullopt;
  const std::string& section = header.section;
  if (listed(kSecretSections, section)) return std::nullopt;
  for (const SecretKey& secret : kSecretKeys)
    if (secret.section == section && secret.key == entry.key) return std::nullopt;
  if (!keys.documents(section, header.sub, entry.key)) return std::nullopt;
  if (header.sub && (holds_secret_url(*header.sub) || changed_by_redactor(*header.sub))) return std::nullopt;
  if (!entry.value) return entry;
  std::string& value = *entry.value;
  if (entry.key == "proxy" && (section == "http" || section == "remote") && proxy_names_user(value)) {
    if (copy == Copy::member) return std::nullopt;
    value = proxy_without_userinfo(value);
    if (proxy_names_user(value)) return std::nullopt;  // what is left reads as another user's again
  }
  if (holds_secret_url(value)) {
    if (copy == Copy::member) return std::nullopt;
    value = without_secret_userinfo(value);
    if (holds_secret_url(value)) return std::nullopt;
  }
  if (changed_by_redactor(value)) return std::nullopt;
  return entry;
}

// A value as git writes it: bare where git reads it back as it stands, else quoted and escaped.
std::string written_value(std::string_view text) {
  // Outside quotes git folds any blank (a vertical tab, a form feed, a carriage return) into a space.
  const bool bare = !text.empty() && text.front() != ' ' && text.back() != ' ' &&
                    text.find_first_of("\"\\#;\n\t\b\v\f\r") == std::string_view::npos;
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

std::string filtered(std::string_view config, const GitConfigKeys& keys, Copy copy) {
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
      // git stops at a line it refuses; what follows is no longer known to be under the header
      // above it, so nothing is kept until the next header.
      current.valid = false;
      reader.skip_line();
      continue;
    }
    entry = kept(current, std::move(*entry), keys, copy);
    if (!entry) continue;
    if (written != current) {
      out += "[" + current.section + (current.sub ? " " + quoted_name(*current.sub) : "") + "]\n";
      written = current;
    }
    out += "\t" + entry->key + (entry->value ? " = " + written_value(*entry->value) : "") + "\n";
  }
  return out;
}

}  // namespace

std::string filtered_git_config(std::string_view config, const GitConfigKeys& keys) {
  return filtered(config, keys, Copy::member);
}

std::string filtered_git_config(std::string_view config) { return filtered_git_config(config, installed_git_keys()); }

std::string filtered_repository_config(std::string_view config, const GitConfigKeys& keys) {
  return filtered(config, keys, Copy::repository);
}

std::string filtered_repository_config(std::string_view config) {
  return filtered_repository_config(config, installed_git_keys());
}

}  // namespace velmoria::shell
