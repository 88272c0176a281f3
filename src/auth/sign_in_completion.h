// The end of every sign-in: the deep-link callback's code and state. The state says which pending
// sign-in it belongs to (identity, personal recovery, personal, team, or none); the completion takes
// that attempt out of its ledger, exchanges the code, stores what it produced and tells the
// interface by "auth:" events, with one instrumentation row per outcome. It answers nobody and runs
// on a blocking worker, one per callback.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "auth/pending.h"
#include "core/record.h"
#include "ipc/app_handle.h"

namespace velmoria::auth {

inline constexpr std::string_view kUnclaimedStateText =
    "sign-in state unknown to this process: no pending sign-in in this app matches it";
inline constexpr std::string_view kSupersededStateText =
    "superseded identity sign-in state: a newer sign-in was started before this one finished";
inline constexpr std::string_view kUnknownIdentityStateText = "unknown or expired identity sign-in state";

// The runtime route of a personal recovery; the overall limit of that one request.
inline constexpr std::chrono::seconds kRecoverLimit{30};

struct PersonalProvisionSummary {
  std::string tenant_id;
  std::string user_id;
  std::optional<std::string> personal_recovery_code;
  std::optional<std::string> personal_recovery_disclosure;
  VELMORIA_RECORD(PersonalProvisionSummary, " A provisioned (or recovered) personal scope.")
  static constexpr auto fields() {
    return std::tuple{field("tenant_id", &PersonalProvisionSummary::tenant_id),
                      field("user_id", &PersonalProvisionSummary::user_id),
                      field("personal_recovery_code", &PersonalProvisionSummary::personal_recovery_code),
                      field("personal_recovery_disclosure", &PersonalProvisionSummary::personal_recovery_disclosure)};
  }
};

void deep_link_sign_in_completion(AppHandle& app, std::string code, std::string state);

// Who held the state of a sign-in error callback; the holder's attempt is taken out and dropped.
enum class ErrorCallbackHolder { PersonalRecovery, PersonalAccount, Personal, Identity, Org, IdentitySuperseded, Unclaimed };
ErrorCallbackHolder take_pending_for_error_callback(const PendingLedgers& ledgers, std::string_view state);

// The refused recover request's closed code, by status and the refusal's detail.
std::string recovery_failure_code(std::uint16_t status, std::string_view detail);

}  // namespace velmoria::auth
