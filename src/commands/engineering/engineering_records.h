// The engineering canvas's records: the committed roadmap and the tenant's guard chain, with the
// same snake_case keys on the runtime wire and towards the interface. Optional fields carry the
// canvas's honesty states (never connected, nothing open, degraded, truncated) and pass through
// untouched.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "core/record.h"

namespace velmoria::commands::engineering {

// The keys in fields() are matched by the item table in engineering_reader.cpp, so a renamed or
// added member has to be changed in both places.
struct RoadmapItem {
  std::string identifier;
  std::string title;
  // For the optional strings an empty optional and an empty string are different values, and both
  // survive the trip to the interface.
  std::optional<std::string> url;
  // Read as any 32-bit integer; the reader does not check the range, so code that indexes by
  // priority must do so itself.
  std::int32_t priority = 0;
  std::string priority_label;
  std::optional<std::string> state_name;
  std::optional<std::string> state_type;
  std::optional<std::string> team_key;
  std::optional<std::string> due_date;
  std::optional<std::string> updated_at;
  // The initial 0 lies outside the 1-based positions, so it marks an item that has not been filled
  // from a reply.
  std::int32_t rank = 0;

  VELMORIA_RECORD(RoadmapItem, " One committed build item, field for field the runtime's.")
  static constexpr auto fields() {
    return std::tuple{field("identifier", &RoadmapItem::identifier, " The issue key, for example \"VMA-4159\"."),
                      field("title", &RoadmapItem::title, " The tracker's title, verbatim."),
                      field("url", &RoadmapItem::url, " Link back to Linear, when the ingest stored one."),
                      field("priority", &RoadmapItem::priority, " 0 none, 1 urgent, through 4 low."),
                      field("priority_label", &RoadmapItem::priority_label, " \"P1\" to \"P4\", or \"P-\"."),
                      field("state_name", &RoadmapItem::state_name, " For example \"In Progress\"; absent when the ingest stored none."),
                      field("state_type", &RoadmapItem::state_type, " triage, backlog, unstarted or started."),
                      field("team_key", &RoadmapItem::team_key, " The Linear team key, for example \"VMA\"."),
                      field("due_date", &RoadmapItem::due_date, " The Linear due date, if set."),
                      field("updated_at", &RoadmapItem::updated_at, " The Linear last-update time."),
                      field("rank", &RoadmapItem::rank, " 1-based position in the committed order: render by it.")};
  }
  // The defaulted comparison covers each member, including ones added later, whereas the tuple in
  // fields() has to be extended by hand.
  bool operator==(const RoadmapItem&) const = default;
};

// The three strings are required together: the reader accepts either no degrade at all or one with
// all of them.
struct RoadmapDegrade {
  std::string failure_reason;
  std::string last_error;
  // Kept as the text received; nothing here parses it as a time, so it should not be compared or
  // sorted as one without parsing.
  std::string at;

  VELMORIA_RECORD(RoadmapDegrade, " The last refresh failure of a degraded roadmap source.")
  static constexpr auto fields() {
    return std::tuple{field("failure_reason", &RoadmapDegrade::failure_reason, " Why the refresh failed, from the runtime's closed, customer-safe set."),
                      field("last_error", &RoadmapDegrade::last_error, " The last error of the refresh, as the runtime states it."), field("at", &RoadmapDegrade::at, " When the failure happened.")};
  }
  bool operator==(const RoadmapDegrade&) const = default;
};

// An empty items list has to be read together with the other members. With synced_at empty the
// source has never synced, while a set degrade means the last refresh failed, so emptiness alone
// does not say why nothing is shown.
struct EngineeringRoadmap {
  // The reader keeps the order of the wire array, and each item's rank states its place as well;
  // sorting the vector elsewhere would break the agreement between the two.
  std::vector<RoadmapItem> items;
  std::optional<std::string> synced_at;
  std::optional<RoadmapDegrade> degrade;
  // Unlike its optional neighbours this is a plain bool, so a reply that does not say whether the
  // list was cut cannot be told apart from one that says false.
  bool truncated = false;
  std::optional<std::string> reason;

  VELMORIA_RECORD(EngineeringRoadmap, " The committed roadmap, in committed order, with its honesty states.")
  static constexpr auto fields() {
    return std::tuple{field("items", &EngineeringRoadmap::items, " Already in committed order; never re-sorted."),
                      defaulted_field("synced_at", &EngineeringRoadmap::synced_at, " Null: never synced."),
                      defaulted_field("degrade", &EngineeringRoadmap::degrade, " Present when the last refresh failed; items are the last good ones."),
                      defaulted_field("truncated", &EngineeringRoadmap::truncated, " The cache held more than its ceiling."),
                      defaulted_field("reason", &EngineeringRoadmap::reason, " \"not_configured\" or \"no_items\" when the list is empty.")};
  }
  bool operator==(const EngineeringRoadmap&) const = default;
};

// Its five wire keys are all required by the reader, so the initial values below show up only in
// records built in code, not in parsed ones.
struct TenantGuardPublic {
  std::string name;
  std::string description;
  // A disabled guard can be in the list too, so the length of the chain is not the number of
  // guards that run.
  bool enabled = false;
  // The reader neither sorts by this value nor checks it for duplicates; the vector keeps the
  // sequence of the wire.
  std::int32_t order = 0;
  bool builtin = false;

  VELMORIA_RECORD(TenantGuardPublic, " One guard of the tenant's effective chain, the customer-safe projection.")
  static constexpr auto fields() {
    return std::tuple{field("name", &TenantGuardPublic::name, " Stable guard id, for example \"language_detection\" or \"audit_log_injector\"."), field("description", &TenantGuardPublic::description, " Human-readable one-line role of the guard."),
                      field("enabled", &TenantGuardPublic::enabled, " Whether the guard runs for this tenant: the effective state, which the runtime composes from the\n"
                        " registry default and the tenant's override."), field("order", &TenantGuardPublic::order, " Run order, lowest first; the chain is sorted by it on the wire."),
                      field("builtin", &TenantGuardPublic::builtin, " True for a canonical guard pre-loaded for every tenant.")};
  }
  bool operator==(const TenantGuardPublic&) const = default;
};

// Comparison goes through the vector element by element, so two chains with the same guards in a
// different sequence are unequal.
struct EngineeringGuardChain {
  std::string tenant_id;
  std::vector<TenantGuardPublic> guards;

  VELMORIA_RECORD(EngineeringGuardChain, " The bearer tenant's effective guard chain, lowest order first.")
  static constexpr auto fields() {
    return std::tuple{field("tenant_id", &EngineeringGuardChain::tenant_id, " Echoed by the runtime; shown, never trusted."),
                      field("guards", &EngineeringGuardChain::guards, " An empty list is real state.")};
  }
  bool operator==(const EngineeringGuardChain&) const = default;
};

}  // namespace velmoria::commands::engineering
