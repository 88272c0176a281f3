// wish_list of 200 wishes and room_list_messages of a full page (20 messages) as the interface
// invokes them (dispatch, the scope check, the blocking worker, the keyring read of the bearer, one
// GET on a fresh connection, the strict reading and contract check, the answer's JSON). Beside each,
// in the same run against the same stand-in: a bare libcurl GET of the same request on a fresh
// connection. Goal: each command within 1.2 times its bare GET.
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <future>

#include "app/backend.h"
#include "auth/keyring.h"
#include "auth/keyring_token_store.h"
#include "runtime/http.h"
#include "standins/runtime/standin.h"
#include "support/app_home.h"
#include "support/recording_events.h"
#include "support/temp_dir.h"
#include "telemetry/app_log.h"

namespace velmoria {
namespace {

constexpr std::string_view kTenant = "velmoria-dev";

Reply dispatch(Backend& backend, const std::string& name, const Json& args) {
  auto promise = std::make_shared<std::promise<Reply>>();
  auto answer = promise->get_future();
  backend.dispatcher().dispatch(Invocation{name, args, {}, [promise](Reply r) { promise->set_value(std::move(r)); }});
  return answer.get();
}

std::size_t collect(char* data, std::size_t size, std::size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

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
  velmoria::testing::TempDir home("velmoria-wishes-bench");
  auto env = velmoria::testing::home_environment(home.path());
  env->set("VELMORIA_RUNTIME_URL", w.standin->base_url());
  Context context(env, std::make_shared<SystemClock>());
  {
    BackendOptions options;
    options.sign_in.secrets = std::make_shared<auth::MemorySecretStore>();
    Backend backend(context, std::make_shared<velmoria::testing::RecordingEvents>(), std::move(options));
    if (!auth::keyring_token_store()->store(kTenant, w.standin->seed().bearer)) {
      state.SkipWithError("bearer not stored");
      return;
    }
    for (auto _ : state) {
      auto reply = dispatch(backend, name, args);
      if (!reply.ok) {
        state.SkipWithError(reply.json.c_str());
        break;
      }
      benchmark::DoNotOptimize(reply.json);
    }
    backend.shutdown();
  }
  telemetry::install_app_log(Context(std::make_shared<MapEnvironment>(), std::make_shared<SystemClock>()));
}

void bare_get(benchmark::State& state, const std::string& url) {
  const std::string authorization = "Authorization: Bearer " + world().standin->seed().bearer;
  for (auto _ : state) {
    CURL* easy = curl_easy_init();
    curl_slist* headers = curl_slist_append(nullptr, authorization.c_str());
    std::string body;
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(easy, CURLOPT_TIMEOUT, 30L);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &collect);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &body);
    const CURLcode code = curl_easy_perform(easy);
    curl_slist_free_all(headers);
    curl_easy_cleanup(easy);
    if (code != CURLE_OK) {
      state.SkipWithError(curl_easy_strerror(code));
      break;
    }
    benchmark::DoNotOptimize(body);
  }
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

}  // namespace
}  // namespace velmoria
