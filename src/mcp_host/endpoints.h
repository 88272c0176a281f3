// The remote tool servers this application may reach by itself: the built-in endpoints of the
// document and meeting-notes connections. Shared with the connectors, which offer the same
// services. A test or demo points them at a stand-in through a variable, which is honoured only
// for plain http to a loopback host, so no setting can send a token anywhere else.
#pragma once

#include <string>
#include <string_view>

#include "auth/remote_endpoints.h"
#include "core/context.h"

namespace velmoria::mcp_host {

inline constexpr std::string_view kSuperhumanDocsMcpEndpoint = "https://docs.superhuman.com/apis/mcp";
// The meeting-notes endpoint and its override are the connectors' (one address for both).
inline constexpr std::string_view kGranolaMcpEndpoint = auth::kGranolaMcpUrl;

inline constexpr std::string_view kSuperhumanDocsMcpUrlVariable = "VELMORIA_SUPERHUMAN_DOCS_MCP_URL";
inline constexpr std::string_view kGranolaMcpUrlVariable = auth::kGranolaMcpUrlVariable;

struct BuiltinMcpEndpoints {
  std::string superhuman_docs;
  std::string granola;
};

// The built-in endpoints, each replaced by its variable when that holds a loopback http URL; any
// other value of the variable is ignored.
BuiltinMcpEndpoints builtin_mcp_endpoints(const Environment& env);

}  // namespace velmoria::mcp_host
