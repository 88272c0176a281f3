/*
 * Carries out the commands that detect programs, load and save the router configuration, and read
 * and write the member's engine order. Each command hands a lambda to run_blocking and asks for
 * the sign-in context inside it, so that lookup happens on the worker as well. Nothing is kept
 * here between calls: what lasts goes through router_config, and a failure there becomes the
 * command's error. One function at the end adds these commands to the table.
 */
#include "commands/router/router.h"

#include "auth/services.h"
#include "commands/router/router_invoke.h"
#include "router/detect.h"
#include "router_config/member_engines.h"

namespace velmoria::commands {
namespace {

// Keeps the sequence, first engine first, so that the get and set commands answer the same kind of
// list.
std::vector<std::string> as_list(const router_config::member_engines::EngineOrder& order) {
  return {order.begin(), order.end()};
}

}  // namespace

Async<Expected<router::RouterPresets, IpcError>> detect_clis() {
  // The return type is spelled out because build_presets gives a plain value while the command
  // answers an Expected; the body itself has no error path.
  return run_blocking("detect clis", []() -> Expected<router::RouterPresets, IpcError> {
    return router::build_presets(router::detect_all(auth::sign_in_context()));
  });
}

Async<Expected<std::optional<router_config::RouterConfig>, IpcError>> router_config_get() {
  return run_blocking("router config get", [] { return router_config::load(auth::sign_in_context()); });
}

Async<Expected<std::monostate, IpcError>> router_config_set(router_config::RouterConfig config) {
  return run_blocking("router config set", [config = std::move(config)]() -> Expected<std::monostate, IpcError> {
    // TRY leaves the lambda with the save's error, so the empty success below is reached only
    // after a save that worked.
    TRY(router_config::save(auth::sign_in_context(), config));
    return std::monostate{};
  });
}

Async<Expected<std::vector<std::string>, IpcError>> member_engine_order_get() {
  return run_blocking("member engine order get", []() -> Expected<std::vector<std::string>, IpcError> {
    // A file refused in its place is said, never answered as the member's order.
    return as_list(TRY(router_config::member_engines::member_order(auth::sign_in_context())));
  });
}

Async<Expected<std::vector<std::string>, IpcError>> member_engine_order_set(std::vector<std::string> engines) {
  // The list is moved into the lambda because the parameter ends with this call, while the worker
  // may run later.
  return run_blocking("member engine order set",
                      [engines = std::move(engines)]() -> Expected<std::vector<std::string>, IpcError> {
                        auto file = router_config::member_engines::path(auth::sign_in_context());
                        // A missing path carries its own error type, so its display text is
                        // wrapped as a shell error by hand.
                        if (!file) return std::unexpected(IpcError::shell(file.error().display()));
                        // The answer is built from what write returns, not from the list that came
                        // in.
                        return as_list(TRY(router_config::member_engines::write(*file, engines)));
                      });
}

void declare_router_commands(CommandTable& table) {
  // The routed text call is declared along with the settings commands, so a caller of this
  // function must not declare it again.
  declare_router_invoke_command(table);
  table.add("member_engine_order_set", &member_engine_order_set, {"engines"})
      .owner(7)
      .doc(" Puts Claude Max or Codex first for the member's own work. `engines` must hold exactly\n"
           " \"claude-max\" and \"openai-codex\", each once, in either order; any other list is refused and\n"
           " nothing is stored. Answers the order as saved, read back from the store.");
  table.add("member_engine_order_get", &member_engine_order_get)
      .owner(7)
      .doc(" The order in which the member's own work tries their engines: [\"openai-codex\", \"claude-max\"]\n"
           " when that is what is stored, else the default [\"claude-max\", \"openai-codex\"]. A file that\n"
           " cannot be read in its place (not a regular file, too large, unreadable) is refused with its\n"
           " sentence, never answered as the default.");
  table.add("router_config_set", &router_config_set, {"config"})
      .owner(7)
      .doc(" Persists the router configuration (its `updated_utc` is replaced by the time of the write).\n"
           " The file is replaced atomically, so an interrupted write never leaves a half-written file.");
  table.add("router_config_get", &router_config_get)
      .owner(7)
      .doc(" Loads the persisted router configuration; null (a success) when none exists yet, which the\n"
           " interface takes as its signal to show onboarding.");
  table.add("detect_clis", &detect_clis)
      .owner(7)
      .doc(" Detects the supported command-line programs on the member's PATH and builds the seven routing\n"
           " presets against them. Answers even when nothing is found: then `needs_api_key_fallback` is true\n"
           " and the interface shows the API-key form.");
}

}  // namespace velmoria::commands
