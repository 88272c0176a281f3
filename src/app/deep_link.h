// The deep-link router: what happens to every link of the application's schemes that the desktop
// opens with it. Five forms are told apart: the sign-in callback, the GitHub hand-back, the Google
// claim, the sign-in error callback and navigation to an allow-listed page; everything else is
// logged as malformed. Work that reaches a service runs on the blocking pool; the router itself
// only reads text, emits events, logs and records.
#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/json.h"
#include "core/pools.h"
#include "ipc/app_handle.h"

namespace velmoria {

// Who held the state of a sign-in error callback, in the order the ledgers are asked.
enum class PendingSignInHolder {
  personal_recovery,
  personal_account,
  personal,
  identity,
  org,
  identity_superseded,
  unclaimed,
};

// The router's rows go to the audit log, which writes to disk, so they are recorded on the
// blocking pool; through this queue they are recorded one at a time, in the order the router
// wrote them, whichever worker takes the turn.
class DeepLinkRowQueue : public std::enable_shared_from_this<DeepLinkRowQueue> {
 public:
  using Record = std::function<void(std::string_view kind, const Json& payload)>;
  void push(WorkerPool& pool, Record record, Json row);

 private:
  void drain();
  std::mutex mutex_;
  std::deque<std::pair<Record, Json>> rows_;
  bool draining_ = false;  // a job that records the queued rows is posted or running
};

// What the router hands to the subsystems that own sign-in, connectors and the audit log. The
// setup hook fills them as those subsystems exist; `unwired()` answers every callback as one that
// no pending sign-in claims.
struct DeepLinkServices {
  static constexpr std::string_view state_name = "DeepLinkServices";

  // Run on a blocking worker, not waited for.
  std::function<void(AppHandle&, std::string code, std::string state)> complete_sign_in;
  std::function<void(AppHandle&, std::string tenant, std::string github_state, std::string github_code)> github_handback;
  std::function<void(AppHandle&, std::string tenant, std::string claim)> google_handback;
  // Removes the pending sign-in that `state` names from the first ledger holding it and says who held
  // it (or whether a newer identity sign-in superseded it).
  std::function<PendingSignInHolder(std::string_view state)> take_pending_sign_in;
  // One "deep_link_dispatch" instrumentation row; failures are the recorder's to ignore.
  std::function<void(std::string_view kind, const Json& payload)> record;
  // Where the router's rows wait for `record`; shared by copies of these services.
  std::shared_ptr<DeepLinkRowQueue> rows = std::make_shared<DeepLinkRowQueue>();

  static DeepLinkServices unwired();
};

inline constexpr std::string_view kUnclaimedSignInText =
    "sign-in state unknown to this process: no pending sign-in in this app matches it";
inline constexpr std::string_view kSupersededSignInText =
    "superseded identity sign-in state: a newer sign-in was started before this one finished";

// Handles the links of one delivery in order; one link never changes how the next is handled.
void route_deep_links(AppHandle& app, const DeepLinkServices& services, std::span<const std::string> urls);

// The text after "velmoria-studio://" or "velmoria-studio-dev://" (byte for byte), or nothing.
std::optional<std::string_view> strip_scheme_prefix(std::string_view url);
// The values of `keys` when the link is exactly "callback?" + those keys in that order, each with
// a value of 1 to 128 ASCII letters, digits, "-" or "_", and nothing more.
std::optional<std::vector<std::string>> exact_callback_query(std::string_view url, std::span<const std::string_view> keys);
// "%XX" decoded where XX is hexadecimal, "+" as a space, then invalid UTF-8 replaced by U+FFFD.
std::string percent_decode(std::string_view text);
// The last non-empty value of `key` among the query's "&"-separated segments (raw), or nothing.
std::optional<std::string_view> query_value(std::string_view query, std::string_view key);

// The rows the router writes, exactly as recorded.
Json navigation_row(std::string_view classification, std::string_view path, std::optional<bool> emit_ok);

// Recent account hand-backs, so a link handled once is ignored for 15 minutes.
class HandbackRegister {
 public:
  static constexpr std::chrono::seconds kWindow{900};
  // True when the key was not claimed within the window; the key is (re)claimed either way.
  bool first(const std::string& key, std::chrono::steady_clock::time_point now);
  void forget(const std::string& key);

 private:
  std::mutex mutex_;
  std::unordered_map<std::string, std::chrono::steady_clock::time_point> claimed_;
};

// The process-wide register, used by the hand-back tasks.
bool first_handback(const std::string& key);
void forget_handback(const std::string& key);

// The deep-link plugin: the one place links arrive (first launch, forwarded second launch,
// headless "deep_link" lines). Links delivered before the router is registered wait for it.
class DeepLinkPlugin {
 public:
  static constexpr std::string_view state_name = "DeepLinkPlugin";
  using Handler = std::function<void(std::span<const std::string> urls)>;

  void register_handler(Handler handler);
  void deliver(std::vector<std::string> urls);

  // The arguments that are links of the application's schemes; every other argument is discarded.
  static std::vector<std::string> links_among(std::span<const std::string> args);

 private:
  std::mutex mutex_;
  Handler handler_;
  std::vector<std::vector<std::string>> waiting_;
};

}  // namespace velmoria
