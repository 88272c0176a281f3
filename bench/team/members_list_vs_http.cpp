// team_members_list of a 1,000-seat roster as the interface invokes it (dispatch, the blocking
// worker, the keyring read of the bearer, one GET on a fresh connection, the strict reading of every
// row, the answer's JSON), beside a bare libcurl GET of the same route on a fresh connection with
// one JSON parse of the body, in the same run against the same stand-in. Goal: within 1.2 times.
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

// 999 seats beside the seeded admin, each limited to two teammates, through the stand-in's own route.
struct World {
  std::unique_ptr<standin::RuntimeStandin> standin;
  std::string members_url;
  World() {
    standin = standin::RuntimeStandin::start().value();
    const std::string base = standin->base_url();
    members_url = base + "/admin/tenants/velmoria-dev/members";
    for (int i = 0; i < 999; ++i) {
      runtime::HttpRequest request;
      request.method = "PUT";
      request.url = fmt::format("{}/user_01SEAT{:04d}", members_url, i);
      request.timeout = std::chrono::seconds(10);
      request.set_header("Authorization", "Bearer " + standin->seed().bearer);
      request.json_body(Json{{"role", i % 10 == 0 ? "admin" : "member"}, {"teammates", Json::array({"sales", "norv"})}});
      if (!request.send()) throw std::runtime_error("the stand-in did not seat a member");
    }
  }
};

World& world() {
  static World w;
  return w;
}

void BM_TeamMembersList1000(benchmark::State& state) {
  World& w = world();
  velmoria::testing::TempDir home("velmoria-team-bench");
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
    const Json args{{"tenantId", kTenant}};
    for (auto _ : state) {
      auto reply = dispatch(backend, "team_members_list", args);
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
BENCHMARK(BM_TeamMembersList1000)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_BareCurlMembersAndParse(benchmark::State& state) {
  const std::string url = world().members_url;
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
    auto parsed = Json::parse(body, nullptr, false);
    if (parsed.is_discarded() || parsed["members"].size() != 1000) {
      state.SkipWithError("the roster did not come back whole");
      break;
    }
    benchmark::DoNotOptimize(parsed);
  }
}
BENCHMARK(BM_BareCurlMembersAndParse)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
}  // namespace velmoria
