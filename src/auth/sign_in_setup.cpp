/*
 * Builds the sign-in state in dependency order and hands it to the app handle as shared pointers.
 * The session comes first because the restore is given it; the four ledgers share the app's clock,
 * and one sweep holds its own references to them. At the end, stop_sign_in_threads waits for the
 * restore and then stops the sweep.
 */
#include "auth/sign_in_setup.h"

#include "auth/active_tenant.h"
#include "auth/boot_restore.h"
#include "auth/session_freshness.h"
#include "auth/tenants_index.h"

namespace velmoria::auth {

// loop_ is declared last, so the pointers its callback uses are built before it and destroyed
// after it.
PendingLedgerSweep::PendingLedgerSweep(std::shared_ptr<PendingSignIns> team,
                                       std::shared_ptr<PendingIdentitySignIns> identity,
                                       std::shared_ptr<PendingPersonalSignIns> personal,
                                       std::shared_ptr<PendingPersonalRecoveries> recoveries)
    : team_(std::move(team)),
      identity_(std::move(identity)),
      personal_(std::move(personal)),
      recoveries_(std::move(recoveries)),
      loop_("sign-in-ledger-sweep", kLedgerSweepInterval, kLedgerSweepInterval, [this] {
        identity_->sweep();
        recoveries_->sweep();
        personal_->sweep();
        team_->sweep();
      }) {}

void set_up_sign_in_state(AppHandle& app) {
  auto session = std::make_shared<ActiveWorkOSSession>();
  app.manage(session);

  ActiveTenant* tenant = app.state<ActiveTenant>();
  auto index = tenants_index();
  // The callback holds its own copies of the index and session pointers but only borrows the
  // tenant, so the restore must be waited for before the managed state goes.
  app.manage(std::make_shared<BootSessionRestore>([index, session, tenant] {
    restore_boot_session(*index, *session, tenant);
  }));

  const Clock& clock = app.context().clock();
  auto team = std::make_shared<PendingSignIns>(clock);
  auto personal = std::make_shared<PendingPersonalSignIns>(clock);
  auto recoveries = std::make_shared<PendingPersonalRecoveries>(clock);
  auto identity = std::make_shared<PendingIdentitySignIns>(clock);
  app.manage(team);
  app.manage(personal);
  app.manage(recoveries);
  app.manage(identity);
  auto sweep = std::make_shared<PendingLedgerSweep>(team, identity, personal, recoveries);
  sweep->start();
  app.manage(sweep);
}

void stop_sign_in_threads(AppHandle& app) {
  if (auto* restore = app.state<BootSessionRestore>()) restore->wait();
  if (auto* sweep = app.state<PendingLedgerSweep>()) sweep->stop();
}

}  // namespace velmoria::auth
