// trips_read_all as the headless driver answers it: the JSON line in, the dispatcher, the blocking
// worker, the signed-in owner and the granted folders read from the documents stores, the read of
// every trip file, and the reply line written out. The workspace is signed in and both folders of
// the tree (trip_tree.h) are granted through the folder chooser before the loop; read_all_vs_cat.sh
// sets this beside `cat` of the same files.
#include <benchmark/benchmark.h>

#include <sstream>

#include "app/backend.h"
#include "auth/keyring.h"
#include "auth/session.h"
#include "auth/tenants_index.h"
#include "core/text/base64.h"
#include "headless_driver.h"
#include "support/app_home.h"
#include "support/temp_dir.h"
#include "telemetry/app_log.h"
#include "trip_tree.h"

namespace velmoria {
namespace {

using namespace velmoria::bench_trips;

constexpr std::string_view kScope = "ws-bench";

std::string jwt(std::string_view subject, std::uint64_t exp) {
  auto part = [](std::string_view json) { return text::base64url_encode(json, text::Base64Padding::without); };
  return part(R"({"alg":"none"})") + "." + part(fmt::format(R"({{"sub":"{}","exp":{}}})", subject, exp)) + ".sig";
}

// One line through the driver; the output holds exactly its reply afterwards.
std::string through_driver(HeadlessDriver& driver, std::ostringstream& out, const Json& line) {
  out.str("");
  driver.handle_line(line.dump());
  if (driver.finish(std::chrono::seconds(60)) != 0) return {};
  return out.str();
}

void BM_TripsReadAllThroughDriver(benchmark::State& state) {
  files();
  testing::TempDir home("velmoria-trips-driver-bench");
  auto clock = std::make_shared<SystemClock>();
  Context context(testing::home_environment(home.path()), clock);
  std::ostringstream output;
  auto writer = std::make_shared<LineWriter>(output);
  auto dialogs = std::make_shared<ScriptedDialogs>();
  BackendOptions options;
  options.sign_in.secrets = std::make_shared<auth::MemorySecretStore>();  // never the real keyring
  options.register_window_plugins = [dialogs](AppHandle& app) { app.manage<Dialogs>(dialogs); };
  {
    Backend backend(context, writer, std::move(options));
    HeadlessDriver driver(backend, writer);
    driver.set_dialogs(dialogs);

    const auto now = static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::seconds>(clock->now().time_since_epoch()).count());
    const std::string scope(kScope);
    if (!auth::store_token(auth::keyring(), *auth::tenants_index(), scope, auth::LabelUpdate::replace("Bench"),
                           jwt("user_bench", now + 86400)) ||
        !auth::store_personal_session(scope, auth::PersonalSessionRecord{"a", "r", now + 86400, "user_bench", ""})) {
      state.SkipWithError("the workspace could not be signed in");
      return;
    }
    for (int root = 0; root < 2; ++root) {
      dialogs->queue_folder_choice(Dialogs::FileChoice{true, fs::canonical(tree() / fmt::format("root-{}", root))});
      auto granted = through_driver(driver, output,
                                    Json{{"id", root}, {"cmd", "documents_pick_folder"}, {"args", {{"scopeId", scope}}}});
      if (granted.find(R"("ok":{)") == std::string::npos) {
        state.SkipWithError(("the folder was not granted: " + granted).c_str());
        return;
      }
    }

    const Json line{{"id", 7}, {"cmd", "trips_read_all"}, {"args", {{"scopeId", scope}}}};
    // The whole shelf once, before the loop; each round's reply is then checked to be an answer.
    auto first = through_driver(driver, output, line);
    auto reply = Json::parse(first, nullptr, false);
    if (!reply.is_object() || !reply.contains("ok") || reply["ok"]["itineraries"].size() != 800) {
      state.SkipWithError(("the shelf is not whole: " + first.substr(0, 400)).c_str());
      return;
    }
    std::size_t bytes = 0;
    for (auto _ : state) {
      auto answer = through_driver(driver, output, line);
      if (!answer.starts_with(R"({"id":7,"ok":)")) {
        state.SkipWithError(("no answer: " + answer.substr(0, 400)).c_str());
        break;
      }
      bytes = answer.size();
    }
    state.counters["reply_bytes"] = static_cast<double>(bytes);
    backend.shutdown();
  }
  telemetry::install_app_log(Context(std::make_shared<MapEnvironment>(), std::make_shared<SystemClock>()));
}
BENCHMARK(BM_TripsReadAllThroughDriver)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace velmoria
