/*
 * Holds the decisions of a refresh cycle as functions that keep no state between calls. A response
 * body is parsed into records, each record is judged on its own, and failures and the cycle's
 * verdict are turned into a log line and the next wait. The caller carries the last wait from one
 * cycle to the next.
 */
#include "personal_brain/refresh_rules.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include <fmt/format.h>

#include "core/json.h"

namespace velmoria::personal_brain::refresh_rules {
namespace {

constexpr std::array<std::string_view, 3> kRetryable = {"credential_required", "provider_unreachable", "rate_limited"};
constexpr std::array<std::string_view, 3> kQuiet = {"completed", "paused", "canceled"};

// Refuses fractions and values above INT64_MAX, which the conversion would otherwise turn
// negative.
bool read_i64(const Json& v, std::int64_t& out) {
  if (!v.is_number_integer()) return false;
  if (v.is_number_unsigned() && v.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) return false;
  out = v.get<std::int64_t>();
  return true;
}

}  // namespace

std::optional<std::vector<SourceFreshness>> read_freshness(std::string_view body) {
  auto json = parse_json(body);
  if (!json || !json->is_object()) return std::nullopt;
  const Json* list = json_member(*json, "sources");
  if (!list || !list->is_array()) return std::nullopt;
  std::vector<SourceFreshness> out;
  for (const auto& v : *list) {
    if (!v.is_object()) return std::nullopt;
    SourceFreshness s;
    const Json* source = json_member(v, "source");
    const Json* freshness = json_member(v, "freshness");
    const Json* cadence = json_member(v, "cadence_seconds");
    if (!source || !source->is_string() || !freshness || !freshness->is_string() || !cadence ||
        !read_i64(*cadence, s.cadence_seconds))
      return std::nullopt;
    s.source = source->get<std::string>();
    s.freshness = freshness->get<std::string>();
    // A missing or null lag stays empty, but one of the wrong type rejects the whole answer.
    if (const Json* lag = json_member(v, "lag_seconds"); lag && !lag->is_null()) {
      std::int64_t value = 0;
      if (!read_i64(*lag, value)) return std::nullopt;
      s.lag_seconds = value;
    }
    if (!read_optional_text(v, "failure_reason", s.failure_reason)) return std::nullopt;
    out.push_back(std::move(s));
  }
  return out;
}

// "fresh" and "stale" are treated alike: the numbers decide. With a cadence of 3600, a lag of 3600
// refreshes and 3599 does not; an unknown lag does not either. A failing source is retried for the
// listed reasons alone, and an unfamiliar state is left as it is.
bool needs_refresh(const SourceFreshness& s) {
  if (s.source == "vault") return false;
  if (s.freshness == "fresh" || s.freshness == "stale") return s.lag_seconds && *s.lag_seconds >= s.cadence_seconds;
  if (s.freshness == "failing")
    return s.failure_reason && std::find(kRetryable.begin(), kRetryable.end(), *s.failure_reason) != kRetryable.end();
  return false;
}

// Without a good verdict the wait doubles up to two hours: 60, 900, 1800, 3600, 7200, then 7200
// again. Below 450 the doubled value would be shorter than the normal wait, so the normal one is
// used.
Seconds next_wait(Seconds served, bool verdict) {
  if (verdict || served < Seconds(450)) return kNormalWait;
  return 2 * std::min(served, Seconds(3600));
}

// A 404 gives true; a 503 or no status at all gives false. The line is written in every case.
bool refused(const LineSink& sink, std::string_view tenant_id, std::string_view what, const Failure& failure) {
  if (failure.status) {
    sink(fmt::format("personal refresh: {} on {}: runtime answered {}", what, tenant_id, *failure.status));
    return *failure.status < 500;
  }
  sink(fmt::format("personal refresh: {} on {}: runtime unreachable", what, tenant_id));
  return false;
}

bool quiet_status(std::string_view status) { return std::find(kQuiet.begin(), kQuiet.end(), status) != kQuiet.end(); }

}  // namespace velmoria::personal_brain::refresh_rules
