// The local checks of a personal finance request and the checks of the runtime's answer against
// it. Each answers nothing or one closed code.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "commands/personal_finance/personal_finance_records.h"
#include "core/error.h"

namespace velmoria::commands::personal_finance {

using Checked = Expected<void, PersonalFinanceError>;

inline constexpr std::uint64_t kRevisionBound = 9007199254740992;  // 2^53: revisions stay below it
inline constexpr std::size_t kMaxAccounts = 200;

// 36 bytes, 8-4-4-4-12 hexadecimal digits in either case, no version required.
bool is_hyphenated_uuid(std::string_view text);
bool validate_account(const PersonalFinanceAccountInput& account);
// accountId, mutation_id and expected_revision: finance_invalid_request on a failure.
Checked validate_mutation(std::string_view account_id, std::string_view mutation_id, std::uint64_t expected_revision);
// The snapshot rule, for snapshots and mutation results alike.
Checked validate_snapshot(std::string_view expected_tenant, std::string_view tenant_id, std::uint64_t revision,
                          const std::vector<PersonalFinanceAccount>& accounts);
// The put result shows the next revision and the account as sent (label trimmed, balance canonical).
Checked check_put_result(const PersonalFinanceMutationResult& result, std::string_view account_id,
                         const PersonalFinancePutInput& input);
// The delete result shows the next revision and no longer lists the account in any letter case.
Checked check_delete_result(const PersonalFinanceMutationResult& result, std::string_view account_id,
                            std::uint64_t expected_revision);

}  // namespace velmoria::commands::personal_finance
