// The built-in addresses of the two outside services the desktop talks to directly: the
// meeting-notes service's MCP endpoint with its authorization server, and Linear's GraphQL API.
// They are fixed values of the program, shared by the OAuth client, the connection store's callers
// and the tool-server host. A development override replaces one only when it is a plain-HTTP
// loopback address (a stand-in on this machine); any other value is ignored with a log line, so a
// changed environment can never point a real token at another host.
#pragma once

#include <string>
#include <string_view>

#include "core/context.h"

namespace velmoria::auth {

// The meeting-notes service's MCP endpoint: HTTPS, path "/mcp".
inline constexpr std::string_view kGranolaMcpUrl = "https://mcp.granola.ai/mcp";
// Its authorization server's origin: no path, no trailing "/".
inline constexpr std::string_view kGranolaIssuer = "https://mcp-auth.granola.ai";
// Linear's public GraphQL endpoint.
inline constexpr std::string_view kLinearGraphqlUrl = "https://api.linear.app/graphql";

inline constexpr std::string_view kGranolaMcpUrlVariable = "VELMORIA_GRANOLA_MCP_URL";
inline constexpr std::string_view kGranolaIssuerVariable = "VELMORIA_GRANOLA_ISSUER";
inline constexpr std::string_view kLinearGraphqlUrlVariable = "VELMORIA_LINEAR_GRAPHQL_URL";

// Every URL the remote OAuth client may reach, as exact texts: its checks compare bytes.
struct GranolaEndpoints {
  std::string resource_url;            // the MCP endpoint
  std::string resource_metadata_url;   // origin + "/.well-known/oauth-protected-resource" + path
  std::string issuer;                  // origin of the authorization server
  std::string server_metadata_url;     // issuer + "/.well-known/oauth-authorization-server"
  std::string authorization_endpoint;  // issuer + "/oauth2/authorize"
  std::string token_endpoint;          // issuer + "/oauth2/token"
  std::string registration_endpoint;   // issuer + "/oauth2/register"
};

// The endpoints from an MCP URL and an issuer, both taken as given (no override rule).
GranolaEndpoints granola_endpoints_for(std::string_view mcp_url, std::string_view issuer);

// The built-in endpoints, or the loopback overrides of VELMORIA_GRANOLA_MCP_URL and
// VELMORIA_GRANOLA_ISSUER where they apply. Read on every call.
GranolaEndpoints granola_endpoints(const Context& context);
// The MCP endpoint alone (the tool-server host's session target).
std::string granola_mcp_url(const Context& context);
// Linear's GraphQL URL, or the loopback override of VELMORIA_LINEAR_GRAPHQL_URL.
std::string linear_graphql_url(const Context& context);

}  // namespace velmoria::auth
