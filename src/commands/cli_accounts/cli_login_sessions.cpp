#include "commands/cli_accounts/cli_login_sessions.h"

#include <cerrno>
#include <condition_variable>
#include <cstdio>

#include <fmt/format.h>

#include "core/text/unicode_text.h"
#include "core/text/utf8.h"
#include "router/detect.h"
#include "router/path_resolver.h"
#include "router_invoke/claude_runner.h"

namespace velmoria::commands {

namespace fs = std::filesystem;

// ---- the session map ----------------------------------------------------------------------------

Expected<void, IpcError> CliLoginSessions::insert(std::string login_id, std::shared_ptr<LoginSession> session) {
  {
    std::lock_guard lock(mutex_);
    if (sessions_.empty()) {
      sessions_.emplace(std::move(login_id), std::move(session));
      return {};
    }
  }
  // Dropped here, after the lock: its program is stopped without holding up the map.
  session.reset();
  return std::unexpected(IpcError::sentence(IpcError::Kind::Shell, std::string(kPendingText)));
}

std::shared_ptr<LoginSession> CliLoginSessions::remove(std::string_view login_id) {
  std::lock_guard lock(mutex_);
  auto it = sessions_.find(login_id);
  if (it == sessions_.end()) return nullptr;
  auto session = std::move(it->second);
  sessions_.erase(it);
  return session;
}

bool CliLoginSessions::remove_if_same(std::string_view login_id, const std::shared_ptr<LoginSession>& session) {
  std::lock_guard lock(mutex_);
  auto it = sessions_.find(login_id);
  if (it == sessions_.end() || it->second != session) return false;
  sessions_.erase(it);
  return true;
}

std::string slot_id_from_label(std::string_view label) {
  std::string id;
  for (char c : label) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c == ' ') c = '-';
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-') id.push_back(c);
  }
  return id;
}

// ---- the URL scan -------------------------------------------------------------------------------

namespace {

// What the two readers of one program share with the starting worker.
struct UrlCapture {
  std::mutex mutex;
  std::condition_variable changed;
  std::optional<std::string> url;
  int ended = 0;
};

// One stream's reader: scans until a URL or the buffer limit, then keeps draining without
// keeping anything, so the program can go on writing until it exits.
OutputSink url_scanner(std::shared_ptr<UrlCapture> capture) {
  struct Scan {
    std::string buffer;
    bool done = false;
  };
  return [capture, scan = std::make_shared<Scan>()](std::string_view chunk) {
    const bool at_end = chunk.empty();
    std::optional<std::string> found;
    if (!scan->done) {
      scan->buffer.append(chunk);
      if (scan->buffer.size() > kUrlScanLimit) {
        scan->done = true;
      } else if ((found = accounts::find_sign_in_url(text::repair_utf8(scan->buffer), at_end))) {
        scan->done = true;
      }
      if (scan->done) std::string().swap(scan->buffer);
    }
    if (!found && !at_end) return;
    std::lock_guard lock(capture->mutex);
    if (found && !capture->url) capture->url = std::move(found);
    if (at_end) ++capture->ended;
    capture->changed.notify_all();
  };
}

}  // namespace

// ---- the program --------------------------------------------------------------------------------

Expected<fs::path, IpcError> provider_binary(const Context& context, const accounts::ProviderDescriptor& provider) {
  // The same lookup detection makes for its rows: the first executable file on the effective PATH.
  router::DefaultProbeEnv env(context);
  auto found = env.which(provider.binary);
  if (!found || found->empty())
    return std::unexpected(IpcError::shell(
        fmt::format("the {} CLI was not detected on this system; install it first", provider.display_name)));
  return fs::path(*found);
}

Expected<StartedLogin, IpcError> spawn_login_with_url_capture(const Context& context,
                                                              const accounts::ProviderDescriptor& provider,
                                                              const fs::path& slot_dir,
                                                              std::chrono::milliseconds url_wait) {
  auto program = provider_binary(context, provider);
  if (!program) return std::unexpected(std::move(program).error());
  std::vector<std::string> argv{program->string()};
  for (auto arg : provider.login_args) argv.emplace_back(arg);
  LoginChildOptions options;
  options.env = provider.isolated_env(router::application_environment(context), slot_dir);

  auto capture = std::make_shared<UrlCapture>();
  auto child = LoginChild::spawn(argv, options, url_scanner(capture), url_scanner(capture));
  if (!child)
    return std::unexpected(IpcError::shell(
        fmt::format("could not start {} sign-in: {}", provider.display_name, child.error().os_text())));
  // Nothing is ever typed into a sign-in started here: the program sees the end of its input.
  (*child)->close_stdin();

  std::unique_lock lock(capture->mutex);
  capture->changed.wait_for(lock, url_wait, [&] { return capture->url.has_value() || capture->ended == 2; });
  std::string url = capture->url.value_or(std::string());
  lock.unlock();
  return StartedLogin{std::move(*child), std::move(url)};
}

Expected<bool, IoError> stop_login_child(LoginChild& child, std::chrono::milliseconds wait) {
  auto ended = child.try_wait();
  if (!ended) return std::unexpected(std::move(ended).error());
  if (*ended) return true;
  return child.kill_and_reap(wait);
}

Expected<void, IpcError> ensure_slot_signed_out(const Context& context, const accounts::ProviderDescriptor& provider,
                                                const fs::path& slot_dir) {
  const fs::path identity = slot_dir / std::string(provider.identity_file);
  if (std::remove(identity.c_str()) != 0 && errno != ENOENT) {
    const int code = errno;
    return std::unexpected(IpcError::shell(
        fmt::format("this account slot is still signed in and its stored session at {} could not be cleared ({}). "
                    "Remove the slot or sign out in {} first.",
                    text::repair_utf8(identity.native()), IoError{"", code}.os_text(), provider.display_name)));
  }
  const auto live = provider.resolve_live_identity(context, slot_dir);
  switch (live.state) {
    case accounts::LiveIdentity::State::signed_out: return {};
    case accounts::LiveIdentity::State::known:
      return std::unexpected(IpcError::shell(
          fmt::format("this account slot is still signed in after {} was asked to clear it. Remove the existing "
                      "slot, or sign out in {} and retry.",
                      provider.display_name, provider.display_name)));
    case accounts::LiveIdentity::State::unreadable: break;
  }
  return std::unexpected(IpcError::shell(fmt::format(
      "the signed-out state of this account slot could not be verified ({}). No sign-in was started.", live.message)));
}

}  // namespace velmoria::commands
