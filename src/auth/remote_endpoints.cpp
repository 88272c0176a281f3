/*
 * Works out the URLs for the meeting-notes OAuth service and for Linear's GraphQL API. Functions
 * that take a Context put their override variable through one loopback-only rule and fall back to
 * the built-in value. granola_endpoints then passes the resulting MCP URL and issuer to
 * granola_endpoints_for, which derives the other endpoints by joining text. The results are later
 * compared byte for byte, so a stray slash here would make the OAuth client refuse its own server.
 */
#include "auth/remote_endpoints.h"

#include <memory>


#include "core/log.h"
#include "runtime/client.h"
#include "runtime/curl_url.h"

namespace velmoria::auth {
namespace {

using runtime::CurlText;
using runtime::CurlUrl;

// The value of an override variable when it names a loopback stand-in; otherwise the built-in
// value, and a log line when a value was set but refused.
std::string pinned_or_override(const Context& context, std::string_view variable, std::string_view builtin) {
  auto value = context.var(variable);
  if (!value) return std::string(builtin);
  if (runtime::is_loopback_http(*value)) return *value;
  log_line("[remote_oauth] {} ignored: only a plain-HTTP loopback address may replace the built-in one", variable);
  return std::string(builtin);
}

}  // namespace

GranolaEndpoints granola_endpoints_for(std::string_view mcp_url, std::string_view issuer) {
  std::string issuer_text(issuer);
  while (issuer_text.ends_with('/')) issuer_text.pop_back();
  // RFC 9728: the metadata lives at the origin, with the resource's path after the well-known name.
  std::string origin(mcp_url), path;
  CurlUrl parsed = runtime::new_curl_url();
  if (parsed && runtime::loaded_curl().url_set(parsed.get(), CURLUPART_URL, std::string(mcp_url).c_str(), 0) == CURLUE_OK) {
    CurlText p;
    if (runtime::loaded_curl().url_get(parsed.get(), CURLUPART_PATH, &p.text, 0) == CURLUE_OK && p.text) path = p.text;
    auto scheme_end = origin.find("://");
    // The 3 skips "://", so the slash found is the first one after the host.
    auto path_start = scheme_end == std::string::npos ? std::string::npos : origin.find('/', scheme_end + 3);
    if (path_start != std::string::npos) origin.resize(path_start);
  }
  // curl reports "/" for a URL without a path; dropping it keeps the metadata URL free of a
  // trailing slash.
  if (path == "/") path.clear();
  GranolaEndpoints out;
  out.resource_url = std::string(mcp_url);
  out.resource_metadata_url = origin + "/.well-known/oauth-protected-resource" + path;
  out.issuer = issuer_text;
  out.server_metadata_url = issuer_text + "/.well-known/oauth-authorization-server";
  out.authorization_endpoint = issuer_text + "/oauth2/authorize";
  out.token_endpoint = issuer_text + "/oauth2/token";
  out.registration_endpoint = issuer_text + "/oauth2/register";
  return out;
}

GranolaEndpoints granola_endpoints(const Context& context) {
  return granola_endpoints_for(granola_mcp_url(context),
                               pinned_or_override(context, kGranolaIssuerVariable, kGranolaIssuer));
}

std::string granola_mcp_url(const Context& context) {
  return pinned_or_override(context, kGranolaMcpUrlVariable, kGranolaMcpUrl);
}

std::string linear_graphql_url(const Context& context) {
  return pinned_or_override(context, kLinearGraphqlUrlVariable, kLinearGraphqlUrl);
}

}  // namespace velmoria::auth
