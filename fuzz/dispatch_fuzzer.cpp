// Feeds arbitrary payloads to a command that reads every argument kind, through the real dispatcher.
// The first input byte picks the payload's form (JSON text or raw bytes), the rest is the payload.
// Whatever arrives: exactly one reply, and it is one JSON document; the body runs only when the
// reply is a success, and a refusal is one of the reader's texts.
#include <atomic>
#include <cstdlib>
#include <string_view>

#include "ipc/dispatcher.h"
#include "support/every_kind_command.h"
#include "fuzz_check.h"

using namespace velmoria;
using velmoria::fuzzing::check;

namespace {

struct World {
  Pools pools{1, 1};
  AppHandle app{Context::process(), pools, nullptr};
  CommandTable table;
  World() { testing::declare_every_kind(table).inline_run(); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static World world;
  if (size == 0) return 0;
  Payload payload;
  std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  if (data[0] & 1) {
    payload = Bytes(data + 1, data + size);
  } else {
    auto parsed = parse_json(rest);  // the shell refuses what does not parse before dispatching
    if (!parsed) return 0;
    payload = std::move(*parsed);
  }
  const int runs_before = testing::every_kind_runs.load();
  int replies = 0;
  Reply reply;
  const bool handled = Dispatcher(world.table, world.app)
                           .dispatch(Invocation{std::string(testing::kEveryKindCommand), std::move(payload), {},
                                                [&](Reply r) {
                                                  ++replies;
                                                  reply = std::move(r);
                                                }});
  check(handled, "the command was not found");
  check(replies == 1, "an inline command did not reply exactly once");
  check(parse_json(reply.json).has_value(), "the reply is not one JSON document");
  const int ran = testing::every_kind_runs.load() - runs_before;
  check(ran == (reply.ok ? 1 : 0), "the body ran on a refused payload, or not on an accepted one");
  if (!reply.ok) {
    auto text = parse_json(reply.json);
    check(text && text->is_string(), "a refusal is not a text");
    check(text->get<std::string>().starts_with("invalid args"), "a refusal is not an argument reader's text");
  }
  return 0;
}
