// The member's floor and pattern profile, computed by the runtime over the sealed journal on every
// ask: counts per floor and band, the dominant floor, loops, recurring terms, a trend and the
// recent dated readings. No prose leaves the runtime through it; an empty corpus is an answer
// ("no_readings"), and a failure is an error, never a made-up profile.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "auth/active_tenant.h"
#include "core/record.h"
#include "ipc/async.h"
#include "ipc/command_table.h"
#include "runtime/wire_json.h"

namespace velmoria::commands {

struct FloorLoop {
  std::string floor;
  std::uint32_t length = 0;
  std::string start_ts;
  std::string end_ts;

  VELMORIA_RECORD(FloorLoop, " A run of consecutive readings on the same floor.")
  static constexpr auto fields() {
    return std::tuple{field("floor", &FloorLoop::floor, " The floor the run stays on."),
                      field("length", &FloorLoop::length, " The run length, in readings."),
                      field("start_ts", &FloorLoop::start_ts, " When the run's first reading was written."),
                      field("end_ts", &FloorLoop::end_ts, " When the run's last reading was written.")};
  }
  bool operator==(const FloorLoop&) const = default;
};

struct RecurringTerm {
  std::string term;
  std::uint32_t count = 0;

  VELMORIA_RECORD(RecurringTerm, " A term that recurs in the sealed journal prose.")
  static constexpr auto fields() {
    return std::tuple{field("term", &RecurringTerm::term, " The term."),
                      field("count", &RecurringTerm::count, " How often it recurs.")};
  }
  bool operator==(const RecurringTerm&) const = default;
};

struct FloorReading {
  std::optional<std::string> ts;
  std::optional<std::string> floor;

  VELMORIA_RECORD(FloorReading, " One dated reading of the sealed journal: when and on which floor, never its prose.")
  static constexpr auto fields() {
    return std::tuple{field("ts", &FloorReading::ts, " When the entry was written."),
                      field("floor", &FloorReading::floor, " The entry's floor.")};
  }
  bool operator==(const FloorReading&) const = default;
};

struct FloorProfile {
  bool ok = false;
  std::uint32_t total_readings = 0;
  std::map<std::string, std::uint32_t> floor_counts;
  std::map<std::string, std::uint32_t> band_counts;
  std::uint32_t unmapped = 0;
  std::optional<std::string> dominant_floor;
  std::vector<FloorLoop> loops;
  std::vector<RecurringTerm> recurring_terms;
  std::string trend;
  std::optional<std::uint32_t> window_days;
  std::optional<std::string> latest_entry_ts;
  std::vector<FloorReading> recent_readings;
  std::optional<std::string> reason;

  VELMORIA_RECORD(FloorProfile, " The member's floor and pattern profile, recomputed by the runtime.")
  static constexpr auto fields() {
    return std::tuple{
        field("ok", &FloorProfile::ok),
        field("total_readings", &FloorProfile::total_readings),
        defaulted_field("floor_counts", &FloorProfile::floor_counts),
        defaulted_field("band_counts", &FloorProfile::band_counts),
        defaulted_field("unmapped", &FloorProfile::unmapped),
        defaulted_field("dominant_floor", &FloorProfile::dominant_floor, " The dominant floor, if any."),
        defaulted_field("loops", &FloorProfile::loops, " The detected loops, in the runtime's order."),
        defaulted_field("recurring_terms", &FloorProfile::recurring_terms, " Recurring terms, in the runtime's order."),
        field("trend", &FloorProfile::trend, " \"improving\", \"declining\", \"flat\" or \"insufficient\"."),
        defaulted_field("window_days", &FloorProfile::window_days),
        defaulted_field("latest_entry_ts", &FloorProfile::latest_entry_ts,
              " The most recent entry of the whole sealed corpus, not only the window."),
        defaulted_field("recent_readings", &FloorProfile::recent_readings, " Recent dated readings, newest first."),
        defaulted_field("reason", &FloorProfile::reason, " \"no_readings\" on an empty corpus.")};
  }
  bool operator==(const FloorProfile&) const = default;
};

namespace floor_profile {

// A 200 body: `ok`, `total_readings` and `trend` required, the rest defaulted when missing,
// `recent_readings` read leniently (an odd value costs that list or that row, never the profile).
runtime::WireResult<FloorProfile> read_floor_profile(std::string_view body);

}  // namespace floor_profile

// The floor-profile call for a checked scope: POST /personal/floor-profile with no body.
Expected<FloorProfile, IpcError> run_floor_profile_call(const std::string& scope_id);

Async<Expected<FloorProfile, IpcError>> personal_floor_profile_fetch(std::string scope_id,
                                                                    State<auth::ActiveTenant> active);

void declare_floor_profile_commands(CommandTable& table);

}  // namespace velmoria::commands
