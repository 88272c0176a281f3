/*
 * Chooses the address of each built-in tool server, falling back silently to the compiled-in
 * constant when the variable is unset or its value fails the loopback check, so callers get no
 * error.
 */
#include "mcp_host/endpoints.h"

#include "runtime/client.h"

namespace velmoria::mcp_host {

namespace {

std::string endpoint_or_override(const Environment& env, std::string_view variable, std::string_view builtin) {
  if (auto value = env.get(variable); value && runtime::is_loopback_http(*value)) return *value;
  return std::string(builtin);
}

}  // namespace

BuiltinMcpEndpoints builtin_mcp_endpoints(const Environment& env) {
  return {endpoint_or_override(env, kSuperhumanDocsMcpUrlVariable, kSuperhumanDocsMcpEndpoint),
          endpoint_or_override(env, kGranolaMcpUrlVariable, kGranolaMcpEndpoint)};
}

}  // namespace velmoria::mcp_host
