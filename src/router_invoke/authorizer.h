// The run's machine-subscription authorizer: a callable shared by a run's threads that answers
// nothing while the person captured when the run started may still use the linked machine
// subscriptions, and a denial sentence otherwise. Until the gate proper is assembled, runs get the
// fail-closed one, which refuses every use with the sign-in denial.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "router_invoke/sentences.h"

namespace velmoria::router_invoke {

inline constexpr std::string_view kScopeDeniedCode = "machine_subscription_scope_denied";
inline constexpr std::string_view kPrincipalDeniedCode = "machine_subscription_principal_denied";

class RunAuthorizer {
 public:
  // The check must be safe to call from any thread, any number of times.
  using Check = std::function<std::optional<std::string>()>;
  explicit RunAuthorizer(Check check) : check_(std::make_shared<const Check>(std::move(check))) {}

  // Nothing: allowed. Otherwise the denial sentence.
  std::optional<std::string> operator()() const { return (*check_)(); }

 private:
  std::shared_ptr<const Check> check_;
};

// Refuses every use with the sign-in denial.
RunAuthorizer fail_closed_authorizer();

}  // namespace velmoria::router_invoke
