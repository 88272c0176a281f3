// The records of the personal finance commands: the account as sent and as stored, the inputs of
// the two writes (closed: an undeclared member makes them unreadable), the runtime's snapshot and
// mutation result, and the closed error codes.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>
#include <vector>

#include "core/record.h"

namespace velmoria::commands::personal_finance {

// Value-initialized fields start as Asset, so an unset kind cannot be told from a real asset.
enum class PersonalFinanceAccountKind { Asset, Liability };

// Codes come from three places: local checks, the state of the tenant and its credential, and the
// mapping in response_error. Each enumerator needs its wire word in the EnumTraits below.
enum class PersonalFinanceError {
  FinanceStaleRevision,
  FinanceMutationIdReused,
  // This and FinanceStoreCorrupt come from a 503 that names them in its detail; a 503 without such
  // a word is FinanceServiceUnavailable.
  FinanceStoreUnavailable,
  FinanceStoreCorrupt,
  FinanceAccountLimit,
  FinanceRevisionLimit,
  PersonalRecoverySetupRequired,
  // No credential is cached for the tenant, or the runtime answered 403 asking for the user's
  // credential.
  PersonalUnlockRequired,
  // Covers an ineligible tenant, no active tenant, a failed bearer read, a 401, and an identity
  // whose status is not "active".
  PersonalSignInRequired,
  PersonalRecoverKeyRequired,
  // The remaining 403 answers, where detail and access header do not form a known pair.
  PersonalAccessDenied,
  PersonalScopeRequired,
  // Given by the local checks before sending, and also for a 422 from the runtime.
  FinanceInvalidRequest,
  // The reply arrived but was too large, held a secret, did not parse or broke one of the result
  // checks.
  FinanceResponseInvalid,
  // The fallback code: no usable reply, an unreadable index, a missing base URL, or a status or
  // detail that response_error does not know.
  FinanceServiceUnavailable,
  // The identity or the returned accounts name a different tenant than the one asked for.
  FinanceScopeMismatch,
};

// The account as the member typed it. It has no id, since that travels in the request path.
struct PersonalFinanceAccountInput {
  std::string label;
  PersonalFinanceAccountKind kind{};
  std::string currency;
  // Decimal text, not a number, so no rounding happens on the way; parse_balance decides whether
  // it fits the currency.
  std::string balance;
  std::string as_of;
  VELMORIA_RECORD(PersonalFinanceAccountInput, "")
  VELMORIA_CLOSED_RECORD()
  static constexpr auto fields() {
    using R = PersonalFinanceAccountInput;
    return std::tuple{field("label", &R::label), field("kind", &R::kind), field("currency", &R::currency),
                      field("balance", &R::balance), field("as_of", &R::as_of)};
  }
};

// The account as the runtime returns it. validate_snapshot requires the label to be trimmed and
// the balance canonical.
struct PersonalFinanceAccount {
  std::string id;
  std::string label;
  PersonalFinanceAccountKind kind{};
  std::string currency;
  std::string balance;
  std::string as_of;
  VELMORIA_RECORD(PersonalFinanceAccount, "")
  static constexpr auto fields() {
    using R = PersonalFinanceAccount;
    return std::tuple{field("id", &R::id),       field("label", &R::label),     field("kind", &R::kind),
                      field("currency", &R::currency), field("balance", &R::balance), field("as_of", &R::as_of)};
  }
};

struct PersonalFinanceMutationInput {
  // The revision the member last saw. The result must show exactly one more, and a 409 can report
  // it as stale.
  std::uint64_t expected_revision = 0;
  // Must be a hyphenated UUID. A 409 can report that it was already used.
  std::string mutation_id;
  VELMORIA_RECORD(PersonalFinanceMutationInput, "")
  VELMORIA_CLOSED_RECORD()
  static constexpr auto fields() {
    using R = PersonalFinanceMutationInput;
    return std::tuple{field("expected_revision", &R::expected_revision), field("mutation_id", &R::mutation_id)};
  }
};

// Repeats the two members of the delete input and adds the account, so both writes go through
// validate_mutation.
struct PersonalFinancePutInput {
  std::uint64_t expected_revision = 0;
  std::string mutation_id;
  PersonalFinanceAccountInput account;
  VELMORIA_RECORD(PersonalFinancePutInput, "")
  VELMORIA_CLOSED_RECORD()
  static constexpr auto fields() {
    using R = PersonalFinancePutInput;
    return std::tuple{field("expected_revision", &R::expected_revision), field("mutation_id", &R::mutation_id),
                      field("account", &R::account)};
  }
};

struct PersonalFinanceSnapshot {
  std::string tenant_id;
  // Stays below 2^53, the range in which a double holds every integer exactly.
  std::uint64_t revision = 0;
  std::vector<PersonalFinanceAccount> accounts;
  VELMORIA_RECORD(PersonalFinanceSnapshot, "")
  static constexpr auto fields() {
    using R = PersonalFinanceSnapshot;
    return std::tuple{field("tenant_id", &R::tenant_id), field("revision", &R::revision), field("accounts", &R::accounts)};
  }
};

// Carries the full account list after the write, not just the changed account, so it is checked
// like a snapshot.
struct PersonalFinanceMutationResult {
  std::string tenant_id;
  std::uint64_t revision = 0;
  std::vector<PersonalFinanceAccount> accounts;
  // Passed on to the caller; the result checks do not look at it, so a replayed result must meet
  // the same rules as a new one.
  bool replayed = false;
  VELMORIA_RECORD(PersonalFinanceMutationResult, "")
  static constexpr auto fields() {
    using R = PersonalFinanceMutationResult;
    return std::tuple{field("tenant_id", &R::tenant_id), field("revision", &R::revision), field("accounts", &R::accounts),
                      field("replayed", &R::replayed)};
  }
};

// Used only to verify the tenant before a step runs. It declares no record fields because
// read_identity lists its own.
struct PersonalIdentity {
  std::string tenant_id;
  std::string status;
  // Three states matter: true and false both count as present, and only an empty value fails the
  // identity check.
  std::optional<bool> has_personal_recovery;
};

}  // namespace velmoria::commands::personal_finance

namespace velmoria {

template <>
struct EnumTraits<commands::personal_finance::PersonalFinanceAccountKind> {
  using E = commands::personal_finance::PersonalFinanceAccountKind;
  static constexpr std::string_view name = "PersonalFinanceAccountKind";
  static constexpr std::string_view docs = "";
  static constexpr std::source_location where() { return std::source_location::current(); }
  // The same words go into the request body, where account_body writes the kind through enum_name.
  static constexpr std::array variants{EnumVariant<E>{E::Asset, "asset"}, EnumVariant<E>{E::Liability, "liability"}};
};

template <>
struct EnumTraits<commands::personal_finance::PersonalFinanceError> {
  using E = commands::personal_finance::PersonalFinanceError;
  static constexpr std::string_view name = "PersonalFinanceError";
  static constexpr std::string_view docs = " Closed wire codes only: runtime bodies and credentials never become errors.";
  static constexpr std::source_location where() { return std::source_location::current(); }
  // The conflict and store words equal the details that response_error compares with, but the two
  // lists are written separately, so a changed word must be changed in both.
  static constexpr std::array variants{
      EnumVariant<E>{E::FinanceStaleRevision, "finance_stale_revision"},
      EnumVariant<E>{E::FinanceMutationIdReused, "finance_mutation_id_reused"},
      EnumVariant<E>{E::FinanceStoreUnavailable, "finance_store_unavailable"},
      EnumVariant<E>{E::FinanceStoreCorrupt, "finance_store_corrupt"},
      EnumVariant<E>{E::FinanceAccountLimit, "finance_account_limit"},
      EnumVariant<E>{E::FinanceRevisionLimit, "finance_revision_limit"},
      EnumVariant<E>{E::PersonalRecoverySetupRequired, "personal_recovery_setup_required"},
      EnumVariant<E>{E::PersonalUnlockRequired, "personal_unlock_required"},
      EnumVariant<E>{E::PersonalSignInRequired, "personal_sign_in_required"},
      EnumVariant<E>{E::PersonalRecoverKeyRequired, "personal_recover_key_required"},
      EnumVariant<E>{E::PersonalAccessDenied, "personal_access_denied"},
      EnumVariant<E>{E::PersonalScopeRequired, "personal_scope_required"},
      EnumVariant<E>{E::FinanceInvalidRequest, "finance_invalid_request"},
      EnumVariant<E>{E::FinanceResponseInvalid, "finance_response_invalid"},
      EnumVariant<E>{E::FinanceServiceUnavailable, "finance_service_unavailable"},
      EnumVariant<E>{E::FinanceScopeMismatch, "finance_scope_mismatch"}};
};

}  // namespace velmoria
