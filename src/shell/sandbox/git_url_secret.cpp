#include "shell/sandbox/git_url_secret.h"

#include <cctype>
#include <optional>

namespace velmoria::shell {

namespace {

bool scheme_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.'; }

// Where RFC 3986 lets no authority go on, besides the "/", "?" and "#" that end it for git too.
bool ends_embedded_authority(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u <= ' ' || u == 0x7f || c == '"' || c == '<' || c == '>' || c == '\\' || c == '^' || c == '`' ||
         c == '{' || c == '|' || c == '}';
}

// A URL's userinfo: [start, at), the "@" at `at`.
struct Userinfo {
  std::size_t start = 0;
  std::size_t at = 0;
};

// The userinfo of the authority starting at `start`: what comes before its last "@". git's own
// reader takes the first, curl may take a later one; the last one's userinfo holds either's.
std::optional<Userinfo> userinfo_in(std::string_view text, std::size_t start, bool embedded) {
  std::size_t end = start;
  while (end < text.size() && text[end] != '/' && text[end] != '?' && text[end] != '#' &&
         !(embedded && ends_embedded_authority(text[end])))
    ++end;
  const std::size_t at = text.substr(start, end - start).rfind('@');
  if (at == std::string_view::npos || at == 0) return std::nullopt;
  return Userinfo{start, start + at};
}

bool sends_user_as_credential(std::string_view scheme) {
  std::string lower(scheme);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower == "http" || lower == "https" || lower == "ftp" || lower == "ftps";
}

// Every secret userinfo in `text`, in order, each handed to `found`.
template <class Found>
void each_secret_userinfo(std::string_view text, Found&& found) {
  for (std::size_t mark = text.find("://"); mark != std::string_view::npos; mark = text.find("://", mark + 3)) {
    std::size_t scheme_start = mark;
    while (scheme_start > 0 && scheme_char(text[scheme_start - 1])) --scheme_start;
    // A text that is a URL (a remote's, a rewrite's, a section's) is read as git reads it whole;
    // one met later in a text ends as RFC 3986 says.
    const auto userinfo = userinfo_in(text, mark + 3, scheme_start != 0);
    if (!userinfo) continue;
    const std::string_view info = text.substr(userinfo->start, userinfo->at - userinfo->start);
    if (info.find(':') != std::string_view::npos || sends_user_as_credential(text.substr(scheme_start, mark - scheme_start)))
      found(*userinfo);
  }
}

std::optional<Userinfo> proxy_userinfo(std::string_view value) {
  std::size_t start = 0;
  while (start < value.size() && scheme_char(value[start])) ++start;
  start = value.substr(start).starts_with("://") ? start + 3 : 0;
  return userinfo_in(value, start, false);
}

}  // namespace

bool holds_secret_url(std::string_view text) {
  bool secret = false;
  each_secret_userinfo(text, [&](const Userinfo&) { secret = true; });
  return secret;
}

std::string without_secret_userinfo(std::string_view text) {
  std::string out;
  std::size_t copied = 0;
  each_secret_userinfo(text, [&](const Userinfo& info) {
    if (info.start < copied) return;  // inside a userinfo already taken out
    out.append(text.substr(copied, info.start - copied));
    copied = info.at + 1;
  });
  return out.append(text.substr(copied));
}

bool proxy_names_user(std::string_view value) { return proxy_userinfo(value).has_value(); }

std::string proxy_without_userinfo(std::string_view value) {
  const auto info = proxy_userinfo(value);
  if (!info) return std::string(value);
  return std::string(value.substr(0, info->start)).append(value.substr(info->at + 1));
}

}  // namespace velmoria::shell
