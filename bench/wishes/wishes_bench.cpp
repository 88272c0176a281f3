// wish_list by the list's size (20, 100 and 1,000 wishes) and room_list_messages of a full page
// (20 messages) as the interface invokes them (dispatch, the scope check, the blocking worker, the
// keyring read of the bearer, one GET on a fresh connection, the strict reading and contract check,
// the answer's JSON). wish_list is alternated call by call with its floor, a bare libcurl GET of the
// same request on a fresh connection followed by one JSON parse of the body, against the same
// stand-in; the room page beside a bare GET of its request. Goal: within 1.2 times at every size.
// The split: wish_list's reading and answer alone on this thread, for 1,000 wishes.
#include <benchmark/benchmark.h>

#include <map>
#include <memory>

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
constexpr int kSplitWishes = 1000;

bool post(const std::string& url, const std::string& bearer, const Json& body) {
  runtime::HttpRequest request;
  request.method = "POST";
  request.url = url;
  request.timeout = std::chrono::seconds(10);
  request.set_header("Authorization", "Bearer " + bearer);
  request.json_body(body);
  return request.send().has_value();
}

// A stand-in holding `wishes` wishes and 21 messages (a full page with an older one behind it),
// filed through its own routes.
struct World {
  std::unique_ptr<standin::RuntimeStandin> standin;
  int wishes = 0;
  std::string wishes_url, room_url;
  explicit World(int count) : wishes(count) {
    standin = standin::RuntimeStandin::start().value();
    const std::string base = standin->base_url();
    const std::string bearer = standin->seed().bearer;
    for (int i = 0; i < count; ++i)
      if (!post(base + "/admin/wishes/velmoria-dev", bearer,
                Json{{"raw_text", fmt::format("Wish number {}: let the desk export the weekly report", i)}}))
        throw std::runtime_error("the stand-in did not take a wish");
    for (int i = 0; i < 21; ++i)
      if (!post(base + "/room/messages", bearer, Json{{"tenant_id", kTenant}, {"body", fmt::format("Message {} of the day", i)}}))
        throw std::runtime_error("the stand-in did not take a message");
    wishes_url = base + "/admin/wishes/velmoria-dev";
    room_url = base + "/room/messages?tenant_id=velmoria-dev&gathering_id=the-watercooler";
  }
  bench::BackendSite site() const {
    return {standin->base_url(), std::string(kTenant), standin->seed().bearer, "velmoria-wishes-bench"};
  }
};

// One stand-in per size, filled at its first use.
World& world(int wishes) {
  static std::map<int, std::unique_ptr<World>> worlds;
  auto& w = worlds[wishes];
  if (!w) w = std::make_unique<World>(wishes);
  return *w;
}

// `count` wishes, each with its id.
bench::ParsedCheck holds_wishes(std::size_t count) {
  return [count](const Json& list) -> std::string {
    if (!list.is_array() || list.size() != count) return fmt::format("the list did not hold {} wishes", count);
    for (const auto& wish : list)
      if (!wish.is_object() || !wish.contains("id")) return "a wish came back without its id";
    return "";
  };
}

void BM_Paired_WishListOverGetAndParse(benchmark::State& state) {
  World& w = world(static_cast<int>(state.range(0)));
  const auto check = holds_wishes(static_cast<std::size_t>(w.wishes));
  bench::run_desk_read_over_get_and_parse(state, w.site(), "wish_list", Json{{"tenantId", kTenant}}, w.wishes_url,
                                          check, check);
}
BENCHMARK(BM_Paired_WishListOverGetAndParse)->Arg(20)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(2.0);

void BM_RoomListMessagesFullPage(benchmark::State& state) {
  bench::run_command(state, world(20).site(), "room_list_messages", Json{{"scopeId", kTenant}});
}
BENCHMARK(BM_RoomListMessagesFullPage)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_BareCurlRoomPage(benchmark::State& state) {
  bench::bare_get_loop(state, world(20).room_url, {bench::bearer_line(world(20).standin->seed().bearer)});
}
BENCHMARK(BM_BareCurlRoomPage)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The split of wish_list, on this thread, for the reply of 1,000 wishes fetched once: the text
// parsed into the strict reader's tree alone (which the list no longer takes); the reply rule
// (read into the records); and the whole read, contract check and answer.
const commands::wishes::DeskAnswer& wish_list_reply(benchmark::State& state) {
  static const commands::wishes::DeskAnswer answer = [] {
    World& w = world(kSplitWishes);
    auto fetched = bench::bare_get(w.wishes_url, {bench::bearer_line(w.standin->seed().bearer)});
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
    if (!value || value->items.size() != static_cast<std::size_t>(kSplitWishes)) {
      state.SkipWithError("the wish list did not parse whole");
      break;
    }
    benchmark::DoNotOptimize(value);
  }
}
BENCHMARK(BM_Split_WishListParseAlone)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The split's list read whole, or the state skipped: the read every split bench below starts from.
auto read_whole_wish_list(benchmark::State& state, const commands::wishes::DeskAnswer& answer) {
  auto wishes = read_wishes(answer);
  const bool whole = wishes && wishes->size() == static_cast<std::size_t>(kSplitWishes);
  if (!whole) state.SkipWithError("the wish list did not read whole");
  return whole ? std::move(wishes) : decltype(wishes){};
}

void BM_Split_WishListReadAlone(benchmark::State& state) {
  const auto& answer = wish_list_reply(state);
  if (answer.status != 200) return;
  for (auto _ : state) {
    auto wishes = read_whole_wish_list(state, answer);
    if (!wishes) break;
    benchmark::DoNotOptimize(wishes);
  }
}
BENCHMARK(BM_Split_WishListReadAlone)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_Split_WishListReadCheckAndAnswer(benchmark::State& state) {
  const auto& answer = wish_list_reply(state);
  if (answer.status != 200) return;
  for (auto _ : state) {
    auto wishes = read_whole_wish_list(state, answer);
    if (!wishes) break;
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
