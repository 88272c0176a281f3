// The walk across the linked Claude accounts: one program run per account until one serves.
#include <fmt/format.h>

#include "router_invoke/claude_route.h"

namespace velmoria::router_invoke {

namespace {

using accounts::AccountHealth;
using accounts::CliAccount;
using accounts::HealthObservation;
using accounts::HealthStore;
using Kind = ProviderError::Kind;

// These fixed sentences take the place of program text in errors that leave a unit.
constexpr std::string_view kUnitProviderFailed = "Call unit provider failed";
constexpr std::string_view kAuthorityChanged = "Call processing authority changed";

// The candidates outside a unit: all accounts, or with skip_unhealthy the unmarked ones (else the
// first capped account, else the first account).
std::vector<CliAccount> candidates_outside_unit(const std::vector<CliAccount>& accounts, const HealthStore& health,
                                                bool skip_unhealthy) {
  if (!skip_unhealthy) return accounts;
  std::vector<CliAccount> healthy = accounts_worth_an_attempt(accounts, health);
  // An empty result leaves here only when no accounts were given; the walk then falls back to the
  // ambient login. Otherwise one marked account is still tried: with A needing a sign-in and B
  // capped, the list is just B.
  if (!healthy.empty() || accounts.empty()) return healthy;
  for (const CliAccount& account : accounts)
    if (health.get(account.id) == AccountHealth::capped) return {account};
  return {accounts.front()};
}

// The accounts whose sign-in has not ended go first; when every one has ended, all of them.
std::vector<CliAccount> attempt_order(const std::vector<CliAccount>& candidates, const HealthStore& health) {
  // Accounts whose sign-in ended are dropped, not moved to the end, as long as another one
  // remains. With A ended, B unmarked and C capped the order is B, C. The list is empty only if
  // the candidates were.
  std::vector<CliAccount> order;
  for (const CliAccount& account : candidates)
    if (health.get(account.id) != AccountHealth::needs_reauth) order.push_back(account);
  return order.empty() ? candidates : order;
}

// What an attempt teaches about the account's health. Success gives an observation without a mark;
// a failure other than lost sign-in or spent quota gives none, so it leaves the stored state
// alone.
std::optional<HealthObservation> observation_of(const std::string& id, const ProviderResult& outcome) {
  if (outcome) return HealthObservation{id, std::nullopt};
  if (outcome.error().kind() == Kind::CredentialInvalid) return HealthObservation{id, AccountHealth::needs_reauth};
  if (outcome.error().kind() == Kind::OutOfQuota) return HealthObservation{id, AccountHealth::capped};
  return std::nullopt;
}

// These kinds concern the account that was used, so another account may still serve. Any other
// error ends the walk at once.
bool moves_on(const ProviderError& error) {
  return error.kind() == Kind::UnclassifiedRefusal || error.kind() == Kind::OutOfQuota ||
         error.kind() == Kind::CredentialInvalid;
}

std::chrono::milliseconds since(const Context& context, std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(context.clock().steady_now() - start);
}

// One attempt's result before the walk decides.
struct Attempt {
  ProviderResult outcome;
  std::optional<std::string> diagnostic;
  bool logged = true;         // false: stopped before a program could run, no log line
  bool remembered = false;    // inside a unit: the memory notes the attempt
};

// Builds the result for an attempt that ended before its program was run: no log line, no
// diagnostic. The caller says whether the memory should note it.
Attempt stopped_early(ProviderError error, bool remembered) {
  return Attempt{std::unexpected(std::move(error)), std::nullopt, false, remembered};
}

Json dispatch_body(const CallUnitAttempt& unit) {
  // Members in ascending byte order of their names.
  Json body = Json::object();
  body["dispatch_id"] = unit.dispatch_id();
  body["job_id"] = unit.job_id();
  body["lease_token"] = unit.lease_token();
  return body;
}

Json safe_failure(std::string_view code) { return Json{{"code", code}, {"kind", "SAFE_FAILURE"}}; }

// Reads the kind only. Kinds without a code of their own, transport and unclassified refusal among
// them, are settled as "completed_failure".
std::string_view failure_code(const ProviderError& error) {
  switch (error.kind()) {
    case Kind::OutOfQuota: return "completed_quota";
    case Kind::CredentialInvalid: return "completed_auth";
    case Kind::ShapeUnexpected: return "completed_invalid_output";
    default: return "completed_failure";
  }
}

// A failed run's error as the unit reports it: no program output survives.
ProviderError unit_failure(const ProviderError& error) {
  // Kinds with a meaning of their own pass through unchanged. An unclassified refusal keeps its
  // account but loses its text, and the remaining kinds become one fixed shape error, which ends
  // the walk.
  switch (error.kind()) {
    case Kind::OutOfQuota:
    case Kind::CredentialInvalid:
    case Kind::RefusalBanner: return error;
    case Kind::UnclassifiedRefusal: return ProviderError::unclassified_refusal(std::string(kUnitProviderFailed), error.account());
    default: return ProviderError::shape_unexpected(std::string(kUnitProviderFailed));
  }
}

// Steps of one account inside a unit, from the first admission check to the settled outcome.
Attempt run_in_unit(const ClaudeRunner& runner, const ProviderRequest& request, const CliAccount& account,
                    const std::string& program, const AccountCheck& authorize, CallUnitAttempt& unit,
                    bool skip_unhealthy, std::chrono::steady_clock::time_point& started) {
  // A unit that cannot admit at this point returns before the attempt touches anything, so the
  // memory does not note it. Every later exit is remembered.
  if (!unit.can_admit()) return stopped_early(unavailable(), false);
  const shell::ShellCommand command =
      claude_max_command(program, request, account.config_dir, runner.isolation_args(program), true, skip_unhealthy);
  // Admission is asked again once the command is built, directly before the dispatch is marked as
  // sent.
  if (!unit.can_admit()) return stopped_early(unavailable(), true);

  // The mark is set before the exchange, so a dispatch whose reply never arrives still counts as
  // sent.
  unit.mark_dispatch_sent();
  auto reply = unit.exchange("dispatch", dispatch_body(unit));
  if (!reply) return stopped_early(unavailable(), true);
  auto admission = admitted(unit, *reply);
  if (!admission) return stopped_early(unavailable(), true);
  unit.record_admission(admission->first.attempt_no, admission->second);

  // Gives none while time is left. At the deadline or after it, the unit is settled as not started
  // and the attempt ends, with the settlement's own error if that failed. Reaching the deadline
  // exactly counts as passed.
  auto deadline_passed = [&]() -> std::optional<Attempt> {
    if (now(runner.context) < admission->second) return std::nullopt;
    auto settled = unit.settle(safe_failure("deadline_elapsed_before_start"));
    return stopped_early(settled ? unavailable() : settled.error(), true);
  };
  if (auto passed = deadline_passed()) return std::move(*passed);
  // An empty answer from authorize means allowed. The runtime is asked only if the local check
  // agrees, and both must agree before a program starts.
  const bool still_allowed = !authorize(account) && unit.exchange("authorize", Json(nullptr)).has_value();
  if (!still_allowed) {
    auto settled = unit.settle(safe_failure("authorization_lost_before_start"));
    // The authority is gone: a fresh dispatch id the settlement may offer must not reopen the attempt.
    unit.close();
    return stopped_early(settled ? ProviderError::machine_provider_denied(std::string(kAuthorityChanged))
                                 : settled.error(),
                         true);
  }
  // The authorization exchange takes time, so the deadline is checked a second time just before
  // the run.
  if (auto passed = deadline_passed()) return std::move(*passed);

  // Restarting the clock here keeps admission and authorization out of the elapsed time that the
  // walk logs.
  started = runner.context.clock().steady_now();
  // The probe holds its own copy of flag. A null flag reads as not cancelled.
  auto flag = unit.cancellation();
  shell::StopProbe cancelled = [flag] { return flag && flag->load(); };
  MaxCommandOutcome run = execute_claude_max_command(runner, command, request.model, cancelled);
  // The account has to be attached now, because unit_failure later replaces the text but carries
  // the account over.
  if (!run.outcome) run.outcome = std::unexpected(attribute_to_account(run.outcome.error(), account.id));

  // What the unit is told depends on what was observed: UNKNOWN for a run nobody saw, RESULT for
  // output that read_output accepts, and a failure code for the rest. The settlement is sent in
  // each of these cases, so an admitted attempt does not stay open.
  Json settlement;
  bool invalid_output = false;
  if (!run.ran) {
    settlement = Json{{"kind", "UNKNOWN"}, {"reason", "execution_unobserved"}};
  } else if (run.outcome) {
    if (auto value = unit.read_output(run.outcome->text)) {
      settlement = Json{{"kind", "RESULT"}, {"result", std::move(*value)}};
    } else {
      invalid_output = true;
      settlement = safe_failure("completed_invalid_output");
    }
  } else {
    settlement = safe_failure(failure_code(run.outcome.error()));
  }
  auto settled = unit.settle(settlement);

  Attempt attempt{std::move(run.outcome), std::move(run.diagnostic), true, true};
  // The order of these branches ranks the reasons. A failed settlement hides even a good answer,
  // and a response survives only if it ran, was readable and was accepted by the runtime.
  if (!settled) {
    attempt.outcome = std::unexpected(settled.error());
  } else if (!run.ran) {
    attempt.outcome = std::unexpected(unavailable());
  } else if (invalid_output) {
    attempt.outcome = std::unexpected(unit.miss());
  } else if (attempt.outcome && *settled) {  // the runtime did not accept the result
    attempt.outcome = std::unexpected(unit.miss());
  } else if (!attempt.outcome) {
    // The settlement above has already used the original kind, so the error can be replaced now.
    // The diagnostic quotes program output and is dropped with it.
    attempt.outcome = std::unexpected(unit_failure(attempt.outcome.error()));
    attempt.diagnostic.reset();
  }
  return attempt;
}

// The observations are applied to the store that change_health hands over, not written from the
// walk's snapshot, which was loaded before the runs and may be out of date by now.
void persist_observations(const ClaudeRunner& runner, const std::vector<HealthObservation>& observations) {
  if (!runner.health_path || observations.empty()) return;
  // Best effort: the call's answer never depends on the store.
  (void)accounts::change_health(
      *runner.health_path, [&](HealthStore& store) { return store.apply_observations(observations); },
      runner.health_lock_wait, runner.context);
}

}  // namespace

// Tries accounts in order until one serves, one fails in a way that ends the walk, or the list
// runs out. If A is out of quota and B answers, the result is B's response, and the observations
// mark A as capped and carry no mark for B.
MaxWalkResult invoke_via_claude_max_failover_with_unit(const ClaudeRunner& runner, const ProviderRequest& request,
                                                       std::vector<CliAccount> accounts, const AccountCheck& authorize,
                                                       CallUnitAttempt* unit, bool skip_unhealthy_accounts,
                                                       const StopProbe& stop_probe) {
  HealthStore snapshot = runner.health_path ? HealthStore::load(*runner.health_path) : HealthStore{};
  std::shared_ptr<AccountMemory> memory = unit ? unit->memory() : nullptr;
  // A unit always walks with a memory, if need be the default one. Without a unit there is none,
  // and nothing is noted.
  if (unit && !memory) memory = AccountMemory::make_default();

  // With a memory, skip_unhealthy_accounts has no say in which accounts are chosen, though it
  // still selects how the command passes its prompts.
  std::vector<CliAccount> candidates = memory ? memory->choose(accounts, snapshot)
                                              : candidates_outside_unit(accounts, snapshot, skip_unhealthy_accounts);
  if (candidates.empty()) candidates.push_back(ambient_claude_account());

  std::vector<HealthObservation> observations;
  // A set result ends the walk. Until then last holds the newest failure that allowed another
  // account.
  std::optional<MaxLegFailure> last;
  std::optional<MaxWalkResult> result;
  for (const CliAccount& account : attempt_order(candidates, snapshot)) {
    // Asked for each account right before its attempt. A refusal ends the walk even if accounts
    // remain.
    if (auto refusal = authorize(account)) {
      result = std::unexpected(MaxLegFailure{ProviderError::machine_provider_denied(*refusal), account.id, std::nullopt});
      break;
    }
    auto started = runner.context.clock().steady_now();
    // A missing program would fail for the remaining accounts as well, so the walk stops after
    // logging one attempt.
    std::optional<std::string> program = runner.find_program();
    if (!program) {
      const ProviderResult missing =
          std::unexpected(runner.missing_program ? runner.missing_program() : ProviderError::cli_not_detected());
      log_max_attempt(account.id, missing, since(runner.context, started));
      result = std::unexpected(MaxLegFailure{missing.error(), account.id, std::nullopt});
      break;
    }

    Attempt attempt;
    if (unit) {
      attempt = run_in_unit(runner, request, account, *program, authorize, *unit, skip_unhealthy_accounts, started);
    } else {
      const shell::ShellCommand command = claude_max_command(*program, request, account.config_dir,
                                                             runner.isolation_args(*program), false,
                                                             skip_unhealthy_accounts);
      started = runner.context.clock().steady_now();
      // Asking the probe first means a call that is already stopped launches nothing. The error
      // uses the same text that attempt_label looks for, so it is logged as "cancelled", and as a
      // transport error it ends the walk.
      if (stop_probe && stop_probe()) {
        attempt.outcome = std::unexpected(ProviderError::transport(shell::ShellError::stopped().display()));
      } else {
        MaxCommandOutcome run = execute_claude_max_command(runner, command, request.model,
                                                           stop_probe ? shell::StopProbe(stop_probe)
                                                                      : shell::StopProbe([] { return false; }));
        attempt.outcome = std::move(run.outcome);
        attempt.diagnostic = std::move(run.diagnostic);
      }
    }

    if (attempt.logged) log_max_attempt(account.id, attempt.outcome, since(runner.context, started));
    if (!attempt.outcome) attempt.outcome = std::unexpected(attribute_to_account(attempt.outcome.error(), account.id));
    if (auto observed = observation_of(account.id, attempt.outcome)) observations.push_back(std::move(*observed));
    if (memory && attempt.remembered) {
      // Both flags can be false, as after a transport error; the memory is still told that the
      // attempt took place.
      const bool refused = !attempt.outcome && attempt.outcome.error().kind() == Kind::UnclassifiedRefusal;
      const bool cleared = attempt.outcome || attempt.outcome.error().kind() == Kind::OutOfQuota ||
                           attempt.outcome.error().kind() == Kind::CredentialInvalid;
      memory->note_attempt(account.id, refused, cleared);
    }

    if (attempt.outcome) {
      ProviderResponse response = std::move(*attempt.outcome);
      response.account = account.id;
      result = MaxLegSuccess{std::move(response)};
      break;
    }
    MaxLegFailure failure{attempt.outcome.error(), account.id, std::move(attempt.diagnostic)};
    if (!moves_on(failure.error)) {
      result = std::unexpected(std::move(failure));
      break;
    }
    last = std::move(failure);
  }
  // The candidates are never empty here, and each pass sets either result or last. With no result,
  // last therefore holds the final account's failure.
  if (!result) result = std::unexpected(std::move(*last));

  snapshot.apply_observations(observations);
  // Runs after every way out of the loop, so marks learned before a refusal or a fatal error are
  // kept too.
  persist_observations(runner, observations);
  return std::move(*result);
}

}  // namespace velmoria::router_invoke
