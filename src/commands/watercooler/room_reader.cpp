/*
 * Reads the JSON replies of the team-room calls into records. Each record has a table that pairs a
 * wire name with a member, a value reader and whether the field is required, and
 * runtime::read_wire_record applies it. Tables for nested records sit in their own functions, so
 * list readers and single-record readers can share them. The last function stands apart and tests
 * a key before it becomes a header.
 */
#include "commands/watercooler/room_reader.h"

#include "commands/desk_wire.h"

namespace velmoria::commands::watercooler {

using namespace desk_wire;

namespace {

// Short references to the runtime's readers that keep the tables legible; `os` goes with the
// optional entries.
const auto& s = runtime::read_wire_string;
const auto& os = runtime::read_wire_optional_string;
const auto& b = runtime::read_wire_bool;

const std::vector<WireField<RoomMessageDto>>& message_fields() {
  using M = RoomMessageDto;
  // Built once, on first use, and alive until the program ends, so the returned reference stays
  // valid. A table at namespace scope would instead depend on the order of initialisation across
  // source files.
  static const std::vector<WireField<M>> f{required("message_id", &M::message_id, s), required("gathering_id", &M::gathering_id, s),
                                           required("author_id", &M::author_id, s),   required("author_kind", &M::author_kind, s),
                                           required("body", &M::body, s),             optional("parent_id", &M::parent_id, os),
                                           required("created_at", &M::created_at, s)};
  return f;
}

// Reads a single message, for the reply to a post. Pages use the same table through wire_records,
// so a changed field reaches both.
WireResult<RoomMessageDto> read_message(const WireValue& v) {
  return runtime::read_wire_record<RoomMessageDto>(v, "RoomMessageDto", message_fields());
}

const std::vector<WireField<RoomPresenceDto>>& presence_fields() {
  using P = RoomPresenceDto;
  static const std::vector<WireField<P>> f{required("actor_id", &P::actor_id, s), required("actor_kind", &P::actor_kind, s),
                                           required("last_seen_at", &P::last_seen_at, s)};
  return f;
}

const std::vector<WireField<RoomGatheringDto>>& gathering_fields() {
  using G = RoomGatheringDto;
  static const std::vector<WireField<G>> f{required("gathering_id", &G::gathering_id, s), required("title", &G::title, s),
                                           required("status", &G::status, s), required("created_at", &G::created_at, s),
                                           required("last_activity_at", &G::last_activity_at, s)};
  return f;
}

}  // namespace

WireResult<RoomMessagesResponse> read_room_messages(const WireValue& v) {
  using R = RoomMessagesResponse;
  // Building this table calls message_fields(), which builds its own first if needed. The cursor
  // is the one optional entry here.
  static const std::vector<WireField<R>> f{
      required("tenant_id", &R::tenant_id, s), required("room_available", &R::room_available, b),
      required("gathering_id", &R::gathering_id, s),
      required("messages", &R::messages, runtime::wire_records(message_fields(), "RoomMessageDto")),
      optional("next_before", &R::next_before, os)};
  return runtime::read_wire_record<R>(v, "RoomMessagesResponse", f);
}

WireResult<RoomPostResponse> read_room_post(const WireValue& v) {
  using R = RoomPostResponse;
  // The message is itself a record, so its entry takes read_message where the others take a scalar
  // reader.
  static const std::vector<WireField<R>> f{required("tenant_id", &R::tenant_id, s), required("message", &R::message, read_message)};
  return runtime::read_wire_record<R>(v, "RoomPostResponse", f);
}

WireResult<RoomPresenceResponse> read_room_presence(const WireValue& v) {
  using R = RoomPresenceResponse;
  static const std::vector<WireField<R>> f{
      required("tenant_id", &R::tenant_id, s), required("room_available", &R::room_available, b),
      required("present", &R::present, runtime::wire_records(presence_fields(), "RoomPresenceDto"))};
  return runtime::read_wire_record<R>(v, "RoomPresenceResponse", f);
}

WireResult<RoomGatheringsResponse> read_room_gatherings(const WireValue& v) {
  using R = RoomGatheringsResponse;
  // The list entry needs the nested table and the record's name, the same two things
  // read_wire_record takes.
  static const std::vector<WireField<R>> f{
      required("tenant_id", &R::tenant_id, s), required("room_available", &R::room_available, b),
      required("gatherings", &R::gatherings, runtime::wire_records(gathering_fields(), "RoomGatheringDto"))};
  return runtime::read_wire_record<R>(v, "RoomGatheringsResponse", f);
}

WireResult<BecomesBrainResponse> read_becomes_brain(const WireValue& v) {
  using B = BecomesBrainResponse;
  // `created` is neither required nor optional: it takes the Defaulted presence, and its entry is
  // spelled out in full, with the member bound through wire_member.
  static const std::vector<WireField<B>> f{required("tenant_id", &B::tenant_id, s),
                                           required("gathering_id", &B::gathering_id, s),
                                           required("written", &B::written, b),
                                           {"created", WireField<B>::Presence::Defaulted, runtime::wire_member(&B::created, b)},
                                           required("sha8", &B::sha8, s),
                                           optional("recap_message_id", &B::recap_message_id, os)};
  return runtime::read_wire_record<B>(v, "BecomesBrainResponse", f);
}

// Refuses control characters, among them carriage return (0x0D) and line feed (0x0A), while a
// space (0x20) passes. An empty key passes too, as there is no byte to refuse.
bool valid_idempotency_key(std::string_view key) {
  for (char c : key) {
    // Where char is signed, a byte such as 0xC3 would be -61 and count as below 0x20; as unsigned
    // it is 195 and passes.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) return false;
  }
  return true;
}

}  // namespace velmoria::commands::watercooler
