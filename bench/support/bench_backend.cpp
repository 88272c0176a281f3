/*
 * Runs the application's commands in process for a benchmark: a backend is built over a temporary
 * home and an in-memory secret store, commands go through its dispatcher, and the calling thread
 * blocks until the reply. The timed loops sit inside the backend's lifetime, so building it and
 * shutting it down are not measured. One loop times a command alone, the other beside a bare GET
 * and parse of the same data.
 */
#include "bench/support/bench_backend.h"

#include <future>
#include <memory>

#include "auth/keyring.h"
#include "auth/keyring_token_store.h"
#include "bench/support/bare_http.h"
#include "bench/support/paired.h"
#include "runtime/wire_json.h"
#include "support/app_home.h"
#include "support/recording_events.h"
#include "support/temp_dir.h"
#include "telemetry/app_log.h"

namespace velmoria::bench {

std::unique_ptr<Backend> make_backend(const Context& context) {
  BackendOptions options(std::make_shared<RecordingOpener>());
  options.sign_in.secrets = std::make_shared<auth::MemorySecretStore>();
  return std::make_unique<Backend>(context, std::make_shared<DropEvents>(), std::move(options));
}

// The promise is shared with the callback, which may still be inside set_value on another thread
// when the waiting one wakes and returns; a promise on this stack could be gone by then. There is
// no timeout, so a command that never replies hangs the benchmark.
Reply dispatch_and_wait(Backend& backend, std::string name, Json args) {
  auto promise = std::make_shared<std::promise<Reply>>();
  auto answer = promise->get_future();
  backend.dispatcher().dispatch(
      Invocation{std::move(name), std::move(args), {}, [promise](Reply r) { promise->set_value(std::move(r)); }});
  return answer.get();
}

// The home is declared first and so outlives the backend and the context. The bearer is stored
// before the body runs, and if that fails the body is skipped but the shutdown still happens.
void with_backend(benchmark::State& state, const BackendSite& site,
                  const std::function<void(Backend&, const Context&)>& body) {
  velmoria::testing::TempDir home(site.home_name);
  auto env = velmoria::testing::home_environment(home.path());
  env->set("VELMORIA_RUNTIME_URL", site.runtime_url);
  Context context(env, std::make_shared<SystemClock>());
  {
    BackendOptions options;
    options.sign_in.secrets = std::make_shared<auth::MemorySecretStore>();
    Backend backend(context, std::make_shared<velmoria::testing::RecordingEvents>(), std::move(options));
    if (!auth::keyring_token_store()->store(site.tenant, site.bearer))
      state.SkipWithError("bearer not stored");
    else
      body(backend, context);
    backend.shutdown();
  }
  // Runs once the backend is destroyed and while the home still exists. The new log's context has
  // an empty environment, so it carries none of the paths of the home that goes away on return.
  telemetry::install_app_log(Context(std::make_shared<MapEnvironment>(), std::make_shared<SystemClock>()));
}

void command_loop(benchmark::State& state, Backend& backend, const std::string& name, const Json& args,
                  const CommandCheck& check) {
  for (auto _ : state) {
    auto reply = dispatch_and_wait(backend, name, args);
    if (!reply.ok) {
      state.SkipWithError(reply.json.c_str());
      break;
    }
    // The check runs inside the timed loop, so its cost counts towards the command's figure.
    if (check) {
      if (std::string why = check(reply); !why.empty()) {
        state.SkipWithError(why.c_str());
        break;
      }
    }
    benchmark::DoNotOptimize(reply.json);
  }
}

void run_command(benchmark::State& state, const BackendSite& site, const std::string& name, const Json& args,
                 const CommandCheck& check) {
  with_backend(state, site, [&](Backend& backend, const Context&) { command_loop(state, backend, name, args, check); });
}

void run_desk_read_over_get_and_parse(benchmark::State& state, const BackendSite& site, const std::string& name,
                                      const Json& args, const std::string& url, const ParsedCheck& check_answer,
                                      const ParsedCheck& check_body) {
  const std::vector<std::string> headers{bearer_line(site.bearer)};
  // Unlike the plain bare GET, this takes only status 200 as success; otherwise an error page
  // could be timed as if it were the data.
  auto get = [&]() -> Expected<std::string, std::string> {
    auto reply = bare_get(url, headers);
    if (!reply || reply->status != 200) return std::unexpected(std::string("the bare GET failed"));
    return std::move(reply->body);
  };
  with_backend(state, site, [&](Backend& backend, const Context&) {
    // Both sides are tried and checked once before any timing, so the timed lambdas need only
    // notice failures. These parses do not throw: bad JSON reaches the checks as a discarded
    // value, which they have to turn into an error text.
    auto first = dispatch_and_wait(backend, name, args);
    std::string why = first.ok ? check_answer(Json::parse(first.json, nullptr, false)) : first.json;
    if (why.empty()) {
      auto body = get();
      why = body ? check_body(Json::parse(*body, nullptr, false)) : body.error();
    }
    if (!why.empty()) {
      state.SkipWithError(why.c_str());
      return;
    }
    // Each side returns nullopt on success or the text of its failure. The labels follow the order
    // of the lambdas, the command first, so swapping one pair without the other would mislabel the
    // figures.
    run_paired(
        state,
        [&]() -> SideFailure {
          auto reply = dispatch_and_wait(backend, name, args);
          if (!reply.ok) return reply.json;
          benchmark::DoNotOptimize(reply.json);
          return std::nullopt;
        },
        [&]() -> SideFailure {
          auto body = get();
          if (!body) return body.error();
          // The leaner of the project's two parsers: the tree the desks' strict readers read.
          auto parsed = runtime::parse_wire_json(*body);
          if (!parsed) return std::string("the bare GET's body did not parse");
          benchmark::DoNotOptimize(parsed);
          return std::nullopt;
        },
        {"command_ms", "get_parse_ms"});
  });
}

}  // namespace velmoria::bench
