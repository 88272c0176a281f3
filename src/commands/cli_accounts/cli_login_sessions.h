// The one pending command-line sign-in of the whole application, and the steps around it: finding
// the provider's program, starting its login confined to a slot folder while the authorize URL is
// picked out of its output, stopping it, and making sure a slot folder holds no stored sign-in.
//
// A session stays in the map until its end is certain: a poll that links or fails it, or a cancel
// whose stop was confirmed. A session that nobody can reach any more (its program ended, or it has
// waited 15 minutes) is ended by the next begin instead of blocking every sign-in until restart.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/context.h"
#include "core/error.h"
#include "core/login_child.h"
#include "ipc/ipc_error.h"
#include "router_invoke/account_descriptors.h"
#include "router_invoke/machine_gate.h"

namespace velmoria::commands {

// A pending session older than this is ended by the next begin.
inline constexpr std::chrono::minutes kLoginSessionLifetime{15};
// How long begin waits for the authorize URL.
inline constexpr std::chrono::seconds kAuthorizeUrlWait{6};
// How long a stop waits for the killed program to be reaped.
inline constexpr std::chrono::seconds kLoginStopWait{5};
// Output kept per stream while looking for the URL.
inline constexpr std::size_t kUrlScanLimit = 65'536;

struct LoginSession {
  std::string workspace_id;
  router_invoke::MachinePrincipal principal;
  std::string slot_id;
  std::string label;
  std::filesystem::path slot_dir;
  std::chrono::system_clock::time_point started;
  const accounts::ProviderDescriptor* provider = &accounts::CODEX;

  // The running login program; only touched under `child_mutex`. Dropping the session kills and
  // reaps a program still running.
  std::mutex child_mutex;
  std::unique_ptr<LoginChild> child;

  // Set, under the map's mutex, while a poll links the session or a cancel stops its program: the
  // session stays pending for everybody else meanwhile.
  bool busy = false;
};

class CliLoginSessions {
 public:
  static constexpr std::string_view state_name = "CliLoginSessions";
  static constexpr std::string_view kPendingText = "Finish or cancel the current sign-in before starting another.";

  // Refused while any session is stored, whatever its id; the refused session is then dropped
  // (after the lock is released), which stops its program.
  Expected<void, IpcError> insert(std::string login_id, std::shared_ptr<LoginSession> session);
  // Takes the session out; none when it is not there (or another one is stored under the id).
  std::shared_ptr<LoginSession> remove(std::string_view login_id);
  // Takes the session out only when it is still the given one.
  bool remove_if_same(std::string_view login_id, const std::shared_ptr<LoginSession>& session);

  // Runs `look` under the map's mutex. It must not wait on anything.
  template <class F>
  auto inspect(F&& look) {
    std::lock_guard lock(mutex_);
    return look(sessions_);
  }

 private:
  std::mutex mutex_;
  std::map<std::string, std::shared_ptr<LoginSession>, std::less<>> sessions_;
};

// The slot id of a label: ASCII letters lowered, spaces to "-", digits and "-" kept, the rest dropped.
std::string slot_id_from_label(std::string_view label);

// ---- the program --------------------------------------------------------------------------------

// The absolute path of the provider's detected program.
Expected<std::filesystem::path, IpcError> provider_binary(const Context& context,
                                                          const accounts::ProviderDescriptor& provider);

struct StartedLogin {
  std::unique_ptr<LoginChild> child;
  std::string authorize_url;  // empty when none was printed in time
};

// Starts `<program> login` with the slot as its home, the provider's variables removed and standard
// input closed, and waits up to `url_wait` for an authorize URL on either stream. Both streams are
// read to their end whatever is found, so the program never meets a closed pipe.
Expected<StartedLogin, IpcError> spawn_login_with_url_capture(const Context& context,
                                                              const accounts::ProviderDescriptor& provider,
                                                              const std::filesystem::path& slot_dir,
                                                              std::chrono::milliseconds url_wait = kAuthorizeUrlWait);

// True when the program has ended (now, or after the kill within `wait`); false when it still ran
// after the kill's wait.
Expected<bool, IoError> stop_login_child(LoginChild& child, std::chrono::milliseconds wait = kLoginStopWait);

// Deletes the slot's identity file and checks that nobody is signed in there any more.
Expected<void, IpcError> ensure_slot_signed_out(const Context& context, const accounts::ProviderDescriptor& provider,
                                                const std::filesystem::path& slot_dir);

}  // namespace velmoria::commands
