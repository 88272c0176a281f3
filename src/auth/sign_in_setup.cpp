#include "auth/sign_in_setup.h"

#include "auth/active_tenant.h"
#include "auth/boot_restore.h"
#include "auth/session_freshness.h"
#include "auth/tenants_index.h"

namespace velmoria::auth {

void set_up_sign_in_state(AppHandle& app) {
  auto session = std::make_shared<ActiveWorkOSSession>();
  app.manage(session);

  ActiveTenant* tenant = app.state<ActiveTenant>();
  auto index = tenants_index();
  app.manage(std::make_shared<BootSessionRestore>([index, session, tenant] {
    restore_boot_session(*index, *session, tenant);
  }));

  app.manage(std::make_shared<PendingSignIns>());
  app.manage(std::make_shared<PendingPersonalSignIns>());
  app.manage(std::make_shared<PendingPersonalRecoveries>());
  app.manage(std::make_shared<PendingIdentitySignIns>());
}

void stop_sign_in_threads(AppHandle& app) {
  if (auto* restore = app.state<BootSessionRestore>()) restore->wait();
}

}  // namespace velmoria::auth
