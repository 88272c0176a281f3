// The setup hook: run once when the application starts (on the thread that then runs the event
// loop), it records the build channel, creates the shared state the commands reach, starts the
// background threads and finally registers the deep-link router. It never fails back to the
// shell: problems are logged and skipped, or stop the process (no application data folder).
//
// Later subsystems add their state and threads in setup_hook.cpp at the step that names them; the
// order there is the start-up order.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/app_context.h"
#include "app/deep_link.h"
#include "app/launch_footprint.h"
#include "app/tenants_hydration.h"
#include "core/loop_thread.h"
#include "ipc/app_handle.h"

namespace velmoria {

// What the hook is given by subsystems that are not part of the shell. Anything left empty is
// skipped (its subsystem does not exist yet), except the deep-link services, which default to
// refusing every callback.
struct SetupServices {
  std::shared_ptr<DeepLinkServices> deep_links;
  std::shared_ptr<FootprintOperations> footprint;
  TenantsIndexFlags tenants_index_flags;
};

// Threads the hook started, owned for the life of the application handle.
struct SetupThreads {
  static constexpr std::string_view state_name = "SetupThreads";
  std::unique_ptr<LaunchFootprintSweep> footprint;
  // Jobs of the start a short run never needs (a measurement, warm-ups), each run once when the
  // late starts reach it (LoopThread::kLateStart in): a run over before then neither starts nor
  // waits for them.
  std::vector<std::unique_ptr<LoopThread>> one_shot;
};

struct SetupOutcome {
  std::filesystem::path app_data;
  std::string redirect_scheme;  // the link scheme sign-in redirects use
};

SetupOutcome run_setup_hook(AppHandle& app, const ApplicationContext& context, SetupServices services);

// "velmoria-studio" for the release identifier, "velmoria-studio-dev" for any other.
std::string expected_link_scheme(std::string_view bundle_identifier);
// Compares the deep-link plugin's configured scheme with the channel's and logs a drift; answers
// the channel's scheme in every case.
std::string check_link_scheme(const ApplicationContext& context);

}  // namespace velmoria
