// Typed reading of finance replies from the strict wire value: every level must be an object
// (the array form of read_wire_record is not a finance reply), a known member given twice fails,
// unknown members are skipped, and numbers must fit their declared width.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "commands/connectors/connectors.h"
#include "commands/finance/finance_records.h"
#include "runtime/wire_json.h"

namespace velmoria::commands::finance {

// Member readers shared with the personal finance desk; whole numbers as i64 come from the
// connector records' reader.
using connectors::read_wire_i64;
runtime::WireResult<std::int32_t> read_wire_i32(const runtime::WireValue& v);
runtime::WireResult<double> read_wire_number(const runtime::WireValue& v);

template <WireEnum E>
runtime::WireResult<E> read_wire_enum(const runtime::WireValue& v) {
  if (!v.is_string()) return std::unexpected(runtime::WireReadError{std::string("expected ") + std::string(EnumTraits<E>::name)});
  for (const auto& variant : EnumTraits<E>::variants)
    if (variant.name == v.text) return variant.value;
  return std::unexpected(runtime::WireReadError{std::string("unknown ") + std::string(EnumTraits<E>::name) + " word"});
}

// null and a missing member both read as none (the field is declared Optional).
template <class Reader>
auto nullable(Reader reader) {
  using T = typename std::invoke_result_t<Reader, const runtime::WireValue&>::value_type;
  return [reader](const runtime::WireValue& v) -> runtime::WireResult<std::optional<T>> {
    if (v.kind == runtime::WireValue::Kind::Null) return std::optional<T>{};
    auto value = reader(v);
    if (!value) return std::unexpected(std::move(value).error());
    return std::optional<T>(std::move(*value));
  };
}

// read_wire_record for objects only.
template <class T>
runtime::WireResult<T> read_object(const runtime::WireValue& v, std::string_view type_name,
                                   const std::vector<runtime::WireField<T>>& fields) {
  if (!v.is_object()) return std::unexpected(runtime::WireReadError{std::string("expected ") + std::string(type_name)});
  return runtime::read_wire_record<T>(v, type_name, fields);
}

// A list of object records; `fields` must outlive the reader.
template <class T>
auto object_list(const std::vector<runtime::WireField<T>>& fields, std::string_view type_name) {
  return [&fields, type_name](const runtime::WireValue& v) -> runtime::WireResult<std::vector<T>> {
    if (!v.is_array()) return std::unexpected(runtime::WireReadError{"expected a sequence"});
    std::vector<T> out;
    out.reserve(v.items.size());
    for (const auto& item : v.items) out.push_back(TRY(read_object<T>(item, type_name, fields)));
    return out;
  };
}

runtime::WireResult<FinanceDealInput> read_deal_input(const runtime::WireValue& v);
runtime::WireResult<FinanceEvidenceInput> read_evidence_input(const runtime::WireValue& v);
runtime::WireResult<FinanceWriteResult> read_write_result(const runtime::WireValue& v);
runtime::WireResult<FinanceDealPage> read_deal_page(const runtime::WireValue& v);
runtime::WireResult<FinanceEvidencePage> read_evidence_page(const runtime::WireValue& v);
runtime::WireResult<FinanceSoxStamp> read_sox_stamp(const runtime::WireValue& v);
runtime::WireResult<FinanceProvisionState> read_provision_state(const runtime::WireValue& v);
runtime::WireResult<FinancePersonas> read_personas(const runtime::WireValue& v);
runtime::WireResult<FinanceSpendPage> read_spend_page(const runtime::WireValue& v);
runtime::WireResult<FinanceSpendIngestResult> read_ingest_result(const runtime::WireValue& v);

}  // namespace velmoria::commands::finance
