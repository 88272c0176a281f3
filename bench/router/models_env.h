// Points a back end's environment at the models stand-in: the Anthropic API and the two local
// model servers every route detection looks for.
#pragma once

#include <string>

#include "core/context.h"
#include "standins/models/models_standin.h"

namespace velmoria::bench {

inline void point_at_models(MapEnvironment& env, const standin::models::ModelsStandin& models) {
  env.set("VELMORIA_ANTHROPIC_API_URL", models.api_url());
  env.set("VELMORIA_OLLAMA_PORT", std::to_string(models.ollama_port()));
  env.set("VELMORIA_LMSTUDIO_PORT", std::to_string(models.lmstudio_port()));
}

}  // namespace velmoria::bench
