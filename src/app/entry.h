// The process entry's decisions that do not need a window: which mode the arguments ask for, the
// shell's plugins in their registration order, the scripts the shell puts into every page, and the
// application context built on a thread of its own.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/app_context.h"
#include "core/context.h"

namespace velmoria {

inline constexpr std::string_view kRollbackSentinelFlag = "--velmoria-rollback-sentinel";

struct StartupMode {
  bool rollback_sentinel = false;
  std::string arm_id;  // the argument after the flag; empty when the flag is last
};

// The first argument equal to the flag (any position, the program's own path included) selects the
// sentinel mode; every other argument is ignored here.
StartupMode choose_mode(std::span<const std::string> args);

// The sentinel mode: waits for a freshly installed version to confirm its start and rolls it back
// otherwise. No window, keyring or telemetry exists in this mode. Answers the exit status (0).
int run_rollback_sentinel(std::string_view arm_id);

// One plugin of the shell, as registered: its name and the scripts it runs at the start of every
// page load, before the page's own.
struct ShellPlugin {
  std::string name;
  std::vector<std::string> page_start_scripts;
};

// updater, analytics-optout (only when VELMORIA_PRODUCT_ANALYTICS_OPTOUT is exactly "1"),
// single-instance, deep-link, process, dialog, opener, notification.
std::vector<ShellPlugin> shell_plugins(const Context& context);

inline constexpr std::string_view kAnalyticsOptOutKey = "velmoria.studio.product-analytics.optout";

// The script bridge the window injects at document start (docs/bridge.md): window.__VELMORIA_BRIDGE__
// over the "velmoria" script-message handler with reply.
std::string_view bridge_script();

// Builds the context on a thread with an 8 MiB stack while the caller waits; a thread that cannot
// be started is fatal.
ApplicationContext build_context_on_own_thread(const AssetCollection& assets, const ContextSettings& settings);

}  // namespace velmoria
