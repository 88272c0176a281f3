/*
 * Turns the start arguments into a mode, runs the windowless rollback mode and prepares what a
 * normal start needs: plugin names with their page scripts, the bridge script and the application
 * context. The functions keep no mutable state in common. What they lend out is kept alive here:
 * the bridge text by a static string, the context thread's job by a join before its stack frame
 * ends.
 */
#include "app/entry.h"

#include <cstring>
#include <string>

#include <pthread.h>

#include "app/bridge_events.h"
#include "core/error.h"
#include "reliability/update_rollback.h"
#include "telemetry/app_log.h"

namespace velmoria {

// The scan stops at the first flag and takes the next argument unexamined: {"app", flag, "a1"}
// gives arm_id "a1", while a flag in last place still selects the mode, with an empty arm_id.
StartupMode choose_mode(std::span<const std::string> args) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] != kRollbackSentinelFlag) continue;
    return StartupMode{true, i + 1 < args.size() ? args[i + 1] : std::string()};
  }
  return {};
}

int run_rollback_sentinel(std::string_view arm_id) {
  // Standard error is the null device in this mode: the application log keeps the lines.
  telemetry::install_app_log(Context::process());
  reliability::run_sentinel(arm_id, Context::process());
  return 0;
}

std::vector<ShellPlugin> shell_plugins(const Context& context) {
  std::vector<ShellPlugin> plugins;
  plugins.push_back({"updater", {}});
  // Exactly "1": no trimming, and " 1", "01", "true" or "yes" do not count.
  if (context.var("VELMORIA_PRODUCT_ANALYTICS_OPTOUT") == std::optional<std::string>("1")) {
    // The doubled braces are fmt escapes for single ones; the script's own try keeps a page whose
    // storage throws from seeing an error.
    plugins.push_back({"analytics-optout",
                       {fmt::format("try {{ localStorage.setItem(\"{}\", \"1\"); }} catch (_) {{}}", kAnalyticsOptOutKey)}});
  }
  for (const char* name : {"single-instance", "deep-link", "process", "dialog", "opener", "notification"})
    plugins.push_back({name, {}});
  return plugins;
}

std::string_view bridge_script() {
  static constexpr std::string_view kHead = R"JS((() => {
  if (window.__VELMORIA_BRIDGE__) return;
  const handler = window.webkit.messageHandlers.velmoria;
  const listeners = new Map();
)JS";
  // Opens the bridge object that kTail closes, so anything appended between the two has to be
  // object members. A null args is still sent; only a missing or undefined one is left out.
  static constexpr std::string_view kInvoke = R"JS(  const bridge = {
    invoke(cmd, args) {
      const message = arguments.length < 2 || args === undefined ? { cmd } : { cmd, args };
      return handler.postMessage(message).then(settle);
    },
)JS";
  static constexpr std::string_view kTail = R"JS(  };
  Object.defineProperty(window, "__VELMORIA_BRIDGE__", { value: Object.freeze(bridge), enumerable: false });
})();
)JS";
  static const std::string script = std::string(kHead)
                                        .append(kBridgeReplyReader)
                                        .append(kInvoke)
                                        .append(kBridgeSaidMember)
                                        .append(kBridgeEventMembers)
                                        .append(kTail);
  return script;
}

ApplicationContext build_context_on_own_thread(const AssetCollection& assets, const ContextSettings& settings) {
  struct Job {
    const AssetCollection* assets;
    const ContextSettings* settings;
    ApplicationContext result;
  } job{&assets, &settings, {}};

  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 8u * 1024u * 1024u);
  pthread_t thread;
  int rc = pthread_create(
      &thread, &attr,
      [](void* arg) -> void* {
        auto* j = static_cast<Job*>(arg);
        pthread_setname_np(pthread_self(), "app-context");
        j->result = generate_context(*j->assets, *j->settings);
        return nullptr;
      },
      &job);
  pthread_attr_destroy(&attr);
  // pthread_create returns its error code rather than setting errno, so rc itself is what strerror
  // gets.
  if (rc != 0) fatal(fmt::format("unable to create thread with 8MiB stack: {}", std::strerror(rc)));
  pthread_join(thread, nullptr);
  return std::move(job.result);
}

}  // namespace velmoria
