// Deal and audit-evidence records: the two lists and the two writes.
#include "commands/finance/finance_commands.h"
#include "commands/finance/finance_pipeline.h"
#include "commands/finance/finance_wire.h"

namespace velmoria::commands::finance {

namespace {

// Lists and writes deal and audit-evidence records, with one shared function for each direction.
// The page size, the text fields and the request body are dealt with before any worker is
// involved, so a refusal there comes back as a finished answer. What passes goes to
// company_operation, whose step sends the request and then compares the tenant and record type in
// the reply with those asked for. The kind string ties the two together: it ends the request path,
// and it is the type the reply must carry.
constexpr std::string_view kDeal = "deal";
constexpr std::string_view kEvidence = "audit-evidence";
constexpr std::uint32_t kDefaultPage = 50;
constexpr std::uint32_t kMaxPage = 500;
constexpr std::size_t kMaxText = 10000;

// The step captures kind as a view and runs later on a worker, so the characters must outlive this
// call; kDeal and kEvidence are constants that do.
template <class Page, class Reader>
Answer<Page> list_records(std::string tenant_id, std::optional<std::uint32_t> limit, std::optional<std::uint32_t> offset,
                          std::string_view kind, Reader reader) {
  const std::uint32_t size = limit.value_or(kDefaultPage);
  // An absent limit has already become 50, so this refuses an explicit 0 as well as 501 and above;
  // nothing is clamped.
  if (size < 1 || size > kMaxPage) return Answer<Page>::ready(std::unexpected(fail(kBadPageSize)));
  const std::uint32_t skip = offset.value_or(0);
  // tenant_id is copied into both the argument and the capture, because the order in which
  // arguments are evaluated is unspecified and a move could leave the other one empty.
  return company_operation<Page>(tenant_id, [tenant_id, size, skip, kind, reader](const FinanceCall& call) -> Expected<Page, IpcError> {
    auto page = TRY(request_record(call, "GET", "/memory/typed/" + std::string(kind), list_query(size, skip), std::nullopt, reader));
    // The tenant is compared first, so a reply that is wrong in both respects is refused with the
    // workspace sentence.
    TRY_VOID(matches_tenant(tenant_id, page.tenant_id));
    TRY_VOID(matches_record_type(kind, page.type));
    return page;
  });
}

// The front matter as sent: the record's members, "type" and one "provenance" entry, keys sorted.
template <class Input>
Json write_body(const Input& record, std::string_view kind, const std::optional<std::string>& body) {
  Json content = write_json(record);
  // Both members are added before sorted_object runs, so they take their sorted places: in a deal,
  // "provenance" falls between "materiality" and "status", and "type" comes last.
  content["type"] = std::string(kind);
  content["provenance"] = Json::array({Json{{"source_type", "manual"}}});
  Json out = Json::object();
  // A missing body is sent as an explicit null, which keeps it distinct from an empty string.
  out["body"] = body ? Json(*body) : Json(nullptr);
  out["content"] = sorted_object(content);
  return out;
}

Answer<FinanceWriteResult> write_record(std::string tenant_id, std::string_view kind, Json request_body) {
  return company_operation<FinanceWriteResult>(
      tenant_id, [tenant_id, kind, request_body = std::move(request_body)](const FinanceCall& call) -> Expected<FinanceWriteResult, IpcError> {
        // The path repeats the kind already stored as "type" in the body, so callers must build
        // request_body with the same kind they pass here.
        auto receipt = TRY(request_record(call, "POST", "/memory/typed/" + std::string(kind), {}, request_body, read_write_result));
        TRY_VOID(matches_tenant(tenant_id, receipt.tenant_id));
        TRY_VOID(matches_record_type(kind, receipt.type));
        return receipt;
      });
}

}  // namespace

Json deal_write_body(const FinanceDealInput& record, const std::optional<std::string>& body) {
  return write_body(record, kDeal, body);
}

Json evidence_write_body(const FinanceEvidenceInput& record, const std::optional<std::string>& body) {
  return write_body(record, kEvidence, body);
}

Answer<FinanceDealPage> finance_deal_list(std::string tenant_id, std::optional<std::uint32_t> limit,
                                          std::optional<std::uint32_t> offset) {
  return list_records<FinanceDealPage>(std::move(tenant_id), limit, offset, kDeal, read_deal_page);
}

Answer<FinanceEvidencePage> finance_evidence_list(std::string tenant_id, std::optional<std::uint32_t> limit,
                                                  std::optional<std::uint32_t> offset) {
  return list_records<FinanceEvidencePage>(std::move(tenant_id), limit, offset, kEvidence, read_evidence_page);
}

Answer<FinanceWriteResult> finance_deal_write(std::string tenant_id, FinanceDealInput record, std::optional<std::string> body) {
  using A = Answer<FinanceWriteResult>;
  const std::pair<const std::string*, std::string_view> texts[] = {{&record.deal_id, "decision reference"},
                                                                   {&record.deal_name, "decision name"},
                                                                   {&record.deal_lead, "decision owner"},
                                                                   {&record.counterparty_id, "counterparty reference"}};
  // Stops at the first failing field, so the array order decides which label the user sees. The
  // optional members and the body are not covered by these checks.
  for (const auto& [value, label] : texts)
    if (auto checked = text_field(*value, label, 1, kMaxText); !checked) return A::ready(std::unexpected(checked.error()));
  return write_record(std::move(tenant_id), kDeal, deal_write_body(record, body));
}

Answer<FinanceWriteResult> finance_evidence_write(std::string tenant_id, FinanceEvidenceInput record,
                                                  std::optional<std::string> body) {
  using A = Answer<FinanceWriteResult>;
  const std::pair<const std::string*, std::string_view> texts[] = {{&record.evidence_id, "evidence reference"},
                                                                   {&record.captured_date, "capture date"},
                                                                   {&record.captured_by, "evidence owner"},
                                                                   {&record.linked_to_id, "linked decision"},
                                                                   {&record.storage_location, "evidence location"},
                                                                   {&record.retention_through, "retention date"}};
  for (const auto& [value, label] : texts)
    if (auto checked = text_field(*value, label, 1, kMaxText); !checked) return A::ready(std::unexpected(checked.error()));
  // The hash has its own rule instead of a place in the list above. Uppercase digits are refused,
  // not converted.
  if (!is_lower_hex(record.hash_sha256, 64))
    return A::ready(std::unexpected(fail("Use the evidence file's SHA-256 hash: 64 lowercase hexadecimal characters.")));
  return write_record(std::move(tenant_id), kEvidence, evidence_write_body(record, body));
}

}  // namespace velmoria::commands::finance
