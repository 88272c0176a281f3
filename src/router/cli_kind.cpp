/*
 * Turns a program kind into its command name; LM Studio's is "lms", unlike the "lmstudio" in its
 * enum traits.
 */
#include "router/cli_kind.h"

namespace velmoria::router {

std::string_view program_name(CliKind kind) {
  switch (kind) {
    case CliKind::Claude: return "claude";
    case CliKind::Codex: return "codex";
    case CliKind::Gemini: return "gemini";
    case CliKind::Ollama: return "ollama";
    case CliKind::LmStudio: return "lms";
  }
  return "";
}

}  // namespace velmoria::router
