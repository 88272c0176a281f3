/*
 * Runs the `claude` program's auth commands for one account slot: short commands that are read to
 * the end, and a sign-in that stays running while its output is watched for a link. Both kinds get
 * their environment from claude_child_env, which ties the child to the slot. During a sign-in,
 * output chunks go to a UrlScanner per stream, and the first link found lands in a shared UrlSlot,
 * where the spawning call waits for it. The caller then owns the running child and ends it through
 * stop_login_child.
 */
#include "router_invoke/claude_runner.h"

#include <unistd.h>

#include <fmt/format.h>

#include "core/child_process.h"
#include "core/text/unicode_text.h"
#include "core/text/utf8.h"
#include "router_invoke/account_descriptors.h"
#include "runtime/wire_json.h"

namespace velmoria::accounts {
namespace {

namespace fs = std::filesystem;

std::string joined(const std::vector<std::string>& args) {
  std::string out;
  for (const auto& a : args) out += (out.empty() ? "" : " ") + a;
  return out;
}

}  // namespace

// A given base replaces this process's environment entirely instead of adding to it. Either way
// isolated_env has the last word on what the child sees.
std::vector<std::string> claude_child_env(const std::optional<fs::path>& slot,
                                          const std::optional<std::vector<std::string>>& base) {
  if (base) return CLAUDE.isolated_env(*base, slot);
  std::vector<std::string> ours;
  for (char** entry = environ; entry && *entry; ++entry) ours.emplace_back(*entry);
  return CLAUDE.isolated_env(ours, slot);
}

// The exit code is not judged: a command that ends with a failure code still returns its stdout.
// Callers must decide from the text, as ensure_slot_signed_out_with does with the status answer.
Expected<std::string, std::string> run_claude_oneshot(const fs::path& program, const std::vector<std::string>& args,
                                                      const std::optional<fs::path>& slot, OneshotLimits limits) {
  auto unsafe = [&](std::string_view why) {
    return std::unexpected(fmt::format("claude {} could not finish safely: {}", joined(args), why));
  };
  std::vector<std::string> argv{program.string()};
  argv.insert(argv.end(), args.begin(), args.end());
  ChildOptions options;
  options.env = claude_child_env(slot, limits.base_env);
  options.timeout = limits.deadline;
  // One byte past the limit tells an over-long answer from one that just fits.
  options.head_bytes = limits.output_limit + 1;
  options.tail_bytes = 0;
  auto result = run_child(argv, options);
  if (!result) return unsafe(result.error().display());
  // No exit code means the child itself ran out of time. A timeout with an exit code means it
  // ended but its output did not close in time, which is reported separately below.
  if (result->timed_out && !result->exit_code)
    return unsafe(fmt::format("timed out after {}s; child was killed and reaped",
                              std::chrono::duration_cast<std::chrono::seconds>(limits.deadline).count()));
  if (result->timed_out) return unsafe("timed out while draining claude auth output");
  if (result->stdout_text.size() > limits.output_limit || result->stdout_dropped > 0)
    return unsafe("claude auth output exceeded the 64 KiB safety limit");
  return text::repair_utf8(result->stdout_text);
}

// Gives a value only for an object with exactly one boolean loggedIn. A missing, repeated or
// mistyped member gives none, which callers must not read as signed out.
std::optional<bool> parse_auth_status_logged_in_value(std::string_view text) {
  auto json = runtime::parse_wire_json(text);
  if (!json || !json->is_object()) return std::nullopt;
  std::optional<bool> value;
  for (const auto& [key, member] : json->members) {
    if (key != "loggedIn") continue;
    // A repeated member is not a readable answer.
    if (value || member.kind != runtime::WireValue::Kind::Bool) return std::nullopt;
    value = member.boolean;
  }
  return value;
}

// Logout runs first and the status is asked afterwards, so success rests on what the program
// reports and not on the logout call having returned. An error from either run is passed on as it
// is.
Expected<void, std::string> ensure_slot_signed_out_with(const OneshotRunner& run, const std::optional<fs::path>& slot) {
  TRY(run({"auth", "logout"}, slot));
  std::string status = TRY(run({"auth", "status"}, slot));
  auto logged_in = parse_auth_status_logged_in_value(status);
  // An unreadable status equals neither false nor true, so it passes both tests and ends in the
  // last error.
  if (logged_in == false) return {};
  if (logged_in == true)
    return std::unexpected(
        "This account slot is still signed in after Claude Code tried to sign it out. Remove the existing slot or "
        "retry after signing out in Claude Code.");
  return std::unexpected(
      "Claude Code did not return a readable signed-out status for this account slot. No sign-in was started. Retry, "
      "or remove the existing slot first.");
}

// A child that has already exited is a success and is not killed. After a kill, a child not reaped
// within the limit is an error of its own.
Expected<void, std::string> stop_login_child(LoginChild& child, std::chrono::milliseconds limit) {
  auto exited = child.try_wait();
  if (!exited) return std::unexpected(fmt::format("could not inspect the Claude Code sign-in process: {}", exited.error().display()));
  if (*exited) return {};
  auto reaped = child.kill_and_reap(limit);
  if (!reaped) return std::unexpected(fmt::format("could not stop the Claude Code sign-in process: {}", reaped.error().display()));
  if (!*reaped) return std::unexpected("Claude Code's sign-in process did not stop in time.");
  return {};
}

std::optional<std::string> UrlSlot::get() const {
  std::lock_guard lock(mutex_);
  return url_;
}

// The first link wins; later offers are ignored, so a waiter and a later get see the same value.
void UrlSlot::offer(std::string url) {
  std::lock_guard lock(mutex_);
  if (url_) return;
  url_ = std::move(url);
  offered_.notify_all();
}

// The predicate covers a link offered before the wait began and wake-ups without one. Running out
// of time gives none.
std::optional<std::string> UrlSlot::wait_for(std::chrono::milliseconds limit) const {
  std::unique_lock lock(mutex_);
  offered_.wait_for(lock, limit, [&] { return url_.has_value(); });
  return url_;
}

std::optional<std::string> find_sign_in_url(std::string_view text, bool at_end) {
  auto start = text.find("https://");
  if (start == std::string_view::npos) return std::nullopt;
  std::string_view rest = text.substr(start);
  std::size_t end = 0;
  while (end < rest.size()) {
    text::Utf8Unit unit = text::decode_utf8_at(rest, end);
    char32_t c = unit.code_point;
    if (text::is_unicode_whitespace(c) || c == '"' || c == '\'' || c == '<' || c == '>') break;
    // Advancing by at least one byte keeps the loop moving even if a unit reports length zero.
    end += std::max<std::size_t>(unit.length, 1);
  }
  // A link that runs up to the end of the text may continue in the next chunk, so it is held back
  // until a delimiter follows or the stream has ended.
  if (end >= rest.size() && !at_end) return std::nullopt;
  std::string_view url = rest.substr(0, std::min(end, rest.size()));
  while (!url.empty() && (url.back() == '.' || url.back() == ',' || url.back() == ')' || url.back() == ']'))
    url.remove_suffix(1);
  // The scheme alone is 8 bytes, so 9 asks for at least one byte after it.
  if (url.size() < 9) return std::nullopt;
  return std::string(url);
}

// Chunks are gathered in a window, so a link or a character split between two of them is still
// found whole. An empty chunk marks the end of the stream and releases a link that no delimiter
// closed.
void UrlScanner::feed(std::string_view chunk) {
  if (slot_->get()) {
    window_.clear();
    return;
  }
  window_.append(chunk);
  // Only the newest kWindow bytes are kept, which bounds memory however much the program prints.
  if (window_.size() > kWindow) window_.erase(0, window_.size() - kWindow);
  std::string decoded = text::repair_utf8(window_);
  if (auto url = find_sign_in_url(decoded, chunk.empty())) {
    slot_->offer(std::move(*url));
    window_.clear();
  }
}

Expected<LoginSpawn, std::string> spawn_login_with_url_capture(const fs::path& program,
                                                               const std::optional<fs::path>& slot,
                                                               std::chrono::milliseconds wait,
                                                               const std::optional<std::vector<std::string>>& base_env) {
  auto url = std::make_shared<UrlSlot>();
  // Each call makes a separate scanner, so the two output streams never mix in one window. They
  // share the slot through a shared_ptr, which keeps it alive for as long as a callback exists.
  auto sink = [url] {
    auto scanner = std::make_shared<UrlScanner>(url);
    return [scanner](std::string_view chunk) { scanner->feed(chunk); };
  };
  LoginChildOptions options;
  options.env = claude_child_env(slot, base_env);
  auto child = LoginChild::spawn({program.string(), "auth", "login"}, options, sink(), sink());
  if (!child) return std::unexpected(fmt::format("failed to spawn 'claude auth login': {}", child.error().display()));
  // Waits up to the limit for a link. If none came, the spawn still succeeds with an empty string,
  // and the caller holds a running child.
  return LoginSpawn{std::move(*child), url->wait_for(wait).value_or("")};
}

}  // namespace velmoria::accounts
