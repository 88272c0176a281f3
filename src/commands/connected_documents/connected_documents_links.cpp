#include "commands/connected_documents/connected_documents_links.h"

#include <curl/curl.h>

#include <memory>

#include "core/text/unicode_text.h"
#include "runtime/curl_url.h"

namespace velmoria::commands::connected_documents {

namespace {

constexpr std::string_view kDocumentIdPrefix = "doc_";
constexpr std::size_t kMaxHostLength = 253;
constexpr std::size_t kMaxLabelLength = 63;


// One part of a parsed URL; none when curl has no such part.
std::optional<std::string> url_part(CURLU* url, CURLUPart part) {
  char* text = nullptr;
  if (runtime::loaded_curl().url_get(url, part, &text, 0) != CURLUE_OK || text == nullptr) return std::nullopt;
  std::string out(text);
  runtime::loaded_curl().free(text);
  return out;
}

bool is_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

bool valid_label(std::string_view label) {
  if (label.empty() || label.size() > kMaxLabelLength) return false;
  if (!is_alnum(label.front()) || !is_alnum(label.back())) return false;
  for (char c : label)
    if (!is_alnum(c) && c != '-') return false;
  return true;
}

std::vector<std::string_view> labels_of(std::string_view host) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (true) {
    auto dot = host.find('.', start);
    out.push_back(host.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) return out;
    start = dot + 1;
  }
}

// A host with at least one valid label in front of `domain`, every label valid.
bool is_subdomain_of(std::string_view host, std::string_view domain) {
  if (host.empty() || host.size() > kMaxHostLength) return false;
  const auto host_labels = labels_of(host);
  const auto domain_labels = labels_of(domain);
  if (host_labels.size() <= domain_labels.size()) return false;
  for (auto label : host_labels)
    if (!valid_label(label)) return false;
  const std::size_t skip = host_labels.size() - domain_labels.size();
  for (std::size_t i = 0; i < domain_labels.size(); ++i)
    if (host_labels[skip + i] != domain_labels[i]) return false;
  return true;
}

bool host_allowed(std::string_view host, const SourceLinkHosts& allowed) {
  for (const auto& exact : allowed.exact)
    if (host == exact) return true;
  for (const auto& parent : allowed.parents)
    if (is_subdomain_of(host, parent)) return true;
  return false;
}

}  // namespace

bool is_document_id(std::string_view id) {
  if (id.size() != kDocumentIdLength || !id.starts_with(kDocumentIdPrefix)) return false;
  for (char c : id.substr(kDocumentIdPrefix.size()))
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

Expected<std::string, IpcError> validate_document_id(std::string_view id) {
  const auto trimmed = text::trim_unicode_whitespace(id);
  if (!is_document_id(trimmed)) return std::unexpected(IpcError::runtime("connected document id is invalid"));
  return std::string(trimmed);
}

const SourceLinkHosts& OpenLinkHosts::of(ConnectedDocumentSource source) const {
  switch (source) {
    case ConnectedDocumentSource::Drive: return drive;
    case ConnectedDocumentSource::Onedrive: return onedrive;
    case ConnectedDocumentSource::Github: return github;
  }
  return drive;
}

const OpenLinkHosts& default_open_link_hosts() {
  // The web hosts each provider opens its documents on. OneDrive for work lives on the tenant's
  // own SharePoint host, so its parents are SharePoint's commercial, China-operated, US-government
  // and pre-production domains, and OneDrive's own.
  static const OpenLinkHosts hosts{
      .drive = {.exact = {"drive.google.com", "docs.google.com"}, .parents = {}},
      .onedrive = {.exact = {"1drv.ms", "onedrive.live.com"},
                   .parents = {"sharepoint.com", "sharepoint.cn", "sharepoint.us", "sharepoint-df.com", "onedrive.com",
                               "onedrive.live.com"}},
      .github = {.exact = {"github.com"}, .parents = {}},
  };
  return hosts;
}

std::optional<std::string> safe_provider_open_url(ConnectedDocumentSource source, const std::optional<std::string>& link,
                                                  const OpenLinkHosts& hosts) {
  if (!link) return std::nullopt;
  const auto trimmed = text::trim_unicode_whitespace(*link);
  if (trimmed.empty() || text::contains_whitespace_or_control(trimmed)) return std::nullopt;
  // Only https opens, and it must be spelled out in full: the URL parser also takes "https:/host"
  // or "https:host", where the authority checked below would then be some later "://" in the path.
  constexpr std::string_view kHttps = "https://";
  if (!text::starts_with_ascii_ci(trimmed, kHttps)) return std::nullopt;
  const auto rest = trimmed.substr(kHttps.size());
  const auto authority = rest.substr(0, rest.find_first_of("/?#"));
  if (authority.empty()) return std::nullopt;  // "https:///host": the parser would skip to a later part
  for (char c : authority) {
    if (static_cast<unsigned char>(c) >= 0x80) return std::nullopt;
    // User information, and a backslash that browsers would read as the end of the authority,
    // never name a host we allow.
    if (c == '@' || c == '\\') return std::nullopt;
  }

  runtime::CurlUrl url = runtime::new_curl_url();
  if (!url) return std::nullopt;
  const std::string owned(trimmed);
  if (runtime::loaded_curl().url_set(url.get(), CURLUPART_URL, owned.c_str(), 0) != CURLUE_OK) return std::nullopt;
  auto scheme = url_part(url.get(), CURLUPART_SCHEME);
  if (!scheme || !text::ascii_iequals(*scheme, "https")) return std::nullopt;
  if (auto port = url_part(url.get(), CURLUPART_PORT); port && *port != "443") return std::nullopt;
  if (url_part(url.get(), CURLUPART_USER) || url_part(url.get(), CURLUPART_PASSWORD)) return std::nullopt;
  auto host = url_part(url.get(), CURLUPART_HOST);
  if (!host || !host_allowed(text::ascii_lower(*host), hosts.of(source))) return std::nullopt;
  return owned;
}

}  // namespace velmoria::commands::connected_documents
