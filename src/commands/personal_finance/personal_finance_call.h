// The personal finance pipeline: personal scope check, the personal credential, the bearer, a
// fresh identity check and one request, each refusal one closed code. The request step reads one
// bounded body and screens it for the call's secrets before any typed read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "auth/keyring_token_store.h"
#include "auth/tenants_index.h"
#include "commands/personal_finance/personal_finance_records.h"
#include "core/error.h"
#include "core/json.h"
#include "runtime/client.h"
#include "runtime/http.h"
#include "runtime/wire_json.h"

namespace velmoria::commands::personal_finance {

inline constexpr std::size_t kSuccessCap = 524288;
inline constexpr std::size_t kRefusalCap = 16384;
inline constexpr std::string_view kAccountsRoute = "/personal/finance/accounts";
inline constexpr std::string_view kPersonalAccessHeader = "X-Velmoria-Personal-Access";

template <class T>
using Personal = Expected<T, PersonalFinanceError>;

// What a request step is given. The bearer is borrowed from the keychain read for the length of
// the call; the credential is wiped when the call ends.
struct PersonalCall {
  std::string tenant_id;
  std::string base_url;
  std::string credential;
  std::string_view bearer;
  PersonalCall() = default;
  PersonalCall(const PersonalCall&) = delete;
  PersonalCall& operator=(const PersonalCall&) = delete;
  PersonalCall(PersonalCall&&) = default;
  ~PersonalCall();
};

// Step 2 of the pipeline.
Personal<void> require_personal_scope(std::string_view tenant_id, const std::vector<auth::TenantRow>& rows);

// The code of a refused reply (any status but 200), from its status, its detail and every value
// of X-Velmoria-Personal-Access.
PersonalFinanceError response_error(std::uint16_t status, std::string_view body, const std::vector<std::string>& access);

// The size rule, the refusal mapping and the screen over a reply as it came off the wire.
Personal<runtime::WireValue> read_personal_reply(const runtime::HttpResponse& reply, const std::vector<std::string>& secrets);

// One request; `personal_route` adds the personal credential to the headers and the secrets.
Personal<runtime::WireValue> personal_request(const PersonalCall& call, std::string_view method, const std::string& path,
                                              const std::optional<Json>& body, bool personal_route);

runtime::WireResult<PersonalIdentity> read_identity(const runtime::WireValue& v);
runtime::WireResult<PersonalFinanceSnapshot> read_snapshot(const runtime::WireValue& v);
runtime::WireResult<PersonalFinanceMutationResult> read_mutation_result(const runtime::WireValue& v);

// Steps 1 to 5: index, personal scope, ActiveTenant state (`has_active_tenant`), credential and
// runtime URL.
Personal<PersonalCall> prepare_personal_call(std::string_view tenant_id, bool has_active_tenant);
// Step 7: the identity call and its three checks.
Personal<void> verify_personal_identity(const PersonalCall& call);

// The whole pipeline on the calling (blocking) thread; `step(call)` answers Personal<T>.
template <class T, class Step>
Personal<T> personal_operation(std::string_view tenant_id, bool has_active_tenant, Step step) {
  auto call = TRY(prepare_personal_call(tenant_id, has_active_tenant));
  using Outcome = Expected<Personal<T>, runtime::RuntimeError>;
  auto outcome = runtime::with_bearer_for(*auth::keyring_token_store(), tenant_id, [&](const std::string& bearer) -> Outcome {
    call.bearer = bearer;
    if (auto verified = verify_personal_identity(call); !verified)
      return Outcome(std::in_place, std::unexpected(verified.error()));
    return Outcome(std::in_place, step(static_cast<const PersonalCall&>(call)));
  });
  call.bearer = {};
  if (!outcome) return std::unexpected(PersonalFinanceError::PersonalSignInRequired);
  return std::move(*outcome);
}

}  // namespace velmoria::commands::personal_finance
