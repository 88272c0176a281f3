// The workspace's Home KPI configuration: at most five tiles, each naming an observed metric with
// its label, unit, period, optional target, good direction and destination page. Two forms: the
// interface's (strict: an unknown key is refused) and the runtime's (unknown keys skipped, a
// repeated key refused). validate_config runs before every write and after every read.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>
#include <vector>

#include "commands/home/home_records.h"
#include "core/error.h"
#include "core/record.h"
#include "ipc/ipc_error.h"
#include "runtime/wire_json.h"

namespace velmoria::commands::home {

enum class HomeKpiSource { ObservationApi };
enum class HomeKpiMetric { Value };
// Only a tag on the value: validate_config applies the same target limit whatever the unit, so a
// percent target of 250 passes.
enum class HomeKpiUnit { Number, Percent, Usd, Cop, Eur, Days, Hours };
enum class HomeKpiPeriod { Current, Daily, Weekly, Monthly, Quarterly };
enum class HomeKpiDirection { Higher, Lower };

// Enforced by validate_config, not while reading: a list of six is read in full and then refused.
// The low limit also keeps the pairwise id comparison there cheap.
inline constexpr std::size_t kMaxKpiMetrics = 5;

// Only `id` and `label` must be present in either form; an absent key leaves the initializer below
// in place. Changing an initializer therefore changes what an omitted key means. A new member also
// has to be added to fields(), to the codec's read and write, and to binding_fields() in
// kpi_forms.cpp.
struct HomeKpiBinding {
  std::string id;
  std::string label;
  HomeKpiSource source = HomeKpiSource::ObservationApi;
  HomeKpiMetric metric = HomeKpiMetric::Value;
  HomeKpiUnit unit = HomeKpiUnit::Number;
  HomeKpiPeriod period = HomeKpiPeriod::Current;
  // Without a value the tile has no target and the target rules are skipped. An empty string is
  // different: it is a target, and target_is_valid refuses it.
  std::optional<std::string> target;
  HomeKpiDirection direction = HomeKpiDirection::Higher;
  HomeKpiDestination destination = HomeKpiDestination::KpiSettings;

  VELMORIA_RECORD(HomeKpiBinding, " One Home KPI tile of the workspace.")
  static constexpr auto fields() {
    // The split between field and defaulted_field mirrors the required flags in the codec and in
    // binding_fields(); keep the three in step.
    return std::tuple{
        field("id", &HomeKpiBinding::id, " Closed identifier, unique in the configuration."),
        field("label", &HomeKpiBinding::label, " The tile label; never trimmed or rewritten."),
        defaulted_field("source", &HomeKpiBinding::source, " Where the tile's value comes from."),
        defaulted_field("metric", &HomeKpiBinding::metric, " Which quantity of the source the tile shows."),
        defaulted_field("unit", &HomeKpiBinding::unit, " Unit of the value."),
        defaulted_field("period", &HomeKpiBinding::period, " Period the value covers."),
        defaulted_field("target", &HomeKpiBinding::target,
                        " A decimal string, so the runtime's exact decimal value survives both ways; null for none."),
        defaulted_field("direction", &HomeKpiBinding::direction, " Whether higher or lower values are better."),
        defaulted_field("destination", &HomeKpiBinding::destination, " The page of the interface the tile leads to.")};
  }
  // Compares targets as text, so "1" and "1.0" make two tiles unequal although the numbers are the
  // same.
  bool operator==(const HomeKpiBinding&) const = default;
};

struct HomeKpiConfig {
  std::string tenant_id;
  // Both readers require this key, so the 0 here never stands in for a revision missing from the
  // input.
  std::uint64_t revision = 0;
  std::vector<HomeKpiBinding> metrics;

  VELMORIA_RECORD(HomeKpiConfig, " The Home KPI tiles of one workspace, with the runtime's revision.")
  static constexpr auto fields() {
    return std::tuple{field("tenant_id", &HomeKpiConfig::tenant_id, " The workspace (tenant) id the configuration belongs to."),
                      field("revision", &HomeKpiConfig::revision, " Sent back unchanged by a write; stale → conflict."),
                      field("metrics", &HomeKpiConfig::metrics, " In display order; at most five.")};
  }
  // The revision takes part, so two configurations with identical tiles but different revisions
  // are unequal.
  bool operator==(const HomeKpiConfig&) const = default;
};

// "home_kpi_settings_invalid: <sentence>".
IpcError kpi_settings_invalid(std::string_view sentence);

// The rules in order; the first failure answers.
Expected<void, IpcError> validate_config(const HomeKpiConfig& config);
// Expects text already trimmed, in its original case: one of its checks depends on capitals.
bool label_looks_sensitive_or_remote(std::string_view trimmed_label);
// Case-sensitive, so lowercased text must not be passed in.
bool has_aws_access_key_shape(std::string_view text);
// Tests digits × 10^exponent without computing it: "25" with exponent 17 means 2.5e18 and gives
// false. `digits` must hold decimal digits only; leading zeros are allowed, and an empty string
// counts as zero.
bool decimal_is_at_most_1e18(std::string_view digits, std::int64_t exponent);
// Takes plain or exponent notation, such as "12.5", ".5" or "+3e4". A minus sign in front is
// refused, even for "-0".
bool target_is_valid(std::string_view target);

// The runtime form read from a reply text.
runtime::WireResult<HomeKpiConfig> read_runtime_kpi_config(std::string_view text);
// The runtime form written for a write.
Json runtime_kpi_config_body(const HomeKpiConfig& config);

}  // namespace velmoria::commands::home

namespace velmoria {

// Supplies the members that the five specializations below share. It also defines the alias `E`,
// so it has to come before `variants` in each of them.
#define VELMORIA_KPI_ENUM(Type)                                                     \
  using E = commands::home::Type;                                                   \
  static constexpr std::string_view name = #Type;                                   \
  static constexpr std::string_view docs = "";                                      \
  static constexpr std::source_location where() { return std::source_location::current(); }

// Pairs each enumerator with its text. In this and the following specializations a new enumerator
// needs its own row in `variants`.
template <>
struct EnumTraits<commands::home::HomeKpiSource> {
  VELMORIA_KPI_ENUM(HomeKpiSource)
  static constexpr std::array variants{EnumVariant<E>{E::ObservationApi, "observation_api"}};
};
template <>
struct EnumTraits<commands::home::HomeKpiMetric> {
  VELMORIA_KPI_ENUM(HomeKpiMetric)
  static constexpr std::array variants{EnumVariant<E>{E::Value, "value"}};
};
template <>
struct EnumTraits<commands::home::HomeKpiUnit> {
  VELMORIA_KPI_ENUM(HomeKpiUnit)
  static constexpr std::array variants{EnumVariant<E>{E::Number, "number"}, EnumVariant<E>{E::Percent, "percent"},
                                       EnumVariant<E>{E::Usd, "usd"},       EnumVariant<E>{E::Cop, "cop"},
                                       EnumVariant<E>{E::Eur, "eur"},       EnumVariant<E>{E::Days, "days"},
                                       EnumVariant<E>{E::Hours, "hours"}};
};
template <>
struct EnumTraits<commands::home::HomeKpiPeriod> {
  VELMORIA_KPI_ENUM(HomeKpiPeriod)
  static constexpr std::array variants{EnumVariant<E>{E::Current, "current"}, EnumVariant<E>{E::Daily, "daily"},
                                       EnumVariant<E>{E::Weekly, "weekly"}, EnumVariant<E>{E::Monthly, "monthly"},
                                       EnumVariant<E>{E::Quarterly, "quarterly"}};
};
template <>
struct EnumTraits<commands::home::HomeKpiDirection> {
  VELMORIA_KPI_ENUM(HomeKpiDirection)
  static constexpr std::array variants{EnumVariant<E>{E::Higher, "higher"}, EnumVariant<E>{E::Lower, "lower"}};
};

#undef VELMORIA_KPI_ENUM

// The interface's form is strict: a key the record does not have is refused.
template <>
struct JsonCodec<commands::home::HomeKpiBinding> {
  // Checks the shape only: keys, types and required members. Limits, id uniqueness and label rules
  // are left to validate_config.
  static JsonResult<commands::home::HomeKpiBinding> read(const Json& j);
  static Json write(const commands::home::HomeKpiBinding& v);
};
template <>
struct JsonCodec<commands::home::HomeKpiConfig> {
  static JsonResult<commands::home::HomeKpiConfig> read(const Json& j);
  static Json write(const commands::home::HomeKpiConfig& v);
};

}  // namespace velmoria
