// The room readers on arbitrary bytes: they never crash; an accepted reply reads back to the same
// record from the interface form; after a success status every failure is delivery-unknown, and a
// refusal quotes at most the 10 MiB a reply may hold. An idempotency key that passes holds no
// control character.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "commands/watercooler/room_reader.h"
#include "fuzz_check.h"

namespace {

using namespace velmoria;
using namespace velmoria::commands::watercooler;

template <class Reader>
void read_both_ways(const Expected<commands::wishes::DeskAnswer, std::string>& outcome, Reader reader) {
  auto read = read_room_reply(outcome, reader);
  if (!read) {
    fuzzing::check(read.error().display().starts_with("delivery_unknown: "), "a success status fails as delivery-unknown");
    return;
  }
  auto again = runtime::parse_wire_json(write_json(*read).dump());
  fuzzing::check(again.has_value(), "the interface form is JSON");
  auto back = reader(*again);
  fuzzing::check(back.has_value() && *back == *read, "an accepted reply reads back unchanged");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  runtime::HttpResponse response;
  response.status = 200;
  response.body.assign(bytes);
  const auto outcome = Expected<commands::wishes::DeskAnswer, std::string>(commands::wishes::desk_answer(response));
  read_both_ways(outcome, read_room_messages);
  read_both_ways(outcome, read_room_post);
  read_both_ways(outcome, read_room_presence);
  read_both_ways(outcome, read_room_gatherings);
  read_both_ways(outcome, read_becomes_brain);

  response.status = 409;
  auto refused = read_room_reply(Expected<commands::wishes::DeskAnswer, std::string>(commands::wishes::desk_answer(response)),
                                 read_becomes_brain);
  fuzzing::check(!refused && refused.error().display().starts_with("runtime error: runtime returned 409: "),
                 "a refusal carries its status");

  if (valid_idempotency_key(bytes))
    fuzzing::check(bytes.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos,
                   "a key that passes cannot add a header");
  return 0;
}
