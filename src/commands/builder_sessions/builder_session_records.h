// A builder session's start: the three fields the runtime accepts, sent unchanged, and the
// runtime's answer, passed to the interface as received once it proves a complete start.
#pragma once

#include <string>
#include <tuple>

#include "core/record.h"

namespace velmoria::commands::builder_sessions {

// builder_session_start writes this to the request body without checking the values first, so
// empty text is sent as it is.
struct BuilderSessionStartRequest {
  std::string wish_text;
  std::string gathering_title;
  std::string idempotency_key;

  VELMORIA_RECORD(BuilderSessionStartRequest, " A start the member asked for; the key is kept for every retry of it.")
  static constexpr auto fields() {
    using R = BuilderSessionStartRequest;
    return std::tuple{field("wish_text", &R::wish_text, " The member's wish, as typed."),
                      field("gathering_title", &R::gathering_title, " The title of the gathering to open."),
                      field("idempotency_key", &R::idempotency_key, " Minted once per start, sent again on each retry.")};
  }
  bool operator==(const BuilderSessionStartRequest&) const = default;
};

// read_wish requires the id, and check_atomic_contract refuses one that is empty after trimming.
struct BuilderSessionWishDto {
  std::string id;

  VELMORIA_RECORD(BuilderSessionWishDto, "")
  static constexpr auto fields() { return std::tuple{field("id", &BuilderSessionWishDto::id)}; }
  bool operator==(const BuilderSessionWishDto&) const = default;
};

// All five keys are required by read_gathering, but only gathering_id is checked further. The
// status and both times stay plain strings as received, so no date format is enforced here.
struct BuilderSessionGatheringDto {
  std::string gathering_id;
  std::string title;
  std::string status;
  std::string created_at;
  std::string last_activity_at;

  VELMORIA_RECORD(BuilderSessionGatheringDto, "")
  static constexpr auto fields() {
    using G = BuilderSessionGatheringDto;
    return std::tuple{field("gathering_id", &G::gathering_id), field("title", &G::title), field("status", &G::status),
                      field("created_at", &G::created_at), field("last_activity_at", &G::last_activity_at)};
  }
  bool operator==(const BuilderSessionGatheringDto&) const = default;
};

// The JSON names in fields() also appear in read_start's table; a member added here needs an entry
// there too, or reading leaves it at its default. tenant_id must equal the requested scope
// exactly, without trimming, unlike the session, wish and gathering ids.
struct BuilderSessionStartResponse {
  std::string session_id;
  std::string tenant_id;
  BuilderSessionWishDto wish;
  BuilderSessionGatheringDto gathering;
  // The default does not stand in for a missing value in a reply, as read_start requires the key.
  bool replayed = false;

  VELMORIA_RECORD(BuilderSessionStartResponse, " A complete start: a durable wish and a real gathering for this session.")
  static constexpr auto fields() {
    using S = BuilderSessionStartResponse;
    return std::tuple{field("session_id", &S::session_id), field("tenant_id", &S::tenant_id),
                      field("wish", &S::wish), field("gathering", &S::gathering),
                      field("replayed", &S::replayed, " True when the runtime replayed an earlier start of the same key.")};
  }
  bool operator==(const BuilderSessionStartResponse&) const = default;
};

}  // namespace velmoria::commands::builder_sessions
