// The local biometric presence check in front of the re-locked private workspace: whether this
// machine can offer it, and one check that answers whether the device owner just passed it. It
// unlocks no key. The platform side (BiometricAuthenticator) reports the outcome once, from any
// thread; run_biometric_unlock blocks a worker until then. This desktop has no biometric facility,
// so the installed authenticator answers false to both; ScriptedBiometric plays it in tests.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace velmoria {

inline constexpr std::string_view kBiometricReason = "Unlock your private workspace";

// Called exactly once per check with whether the owner authenticated.
using BiometricCompletion = std::function<void(bool)>;

class BiometricAuthenticator {
 public:
  virtual ~BiometricAuthenticator() = default;
  // Biometrics present, enrolled and not locked out, right now.
  virtual bool can_evaluate() = 0;
  // Shows the sheet with `reason` (biometrics only, never a passcode) and returns at once.
  virtual void evaluate(std::string_view reason, BiometricCompletion done) = 0;
};

class UnavailableBiometric final : public BiometricAuthenticator {
 public:
  bool can_evaluate() override { return false; }
  void evaluate(std::string_view, BiometricCompletion done) override { done(false); }
};

void install_biometric_authenticator(std::shared_ptr<BiometricAuthenticator> authenticator);
std::shared_ptr<BiometricAuthenticator> biometric_authenticator();

// Blocks until the owner answered the sheet; no time limit. A check that cannot run, or whose
// completion is dropped unanswered, is false. Never on the interface thread or a task-pool thread.
bool run_biometric_unlock(BiometricAuthenticator& authenticator);

// Answers checks from a script (true or false, in order; nothing scripted: false). A check can be
// held open until release().
class ScriptedBiometric final : public BiometricAuthenticator {
 public:
  explicit ScriptedBiometric(bool enrolled = true) : enrolled_(enrolled) {}
  bool can_evaluate() override;
  void evaluate(std::string_view reason, BiometricCompletion done) override;

  void script(bool passes);
  void hold_next();
  bool release();
  // Waits until a check is held open; false when none was within `limit`.
  bool wait_until_held(std::chrono::milliseconds limit);
  int checks() const;
  std::string last_reason() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable held_changed_;
  bool enrolled_;
  std::deque<bool> script_;
  bool hold_next_ = false;
  std::optional<BiometricCompletion> held_;
  int checks_ = 0;
  std::string last_reason_;
};

}  // namespace velmoria
