// Feeds arbitrary bytes to the person-routing state reader as a runtime reply. The first byte picks
// the requested source (gmail, drive, calendar); the rest is the body, asked for one fixed account.
// A state that is accepted is the asked account's and within every bound, and what the command
// would answer reads back as the same accepted state.
#include <cstdint>
#include <string_view>

#include "commands/person_routing/person_routing_checks.h"
#include "fuzz_check.h"

using namespace velmoria;
using namespace velmoria::commands::connectors;
using velmoria::fuzzing::check;

namespace {

constexpr std::string_view kAccount = "0123456789abcdef0123456789abcdef";
constexpr std::string_view kSources[] = {"gmail", "drive", "calendar"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view source = kSources[data[0] % 3];
  runtime::HttpResponse reply;
  reply.status = 200;
  reply.body.assign(reinterpret_cast<const char*>(data + 1), size - 1);
  auto state = read_person_routing_state(reply, source, kAccount);
  if (!state) {
    const auto text = state.error().without_kind_prefix();
    check(state.error().kind() == IpcError::Kind::Tenant &&
              (text.starts_with("malformed person routing state: ") ||
               text == "person routing state did not match the requested account"),
          "a refused state says why in one of the two texts");
    return 0;
  }
  check(state->version == 1 && state->revision <= kMaxRoutingRevision, "an accepted state has version 1 and a bounded revision");
  check(state->source == source && state->account_id == kAccount, "an accepted state is the asked account's");
  check(state->rules.size() <= kMaxRoutingRules && state->review_queue.size() <= kMaxReviewItems,
        "an accepted state holds at most 256 rules and 2000 review items");
  for (const auto& rule : state->rules) check(valid_person_routing_rule(rule), "every accepted rule is valid");
  for (const auto& item : state->review_queue)
    check(item.source == source && item.account_id == kAccount && item.reason == "unmatched",
          "every accepted review item is the asked account's and unmatched");
  const std::string written = write_json(*state).dump();
  runtime::HttpResponse again;
  again.status = 200;
  again.body = written;
  auto reread = read_person_routing_state(again, source, kAccount);
  check(reread.has_value() && write_json(*reread).dump() == written, "the answer reads back as the same state");
  return 0;
}
