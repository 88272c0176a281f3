// The personal finance commands: list, create or change, and delete the member's balance accounts
// on the personal plane. They fail with closed PersonalFinanceError codes only, so no runtime text
// and no credential can reach an answer.
#pragma once

#include <string>

#include "commands/personal_finance/personal_finance_records.h"
#include "ipc/command_table.h"

namespace velmoria::commands::personal_finance {

Async<Expected<PersonalFinanceSnapshot, PersonalFinanceError>> personal_finance_accounts(std::string tenant_id, AppHandle& app);
Async<Expected<PersonalFinanceMutationResult, PersonalFinanceError>> personal_finance_put_account(
    std::string tenant_id, std::string account_id, PersonalFinancePutInput input, AppHandle& app);
Async<Expected<PersonalFinanceMutationResult, PersonalFinanceError>> personal_finance_delete_account(
    std::string tenant_id, std::string account_id, PersonalFinanceMutationInput input, AppHandle& app);

void declare_personal_finance_commands(CommandTable& table);

}  // namespace velmoria::commands::personal_finance
