/*
 * Judges git remote addresses purely as text, without running git or using the network.
 * github_repo_slug recognises GitHub addresses and compare_url builds a browser link from its
 * answer. refused_destination works out how git would read an address and returns a message when a
 * push there would run a program or a local repository's hooks; it passes a folder address through
 * redact_remote before showing it.
 */
#include "ship/remote.h"

#include <fmt/format.h>

#include "core/text/unicode_text.h"

namespace velmoria::ship {

namespace {

// git's test for "<scheme>://": a letter, then letters, digits, "+", "-" or ".", up to the colon.
bool is_url(std::string_view address) {
  auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  auto later = [&](char c) { return letter(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'; };
  if (address.empty() || !letter(address.front())) return false;
  std::size_t i = 1;
  while (i < address.size() && address[i] != ':') {
    if (!later(address[i])) return false;
    ++i;
  }
  // With no colon, `i` is at the end and the empty rest fails the test.
  return address.substr(i).starts_with("://");
}

}  // namespace

std::string redact_remote(std::string_view address) {
  const auto scheme_end = address.find("://");
  if (scheme_end == std::string_view::npos) return std::string(address);
  const std::size_t authority_start = scheme_end + 3;
  const auto slash = address.find('/', authority_start);
  const std::size_t authority_end = slash == std::string_view::npos ? address.size() : slash;
  const std::string_view authority = address.substr(authority_start, authority_end - authority_start);
  // Only the authority is searched, so an "@" in the path is ignored. The last one counts, as the
  // part before the host may contain another.
  const auto at = authority.rfind('@');
  if (at == std::string_view::npos) return std::string(address);
  return fmt::format("{}://***@{}{}", address.substr(0, scheme_end), authority.substr(at + 1),
                     address.substr(authority_end));
}

// The result is a view into `address`, so it is valid only as long as that text is.
std::optional<std::string_view> github_repo_slug(std::string_view address) {
  std::string_view text = text::trim_unicode_whitespace(address);
  while (text.ends_with('/')) text.remove_suffix(1);
  const std::string host(kGithubHost);
  std::string_view rest;
  bool matched = false;
  for (const std::string& prefix : {"git@" + host + ":", "ssh://git@" + host + "/", "https://" + host + "/",
                                    "http://" + host + "/"}) {
    if (text.starts_with(prefix)) {
      rest = text.substr(prefix.size());
      matched = true;
      break;
    }
  }
  if (!matched) return std::nullopt;
  // Trailing slashes are already gone, so "o/r.git/" also ends up as "o/r".
  if (rest.ends_with(".git")) rest.remove_suffix(4);
  // Exactly two non-empty segments; doubled slashes make empty ones, which do not count.
  std::size_t begin = std::string_view::npos, end = 0, segments = 0;
  std::size_t pos = 0;
  while (pos <= rest.size()) {
    const auto slash = rest.find('/', pos);
    const std::size_t stop = slash == std::string_view::npos ? rest.size() : slash;
    if (stop > pos) {
      if (++segments > 2) return std::nullopt;
      // `begin` and `end` span from the first segment to the last, which leaves out a leading
      // slash: "/o/r" gives begin 1, end 4 and "o/r".
      if (begin == std::string_view::npos) begin = pos;
      end = stop;
    }
    if (slash == std::string_view::npos) break;
    pos = slash + 1;
  }
  if (segments != 2) return std::nullopt;
  return rest.substr(begin, end - begin);
}

std::optional<std::string> compare_url(std::string_view destination, std::string_view branch) {
  auto slug = github_repo_slug(destination);
  if (!slug) return std::nullopt;
  return fmt::format("https://{}/{}/compare/{}?expand=1", kGithubHost, *slug, branch);
}

// None means this check has no objection; otherwise the text is the message to show.
std::optional<std::string> refused_destination(std::string_view destination) {
  const std::string_view head = destination.substr(0, destination.find('/'));
  if (const auto helper = head.find("::"); helper != std::string_view::npos)
    return fmt::format(
        "this repository's remote uses the `{}::` transport, which makes git run a program to reach it. Shipping is "
        "blocked until you review the remote — an agent working in this folder can set it.",
        head.substr(0, helper));
  // git's rule: "file://" is a folder; so is an address that is no URL (no "<scheme>://") and has
  // no ":" before its first "/" (with one, it is host:path over ssh).
  bool local = destination.starts_with("file://");
  if (!local && !is_url(destination)) {
    const auto colon = destination.find(':');
    const auto slash = destination.find('/');
    // "host:dir/x" has its colon at 4 and its slash at 8, so it is remote. "./a:b" has its slash
    // at 1, before the colon at 3, so it is a folder, as is "../other" with no colon at all.
    local = colon == std::string_view::npos || (slash != std::string_view::npos && slash < colon);
  }
  if (!local) return std::nullopt;
  return fmt::format(
      "this repository's remote is the folder `{}` on this computer, which makes git run that repository's hooks as "
      "you to receive the push. Shipping is blocked until you review the remote — an agent working in this folder "
      "can set it.",
      redact_remote(destination));
}

}  // namespace velmoria::ship
