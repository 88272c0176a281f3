/*
 * Turns the runtime's answer to an operations pass into a bundle or an error. The status decides
 * first: the body is parsed as JSON only for 200 and searched for a detail only for 503. Field
 * tables then say which members must be present and which may fall back to their empty value.
 */
#include "commands/operations/ops_reader.h"

#include <fmt/format.h>

#include "commands/desk_wire.h"
#include "commands/retrieval/retrieval_edge_scan.h"

namespace velmoria::commands::operations {

using namespace desk_wire;

namespace {

const auto& s = runtime::read_wire_string;

const auto& read_f64 = runtime::read_wire_f64;

// The two inner tables come first because the bundle's table is built from them. All three are
// static, so they are built on the first call and reused.
WireResult<OperationsBundle> read_bundle(const WireValue& v) {
  using C = OperatingRuleCandidate;
  // Identity and wording are required, supporting details are not. A candidate without a
  // confidence keeps 0, which can't be told from a confidence the runtime really set to 0.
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
  // A pass that found nothing must still send "rules": [], since leaving the key out makes the
  // bundle malformed, whereas a missing "citations" is read as an empty list. "degraded" is
  // required too, so its absence is an error and is not mistaken for false.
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
      // Broken JSON and a wrong shape share one prefix; only the text after it tells them apart.
      if (!bundle) return std::unexpected(IpcError::runtime(fmt::format("{}{}", kMalformed, bundle.error().message)));
      return std::move(*bundle);
    }
    case 401:
    case 403: return std::unexpected(IpcError::runtime("admin access required for operations"));
    case 404: return std::unexpected(IpcError::runtime("tenant not found"));
    // The one failure whose body reaches the user; the other error statuses answer with fixed text
    // or the bare number.
    case 503: return std::unexpected(IpcError::runtime("operations unavailable: " + edge_scan::extract_detail(body)));
    // Other success codes land here as well: a 204 has no bundle to return, so it is reported as
    // an error.
    default: return std::unexpected(IpcError::runtime(fmt::format("runtime returned status {}", status)));
  }
}

}  // namespace velmoria::commands::operations
