#include "commands/operations/ops_reader.h"

#include <fmt/format.h>

#include "commands/retrieval/retrieval_edge_scan.h"
#include "runtime/wire_json.h"

namespace velmoria::commands::operations {

using runtime::WireField;
using runtime::WireReadError;
using runtime::WireResult;
using runtime::WireValue;

namespace {

using runtime::wire_fields::required;
using runtime::wire_fields::defaulted;

const auto& s = runtime::read_wire_string;

const auto& read_f64 = runtime::read_wire_f64;

template <class T>
WireResult<T> object_record(const WireValue& v, std::string_view name, const std::vector<WireField<T>>& fields) {
  if (!v.is_object()) return std::unexpected(WireReadError{"expected " + std::string(name)});
  return runtime::read_wire_record<T>(v, name, fields);
}

template <class T>
auto objects(const std::vector<WireField<T>>& fields, std::string_view name) {
  return [&fields, name](const WireValue& v) -> WireResult<std::vector<T>> {
    if (!v.is_array()) return std::unexpected(WireReadError{"invalid type: expected a sequence"});
    std::vector<T> out;
    for (const auto& item : v.items) out.push_back(TRY(object_record<T>(item, name, fields)));
    return out;
  };
}

WireResult<OperationsBundle> read_bundle(const WireValue& v) {
  using C = OperatingRuleCandidate;
  static const std::vector<WireField<C>> rule{required("id", &C::id, s),
                                              required("title", &C::title, s),
                                              required("rule", &C::rule, s),
                                              defaulted("rationale", &C::rationale, s),
                                              defaulted("source_quote", &C::source_quote, s),
                                              defaulted("confidence", &C::confidence, read_f64)};
  using O = OpsCitation;
  static const std::vector<WireField<O>> citation{required("source_quote", &O::source_quote, s),
                                                  required("rule", &O::rule, s)};
  using B = OperationsBundle;
  static const std::vector<WireField<B>> f{required("tenant_id", &B::tenant_id, s),
                                           required("window_start", &B::window_start, s),
                                           required("window_end", &B::window_end, s),
                                           required("capture_count", &B::capture_count, runtime::read_wire_u64),
                                           required("summary", &B::summary, s),
                                           required("rules", &B::rules, objects(rule, "OperatingRuleCandidate")),
                                           defaulted("citations", &B::citations, objects(citation, "OpsCitation")),
                                           required("degraded", &B::degraded, runtime::read_wire_bool)};
  return object_record(v, "OperationsBundle", f);
}

}  // namespace

Expected<OperationsBundle, IpcError> parse_run_bundle(std::uint16_t status, std::string_view body) {
  constexpr std::string_view kMalformed = "malformed operations bundle: ";
  switch (status) {
    case 200: {
      auto value = runtime::parse_wire_json(body);
      if (!value) return std::unexpected(IpcError::runtime(fmt::format("{}{}", kMalformed, value.error().message)));
      auto bundle = read_bundle(*value);
      if (!bundle) return std::unexpected(IpcError::runtime(fmt::format("{}{}", kMalformed, bundle.error().message)));
      return std::move(*bundle);
    }
    case 401:
    case 403: return std::unexpected(IpcError::runtime("admin access required for operations"));
    case 404: return std::unexpected(IpcError::runtime("tenant not found"));
    case 503: return std::unexpected(IpcError::runtime("operations unavailable: " + edge_scan::extract_detail(body)));
    default: return std::unexpected(IpcError::runtime(fmt::format("runtime returned status {}", status)));
  }
}

}  // namespace velmoria::commands::operations
