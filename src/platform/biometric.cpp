/*
 * Keeps one process-wide authenticator, turns its callback into a blocking yes or no, and
 * implements the scripted authenticator. run_biometric_unlock waits on a future that the
 * completion fulfils from whichever thread answers. The scripted one guards its state with a
 * single mutex and calls completions only after releasing it.
 */
#include "platform/biometric.h"

#include <atomic>
#include <future>

namespace velmoria {
namespace {

std::atomic<std::shared_ptr<BiometricAuthenticator>> g_authenticator;

}  // namespace

void install_biometric_authenticator(std::shared_ptr<BiometricAuthenticator> authenticator) {
  g_authenticator.store(std::move(authenticator));
}

std::shared_ptr<BiometricAuthenticator> biometric_authenticator() {
  static const auto unavailable = std::make_shared<UnavailableBiometric>();
  // Loaded once, so the pointer tested is the one returned; the copy keeps it alive if another is
  // installed meanwhile.
  auto installed = g_authenticator.load();
  return installed ? installed : unavailable;
}

bool run_biometric_unlock(BiometricAuthenticator& authenticator) {
  struct Channel {
    std::promise<bool> promise;
    std::atomic<bool> sent{false};
  };
  // std::function needs a copyable callable and a promise only moves, hence the shared pointer.
  auto channel = std::make_shared<Channel>();
  auto future = channel->promise.get_future();
  authenticator.evaluate(kBiometricReason, [channel](bool passed) {
    // A second set_value would throw in the authenticator's thread, so only the first answer
    // passes.
    if (!channel->sent.exchange(true)) channel->promise.set_value(passed);
  });
  channel.reset();  // a completion dropped unanswered now breaks the promise
  try {
    return future.get();
  } catch (const std::future_error&) {
    return false;
  }
}

bool ScriptedBiometric::can_evaluate() {
  std::lock_guard lock(mutex_);
  return enrolled_;
}

void ScriptedBiometric::evaluate(std::string_view reason, BiometricCompletion done) {
  bool passes = false;
  {
    std::lock_guard lock(mutex_);
    ++checks_;
    last_reason_ = std::string(reason);
    // Without enrolled biometrics the check ends at once, before any sheet.
    if (enrolled_ && hold_next_) {
      hold_next_ = false;
      held_ = std::move(done);
      held_changed_.notify_all();
      return;
    }
    // After script(true), a first check passes and a second fails; an unenrolled check consumes
    // nothing.
    if (enrolled_ && !script_.empty()) {
      passes = script_.front();
      script_.pop_front();
    }
  }
  done(passes);
}

void ScriptedBiometric::script(bool passes) {
  std::lock_guard lock(mutex_);
  script_.push_back(passes);
}

void ScriptedBiometric::hold_next() {
  std::lock_guard lock(mutex_);
  hold_next_ = true;
}

bool ScriptedBiometric::release() {
  BiometricCompletion done;
  bool passes = false;
  {
    std::lock_guard lock(mutex_);
    if (!held_) return false;
    done = std::move(*held_);
    held_.reset();
    // The answer is drawn at release, so it can still be scripted while the check is held.
    if (!script_.empty()) {
      passes = script_.front();
      script_.pop_front();
    }
  }
  done(passes);
  return true;
}

bool ScriptedBiometric::wait_until_held(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  return held_changed_.wait_for(lock, limit, [this] { return held_.has_value(); });
}

int ScriptedBiometric::checks() const {
  std::lock_guard lock(mutex_);
  return checks_;
}

std::string ScriptedBiometric::last_reason() const {
  std::lock_guard lock(mutex_);
  return last_reason_;
}

}  // namespace velmoria
