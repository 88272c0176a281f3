// What an agent run grounds in besides its task: the member's memory and, on the company route,
// the company's sources. Both read the runtime's sources with the tenant's bearer, and scan what the
// runtime cannot vouch for on the member's Claude Max (the run's chosen account) before attesting it.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "agent/loop/grounding.h"
#include "agent/loop/pre_turn.h"
#include "core/context.h"
#include "router_invoke/authorizer.h"
#include "runtime/token_store.h"

namespace velmoria::commands {

// The member's memory for the run: `account` is the linked Claude account the run was pinned to.
agent::MemoryGrounding memory_grounding(const Context& context, std::shared_ptr<runtime::TokenStore> tokens,
                                        router_invoke::RunAuthorizer authorizer, std::optional<std::string> account);

// The company's sources for the run, read under its authorizer and scanned on `account`.
agent::CompanySources company_sources(const Context& context, std::shared_ptr<runtime::TokenStore> tokens,
                                      std::string tenant, std::optional<std::string> account,
                                      router_invoke::RunAuthorizer authorizer);

}  // namespace velmoria::commands
