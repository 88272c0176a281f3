/*
 * Turns the coach's two runtime replies into records or into one error sentence. The status is
 * judged first: only a 200 has its body read against a field list that says which members must be
 * there, and the other statuses become fixed texts, some followed by the detail taken from the
 * body. The small builder at the end makes the body of the grounding request.
 */
#include "commands/health/health_readers.h"

#include <fmt/format.h>

#include "commands/retrieval/retrieval_edge_scan.h"
#include "runtime/wire_json.h"

namespace velmoria::commands::health {

namespace {

using runtime::WireField;
using runtime::wire_member;


// The prompts, the disclaimer and the reading count must be present, or the read fails. The other
// three may be left out: without a reason coaching goes ahead, and pending units that are missing
// or null mean that no scan is needed.
const std::vector<WireField<CoachGroundingResponse>>& grounding_fields() {
  using G = CoachGroundingResponse;
  using P = WireField<G>::Presence;
  static const std::vector<WireField<G>> fields = {
      {"coach_system", P::Required, wire_member(&G::coach_system, runtime::read_wire_string)},
      {"coach_user", P::Required, wire_member(&G::coach_user, runtime::read_wire_string)},
      {"disclaimer", P::Required, wire_member(&G::disclaimer, runtime::read_wire_string)},
      {"total_readings", P::Required, wire_member(&G::total_readings, runtime::read_wire_u32)},
      {"metrics_covered", P::Defaulted, wire_member(&G::metrics_covered, runtime::read_wire_strings)},
      {"reason", P::Defaulted, wire_member(&G::reason, runtime::read_wire_optional_string)},
      {"needs_edge_scan", P::Defaulted,
       wire_member(&G::needs_edge_scan, retrieval::null_or_missing_as_empty(runtime::wire_records(
                                            retrieval::edge_scan_unit_fields(), "EdgeScanUnit")))},
  };
  return fields;
}

// clean has no fallback, so a reply without it is reported as malformed and not taken for a
// verdict; flags may be missing.
const std::vector<WireField<ValidateResponse>>& validate_fields() {
  using V = ValidateResponse;
  using P = WireField<V>::Presence;
  static const std::vector<WireField<V>> fields = {
      {"clean", P::Required, wire_member(&V::clean, runtime::read_wire_bool)},
      {"flags", P::Defaulted, wire_member(&V::flags, runtime::read_wire_strings)},
  };
  return fields;
}

IpcError refused(std::string text) { return IpcError::runtime(std::move(text)); }

std::string detail(std::string_view body) { return edge_scan::extract_detail(body); }

}  // namespace

Expected<CoachGroundingResponse, std::string> read_coach_grounding(std::string_view body) {
  return retrieval::read_object_body<CoachGroundingResponse>(body, "CoachGroundingResponse", grounding_fields());
}

Expected<ValidateResponse, std::string> read_validate(std::string_view body) {
  return retrieval::read_object_body<ValidateResponse>(body, "ValidateResponse", validate_fields());
}

// For example, 422 gives "invalid request: " and the body's detail, 404 gives a fixed text without
// looking at the body, and 500 lands in the default as "runtime returned status 500". A 204 lands
// there too, since 200 alone counts as success.
Expected<CoachGroundingResponse, IpcError> parse_coach_grounding(std::uint16_t status, std::string_view body) {
  switch (status) {
    case 200: {
      auto read = read_coach_grounding(body);
      if (!read) return std::unexpected(refused("malformed coach grounding: " + read.error()));
      return std::move(*read);
    }
    case 401: return std::unexpected(refused("authentication required: " + detail(body)));
    case 403: return std::unexpected(refused("personal credential required: " + detail(body)));
    case 404: return std::unexpected(refused("tenant not found"));
    case 422: return std::unexpected(refused("invalid request: " + detail(body)));
    case 503: return std::unexpected(refused("health coach unavailable: " + detail(body)));
    default: return std::unexpected(refused(fmt::format("runtime returned status {}", status)));
  }
}

// This table has no case for 404 or 422, so here they give the bare "runtime returned status 404"
// or 422 without the body's detail.
Expected<ValidateResponse, IpcError> parse_validate(std::uint16_t status, std::string_view body) {
  switch (status) {
    case 200: {
      auto read = read_validate(body);
      if (!read) return std::unexpected(refused("malformed validate verdict: " + read.error()));
      return std::move(*read);
    }
    case 401: return std::unexpected(refused("authentication required: " + detail(body)));
    case 403: return std::unexpected(refused("personal credential required: " + detail(body)));
    case 503: return std::unexpected(refused("health coach unavailable: " + detail(body)));
    default: return std::unexpected(refused(fmt::format("runtime returned status {}", status)));
  }
}

Json coach_grounding_body(const std::optional<std::string>& focus) {
  Json body = Json::object();
  // A focus that is set but empty is still sent, as an empty string; only an unset one leaves the
  // member out.
  if (focus) body["focus"] = *focus;
  return body;
}

}  // namespace velmoria::commands::health
