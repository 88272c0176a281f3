/*
 * Builds an authorizer whose check returns the sign-in denial on every call.
 */
#include "router_invoke/authorizer.h"

namespace velmoria::router_invoke {

RunAuthorizer fail_closed_authorizer() {
  return RunAuthorizer([]() -> std::optional<std::string> { return std::string(kSignInDenial); });
}

}  // namespace velmoria::router_invoke
