#include "router_invoke/call_unit.h"

#include <algorithm>

#include "core/text/time_text.h"

namespace velmoria::router_invoke {

using accounts::AccountHealth;
using accounts::CliAccount;
using accounts::HealthStore;

std::vector<CliAccount> AccountMemory::pool(const std::vector<CliAccount>& accounts, const HealthStore& health) const {
  std::lock_guard lock(mutex_);
  return pool_locked(accounts, health);
}

std::optional<CliAccount> AccountMemory::take_least_recent(const std::vector<CliAccount>& accounts,
                                                           const HealthStore& health) {
  std::lock_guard lock(mutex_);
  return least_recent_locked(accounts, health);
}

std::vector<CliAccount> AccountMemory::choose(const std::vector<CliAccount>& accounts, const HealthStore& health) {
  std::lock_guard lock(mutex_);
  std::vector<CliAccount> pool = pool_locked(accounts, health);
  if (!pool.empty()) return pool;
  if (auto chosen = least_recent_locked(accounts, health)) return {std::move(*chosen)};
  return {};
}

std::vector<CliAccount> AccountMemory::pool_locked(const std::vector<CliAccount>& accounts,
                                                   const HealthStore& health) const {
  std::vector<CliAccount> out;
  for (const CliAccount& account : accounts)
    if (!health.get(account.id) && !excluded_.contains(account.id)) out.push_back(account);
  return out;
}

std::optional<CliAccount> AccountMemory::least_recent_locked(const std::vector<CliAccount>& accounts,
                                                             const HealthStore& health) {
  std::vector<const CliAccount*> eligible;
  for (const CliAccount& account : accounts)
    if (health.get(account.id) != AccountHealth::needs_reauth) eligible.push_back(&account);
  if (eligible.empty())
    for (const CliAccount& account : accounts) eligible.push_back(&account);
  if (eligible.empty()) return std::nullopt;

  auto rank = [&](const CliAccount& account) -> std::size_t {
    auto at = std::find(order_.begin(), order_.end(), account.id);
    return at == order_.end() ? 0 : 1 + static_cast<std::size_t>(at - order_.begin());
  };
  const CliAccount* best = eligible.front();
  for (const CliAccount* account : eligible)
    if (rank(*account) < rank(*best)) best = account;  // strict: a tie keeps the earlier account
  move_to_back(best->id);
  return *best;
}

void AccountMemory::note_attempt(const std::string& id, bool refused, bool cleared) {
  std::lock_guard lock(mutex_);
  move_to_back(id);
  if (refused) excluded_.insert(id);
  if (cleared) excluded_.erase(id);
}

void AccountMemory::move_to_back(const std::string& id) {
  std::erase(order_, id);
  order_.push_back(id);
}

std::vector<std::string> AccountMemory::order() const {
  std::lock_guard lock(mutex_);
  return order_;
}

std::set<std::string> AccountMemory::excluded() const {
  std::lock_guard lock(mutex_);
  return excluded_;
}

std::optional<Admission> read_admission(const Json& body) {
  const Json *state = nullptr, *once = nullptr, *number = nullptr, *when = nullptr;
  if (body.is_object()) {
    auto member = [&](const char* name) -> const Json* {
      auto it = body.find(name);
      return it == body.end() ? nullptr : &*it;
    };
    state = member("state");
    once = member("invoke_once");
    number = member("attempt_no");
    when = member("deadline");
  } else if (body.is_array() && body.size() == 4) {
    state = &body[0];
    once = &body[1];
    number = &body[2];
    when = &body[3];
  } else {
    return std::nullopt;
  }
  if (!state || !once || !number || !when) return std::nullopt;
  if (!state->is_string() || !once->is_boolean() || !when->is_string()) return std::nullopt;
  // A whole number from 0 to 255; the parser keeps small ones signed.
  if (!number->is_number_integer()) return std::nullopt;
  if (number->is_number_unsigned() ? number->get<std::uint64_t>() > 255
                                   : number->get<std::int64_t>() < 0 || number->get<std::int64_t>() > 255)
    return std::nullopt;
  return Admission{state->get<std::string>(), once->get<bool>(), static_cast<std::uint8_t>(number->get<std::int64_t>()),
                   when->get<std::string>()};
}

std::optional<std::int64_t> deadline(std::string_view rfc3339) {
  auto parsed = text::parse_rfc3339(rfc3339);
  if (!parsed) return std::nullopt;
  return std::chrono::duration_cast<std::chrono::nanoseconds>(parsed->time_since_epoch()).count();
}

std::int64_t now(const Context& context) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(context.now().time_since_epoch()).count();
}

ProviderError unavailable() { return ProviderError::transport(std::string(kUnitReconciliation)); }

std::optional<std::pair<Admission, std::int64_t>> admitted(const CallUnitAttempt& attempt, const UnitReply& reply) {
  if (reply.status != 201) return std::nullopt;
  auto admission = read_admission(reply.body);
  if (!admission || admission->state != "ADMITTED" || !admission->invoke_once) return std::nullopt;
  if (admission->attempt_no < 1 || admission->attempt_no > 3) return std::nullopt;
  if (attempt.last_attempt_no() != 0 && admission->attempt_no != attempt.last_attempt_no() + 1) return std::nullopt;
  auto until = deadline(admission->deadline);
  if (!until) return std::nullopt;
  return std::pair{std::move(*admission), *until};
}

}  // namespace velmoria::router_invoke
