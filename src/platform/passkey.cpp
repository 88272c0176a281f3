/*
 * Turns callback-style passkey ceremonies into blocking calls, keeps the process-wide
 * authenticator and plays ceremonies for tests. A bridge call builds the request, gives the
 * authenticator a one-shot sender and waits; an empty result becomes the error text of that kind
 * of ceremony. The scripted double records each ceremony under its mutex, answers it from the
 * script or parks it until release(), and runs the completion after letting the mutex go.
 */
#include "platform/passkey.h"

#include <atomic>
#include <future>

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include "core/text/base64.h"


namespace velmoria {
namespace {

constexpr std::string_view kNoPasskeys = "passkeys are not available on this system";

// Atomic, so installing and looking up may happen on different threads without a lock. A caller
// that has loaded the pointer owns a reference, so replacing the authenticator does not destroy it
// under a running ceremony.
std::atomic<std::shared_ptr<PasskeyAuthenticator>> g_authenticator;

// A one-shot channel: the completion sends at most once, from any thread, before or after the
// waiter starts waiting; a completion dropped without sending ends the wait empty.
class OneShot {
 public:
  // Must be called before wait(), which gives up state_; a sender made afterwards would hold a
  // null state.
  PasskeyCompletion sender() {
    auto state = state_;
    return [state](std::optional<PasskeyResult> result) {
      // exchange answers the previous value: the first call sees false and sends, a second sees
      // true and leaves. Without this a second set_value would throw.
      if (state->sent.exchange(true)) return;
      state->promise.set_value(std::move(result));
    };
  }
  std::optional<PasskeyResult> wait() {
    // The future is taken first because the promise lives in the state that the next line lets go.
    auto future = state_->promise.get_future();
    state_.reset();  // only the sender's copies keep the channel open now
    try {
      return future.get();
    } catch (const std::future_error&) {
      // When the last sender copy goes away unsent, the promise is destroyed unfulfilled and get()
      // throws broken_promise, which reads here as a ceremony without a result.
      return std::nullopt;
    }
  }

 private:
  struct State {
    std::promise<std::optional<PasskeyResult>> promise;
    std::atomic<bool> sent{false};
  };
  // Shared with the senders, so the promise outlives the waiter while set_value is still returning
  // on another thread.
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

std::string random_bytes(std::size_t n) {
  std::string out(n, '\0');
  // RAND_bytes reports success as exactly 1, so both 0 and -1 count as failure.
  if (RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(n)) != 1)
    fatal("the system random source failed");
  return out;
}

std::string hmac_sha256(std::string_view key, std::string_view data) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(data.data()),
       data.size(), out, &length);
  // The buffer fits the largest digest; length cuts it to what SHA-256 wrote, 32 bytes.
  return std::string(reinterpret_cast<const char*>(out), length);
}

}  // namespace

std::string_view passkey_relying_party() { return VELMORIA_PASSKEY_RELYING_PARTY; }

// ---- unavailable ------------------------------------------------------------------------------------

Expected<std::string, std::string> UnavailablePasskeyAuthenticator::native_window(std::string_view) {
  return std::unexpected(std::string(kNoPasskeys));
}

// The completion runs inside this call, before the caller starts to wait. That works with the
// bridge because a promise may be fulfilled before its future is taken.
void UnavailablePasskeyAuthenticator::begin_registration(PasskeyRegistrationRequest, PasskeyCompletion done) {
  done(std::nullopt);
}

void UnavailablePasskeyAuthenticator::begin_login(PasskeyLoginRequest, PasskeyCompletion done) { done(std::nullopt); }

void install_passkey_authenticator(std::shared_ptr<PasskeyAuthenticator> authenticator) {
  g_authenticator.store(std::move(authenticator));
}

std::shared_ptr<PasskeyAuthenticator> passkey_authenticator() {
  static const auto unavailable = std::make_shared<UnavailablePasskeyAuthenticator>();
  // Loaded once into a local, so the test and the return see the same pointer even if another
  // thread installs in between. Installing null brings the unavailable one back.
  auto installed = g_authenticator.load();
  return installed ? installed : unavailable;
}

// ---- the bridge ----------------------------------------------------------------------------------

Expected<PasskeyResult, std::string> PasskeyBridge::run_registration(std::string_view window,
                                                                     std::string_view challenge,
                                                                     std::string_view user_id) const {
  OneShot channel;
  // The sender is a temporary that is gone when this statement ends. Keeping a copy in this frame
  // would hold the channel open, and a completion dropped by the authenticator would then block
  // wait() forever.
  authenticator_->begin_registration(
      PasskeyRegistrationRequest{std::string(window), std::string(passkey_relying_party()), std::string(challenge),
                                 std::string(kPasskeyUserName), std::string(user_id),
                                 std::string(kPasskeyPrfInput)},
      channel.sender());
  auto result = channel.wait();
  if (!result) return std::unexpected(std::string(kRegistrationFailed));
  return std::move(*result);
}

Expected<PasskeyResult, std::string> PasskeyBridge::run_login(std::string_view window,
                                                              std::string_view challenge) const {
  OneShot channel;
  authenticator_->begin_login(PasskeyLoginRequest{std::string(window), std::string(passkey_relying_party()),
                                                  std::string(challenge),
                                                  std::string(kPasskeyPrfInput)},
                              channel.sender());
  auto result = channel.wait();
  if (!result) return std::unexpected(std::string(kAssertionFailed));
  return std::move(*result);
}

// ---- the test double -------------------------------------------------------------------------------

Expected<std::string, std::string> ScriptedPasskeyAuthenticator::native_window(std::string_view label) {
  std::lock_guard lock(mutex_);
  if (!window_failure_.empty()) return std::unexpected(window_failure_);
  return "window:" + std::string(label);
}

// Reads and extends passkeys_, so the caller holds mutex_; begin() and release() both do.
std::optional<PasskeyResult> ScriptedPasskeyAuthenticator::answer(const Ceremony& ceremony, const Answer& answer) {
  if (answer.kind == Answer::Kind::Refuse) return std::nullopt;
  if (ceremony.registration) {
    // The id is 16 random bytes, which make 22 characters of unpadded base64url; the secret stays
    // as 32 raw bytes and serves as the HMAC key.
    Passkey made{text::base64url_encode(random_bytes(16), text::Base64Padding::without), random_bytes(32),
                 ceremony.user_id};
    // Stored even when the PRF output is withheld at creation, so a later login with the same
    // passkey can still yield it.
    passkeys_.push_back(made);
    std::string prf = answer.prf_at_creation ? hmac_sha256(made.secret, ceremony.prf_input) : std::string();
    return PasskeyResult{made.id, std::move(prf)};
  }
  const Passkey* picked = nullptr;
  // Runs to the end without a break, so the last match wins: with A, B and C stored and none
  // named, C is picked; with A named, only A matches.
  for (const auto& passkey : passkeys_)
    if (!answer.passkey || passkey.id == *answer.passkey) picked = &passkey;
  // Also reached when the answer names an id that is not stored.
  if (!picked) return std::nullopt;  // no passkey of the relying party here
  std::string prf = answer.without_prf ? std::string() : hmac_sha256(picked->secret, ceremony.prf_input);
  return PasskeyResult{picked->id, std::move(prf)};
}

void ScriptedPasskeyAuthenticator::begin_registration(PasskeyRegistrationRequest request, PasskeyCompletion done) {
  begin(Ceremony{true, request.window, request.relying_party, request.challenge, request.user_name, request.user_id,
                 request.prf_input},
        std::move(done));
}

void ScriptedPasskeyAuthenticator::begin_login(PasskeyLoginRequest request, PasskeyCompletion done) {
  begin(Ceremony{false, request.window, request.relying_party, request.challenge, {}, {}, request.prf_input},
        std::move(done));
}

void ScriptedPasskeyAuthenticator::begin(Ceremony ceremony, PasskeyCompletion done) {
  std::optional<PasskeyResult> result;
  {
    std::lock_guard lock(mutex_);
    ceremonies_.push_back(ceremony);
    if (hold_next_) {
      // Cleared at once, so one call of hold_next() parks a single ceremony.
      hold_next_ = false;
      held_.emplace(std::move(ceremony), std::move(done));
      held_changed_.notify_all();
      return;
    }
    // A parked ceremony takes no answer until its release. With answers X and Y scripted and the
    // first ceremony held, a second ceremony gets X and the release then gives Y to the first.
    Answer next = script_.empty() ? Answer::refuse() : script_.front();
    if (!script_.empty()) script_.pop_front();
    result = answer(ceremony, next);
  }
  // Called without the lock, since a completion that came back into this object would deadlock on
  // the non-recursive mutex.
  done(std::move(result));
}

void ScriptedPasskeyAuthenticator::script(Answer answer) {
  std::lock_guard lock(mutex_);
  script_.push_back(std::move(answer));
}

void ScriptedPasskeyAuthenticator::hold_next() {
  std::lock_guard lock(mutex_);
  hold_next_ = true;
}

bool ScriptedPasskeyAuthenticator::release() {
  std::optional<PasskeyResult> result;
  PasskeyCompletion done;
  {
    std::lock_guard lock(mutex_);
    if (!held_) return false;
    Answer next = script_.empty() ? Answer::refuse() : script_.front();
    if (!script_.empty()) script_.pop_front();
    result = answer(held_->first, next);
    // Moved out before held_ is cleared, so the completion can run once the lock is gone.
    done = std::move(held_->second);
    held_.reset();
  }
  done(std::move(result));
  return true;
}

bool ScriptedPasskeyAuthenticator::wait_until_held(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  // The predicate covers spurious wake-ups and a ceremony that was parked before the wait began.
  return held_changed_.wait_for(lock, limit, [this] { return held_.has_value(); });
}

std::string ScriptedPasskeyAuthenticator::add_passkey() {
  std::lock_guard lock(mutex_);
  // Has no user id and leaves no entry in ceremonies(). Being the newest, it is what a login picks
  // when its answer names no passkey.
  Passkey made{text::base64url_encode(random_bytes(16), text::Base64Padding::without), random_bytes(32), {}};
  passkeys_.push_back(made);
  return made.id;
}

void ScriptedPasskeyAuthenticator::fail_windows(std::string text) {
  std::lock_guard lock(mutex_);
  window_failure_ = std::move(text);
}

std::vector<ScriptedPasskeyAuthenticator::Ceremony> ScriptedPasskeyAuthenticator::ceremonies() const {
  std::lock_guard lock(mutex_);
  return ceremonies_;
}

std::size_t ScriptedPasskeyAuthenticator::pending() const {
  std::lock_guard lock(mutex_);
  return held_ ? 1 : 0;
}

}  // namespace velmoria
