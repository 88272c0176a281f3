/*
 * Judges both ends of a personal finance exchange without keeping state. validate_mutation and
 * validate_account look at what is to be sent; validate_snapshot and the two result checks look at
 * what came back. The answer is held to the stricter rule, as its labels must already be trimmed
 * and its balances canonical. The result checks expect a list that has passed validate_snapshot.
 */
#include "commands/personal_finance/personal_finance_checks.h"

#include "commands/personal_finance/balance.h"
#include "core/text/unicode_text.h"

namespace velmoria::commands::personal_finance {

namespace {

bool hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

std::unexpected<PersonalFinanceError> refuse(PersonalFinanceError code) { return std::unexpected(code); }

// Drops the id so that validate_account can judge stored accounts and sent ones alike.
PersonalFinanceAccountInput as_input(const PersonalFinanceAccount& account) {
  return {account.label, account.kind, account.currency, account.balance, account.as_of};
}

}  // namespace

bool is_hyphenated_uuid(std::string_view text) {
  if (text.size() != 36) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash ? text[i] != '-' : !hex(text[i])) return false;
  }
  return true;
}

// Accepts an untrimmed label and a balance not yet canonical. It answers only yes or no, because
// the caller picks the code: a bad request or a bad response.
bool validate_account(const PersonalFinanceAccountInput& account) {
  return valid_label(account.label) && valid_as_of(account.as_of) &&
         canonical_balance(account.currency, account.balance).has_value();
}

// The bound also keeps expected_revision + 1 in the result checks far from wrapping around.
Checked validate_mutation(std::string_view account_id, std::string_view mutation_id, std::uint64_t expected_revision) {
  if (!is_hyphenated_uuid(account_id) || !is_hyphenated_uuid(mutation_id) || expected_revision >= kRevisionBound)
    return refuse(PersonalFinanceError::FinanceInvalidRequest);
  return {};
}

Checked validate_snapshot(std::string_view expected_tenant, std::string_view tenant_id, std::uint64_t revision,
                          const std::vector<PersonalFinanceAccount>& accounts) {
  if (tenant_id != expected_tenant) return refuse(PersonalFinanceError::FinanceScopeMismatch);
  // 200 accounts pass and 201 do not; an empty list is fine.
  if (accounts.size() > kMaxAccounts || revision >= kRevisionBound) return refuse(PersonalFinanceError::FinanceResponseInvalid);
  for (std::size_t i = 0; i < accounts.size(); ++i) {
    const auto& account = accounts[i];
    if (!is_hyphenated_uuid(account.id)) return refuse(PersonalFinanceError::FinanceResponseInvalid);
    // At most 200 accounts: the pairwise comparison stays small.
    const std::string id = text::ascii_lower(account.id);
    // Ids that differ only in letter case are duplicates. This uniqueness is what lets
    // check_put_result stop at its first match.
    for (std::size_t j = 0; j < i; ++j)
      if (text::ascii_lower(accounts[j].id) == id) return refuse(PersonalFinanceError::FinanceResponseInvalid);
    if (!validate_account(as_input(account))) return refuse(PersonalFinanceError::FinanceResponseInvalid);
    // Padding is allowed in a sent label but not in a stored one.
    if (text::trim_unicode_whitespace(account.label) != account.label) return refuse(PersonalFinanceError::FinanceResponseInvalid);
    if (canonical_balance(account.currency, account.balance) != account.balance)
      return refuse(PersonalFinanceError::FinanceResponseInvalid);
  }
  return {};
}

// With expected_revision 7 the result must show 8, even for a replayed one.
Checked check_put_result(const PersonalFinanceMutationResult& result, std::string_view account_id,
                         const PersonalFinancePutInput& input) {
  if (result.revision != input.expected_revision + 1) return refuse(PersonalFinanceError::FinanceResponseInvalid);
  for (const auto& account : result.accounts) {
    if (!text::ascii_iequals(account.id, account_id)) continue;
    const auto& sent = input.account;
    // The sent side is normalized before comparing: a label sent as " Cash " must come back as
    // "Cash". Currency and date must match byte for byte.
    const bool same = account.label == text::trim_unicode_whitespace(sent.label) && account.kind == sent.kind &&
                      account.currency == sent.currency &&
                      canonical_balance(sent.currency, sent.balance) == account.balance && account.as_of == sent.as_of;
    if (!same) return refuse(PersonalFinanceError::FinanceResponseInvalid);
    return {};
  }
  // A put result that does not list the account is refused, even with the right revision.
  return refuse(PersonalFinanceError::FinanceResponseInvalid);
}

Checked check_delete_result(const PersonalFinanceMutationResult& result, std::string_view account_id,
                            std::uint64_t expected_revision) {
  if (result.revision != expected_revision + 1) return refuse(PersonalFinanceError::FinanceResponseInvalid);
  for (const auto& account : result.accounts)
    if (text::ascii_iequals(account.id, account_id)) return refuse(PersonalFinanceError::FinanceResponseInvalid);
  return {};
}

}  // namespace velmoria::commands::personal_finance
