// velmoria-standin-runtime: the hosted runtime's stand-in on 127.0.0.1.
//   --port N     the port to serve on (0, the default, picks a free one)
//   --data DIR   keep the records in DIR/runtime.db (default: in memory)
// The first line on standard output is the base URL; the seeded development organisation follows
// on standard error. Runs until SIGINT or SIGTERM.
#include <memory>

#include "standin.h"
#include "standins/common/standin_main.h"

int main(int argc, char** argv) {
  using namespace velmoria::standin;
  return run_standin_main(
      argc, argv,
      {.name = "velmoria-standin-runtime",
       .usage = "[--port N] [--data DIR]",
       .options = {"--data"},
       .start = [](const StandinArguments& arguments) -> velmoria::Expected<StartedStandin, std::string> {
         StandinOptions options;
         options.port = arguments.port;
         if (auto data = arguments.value("--data")) options.data_dir = *data;
         auto started = RuntimeStandin::start(options);
         if (!started) return std::unexpected(started.error());
         std::shared_ptr<RuntimeStandin> standin = std::move(*started);
         const Seed& seed = standin->seed();
         return StartedStandin{
             .base_url = standin->base_url(),
             .summary = fmt::format("organisation {} ({}), member {} <{}>, workspace {}; its bearer: GET /__standin/seed",
                                    seed.org_id, seed.org_name, seed.user_id, seed.email, seed.tenant_id),
             .stop = [standin] { standin->stop(); }};
       }});
}
