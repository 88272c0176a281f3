// The sign-in state the setup hook creates, in its order: ActiveWorkOSSession, the boot session
// restore thread with BootSessionRestore, the four pending ledgers, and the sweep that drops
// abandoned attempts from them.
#pragma once

#include <memory>

#include "auth/pending.h"
#include "core/loop_thread.h"
#include "ipc/app_handle.h"

namespace velmoria::auth {

inline constexpr std::chrono::seconds kLedgerSweepInterval{60};

// Drops expired attempts from the four ledgers once a minute.
class PendingLedgerSweep {
 public:
  static constexpr std::string_view state_name = "PendingLedgerSweep";
  PendingLedgerSweep(std::shared_ptr<PendingSignIns> team, std::shared_ptr<PendingIdentitySignIns> identity,
                     std::shared_ptr<PendingPersonalSignIns> personal,
                     std::shared_ptr<PendingPersonalRecoveries> recoveries);
  void start() { loop_.start(); }
  void stop() { loop_.stop(); }
  void run_one_cycle() { loop_.run_one_cycle(); }

 private:
  std::shared_ptr<PendingSignIns> team_;
  std::shared_ptr<PendingIdentitySignIns> identity_;
  std::shared_ptr<PendingPersonalSignIns> personal_;
  std::shared_ptr<PendingPersonalRecoveries> recoveries_;
  LoopThread loop_;
};

// Registers ActiveWorkOSSession, starts the boot restore (after the active tenant was restored) and
// registers BootSessionRestore, the four ledgers and their sweep.
void set_up_sign_in_state(AppHandle& app);

// Joins the boot restore before the managed state goes away.
void stop_sign_in_threads(AppHandle& app);

}  // namespace velmoria::auth
