// velmoria-standin-models: the model providers' stand-in on 127.0.0.1.
//   --port N            the hosted APIs' port (0, the default, picks a free one)
//   --ollama-port N     the local Ollama's port (0 picks a free one)
//   --lmstudio-port N   a port that only accepts connections, for LM Studio detection (0: free)
//   --scenario NAME     answers queued from the start (agent-write-note)
// Standard output: line 1 the hosted APIs' base URL (VELMORIA_ANTHROPIC_API_URL,
// VELMORIA_OPENAI_API_URL, VELMORIA_GEMINI_API_URL), line 2 Ollama's base URL (its port:
// VELMORIA_OLLAMA_PORT), line 3 the LM Studio URL (its port: VELMORIA_LMSTUDIO_PORT). Runs until
// SIGINT or SIGTERM.
#include <memory>
#include <string>

#include "models_standin.h"
#include "standins/common/standin_main.h"

namespace {

using namespace velmoria::standin;

velmoria::Expected<int, std::string> port_option(const StandinArguments& arguments, const std::string& option) {
  auto value = arguments.value(option);
  if (!value) return 0;
  auto port = parse_port(*value);
  if (!port) return std::unexpected(option + " wants a number from 0 to 65535, not " + *value);
  return *port;
}

}  // namespace

int main(int argc, char** argv) {
  return run_standin_main(
      argc, argv,
      {.name = "velmoria-standin-models",
       .usage = "[--port N] [--ollama-port N] [--lmstudio-port N] [--scenario NAME]",
       .options = {"--ollama-port", "--lmstudio-port", "--scenario"},
       .start = [](const StandinArguments& arguments) -> velmoria::Expected<StartedStandin, std::string> {
         auto ollama_port = port_option(arguments, "--ollama-port");
         if (!ollama_port) return std::unexpected(ollama_port.error());
         auto lmstudio_port = port_option(arguments, "--lmstudio-port");
         if (!lmstudio_port) return std::unexpected(lmstudio_port.error());
         auto started = models::ModelsStandin::start(
             {.api_port = arguments.port, .ollama_port = *ollama_port, .lmstudio_port = *lmstudio_port});
         if (!started) return std::unexpected(started.error());
         std::shared_ptr<models::ModelsStandin> standin = std::move(*started);
         if (auto scenario = arguments.value("--scenario")) {
           if (auto played = standin->play(*scenario); !played) return std::unexpected(played.error());
         }
         return StartedStandin{
             .base_url = standin->api_url(),
             .summary = "Anthropic, OpenAI and Gemini at " + standin->api_url() + ", Ollama at " +
                        standin->ollama_url() + ", LM Studio port " + std::to_string(standin->lmstudio_port()),
             .stop = [standin] { standin->stop(); },
             .more_lines = {standin->ollama_url(), standin->lmstudio_url()}};
       }});
}
