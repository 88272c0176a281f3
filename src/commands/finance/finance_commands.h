// The company finance commands: record lists and writes, SOX stamps, provision state, business
// lines, spend queries and ingest. Each checks its arguments on its own task and then runs the
// pipeline of finance_pipeline.h; nothing is kept between calls.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "commands/finance/finance_records.h"
#include "ipc/command_table.h"

namespace velmoria::commands::finance {

template <class T>
using Answer = Async<Expected<T, IpcError>>;

Answer<FinanceDealPage> finance_deal_list(std::string tenant_id, std::optional<std::uint32_t> limit,
                                          std::optional<std::uint32_t> offset);
Answer<FinanceEvidencePage> finance_evidence_list(std::string tenant_id, std::optional<std::uint32_t> limit,
                                                  std::optional<std::uint32_t> offset);
Answer<FinanceWriteResult> finance_deal_write(std::string tenant_id, FinanceDealInput record, std::optional<std::string> body);
Answer<FinanceWriteResult> finance_evidence_write(std::string tenant_id, FinanceEvidenceInput record,
                                                  std::optional<std::string> body);
Answer<FinanceSoxStamp> finance_sox_stamp(std::string tenant_id, FinanceDecisionType decision_type, std::string decision_ref,
                                          std::vector<std::string> evidence_refs, std::vector<std::string> control_ids);
Answer<FinanceProvisionState> finance_provision_state(std::string tenant_id);
Answer<FinancePersonas> finance_spend_personas(std::string tenant_id);
Answer<FinanceSpendPage> finance_spend_query(std::string tenant_id, std::optional<std::string> period,
                                             std::optional<std::vector<std::string>> personas,
                                             std::optional<std::uint32_t> limit, std::optional<std::uint32_t> offset);
Answer<FinanceSpendIngestResult> finance_spend_ingest(std::string tenant_id, std::vector<FinanceSpendEntryInput> entries);

// The front matter and request body of the two typed-record writes, keys sorted (exposed for tests).
Json deal_write_body(const FinanceDealInput& record, const std::optional<std::string>& body);
Json evidence_write_body(const FinanceEvidenceInput& record, const std::optional<std::string>& body);

void declare_finance_commands(CommandTable& table);

}  // namespace velmoria::commands::finance
