// Passkey ceremonies with the WebAuthn PRF extension, as the passkey recovery needs them: creating
// a passkey for the relying party (registration) and using one (assertion), each returning the
// credential id and the PRF output for a fixed input. The platform side (PasskeyAuthenticator)
// starts a ceremony and reports its end once, from any thread; PasskeyBridge turns that into a
// blocking call for a worker thread. This desktop has no platform passkey facility, so the
// installed authenticator answers that none is present; ScriptedPasskeyAuthenticator plays the
// ceremonies in tests.
#pragma once

#include <cstdint>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace velmoria {

inline constexpr std::string_view kPasskeyUserName = "Velmoria private workspace";
inline constexpr std::string_view kRegistrationFailed = "passkey registration failed or was cancelled";
inline constexpr std::string_view kAssertionFailed = "passkey assertion failed or was cancelled";
// The PRF evaluation input of every ceremony; the recovery envelope's key is derived from its
// output, so it never changes.
inline constexpr std::string_view kPasskeyPrfInput = "velmoria.personal.recovery.prf.v1";
// The relying party passkeys are made for (the maker's web domain); a build setting.
std::string_view passkey_relying_party();

struct PasskeyRegistrationRequest {
  std::string window;          // the native window the sheet is anchored to
  std::string relying_party;
  std::string challenge;       // 32 random bytes
  std::string user_name;
  std::string user_id;         // bytes stored with the passkey
  std::string prf_input;       // never empty: the PRF output is always asked for
};

struct PasskeyLoginRequest {
  std::string window;
  std::string relying_party;
  std::string challenge;
  std::string prf_input;       // no allowed-credential list: any passkey of the relying party
};

// What a finished ceremony yields.
struct PasskeyResult {
  std::string credential_id;  // unpadded base64url
  std::string prf_output;     // empty when the authenticator returned none
};

// Called exactly once per ceremony: the result, or none for any failure (cancelled, refused,
// unsupported); the failure's detail stays with the platform.
using PasskeyCompletion = std::function<void(std::optional<PasskeyResult>)>;

class PasskeyAuthenticator {
 public:
  virtual ~PasskeyAuthenticator() = default;
  // Whether this build can run the ceremony at all; fixed for the process.
  virtual bool present() const = 0;
  // The native handle of an interface window, by its label; the error is the shell's text.
  virtual Expected<std::string, std::string> native_window(std::string_view label) = 0;
  // Start a ceremony and return at once.
  virtual void begin_registration(PasskeyRegistrationRequest request, PasskeyCompletion done) = 0;
  virtual void begin_login(PasskeyLoginRequest request, PasskeyCompletion done) = 0;
};

// This desktop: no platform passkeys. Every ceremony ends at once without a result.
class UnavailablePasskeyAuthenticator final : public PasskeyAuthenticator {
 public:
  bool present() const override { return false; }
  Expected<std::string, std::string> native_window(std::string_view label) override;
  void begin_registration(PasskeyRegistrationRequest request, PasskeyCompletion done) override;
  void begin_login(PasskeyLoginRequest request, PasskeyCompletion done) override;
};

// The process's authenticator: the unavailable one until something else is installed.
void install_passkey_authenticator(std::shared_ptr<PasskeyAuthenticator> authenticator);
std::shared_ptr<PasskeyAuthenticator> passkey_authenticator();

// The back end's side: runs one ceremony with the fixed parameters and blocks the calling thread
// until the platform answers. No time limit: the wait ends when the member acts. Never call it on
// the interface thread or a task-pool thread.
class PasskeyBridge {
 public:
  explicit PasskeyBridge(std::shared_ptr<PasskeyAuthenticator> authenticator)
      : authenticator_(std::move(authenticator)) {}
  Expected<PasskeyResult, std::string> run_registration(std::string_view window, std::string_view challenge,
                                                        std::string_view user_id) const;
  Expected<PasskeyResult, std::string> run_login(std::string_view window, std::string_view challenge) const;

 private:
  std::shared_ptr<PasskeyAuthenticator> authenticator_;
};

// ---- the test double ------------------------------------------------------------------------------

// Plays an authenticator holding passkeys. Each passkey evaluates PRF as HMAC-SHA256 keyed with its
// own secret over the requested input, so the same passkey and input always give the same output
// and any other input or passkey gives another. Ceremonies are answered from a script, in order;
// with nothing scripted they are refused.
class ScriptedPasskeyAuthenticator final : public PasskeyAuthenticator {
 public:
  struct Answer {
    enum class Kind : std::uint8_t { Approve, Refuse };
    Kind kind = Kind::Approve;
    // Registration: whether the new passkey's PRF output comes back at creation.
    bool prf_at_creation = true;
    // Login: the passkey the member picks (by credential id); none picks the newest one.
    std::optional<std::string> passkey = std::nullopt;
    // Login: the passkey answers without a PRF output.
    bool without_prf = false;
    static Answer approve() { return Answer{}; }
    static Answer refuse() { return Answer{Kind::Refuse}; }
  };
  struct Ceremony {
    bool registration = false;
    std::string window, relying_party, challenge, user_name, user_id, prf_input;
  };

  bool present() const override { return true; }
  Expected<std::string, std::string> native_window(std::string_view label) override;
  void begin_registration(PasskeyRegistrationRequest request, PasskeyCompletion done) override;
  void begin_login(PasskeyLoginRequest request, PasskeyCompletion done) override;

  void script(Answer answer);
  // The next ceremony stays open (its sheet "up") until release() answers it from another thread.
  void hold_next();
  // Answers the held ceremony with the next scripted answer; false when none is held.
  bool release();
  // Waits until a ceremony is held open; false when none was within `limit`.
  bool wait_until_held(std::chrono::milliseconds limit);
  // A passkey synced from elsewhere (another device's registration); answers its credential id.
  std::string add_passkey();
  // Makes native_window fail with `text` (empty: succeed again).
  void fail_windows(std::string text);

  std::vector<Ceremony> ceremonies() const;
  std::size_t pending() const;

 private:
  struct Passkey {
    std::string id;
    std::string secret;
    std::string user_id;
  };
  // Records the ceremony, then holds it or answers it with the next scripted answer.
  void begin(Ceremony ceremony, PasskeyCompletion done);
  std::optional<PasskeyResult> answer(const Ceremony& ceremony, const Answer& answer);

  mutable std::mutex mutex_;
  std::condition_variable held_changed_;
  std::deque<Answer> script_;
  std::vector<Passkey> passkeys_;
  std::vector<Ceremony> ceremonies_;
  bool hold_next_ = false;
  std::optional<std::pair<Ceremony, PasskeyCompletion>> held_;
  std::string window_failure_;
};

}  // namespace velmoria
