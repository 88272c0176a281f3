// Spend: the business-line catalogue, the enterprise business-line rule, the query and ingest.
#include <algorithm>
#include <cmath>

#include "commands/finance/finance_commands.h"
#include "commands/finance/finance_pipeline.h"
#include "commands/finance/finance_wire.h"

namespace velmoria::commands::finance {

namespace {

// Answers the business-line catalogue, queries the spend ledger and submits expense rows.
// Arguments are checked before the pipeline starts. The query and ingest steps then fetch the
// catalogue again and pass their business lines through enterprise_personas, so a line outside the
// enterprise scope is refused before any spend request goes out. Amounts must fit the exact range
// in both directions, in the rows sent and in the rows read back.
constexpr std::int64_t kMaxExactCents = 9007199254740991;  // 2^53 - 1: every integer below is exact in a double
constexpr std::string_view kOutOfRange = "A finance amount is outside the exact supported range.";
constexpr std::string_view kForeignLine = "Choose a business line available to this company workspace.";

// Both ends are included: 0 and 9007199254740991 pass, while -1 and 9007199254740992 fail.
bool exact_amount(std::int64_t cents) { return cents >= 0 && cents <= kMaxExactCents; }

// Has the signature of a pipeline step, so finance_spend_personas can pass it on directly and the
// other commands can call it inside their own steps.
Expected<FinancePersonas, IpcError> fetch_personas(const FinanceCall& call) {
  return request_record(call, "GET", "/spend/v1/personas", {}, std::nullopt, read_personas);
}

// The business lines to work with: the selection, or every enterprise line, each one checked
// against a freshly fetched enterprise scope.
Expected<std::vector<std::string>, IpcError> enterprise_personas(const FinanceCall& call,
                                                                 const std::vector<std::string>& selection) {
  auto catalogue = TRY(fetch_personas(call));
  auto scope = catalogue.scopes.find("enterprise");
  // A missing scope and an empty one are refused alike, so the result of this function is never an
  // empty list.
  if (scope == catalogue.scopes.end() || scope->second.empty())
    return std::unexpected(fail("Company business lines are not configured. Ask your workspace administrator to finish finance setup."));
  const auto& enterprise = scope->second;
  // The whole scope is verified even when the selection names one line, so a single key unknown to
  // the catalogue refuses every request.
  for (const auto& key : enterprise) {
    const bool known = std::any_of(catalogue.personas.begin(), catalogue.personas.end(),
                                   [&](const FinancePersona& p) { return p.key == key; });
    if (!known) return std::unexpected(fail("Company business lines could not be verified. Check finance setup."));
  }
  // Order and duplicates in the selection are kept as given.
  std::vector<std::string> chosen = selection.empty() ? enterprise : selection;
  for (const auto& key : chosen)
    if (std::find(enterprise.begin(), enterprise.end(), key) == enterprise.end()) return std::unexpected(fail(kForeignLine));
  return chosen;
}

// Accepts four digits, a hyphen and a month from 01 to 12. The length is tested first, which keeps
// every index below in range.
bool valid_period(std::string_view period) {
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  if (period.size() != 7 || period[4] != '-') return false;
  for (std::size_t i : {0u, 1u, 2u, 3u, 5u, 6u})
    if (!digit(period[i])) return false;
  // The digit test must come first for this sum to mean anything: '0' and '9' give 9, '1' and '3'
  // give 13, which is refused.
  const int month = (period[5] - '0') * 10 + (period[6] - '0');
  return month >= 1 && month <= 12;
}

// Reports the first failure only, starting with the amount.
Expected<void, IpcError> check_entry(const FinanceSpendEntryInput& e) {
  if (!exact_amount(e.amount_cents)) return std::unexpected(fail(kOutOfRange));
  TRY_VOID(text_field(e.id, "expense reference", 1, 128));
  TRY_VOID(text_field(e.occurred_at, "expense date", 4, 40));
  TRY_VOID(text_field(e.vendor, "vendor", 1, 200));
  // Equal bounds demand exactly three characters; whether they form a known currency code is not
  // tested.
  TRY_VOID(text_field(e.currency, "currency", 3, 3));
  TRY_VOID(text_field(e.persona, "business line", 1, 128));
  // With a minimum of 0 an empty or blank text is accepted, and an absent one skips the check.
  if (e.category) TRY_VOID(text_field(*e.category, "category", 0, 64));
  if (e.description) TRY_VOID(text_field(*e.description, "description", 0, 2000));
  if (e.account_label) TRY_VOID(text_field(*e.account_label, "account label", 0, 200));
  // NaN fails both comparisons; -0.0 compares equal to 0.
  if (e.category_confidence && !(*e.category_confidence >= 0.0 && *e.category_confidence <= 1.0))
    return std::unexpected(fail("Category confidence must be between 0 and 1."));
  return {};
}

}  // namespace

Answer<FinancePersonas> finance_spend_personas(std::string tenant_id) {
  return company_operation<FinancePersonas>(std::move(tenant_id), fetch_personas);
}

Answer<FinanceSpendPage> finance_spend_query(std::string tenant_id, std::optional<std::string> period,
                                             std::optional<std::vector<std::string>> personas,
                                             std::optional<std::uint32_t> limit, std::optional<std::uint32_t> offset) {
  using A = Answer<FinanceSpendPage>;
  if (period && !valid_period(*period)) return A::ready(std::unexpected(fail("Choose a month in YYYY-MM format.")));
  // An absent list and an empty one mean the same thing: every enterprise line.
  std::vector<std::string> selection = personas.value_or(std::vector<std::string>{});
  for (const auto& key : selection) {
    if (auto checked = text_field(key, "business line", 1, 128); !checked) return A::ready(std::unexpected(checked.error()));
    // The keys are later joined with commas, so a key such as "a,b" would read as two lines.
    if (key.find(',') != std::string::npos) return A::ready(std::unexpected(fail("Choose a valid business line.")));
  }
  const std::uint32_t size = limit.value_or(50);
  if (size < 1 || size > 200) return A::ready(std::unexpected(fail(kBadPageSize)));
  const std::uint32_t skip = offset.value_or(0);
  return company_operation<FinanceSpendPage>(
      tenant_id, [tenant_id, period = std::move(period), selection = std::move(selection), size,
                  skip](const FinanceCall& call) -> Expected<FinanceSpendPage, IpcError> {
        // The query names its lines explicitly even when the caller chose none, so it stays within
        // the enterprise scope.
        auto chosen = TRY(enterprise_personas(call, selection));
        std::string joined;
        for (const auto& key : chosen) {
          // Puts the separator before every key but the first: "ops" and "it" become "ops,it".
          if (!joined.empty()) joined += ',';
          joined += key;
        }
        QueryPairs query{{"workspace_id", tenant_id}, {"limit", std::to_string(size)}, {"offset", std::to_string(skip)}};
        if (period) query.emplace_back("period", *period);
        query.emplace_back("personas", std::move(joined));
        auto page = TRY(request_record(call, "GET", "/spend/v1/query", query, std::nullopt, read_spend_page));
        TRY_VOID(matches_tenant(tenant_id, page.tenant_id));
        // One row out of range refuses the whole page; rows are not dropped or altered.
        for (const auto& row : page.items)
          if (!exact_amount(row.amount_cents)) return std::unexpected(fail(kOutOfRange));
        return page;
      });
}

Answer<FinanceSpendIngestResult> finance_spend_ingest(std::string tenant_id, std::vector<FinanceSpendEntryInput> entries) {
  using A = Answer<FinanceSpendIngestResult>;
  if (entries.empty() || entries.size() > 1000) return A::ready(std::unexpected(fail("Add between 1 and 1000 expense rows.")));
  // Every row is checked before anything is built or sent, so one bad row refuses the whole batch.
  for (const auto& entry : entries)
    if (auto checked = check_entry(entry); !checked) return A::ready(std::unexpected(checked.error()));
  // Holds one key per row, repeats included. As there is at least one row and no blank key,
  // enterprise_personas never takes its empty-selection path here.
  std::vector<std::string> selection;
  selection.reserve(entries.size());
  Json rows = Json::array();
  for (const auto& entry : entries) {
    selection.push_back(entry.persona);
    // Sorts the members inside each row, while the rows keep the caller's order.
    rows.push_back(sorted_object(write_json(entry)));
  }
  Json body = Json::object();
  body["entries"] = std::move(rows);
  body["workspace_id"] = tenant_id;
  return company_operation<FinanceSpendIngestResult>(
      tenant_id, [tenant_id, selection = std::move(selection),
                  body = std::move(body)](const FinanceCall& call) -> Expected<FinanceSpendIngestResult, IpcError> {
        // The returned list is not needed; the call is there to refuse foreign lines and must stay
        // ahead of the POST.
        TRY(enterprise_personas(call, selection));
        auto receipt = TRY(request_record(call, "POST", "/spend/v1/ingest", {}, body, read_ingest_result));
        // This runs after the rows have been sent, so a refusal here does not show that nothing
        // was recorded.
        TRY_VOID(matches_tenant(tenant_id, receipt.tenant_id));
        return receipt;
      });
}

}  // namespace velmoria::commands::finance
