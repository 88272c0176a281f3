// velmoria-standin-updates: the update service's stand-in on 127.0.0.1.
//   --folder DIR   serve every file of DIR under its relative path (e.g. updates/manifest.json)
//   --port N       the port (0, the default, picks a free one)
// The first line on standard output is the base URL. Runs until SIGINT or SIGTERM.
#include <memory>
#include <string>

#include "standins/common/standin_main.h"
#include "update_standin.h"

int main(int argc, char** argv) {
  using namespace velmoria::standin;
  return run_standin_main(
      argc, argv,
      {.name = "velmoria-standin-updates",
       .usage = "--folder DIR [--port N]",
       .options = {"--folder"},
       .start = [](const StandinArguments& arguments) -> velmoria::Expected<StartedStandin, std::string> {
         auto started = updates::UpdateStandin::start(arguments.port);
         if (!started) return std::unexpected(started.error());
         std::shared_ptr<updates::UpdateStandin> standin = std::move(*started);
         if (auto folder = arguments.value("--folder"); folder && !folder->empty()) standin->publish_folder(*folder);
         return StartedStandin{.base_url = standin->base_url(), .summary = {}, .stop = [standin] { standin->stop(); }};
       }});
}
