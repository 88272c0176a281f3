// Short, strictly bounded questions to the member's `claude` program about one account slot (is it
// signed in? sign it out), and the long-lived `claude auth login` child with the capture of the
// sign-in address it prints. Every child is confined to its slot (CLAUDE_CONFIG_DIR set, inherited
// tokens and keys removed). One-shots read nothing from us: their standard input is the null device.
#pragma once

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/login_child.h"

namespace velmoria::accounts {

struct OneshotLimits {
  std::chrono::milliseconds deadline{20'000};
  std::size_t output_limit = 64 * 1024;  // bytes accepted; one more is read to detect excess
  // "NAME=value" entries the child's environment starts from; unset: this process's.
  std::optional<std::vector<std::string>> base_env;
};

// Runs `program` with the two arguments ("auth" "status" or "auth" "logout") in the slot (none: the
// ambient login) and answers its standard output, or the "claude {args} could not finish safely:
// {why}" sentence. The exit status is not used.
Expected<std::string, std::string> run_claude_oneshot(const std::filesystem::path& program,
                                                      const std::vector<std::string>& args,
                                                      const std::optional<std::filesystem::path>& slot,
                                                      OneshotLimits limits = {});

// The environment of a `claude` child: `base` (unset: ours), confined to the slot.
std::vector<std::string> claude_child_env(const std::optional<std::filesystem::path>& slot,
                                          const std::optional<std::vector<std::string>>& base = std::nullopt);

// `loggedIn` of a whole-text JSON object when it is a boolean; none otherwise.
std::optional<bool> parse_auth_status_logged_in_value(std::string_view text);

using OneshotRunner = std::function<Expected<std::string, std::string>(const std::vector<std::string>& args,
                                                                       const std::optional<std::filesystem::path>& slot)>;

// Signs the slot out, then succeeds only when `auth status` says it is signed out.
Expected<void, std::string> ensure_slot_signed_out_with(const OneshotRunner& run,
                                                        const std::optional<std::filesystem::path>& slot);

// Stops a running login child: killed and reaped within `limit` (5 s), or the Part's sentences.
Expected<void, std::string> stop_login_child(LoginChild& child,
                                             std::chrono::milliseconds limit = std::chrono::seconds{5});

// The sign-in address shared by a child's output scanners: the first one found is kept.
class UrlSlot {
 public:
  std::optional<std::string> get() const;
  // Stores `url` unless an address is already there.
  void offer(std::string url);
  // The address once there is one, waiting up to `limit`.
  std::optional<std::string> wait_for(std::chrono::milliseconds limit) const;

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable offered_;
  std::optional<std::string> url_;
};

// Searches one stream for the first "https://" address, in a window of the latest 16 KiB of output;
// once an address is known it only drains.
class UrlScanner {
 public:
  static constexpr std::size_t kWindow = 16 * 1024;
  explicit UrlScanner(std::shared_ptr<UrlSlot> slot) : slot_(std::move(slot)) {}
  // An empty chunk is the end of the stream.
  void feed(std::string_view chunk);

 private:
  std::shared_ptr<UrlSlot> slot_;
  std::string window_;
};

// The address at the start of the first "https://" in `text`, cut at white space, quotes and
// angle brackets, trailing ".,)]" removed; none when there is none or it is under 9 bytes. An
// address that runs to the end of `text` may be the head of one split across reads: it counts
// only when `text` is the end of the output.
std::optional<std::string> find_sign_in_url(std::string_view text, bool at_end = true);

struct LoginSpawn {
  std::unique_ptr<LoginChild> child;
  std::string authorize_url;  // empty when none came in time
};

// Starts `program auth login` confined to the slot, scanners on both streams, and waits up to
// `wait` (6 s) for an address. Fails with "failed to spawn 'claude auth login': {}".
Expected<LoginSpawn, std::string> spawn_login_with_url_capture(const std::filesystem::path& program,
                                                               const std::optional<std::filesystem::path>& slot,
                                                               std::chrono::milliseconds wait = std::chrono::seconds{6},
                                                               const std::optional<std::vector<std::string>>& base_env = std::nullopt);

}  // namespace velmoria::accounts
