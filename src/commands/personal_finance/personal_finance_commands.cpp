/*
 * Runs the three personal finance commands off the calling thread. Each moves its arguments into a
 * worker, where personal_operation prepares the call, checks the identity and then runs the
 * command's request step. That step sends the request, reads the typed reply, applies the snapshot
 * rule and, for a write, compares the result with what was asked. The writes also check their
 * input before a worker is started, so a malformed one costs no keychain read and no request.
 */
#include "commands/personal_finance/personal_finance_commands.h"

#include "auth/active_tenant.h"
#include "commands/personal_finance/personal_finance_call.h"
#include "commands/personal_finance/personal_finance_checks.h"

namespace velmoria::commands::personal_finance {

namespace {

using E = PersonalFinanceError;
template <class T>
using Answer = Async<Expected<T, PersonalFinanceError>>;

// The body outlives the command function, so it must own what it uses; the commands therefore move
// their strings and input into it. The second function supplies the error answer when
// run_blocking_or has none from the body.
template <class T, class Body>
Answer<T> on_worker(Body body) {
  return run_blocking_or(std::move(body), []() -> Expected<T, E> { return std::unexpected(E::FinanceServiceUnavailable); });
}

// The id is appended without escaping. That holds because validate_mutation has limited it to
// hexadecimal digits and hyphens, so it cannot add a slash or a query.
std::string account_path(const std::string& account_id) { return std::string(kAccountsRoute) + "/" + account_id; }

// check_put_result later expects the trimmed label and the canonical balance back, so both sides
// normalize from this same text.
Json account_body(const PersonalFinanceAccountInput& account) {
  // As the member typed it: the label untrimmed, the balance not yet canonical.
  return Json{{"label", account.label},
              {"kind", std::string(enum_name(account.kind))},
              {"currency", account.currency},
              {"balance", account.balance},
              {"as_of", account.as_of}};
}

// Bad ids, a revision out of bounds and a bad account all give the same code, so the caller cannot
// tell which one failed.
Checked put_checks(const std::string& account_id, const PersonalFinancePutInput& input) {
  TRY_VOID(validate_mutation(account_id, input.mutation_id, input.expected_revision));
  if (!validate_account(input.account)) return std::unexpected(E::FinanceInvalidRequest);
  return {};
}

// Works for any result with tenant_id, revision and accounts, which the snapshot and the mutation
// result share. An earlier error passes through unchanged.
template <class Result>
Personal<Result> checked_result(Personal<Result> read, const std::string& tenant_id) {
  if (!read) return read;
  TRY_VOID(validate_snapshot(tenant_id, read->tenant_id, read->revision, read->accounts));
  return read;
}

}  // namespace

// Has no input check of its own: a malformed tenant id is refused by require_personal_scope on the
// worker.
Answer<PersonalFinanceSnapshot> personal_finance_accounts(std::string tenant_id, AppHandle& app) {
  // Read here and captured as a bool, so the worker does not hold a reference to the app.
  const bool has_active = app.state<auth::ActiveTenant>() != nullptr;
  return on_worker<PersonalFinanceSnapshot>([tenant_id = std::move(tenant_id), has_active]() -> Personal<PersonalFinanceSnapshot> {
    // Capturing by reference is fine for this inner step, because personal_operation runs it
    // before returning, while the outer captures are alive.
    return personal_operation<PersonalFinanceSnapshot>(tenant_id, has_active, [&](const PersonalCall& call) -> Personal<PersonalFinanceSnapshot> {
      auto value = TRY(personal_request(call, "GET", std::string(kAccountsRoute), std::nullopt, true));
      auto snapshot = read_snapshot(value);
      if (!snapshot) return std::unexpected(E::FinanceResponseInvalid);
      return checked_result<PersonalFinanceSnapshot>(std::move(*snapshot), tenant_id);
    });
  });
}

Answer<PersonalFinanceMutationResult> personal_finance_put_account(std::string tenant_id, std::string account_id,
                                                                   PersonalFinancePutInput input, AppHandle& app) {
  using R = PersonalFinanceMutationResult;
  // Answers at once, without a worker.
  if (auto checked = put_checks(account_id, input); !checked) return Answer<R>::ready(std::unexpected(checked.error()));
  const bool has_active = app.state<auth::ActiveTenant>() != nullptr;
  return on_worker<R>([tenant_id = std::move(tenant_id), account_id = std::move(account_id), input = std::move(input),
                       has_active]() -> Personal<R> {
    return personal_operation<R>(tenant_id, has_active, [&](const PersonalCall& call) -> Personal<R> {
      // Checks the worker's own copies again right before the body is built from them.
      TRY_VOID(put_checks(account_id, input));
      const Json body{{"expected_revision", input.expected_revision},
                      {"mutation_id", input.mutation_id},
                      {"account", account_body(input.account)}};
      auto value = TRY(personal_request(call, "PUT", account_path(account_id), body, true));
      auto result = read_mutation_result(value);
      if (!result) return std::unexpected(E::FinanceResponseInvalid);
      // The snapshot rule goes first: it proves the tenant and the unique ids that
      // check_put_result relies on.
      auto checked = TRY(checked_result<R>(std::move(*result), tenant_id));
      TRY_VOID(check_put_result(checked, account_id, input));
      return checked;
    });
  });
}

// Follows the same path as a put, but the body names only the revision and the mutation; the
// account is given by the path alone.
Answer<PersonalFinanceMutationResult> personal_finance_delete_account(std::string tenant_id, std::string account_id,
                                                                      PersonalFinanceMutationInput input, AppHandle& app) {
  using R = PersonalFinanceMutationResult;
  if (auto checked = validate_mutation(account_id, input.mutation_id, input.expected_revision); !checked)
    return Answer<R>::ready(std::unexpected(checked.error()));
  const bool has_active = app.state<auth::ActiveTenant>() != nullptr;
  return on_worker<R>([tenant_id = std::move(tenant_id), account_id = std::move(account_id), input = std::move(input),
                       has_active]() -> Personal<R> {
    return personal_operation<R>(tenant_id, has_active, [&](const PersonalCall& call) -> Personal<R> {
      TRY_VOID(validate_mutation(account_id, input.mutation_id, input.expected_revision));
      const Json body{{"expected_revision", input.expected_revision}, {"mutation_id", input.mutation_id}};
      auto value = TRY(personal_request(call, "DELETE", account_path(account_id), body, true));
      auto result = read_mutation_result(value);
      if (!result) return std::unexpected(E::FinanceResponseInvalid);
      auto checked = TRY(checked_result<R>(std::move(*result), tenant_id));
      // Success needs both the next revision and the absence of the account; an empty list is a
      // valid outcome after the last one is deleted.
      TRY_VOID(check_delete_result(checked, account_id, input.expected_revision));
      return checked;
    });
  });
}

// The listed names follow the order of each function's parameters, leaving out the app handle.
// Keep them in step when a signature changes.
void declare_personal_finance_commands(CommandTable& table) {
  table.add("personal_finance_delete_account", &personal_finance_delete_account, {"tenant_id", "account_id", "input"}).owner(23);
  table.add("personal_finance_put_account", &personal_finance_put_account, {"tenant_id", "account_id", "input"}).owner(23);
  table.add("personal_finance_accounts", &personal_finance_accounts, {"tenant_id"}).owner(23);
}

}  // namespace velmoria::commands::personal_finance
