// The personal brain's reply readers on arbitrary bytes: the floor profile and the interview
// seed. They never crash; a reply either reader accepts reads back unchanged from the interface
// form it is handed on in; the floor block built from any accepted profile is one of its honest
// states; and an interview reply is accepted for the answers it proves, and for no others.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "commands/personal_brain/floor_profile.h"
#include "commands/personal_brain/interview_seed.h"
#include "commands/personal_brain/preroll_blocks.h"
#include "fuzz_check.h"

namespace {

using namespace velmoria;
using namespace velmoria::commands;

void check_floor_profile(std::string_view body) {
  auto profile = floor_profile::read_floor_profile(body);
  if (!profile) return;
  for (const auto& reading : profile->recent_readings)
    fuzzing::check(reading.ts || reading.floor, "a reading without a text ts or floor is dropped");
  auto again = floor_profile::read_floor_profile(write_json(*profile).dump());
  fuzzing::check(again.has_value() && *again == *profile, "an accepted profile reads back unchanged");

  const auto block = preroll::floor_block(*profile);
  fuzzing::check(block.source == "floor", "the floor block is the floor's");
  const bool empty = profile->total_readings == 0 || profile->reason == "no_readings";
  fuzzing::check(block.status == (empty ? "empty" : "ok"), "an accepted profile is an empty or an ok block");
  fuzzing::check(!block.personal_access_reason, "only a refusal carries a personal-access reason");
}

void check_interview_seed(std::string_view body) {
  auto reply = interview_seed_call::read_interview_seed_response(body);
  if (!reply) return;
  auto again = interview_seed_call::read_interview_seed_response(write_json(*reply).dump());
  fuzzing::check(again.has_value() && *again == *reply, "an accepted interview reply reads back unchanged");

  // The answers the reply proves it sealed: accepted exactly when it is a clean success.
  std::vector<InterviewAnswer> proved;
  for (const auto& memory : reply->memories) proved.push_back(InterviewAnswer{memory.kind, memory.verbatim});
  const bool clean = reply->ok && (proved.empty() ? reply->skipped_all && !reply->sealed && reply->hints.empty()
                                                  : reply->sealed && !reply->skipped_all);
  fuzzing::check(interview_seed_call::accepted(*reply, proved) == clean, "a reply is accepted for what it proves");
  if (!proved.empty()) {
    auto other = proved;
    other.back().text += "x";
    fuzzing::check(!interview_seed_call::accepted(*reply, other), "other words are never taken as sealed");
    other = proved;
    other.push_back(proved.back());
    fuzzing::check(!interview_seed_call::accepted(*reply, other), "a missing memory is never taken as sealed");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  check_floor_profile(body);
  check_interview_seed(body);
  return 0;
}
