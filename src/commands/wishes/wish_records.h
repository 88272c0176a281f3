// The wish records: the same snake_case keys on the runtime wire and towards the interface, every
// key always written, an absent optional value as null.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

#include "core/record.h"

namespace velmoria::commands::wishes {

// A plan appears in both WishRecordDto and WishTriageResponseDto as an optional held by value.
// std::optional needs the complete type, so this struct has to stay above both of them.
struct PublicPlanDto {
  std::string plan_id;
  std::string title;
  std::string public_plan_block;
  // An empty optional and an optional holding "" are different values: the first means the plan
  // names no surface, the second is a text of length zero. The two also compare unequal.
  std::optional<std::string> surface;
  std::optional<std::string> difficulty;

  VELMORIA_RECORD(PublicPlanDto, " The published part of a fix plan: exactly these five fields, nothing of the private issue.")
  static constexpr auto fields() {
    // Each entry ties a wire key to a member pointer, so renaming the C++ member leaves the wire
    // unchanged, while editing the quoted key changes the contract with the runtime. A member
    // added to the struct without an entry here stays out of the tuple, though operator== would
    // still compare it.
    return std::tuple{field("plan_id", &PublicPlanDto::plan_id, " The plan's id."), field("title", &PublicPlanDto::title, " The plan's title."),
                      field("public_plan_block", &PublicPlanDto::public_plan_block, " The plan's published text."),
                      field("surface", &PublicPlanDto::surface, " The part of the product the plan concerns."),
                      field("difficulty", &PublicPlanDto::difficulty, " starter, moderate, deep, or null.")};
  }
  // Compares the members themselves and not the tuple above; two absent optionals count as equal.
  bool operator==(const PublicPlanDto&) const = default;
};

// Both texts are plain strings, so the record has no way to say "no such connector". That case is
// expressed one level up, by WishTriageResponseDto::already_available being empty.
struct CapabilityAvailabilityDto {
  std::string source_slug;
  std::string display_name;

  VELMORIA_RECORD(CapabilityAvailabilityDto, " On a build wish: the connector the member asked for already exists.")
  static constexpr auto fields() {
    return std::tuple{field("source_slug", &CapabilityAvailabilityDto::source_slug, " The connector's source slug."),
                      field("display_name", &CapabilityAvailabilityDto::display_name, " The connector's display name.")};
  }
  bool operator==(const CapabilityAvailabilityDto&) const = default;
};

// The record that all wish replies are built from: bare, in a list, or inside a submit or triage
// answer. The struct checks nothing itself; the commands pass each record they receive to
// validate_record before returning it.
struct WishRecordDto {
  std::string id;
  // Has to match the requested workspace byte for byte in validate_record, so a difference in
  // letter case alone is enough to refuse the record.
  std::string tenant_id;
  std::string author;
  std::string raw_text;
  // Kept as text and not as an enum, so a lane this client does not know can still be held and
  // shown instead of making the record unreadable.
  std::optional<std::string> lane;
  std::string status;
  // A string that itself contains JSON. Reading the record does not open it, so a consumer has to
  // parse it a second time.
  std::optional<std::string> triage_metadata;
  std::optional<std::string> destination;
  std::optional<std::string> watercooler_room_id;
  std::optional<std::string> build_id;
  std::optional<std::string> catalog_item_id;
  // Both times stay text and are never turned into a clock value here. Equality is therefore
  // textual: the same instant written in two notations makes two records differ.
  std::string created_at;
  std::string updated_at;
  // Signed so that a negative count can be read and then refused by validate_record: -1 fits the
  // type and fails the check, 0 passes.
  std::int64_t demand_count = 0;
  std::optional<PublicPlanDto> published_plan;

  VELMORIA_RECORD(WishRecordDto, " One wish of a workspace, as the runtime serves it.")
  static constexpr auto fields() {
    using W = WishRecordDto;
    return std::tuple{field("id", &W::id, " The wish's id, given by the runtime; it names the wish in the routes below."),
                      field("tenant_id", &W::tenant_id, " The workspace the wish belongs to."),
                      field("author", &W::author, " \"tenant:...\" for a member, \"operator:...\" for an operator."),
                      field("raw_text", &W::raw_text, " The wish in the member's words."),
                      field("lane", &W::lane, " account, signal, build, or null."),
                      field("status", &W::status, " submitted, triaged or resolved."),
                      field("triage_metadata", &W::triage_metadata, " The runtime's triage details as one JSON text."),
                      field("destination", &W::destination, " keep_local, marketplace, core, or null."),
                      field("watercooler_room_id", &W::watercooler_room_id, " A team-room gathering linked to the wish."),
                      field("build_id", &W::build_id, " The build linked to the wish."),
                      field("catalog_item_id", &W::catalog_item_id, " The catalog item linked to the wish."),
                      field("created_at", &W::created_at, " When the wish was filed, in the runtime's notation."),
                      field("updated_at", &W::updated_at, " When it last changed, in the runtime's notation."),
                      field("demand_count", &W::demand_count, " The demand the runtime counted; never below zero."),
                      field("published_plan", &W::published_plan,
                            " A published fix plan matching the wish, resolved again on every read; may be missing.")};
  }
  bool operator==(const WishRecordDto&) const = default;
};

// The runtime wraps the record one level deep, as {"wish": {...}}. The member is not optional, so
// wish_submit can validate it without first asking whether it is there.
struct WishSubmitResponseDto {
  WishRecordDto wish;

  VELMORIA_RECORD(WishSubmitResponseDto, "")
  static constexpr auto fields() {
    return std::tuple{
        field("wish", &WishSubmitResponseDto::wish, " The wish as filed, or the existing open wish that it refreshed.")};
  }
  bool operator==(const WishSubmitResponseDto&) const = default;
};

// Travels only outwards: wish_triage writes it as the request body, and the runtime's answer comes
// back as WishTriageResponseDto.
struct WishTriageClassificationDto {
  std::string lane;
  // Sent as given; wish_triage neither rounds nor clamps it, because judging the proposal is the
  // runtime's part.
  double confidence = 0;
  // Absent still means written: a build proposal goes out as
  // {"lane":"build","confidence":0.8,"signal_subroute":null}.
  std::optional<std::string> signal_subroute;

  VELMORIA_RECORD(WishTriageClassificationDto,
                  " The triage proposal made on the client. The runtime validates it again and fails closed; the lane"
                  " is plain text so an unknown lane reaches its disambiguation.")
  static constexpr auto fields() {
    using C = WishTriageClassificationDto;
    return std::tuple{field("lane", &C::lane, " The proposed lane."),
                      field("confidence", &C::confidence, " The classifier's confidence."),
                      field("signal_subroute", &C::signal_subroute, " The proposed sub-route, for a signal wish.")};
  }
  // Confidence is compared exactly, so 0.1 + 0.2 and 0.3 count as different, and a NaN makes a
  // proposal unequal even to itself.
  bool operator==(const WishTriageClassificationDto&) const = default;
};

struct WishTriageResponseDto {
  // May be absent in a valid verdict, so test it before use; wish_triage validates the record only
  // when there is one.
  std::optional<WishRecordDto> wish;
  std::optional<std::string> lane;
  std::optional<std::string> signal_subroute;
  std::optional<std::string> routed_to;
  double confidence = 0;
  // Plain text, so a code added by the runtime needs no change to this type; whoever words the
  // codes needs an answer for an unknown one.
  std::string reason_code;
  bool needs_disambiguation = false;
  std::optional<PublicPlanDto> published_plan;
  std::optional<CapabilityAvailabilityDto> already_available;

  VELMORIA_RECORD(WishTriageResponseDto,
                  " The runtime's triage verdict. needs_disambiguation true: the wish was left untouched and the member"
                  " is asked which lane was meant. reason_code is the runtime's closed code set; the interface words it.")
  static constexpr auto fields() {
    using R = WishTriageResponseDto;
    return std::tuple{field("wish", &R::wish, " The wish after triage."),
                      field("lane", &R::lane, " The lane the runtime settled on."),
                      field("signal_subroute", &R::signal_subroute),
                      field("routed_to", &R::routed_to, " Where the wish was routed."),
                      field("confidence", &R::confidence),
                      field("reason_code", &R::reason_code),
                      field("needs_disambiguation", &R::needs_disambiguation),
                      defaulted_field("published_plan", &R::published_plan,
                            " On a signal wish, a published fix plan for what the member described; a best-effort hint."),
                      defaulted_field("already_available", &R::already_available,
                            " On a build wish, the connector asked for already exists; a best-effort hint.")};
  }
  bool operator==(const WishTriageResponseDto&) const = default;
};

// Also outbound only: wish_build_outcome sends it and gets the updated WishRecordDto in return.
struct WishBuildOutcomeDto {
  std::string build_id;
  std::optional<std::string> artifact_ref;
  // Starts false, so an outcome that was only partly filled in does not claim success.
  bool ok = false;
  std::string stop_reason;
  // Optional, unlike actual_steps, because "no estimate was made" (null) must stay distinct from
  // an estimate of 0.
  std::optional<std::int64_t> estimated_steps;
  std::int64_t actual_steps = 0;
  bool used_fallback = false;
  std::string model;
  std::string effort;
  std::optional<std::string> account_id;
  std::string started_at;
  std::string finished_at;

  VELMORIA_RECORD(WishBuildOutcomeDto,
                  " The build-outcome write-back, sent unchanged on PATCH /admin/wishes/{tenant_id}/{wish_id}/build-outcome.")
  static constexpr auto fields() {
    using O = WishBuildOutcomeDto;
    return std::tuple{field("build_id", &O::build_id, " The build the outcome belongs to."),
                      field("artifact_ref", &O::artifact_ref, " What the build produced, if anything."),
                      field("ok", &O::ok, " Whether the build succeeded."),
                      field("stop_reason", &O::stop_reason, " Why the build stopped."),
                      field("estimated_steps", &O::estimated_steps, " The steps estimated beforehand, if any."),
                      field("actual_steps", &O::actual_steps, " The steps taken."),
                      field("used_fallback", &O::used_fallback, " Whether a fallback route served the build."),
                      field("model", &O::model, " The model that ran the build."),
                      field("effort", &O::effort, " The reasoning effort used."),
                      field("account_id", &O::account_id, " The linked account that ran it, if any."),
                      field("started_at", &O::started_at),
                      field("finished_at", &O::finished_at)};
  }
  bool operator==(const WishBuildOutcomeDto&) const = default;
};

}  // namespace velmoria::commands::wishes
