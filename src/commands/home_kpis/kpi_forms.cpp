// The two forms of the KPI configuration: the interface's, read strictly through the command
// surface, and the runtime's, read on the wire and written as a write's body.
#include <fmt/format.h>

#include "commands/home/home_reader.h"
#include "commands/home_kpis/kpi_config.h"

namespace velmoria {

using commands::home::HomeKpiBinding;
using commands::home::HomeKpiConfig;

namespace {

// A member of an interface-form object read into `out`; absent keeps the default.
template <class M>
bool read_member(const Json& j, std::string_view key, M& out, bool required, std::optional<JsonReadError>& failure) {
  // Returns false only after filling `failure`, which the callers rely on when they dereference
  // it. `out` is assigned only once the value has been read successfully.
  auto it = j.find(key);
  if (it == j.end()) {
    if (required) failure = JsonReadError{fmt::format("missing field `{}`", key)};
    // An absent optional member is a success that leaves `out` and `failure` untouched.
    return !required;
  }
  auto value = JsonCodec<M>::read(*it);
  if (!value) {
    // The key is put in front of the inner message, so an error inside a tile reaches the caller
    // with "field `metrics`: " before it.
    failure = JsonReadError{fmt::format("field `{}`: {}", key, value.error().message)};
    return false;
  }
  out = std::move(*value);
  return true;
}

// Every key of `j` must be one of `known`.
bool only_known(const Json& j, std::initializer_list<std::string_view> known, std::optional<JsonReadError>& failure) {
  // Stops at the first key that is not listed; an empty object passes, and its missing members are
  // left to read_member.
  for (const auto& [key, value] : j.items()) {
    bool listed = false;
    for (auto name : known) listed = listed || name == key;
    if (!listed) {
      failure = JsonReadError{fmt::format("unknown field `{}`", key)};
      return false;
    }
  }
  return true;
}

}  // namespace

JsonResult<HomeKpiBinding> JsonCodec<HomeKpiBinding>::read(const Json& j) {
  if (!j.is_object()) return std::unexpected(invalid_type(j, "struct HomeKpiBinding"));
  HomeKpiBinding b;
  std::optional<JsonReadError> failure;
  // The && chain stops at the first failure, so one error is reported and later members are not
  // read. Unknown keys are tested first: an object with a misspelled "lable" is refused for that
  // key, not for the missing `label`.
  const bool ok = only_known(j, {"id", "label", "source", "metric", "unit", "period", "target", "direction", "destination"},
                             failure) &&
                  read_member(j, "id", b.id, true, failure) && read_member(j, "label", b.label, true, failure) &&
                  read_member(j, "source", b.source, false, failure) && read_member(j, "metric", b.metric, false, failure) &&
                  read_member(j, "unit", b.unit, false, failure) && read_member(j, "period", b.period, false, failure) &&
                  read_member(j, "target", b.target, false, failure) &&
                  read_member(j, "direction", b.direction, false, failure) &&
                  read_member(j, "destination", b.destination, false, failure);
  // `failure` is certain to be set here, because both helpers fill it before returning false.
  if (!ok) return std::unexpected(std::move(*failure));
  return b;
}

// Writes all nine keys, defaults included. Each must also be in the list given to only_known in
// read, or the interface's form could not be read back. The runtime's request body is built from
// this as well, so a renamed key changes both forms.
Json JsonCodec<HomeKpiBinding>::write(const HomeKpiBinding& b) {
  return Json{{"id", b.id},
              {"label", b.label},
              {"source", write_json(b.source)},
              {"metric", write_json(b.metric)},
              {"unit", write_json(b.unit)},
              {"period", write_json(b.period)},
              {"target", write_json(b.target)},
              {"direction", write_json(b.direction)},
              {"destination", write_json(b.destination)}};
}

JsonResult<HomeKpiConfig> JsonCodec<HomeKpiConfig>::read(const Json& j) {
  if (!j.is_object()) return std::unexpected(invalid_type(j, "struct HomeKpiConfig"));
  HomeKpiConfig c;
  std::optional<JsonReadError> failure;
  // All three members are required. An empty `metrics` array is valid and means no tiles, but
  // leaving the key out is an error.
  const bool ok = only_known(j, {"tenant_id", "revision", "metrics"}, failure) &&
                  read_member(j, "tenant_id", c.tenant_id, true, failure) &&
                  read_member(j, "revision", c.revision, true, failure) &&
                  read_member(j, "metrics", c.metrics, true, failure);
  if (!ok) return std::unexpected(std::move(*failure));
  return c;
}

Json JsonCodec<HomeKpiConfig>::write(const HomeKpiConfig& c) {
  return Json{{"tenant_id", c.tenant_id}, {"revision", c.revision}, {"metrics", write_json(c.metrics)}};
}

}  // namespace velmoria

namespace velmoria::commands::home {

using runtime::WireField;
using runtime::WireValue;

namespace {

using runtime::wire_fields::defaulted;
using runtime::wire_fields::required;

// Built on the first call and kept for the life of the program, so the returned reference stays
// valid. Initialization of a local static is thread-safe, which matters because replies are parsed
// on worker threads. Keys and defaults must match those of the interface's codec above.
const std::vector<WireField<HomeKpiBinding>>& binding_fields() {
  using B = HomeKpiBinding;
  static const std::vector<WireField<B>> f{
      required("id", &B::id, runtime::read_wire_string),
      required("label", &B::label, runtime::read_wire_string),
      defaulted("source", &B::source, wire_enum<HomeKpiSource>()),
      defaulted("metric", &B::metric, wire_enum<HomeKpiMetric>()),
      defaulted("unit", &B::unit, wire_enum<HomeKpiUnit>()),
      defaulted("period", &B::period, wire_enum<HomeKpiPeriod>()),
      defaulted("target", &B::target, runtime::read_wire_optional_string),
      defaulted("direction", &B::direction, wire_enum<HomeKpiDirection>()),
      defaulted("destination", &B::destination, wire_enum<HomeKpiDestination>())};
  return f;
}

const std::vector<WireField<HomeKpiConfig>>& config_fields() {
  using C = HomeKpiConfig;
  // Uses binding_fields() for the elements of `metrics`, so a tile's keys are declared in one
  // place for this form.
  static const std::vector<WireField<C>> f{
      required("tenant_id", &C::tenant_id, runtime::read_wire_string),
      required("revision", &C::revision, runtime::read_wire_u64),
      required("metrics", &C::metrics, runtime::wire_records(binding_fields(), "RuntimeKpiBinding"))};
  return f;
}

}  // namespace

runtime::WireResult<HomeKpiConfig> read_runtime_kpi_config(std::string_view text) {
  // Text that is not acceptable JSON returns from here with the parser's error; only a parsed
  // value is matched against the fields. The limits are not checked, so the caller has to run
  // validate_config on the result.
  auto value = TRY(runtime::parse_wire_json(text));
  return runtime::read_wire_record<HomeKpiConfig>(value, "RuntimeKpiConfig", config_fields());
}

// The two forms differ in how they are read, not in how they are written, so the interface's
// writer serves here too.
Json runtime_kpi_config_body(const HomeKpiConfig& config) { return write_json(config); }

}  // namespace velmoria::commands::home
