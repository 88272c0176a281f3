// velmoria-standin-idp: the identity provider's stand-in on 127.0.0.1.
//   --port N   the port to serve on (0, the default, picks a free one)
// The first line on standard output is the base URL (point VELMORIA_IDP_URL at it); the seeded
// client, organisations and member follow on standard error. Runs until SIGINT or SIGTERM.
#include <memory>
#include <string>

#include "idp_standin.h"
#include "standins/common/standin_main.h"

int main(int argc, char** argv) {
  using namespace velmoria::standin;
  return run_standin_main(
      argc, argv,
      {.name = "velmoria-standin-idp",
       .usage = "[--port N]",
       .options = {},
       .start = [](const StandinArguments& arguments) -> velmoria::Expected<StartedStandin, std::string> {
         auto started = idp::IdpStandin::start({.port = arguments.port});
         if (!started) return std::unexpected(started.error());
         std::shared_ptr<idp::IdpStandin> standin = std::move(*started);
         idp::Seed seed = standin->seed();
         std::string summary = "client " + seed.client_id;
         for (const auto& user : seed.users) summary += ", member " + user.id + " <" + user.email + ">";
         for (const auto& org : seed.organizations) summary += ", organization " + org.id + " (" + org.name + ")";
         summary += ", Linear key " + std::string(idp::IdpStandin::kSeededLinearKey) + ", consent page " +
                    standin->base_url() + "/consent";
         return StartedStandin{.base_url = standin->base_url(), .summary = summary, .stop = [standin] { standin->stop(); }};
       }});
}
