/*
 * Decides which runtime URLs a credential may be sent to and builds the requests that carry it.
 * runtime_base_url takes the configured or default URL and passes it to secure_runtime_url, which
 * accepts https, or http to a loopback host. bearer_request applies that rule again to the full
 * URL it is given. Hosts are read with libcurl's URL parser, and curl_library must be checked
 * before that parser is used.
 */
#include "runtime/client.h"

#include <limits>
#include <memory>

#include <curl/curl.h>

#include "core/text/unicode_text.h"
#include "core/text/utf8.h"
#include "runtime/curl_url.h"

namespace velmoria::runtime {

namespace {

// A double-quoted literal with '"' and '\' escaped, as the refusal shows the host.
std::string quoted(std::string_view text) {
  // The text a"b comes out as "a\"b", so the end of the host stays clear in the message.
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  out += '"';
  return out;
}

}  // namespace

std::string_view default_runtime_url() { return VELMORIA_RUNTIME_DEFAULT_URL; }

bool is_loopback_host(std::string_view host) {
  return host == "::1" || host == "[::1]" || host == "127.0.0.1" || text::ascii_iequals(host, "localhost");
}

bool is_loopback_http(std::string_view url) {
  constexpr std::string_view scheme = "http://";
  if (url.size() < scheme.size() || !text::ascii_iequals(url.substr(0, scheme.size()), scheme)) return false;
  std::string_view authority = url.substr(scheme.size());
  // Cuts at the first path, query or fragment mark: "localhost:80/x" leaves "localhost:80".
  // Without such a mark the whole rest is the authority.
  authority = authority.substr(0, authority.find_first_of("/?#"));
  // User information and backslashes are turned away because URL readers can disagree on which
  // part is then the host. A NUL would end the text early in the c_str() call below.
  if (authority.find_first_of("@\\") != std::string_view::npos || url.find('\0') != std::string_view::npos) return false;
  if (!curl_library()) return false;
  CurlUrl parsed = new_curl_url();
  if (!parsed) fatal("out of memory parsing a URL");
  CurlText host;
  // The parser gives the host without its port, and a failure at either step counts as not
  // loopback.
  return loaded_curl().url_set(parsed.get(), CURLUPART_URL, std::string(url).c_str(), 0) == CURLUE_OK &&
         loaded_curl().url_get(parsed.get(), CURLUPART_HOST, &host.text, 0) == CURLUE_OK && is_loopback_host(host.text);
}

Expected<std::string, RuntimeError> secure_runtime_url(std::string_view url) {
  auto invalid = [&] {
    return std::unexpected(RuntimeError(RuntimeError::InsecureTransport{
        fmt::format("{} is not a valid runtime URL: {}", kRuntimeUrlVariable, url)}));
  };
  // Without the parser nothing can be sent anyway: the request's own error says why.
  if (const auto& library = curl_library(); !library) return std::unexpected(RuntimeError(RuntimeError::Http{library.error()}));
  CurlUrl parsed = new_curl_url();
  if (!parsed) fatal("out of memory parsing a URL");
  // Any scheme parses, so that a wrong one is refused by the transport rule below.
  if (url.find('\0') != std::string_view::npos ||
      loaded_curl().url_set(parsed.get(), CURLUPART_URL, std::string(url).c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
    return invalid();
  CurlText host, scheme;
  // Without a host the transport rule has nothing to judge, so the URL is called invalid and not
  // insecure.
  if (loaded_curl().url_get(parsed.get(), CURLUPART_HOST, &host.text, 0) != CURLUE_OK || !host.text || host.text[0] == '\0')
    return invalid();
  if (loaded_curl().url_get(parsed.get(), CURLUPART_SCHEME, &scheme.text, 0) != CURLUE_OK || !scheme.text) return invalid();

  std::string_view scheme_text(scheme.text);
  std::string_view host_text(host.text);
  // The caller gets its own text back, not the parser's normalised form.
  if (scheme_text == "https" || (scheme_text == "http" && is_loopback_host(host_text))) return std::string(url);
  return std::unexpected(RuntimeError(RuntimeError::InsecureTransport{fmt::format(
      "refusing to put a tenant credential on plaintext transport to non-loopback host {}; point VELMORIA_RUNTIME_URL "
      "at an https:// URL (http:// is accepted only for 127.0.0.1, ::1 or localhost)",
      quoted(host_text))}));
}

Expected<std::string, RuntimeError> runtime_base_url(const Context& context) {
  std::string url;
  auto value = context.var(kRuntimeUrlVariable);
  // A value that is not valid UTF-8 is treated as if the variable were not set.
  if (value && text::is_valid_utf8(*value)) url = std::move(*value);
  else url = std::string(default_runtime_url());
  while (url.ends_with('/')) url.pop_back();
  TRY(secure_runtime_url(url));
  // Routes are appended as text: after a query or a fragment they would not be the path.
  if (url.find_first_of("?#") != std::string::npos)
    return std::unexpected(RuntimeError(RuntimeError::InsecureTransport{fmt::format(
        "{} is not a valid runtime URL: {} (a base URL carries no query or fragment)", kRuntimeUrlVariable, url)}));
  return url;
}

Expected<HttpRequest, RuntimeError> bearer_request(std::string_view method, std::string_view url,
                                                   std::string_view bearer,
                                                   std::optional<std::string_view> personal_credential,
                                                   std::uint64_t timeout_seconds) {
  // Runs before the bearer is placed in a header, so a refused URL ends the call without a request
  // being built.
  TRY(secure_runtime_url(url));
  HttpRequest request;
  request.method = std::string(method);
  request.url = std::string(url);
  // Keeps the conversion from seconds to milliseconds within 64 bits: the largest possible input
  // is lowered to 9223372036854775 seconds, which times 1000 still fits.
  constexpr std::uint64_t kMaxSeconds = std::numeric_limits<std::int64_t>::max() / 1000;
  // A zero limit means "no time at all", not "no limit".
  request.timeout = timeout_seconds == 0 ? std::chrono::milliseconds(1)
                                         : std::chrono::seconds(std::min(timeout_seconds, kMaxSeconds));
  request.connect_timeout = std::chrono::seconds(30);
  std::string authorization = fmt::format("Bearer {}", bearer);
  request.set_header(kAuthorizationHeader, authorization);
  // Clears the local copy once the header has been set.
  wipe(authorization);
  // An empty credential counts as none, so the header is left out and not sent blank.
  if (personal_credential && !personal_credential->empty())
    request.set_header(kPersonalCredentialHeader, *personal_credential);
  return request;
}

std::string client_version() { return VELMORIA_CLIENT_VERSION; }

}  // namespace velmoria::runtime
