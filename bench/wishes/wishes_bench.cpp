// wish_list of 200 wishes and room_list_messages of a full page (20 messages) as the interface
// invokes them (dispatch, the scope check, the blocking worker, the keyring read of the bearer, one
// GET on a fresh connection, the strict reading and contract check, the answer's JSON). Beside each,
// in the same run against the same stand-in: a bare libcurl GET of the same request on a fresh
// connection. Goal: each command within 1.2 times its bare GET. The split: wish_list's reading and
// answer alone on this thread.
#include <benchmark/benchmark.h>

#include "bench/support/bare_http.h"
#include "bench/support/bench_backend.h"
#include "commands/wishes/wish_reader.h"
#include "ipc/command_table.h"
#include "runtime/http.h"
#include "runtime/wire_json.h"
#include "standins/runtime/standin.h"

namespace velmoria {
namespace {

constexpr std::string_view kTenant = "velmoria-dev";

bool post(const std::string& url, const std::string& bearer, const Json& body) {
  runtime::HttpRequest request;
  request.method = "POST";
  request.url = url;
  request.timeout = std::chrono::seconds(10);
  request.set_header("Authorization", "Bearer " + bearer);
  request.json_body(body);
  return request.send().has_value();
}

// 200 wishes and 21 messages (a full page with an older one behind it), through the stand-in's routes.
struct World {
  std::unique_ptr<standin::RuntimeStandin> standin;
  std::string wishes_url, room_url;
  World() {
    standin = standin::RuntimeStandin::start().value();
    const std::string base = standin->base_url();
    const std::string bearer = standin->seed().bearer;
    for (int i = 0; i < 200; ++i)
      if (!post(base + "/admin/wishes/velmoria-dev", bearer,
                Json{{"raw_text", fmt::format("Wish number {}: let the desk export the weekly report", i)}}))
        throw std::runtime_error("the stand-in did not take a wish");
    for (int i = 0; i < 21; ++i)
      if (!post(base + "/room/messages", bearer, Json{{"tenant_id", kTenant}, {"body", fmt::format("Message {} of the day", i)}}))
        throw std::runtime_error("the stand-in did not take a message");
    wishes_url = base + "/admin/wishes/velmoria-dev";
    room_url = base + "/room/messages?tenant_id=velmoria-dev&gathering_id=the-watercooler";
  }
};

World& world() {
  static World w;
  return w;
}

void run_command(benchmark::State& state, const std::string& name, const Json& args) {
  World& w = world();
  bench::run_command(state, {w.standin->base_url(), std::string(kTenant), w.standin->seed().bearer, "velmoria-wishes-bench"},
                     name, args);
}

void bare_get(benchmark::State& state, const std::string& url) {
  bench::bare_get_loop(state, url, {bench::bearer_line(world().standin->seed().bearer)});
}

void BM_WishList200(benchmark::State& state) { run_command(state, "wish_list", Json{{"tenantId", kTenant}}); }
BENCHMARK(BM_WishList200)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_BareCurlWishList(benchmark::State& state) { bare_get(state, world().wishes_url); }
BENCHMARK(BM_BareCurlWishList)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_RoomListMessagesFullPage(benchmark::State& state) {
  run_command(state, "room_list_messages", Json{{"scopeId", kTenant}});
}
BENCHMARK(BM_RoomListMessagesFullPage)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_BareCurlRoomPage(benchmark::State& state) { bare_get(state, world().room_url); }
BENCHMARK(BM_BareCurlRoomPage)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The split of wish_list, on this thread, for the reply of 200 wishes fetched once: the text
// parsed into the strict reader's tree alone (which the list no longer takes); the reply rule
// (read into the records); and the whole read, contract check and answer.
const commands::wishes::DeskAnswer& wish_list_reply(benchmark::State& state) {
  static const commands::wishes::DeskAnswer answer = [] {
    auto fetched = bench::bare_get(world().wishes_url, {bench::bearer_line(world().standin->seed().bearer)});
    if (!fetched || fetched->status != 200) return commands::wishes::DeskAnswer{};
    return commands::wishes::DeskAnswer{static_cast<std::uint16_t>(fetched->status), fetched->body};
  }();
  if (answer.status != 200) state.SkipWithError("the wish list could not be fetched");
  else state.counters["reply_bytes"] = static_cast<double>(answer.text->size());
  return answer;
}

using ReadWishes = Expected<std::vector<commands::wishes::WishRecordDto>, IpcError>;
ReadWishes read_wishes(const commands::wishes::DeskAnswer& answer) {
  return commands::wishes::read_wish_list_reply(Expected<commands::wishes::DeskAnswer, std::string>(answer));
}

void BM_Split_WishListParseAlone(benchmark::State& state) {
  const auto& answer = wish_list_reply(state);
  if (answer.status != 200) return;
  for (auto _ : state) {
    auto value = runtime::parse_wire_json(*answer.text);
    if (!value || value->items.size() != 200) {
      state.SkipWithError("the wish list did not parse as 200 items");
      break;
    }
    benchmark::DoNotOptimize(value);
  }
}
BENCHMARK(BM_Split_WishListParseAlone)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_Split_WishListReadAlone(benchmark::State& state) {
  const auto& answer = wish_list_reply(state);
  if (answer.status != 200) return;
  for (auto _ : state) {
    auto wishes = read_wishes(answer);
    if (!wishes || wishes->size() != 200) {
      state.SkipWithError("the wish list did not read as 200 wishes");
      break;
    }
    benchmark::DoNotOptimize(wishes);
  }
}
BENCHMARK(BM_Split_WishListReadAlone)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_Split_WishListReadCheckAndAnswer(benchmark::State& state) {
  const auto& answer = wish_list_reply(state);
  if (answer.status != 200) return;
  for (auto _ : state) {
    auto wishes = read_wishes(answer);
    if (!wishes || wishes->size() != 200) {
      state.SkipWithError("the wish list did not read as 200 wishes");
      break;
    }
    for (const auto& wish : *wishes)
      if (!commands::wishes::validate_record(wish, kTenant)) state.SkipWithError("a wish broke the contract");
    auto reply = command_detail::reply_ok_of(*wishes);
    if (!reply.ok) state.SkipWithError("the answer could not be written");
    benchmark::DoNotOptimize(reply.json);
  }
}
BENCHMARK(BM_Split_WishListReadCheckAndAnswer)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
}  // namespace velmoria
