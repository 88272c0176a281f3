// The team room's records: the same snake_case keys on the runtime wire and towards the interface,
// every key always written, an absent optional value as null.
#pragma once

#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "core/record.h"

namespace velmoria::commands::watercooler {

// Each record here works the same way: plain members hold the values, and `fields()` ties a wire
// key to a member through a member pointer, with a text that describes it. A new member therefore
// needs an entry in `fields()` as well, since the struct alone gives it no key, while the
// defaulted `operator==` picks it up by itself. Renaming a key changes both the runtime wire and
// the interface.
struct RoomMessageDto {
  std::string message_id;
  std::string gathering_id;
  std::string author_id;
  std::string author_kind;
  std::string body;
  // Empty is a meaning of its own here, a message that starts a thread, so an empty string must
  // not stand in for it.
  std::optional<std::string> parent_id;
  std::string created_at;

  VELMORIA_RECORD(RoomMessageDto, " One message of the team room.")
  static constexpr auto fields() {
    using M = RoomMessageDto;
    // The tuple has to stay a constant expression, and its entries differ in type because
    // `parent_id` is an optional while the other members are strings.
    return std::tuple{field("message_id", &M::message_id, " The message's id."),
                      field("gathering_id", &M::gathering_id, " The gathering the message belongs to."),
                      field("author_id", &M::author_id, " Who wrote it."),
                      field("author_kind", &M::author_kind, " The kind of author, in the runtime's words."),
                      field("body", &M::body, " The message text."),
                      field("parent_id", &M::parent_id, " The message this one answers; null for a thread's start."),
                      field("created_at", &M::created_at, " When the runtime stored it, in the runtime's own notation.")};
  }
  bool operator==(const RoomMessageDto&) const = default;
};

// The end of the history is told by `next_before`, not by the size of the page: three messages
// with a cursor mean older ones remain, and three with null mean there are none. The messages are
// held by value, so `RoomMessageDto` must stay defined above.
struct RoomMessagesResponse {
  std::string tenant_id;
  // Starts as false, so a record nobody has filled does not claim that the room is available.
  bool room_available = false;
  std::string gathering_id;
  std::vector<RoomMessageDto> messages;
  std::optional<std::string> next_before;

  VELMORIA_RECORD(RoomMessagesResponse, " One page of a gathering's messages.")
  static constexpr auto fields() {
    using R = RoomMessagesResponse;
    return std::tuple{field("tenant_id", &R::tenant_id, " The workspace, as the runtime echoes it."),
                      field("room_available", &R::room_available, " Whether the team room is available for this scope."),
                      field("gathering_id", &R::gathering_id, " The gathering the page belongs to."),
                      field("messages", &R::messages, " The page's messages in the runtime's order; may be empty."),
                      field("next_before", &R::next_before, " The cursor of the next older page; null when there is none.")};
  }
  bool operator==(const RoomMessagesResponse&) const = default;
};

// Holds the whole stored message rather than just an id, so the caller gets `message_id` and
// `created_at`, which the runtime sets, without a second read.
struct RoomPostResponse {
  std::string tenant_id;
  RoomMessageDto message;

  VELMORIA_RECORD(RoomPostResponse, "")
  static constexpr auto fields() {
    return std::tuple{field("tenant_id", &RoomPostResponse::tenant_id),
                      field("message", &RoomPostResponse::message, " The message as stored.")};
  }
  bool operator==(const RoomPostResponse&) const = default;
};

// The time stays text and is not parsed, so equality compares the notation and not the moment:
// 10:00Z and 10:00+00:00 count as different.
struct RoomPresenceDto {
  std::string actor_id;
  std::string actor_kind;
  std::string last_seen_at;

  VELMORIA_RECORD(RoomPresenceDto, " One actor present in the room.")
  static constexpr auto fields() {
    return std::tuple{field("actor_id", &RoomPresenceDto::actor_id, " Who is present."), field("actor_kind", &RoomPresenceDto::actor_kind, " What kind of actor it is, in the runtime's own words."),
                      field("last_seen_at", &RoomPresenceDto::last_seen_at, " When the runtime last heard from it, in the runtime's own notation.")};
  }
  bool operator==(const RoomPresenceDto&) const = default;
};

// The flag stands beside the list because an empty `present` has two readings: with
// `room_available` true nobody is there, with false the room itself is not available.
struct RoomPresenceResponse {
  std::string tenant_id;
  bool room_available = false;
  std::vector<RoomPresenceDto> present;

  VELMORIA_RECORD(RoomPresenceResponse, "")
  static constexpr auto fields() {
    using R = RoomPresenceResponse;
    return std::tuple{field("tenant_id", &R::tenant_id),
                      field("room_available", &R::room_available, " Whether the team room is available for this scope."),
                      field("present", &R::present,
                            " Who is present, each with their kind and when they were last seen.")};
  }
  bool operator==(const RoomPresenceResponse&) const = default;
};

// `status` is a string and not an enum, so a status word the runtime adds later still fits the
// record; code that compares it must expect words it does not know.
struct RoomGatheringDto {
  std::string gathering_id;
  std::string title;
  std::string status;
  std::string created_at;
  std::string last_activity_at;

  VELMORIA_RECORD(RoomGatheringDto, " One gathering of the team room.")
  static constexpr auto fields() {
    using G = RoomGatheringDto;
    return std::tuple{field("gathering_id", &G::gathering_id, " The gathering's id, the value that messages carry as `gathering_id`."), field("title", &G::title, " The gathering's title."), field("status", &G::status, " The gathering's status, in the runtime's own words."),
                      field("created_at", &G::created_at, " When the runtime created the gathering, in the runtime's own notation."), field("last_activity_at", &G::last_activity_at, " When it last saw activity, in the runtime's own notation.")};
  }
  bool operator==(const RoomGatheringDto&) const = default;
};

// As with presence, read `room_available` before taking an empty list to mean that there are no
// gatherings.
struct RoomGatheringsResponse {
  std::string tenant_id;
  bool room_available = false;
  std::vector<RoomGatheringDto> gatherings;

  VELMORIA_RECORD(RoomGatheringsResponse, "")
  static constexpr auto fields() {
    using R = RoomGatheringsResponse;
    return std::tuple{field("tenant_id", &R::tenant_id),
                      field("room_available", &R::room_available, " Whether the team room is available for this scope."),
                      field("gatherings", &R::gatherings, " The room's gatherings.")};
  }
  bool operator==(const RoomGatheringsResponse&) const = default;
};

// The three outcome members are read together. A first write has `written` true and `created`
// true; a replay for the same key has `written` true, `created` false and `recap_message_id` null.
// So success is judged by `written`, and a missing recap id is not a failure.
struct BecomesBrainResponse {
  std::string tenant_id;
  std::string gathering_id;
  bool written = false;
  // The initializer agrees with the `defaulted_field` entry below, whose text promises that an
  // absent key reads as true. Change the two together, or a record built in code and one read from
  // a reply without the key would differ.
  bool created = true;
  std::string sha8;
  std::optional<std::string> recap_message_id;

  VELMORIA_RECORD(BecomesBrainResponse,
                  " The outcome of turning a gathering's decision into a durable entry of the shared brain.")
  static constexpr auto fields() {
    using B = BecomesBrainResponse;
    return std::tuple{
        field("tenant_id", &B::tenant_id),
        field("gathering_id", &B::gathering_id),
        field("written", &B::written, " True when the decision is durably in the brain, an idempotent replay included."),
        defaulted_field("created", &B::created, " False when the runtime replayed an earlier write for the same key; absent reads as true."),
        field("sha8", &B::sha8, " The short hash of the written decision."),
        field("recap_message_id", &B::recap_message_id, " The recap message minted for the decision; null on a replay.")};
  }
  bool operator==(const BecomesBrainResponse&) const = default;
};

}  // namespace velmoria::commands::watercooler
