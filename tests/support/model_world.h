// A whole back end in a temporary home with the model providers played on loopback: the runtime
// stand-in of BackendWorld, the models stand-in (hosted APIs, Ollama, the LM Studio port) and the
// member's programs, with the settings that point the back end at them set before it starts.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/context.h"
#include "standins/clis/cli_standins.h"
#include "standins/models/models_standin.h"
#include "support/backend_world.h"

namespace velmoria::testing {

// The stand-ins, started before the back end (a base class constructed ahead of BackendWorld), so
// the back end reads their addresses from its first moment and they outlive it.
struct ModelStandins {
  std::unique_ptr<standin::models::ModelsStandin> models = standin::models::ModelsStandin::start().value();

  // The member's programs, installed in <home>/bin on the first settings() call (the home is the
  // back end's, known only once the world builds it). Scenario and run log: clis->scenario(...),
  // clis->invocations().
  mutable std::optional<standin::clis::CliStandins> clis;

  // The settings that point a back end living in `home` at the stand-ins, as NAME and value: the
  // provider addresses, the programs' folder first on PATH and SHELL at their login shell.
  std::vector<std::pair<std::string, std::string>> settings(const std::filesystem::path& home) const {
    const auto bin = home / "bin";
    if (!clis) {
      clis.emplace(home);
      auto installed = clis->install(bin);
      if (!installed) ADD_FAILURE() << "programs stand-in: " << installed.error();
    }
    const char* inherited = std::getenv("PATH");
    const std::string api = models->api_url();
    return {
        {"VELMORIA_ANTHROPIC_API_URL", api},
        {"VELMORIA_OPENAI_API_URL", api},
        {"VELMORIA_GEMINI_API_URL", api},
        {"VELMORIA_OLLAMA_PORT", std::to_string(models->ollama_port())},
        {"VELMORIA_LMSTUDIO_PORT", std::to_string(models->lmstudio_port())},
        {"PATH", bin.string() + (inherited && *inherited ? ":" + std::string(inherited) : std::string())},
        {"SHELL", (bin / "login-shell").string()},
    };
  }
};

// BackendWorld with the models stand-in (and the programs) in place.
class ModelWorld : protected ModelStandins, public BackendWorld {
 protected:
  ModelWorld()
      : BackendWorld([this](const std::filesystem::path& home, MapEnvironment& env) {
          for (auto& [name, value] : settings(home)) env.set(name, value);
        }) {}

  // The same settings as "NAME=value", for a back-end program a test starts (child_environment).
  std::vector<std::string> model_settings() const {
    std::vector<std::string> out;
    for (auto& [name, value] : settings(home_.path())) out.push_back(name + "=" + value);
    return out;
  }
};

}  // namespace velmoria::testing
