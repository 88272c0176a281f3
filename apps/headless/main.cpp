// velmoria-headless: the back end without a window, driven by JSON lines (see headless_driver.h).
//   --list-commands     the registered command names, one per line
//   --schema            the exported command schema as JSON
//   --serve-interface   also serves the embedded interface and its bridge on a loopback port for a
//                       browser (interface_server.h). The first output line is the address to
//                       open; JSON lines work as usual, and addresses the application opens come
//                       out as {"open_url":…} lines. Runs until its input ends, SIGINT or SIGTERM.
//                       VELMORIA_UPDATE_URL and VELMORIA_UPDATE_PUBKEY point its update check at a
//                       loopback update stand-in (serve_settings below).
// VELMORIA_HEADLESS_DRAIN_MS: how long, in milliseconds, the driver waits for pending replies once
// its input has ended (default 30000, at most a day).
#include <sys/signalfd.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstring>

#include "app/backend.h"
#include "app/entry.h"
#include "app/run_events.h"
#include "core/lazy/lazy_binding.h"
#include "core/log.h"
#include "core/pools.h"
#include "headless_driver.h"
#include "interface_server.h"
#include "reliability/boot_watchdog.h"
#include "reliability/env_number.h"
#include "runtime/client.h"
#include "schema/schema_json.h"

namespace velmoria {
namespace {

constexpr std::string_view kDrainVariable = "VELMORIA_HEADLESS_DRAIN_MS";

std::chrono::milliseconds drain_timeout() {
  // Unset, zero or unreadable: the default. Anything longer than a day is a day.
  auto ms = reliability::env_u64(Context::process(), kDrainVariable, 30000);
  return std::chrono::milliseconds(std::min<std::uint64_t>(ms, 24ull * 3600 * 1000));
}

// Replies cut off at the deadline were answered with errors; the log says so too. Past the
// deadline nothing waits for the network any more: the calls in flight are cut (each one's answer
// was given at the deadline), so the pools' shutdown, which lets running jobs finish, ends soon.
void finish_lines(HeadlessDriver& driver, std::chrono::milliseconds drain) {
  if (auto cut = driver.finish(drain))
    log_line("[headless] {} replies cut off at the drain deadline ({} ms after the end of input)", cut, drain.count());
  if (driver.deadline_reached()) stop_network_waits();
}

// A clean end: the pools stop and this run's crash file goes, as at the window's exit. Nothing here
// ever paints, so no unpainted boot is recorded.
void end_cleanly(Backend& backend) {
  // The libraries still being bound in the background stop before exit() runs the libraries' own
  // clean-ups (OpenSSL's is registered after our handler, so it runs first): a failure told after
  // that would reach a torn-down libcrypto through the crash record.
  lazy::stop_binding_ahead();
  backend.shutdown();
  if (const auto* lent = backend.app().state<RunEventServices>()) {
    ExitProbes probes = lent->exit;
    probes.record_unpainted_boot = nullptr;
    run_exit_clean_up(probes);
  }
}

// Nothing here ever paints a window, so the boot watchdog has nothing to watch: its one arming is
// taken before the back end's setup could start it. Armed, it would leave an "armed" record that no
// paint and no exit of this driver closes, and a window started later on the same data folder would
// count each run as a launch that did not end cleanly.
void stand_boot_watchdog_down() { reliability::boot_flags().armed.store(true); }

// This build's settings, with the update service the browser tests stand up beside the driver:
// VELMORIA_UPDATE_URL (a loopback http origin only) and the key its manifests are signed with,
// VELMORIA_UPDATE_PUBKEY. Any other host stays the build's own, verified with the build's key.
ContextSettings serve_settings(const Context& process) {
  auto settings = ContextSettings::of_this_build();
  auto url = process.var("VELMORIA_UPDATE_URL");
  if (!url || url->empty()) return settings;
  if (!runtime::is_loopback_http(*url)) {
    log_line("[serve] VELMORIA_UPDATE_URL ignored: only a loopback http address may stand in for the update host");
    return settings;
  }
  while (url->ends_with('/')) url->pop_back();
  settings.update_host = *url;
  settings.update_pubkey = process.var("VELMORIA_UPDATE_PUBKEY").value_or("");
  return settings;
}

int serve_interface(const std::shared_ptr<LineWriter>& out) {
  // Blocked before any thread starts, so every thread inherits the mask and only the signal
  // descriptor sees them.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  int signal_fd = signalfd(-1, &signals, SFD_CLOEXEC);
  if (signal_fd < 0) {
    log_line("velmoria-headless: signalfd: {}", std::strerror(errno));
    return 1;
  }

  // The window's configuration and page scripts, on the same embedded files.
  auto context = std::make_shared<const ApplicationContext>(
      build_context_on_own_thread(embedded_interface(), serve_settings(Context::process())));
  headless::InterfaceServerOptions server_options;
  server_options.context = context;
  for (auto& plugin : shell_plugins(Context::process()))
    for (auto& script : plugin.page_start_scripts) server_options.page_start_scripts.push_back(std::move(script));
  auto events = std::make_shared<headless::PageEvents>();
  server_options.events = events;
  auto server = headless::InterfaceServer::bind(std::move(server_options));
  if (!server) {
    log_line("velmoria-headless: {}", server.error());
    close(signal_fd);
    return 1;
  }
  out->write_line((*server)->entry_url());

  BackendOptions options;
  options.context = context;
  options.opener = std::make_shared<LineOpener>(out);
  auto dialogs = std::make_shared<ScriptedDialogs>();
  options.register_window_plugins = [dialogs](AppHandle& app) { app.manage<Dialogs>(dialogs); };
  Backend backend(Context::process(), std::make_shared<headless::EventFanOut>(std::vector<std::shared_ptr<EventSink>>{out, events}),
                  std::move(options));
  (*server)->start(backend.dispatcher());
  log_line("[serve] the interface is served at {}", (*server)->origin());

  HeadlessDriver driver(backend, out);
  driver.set_dialogs(dialogs);
  // A stop signal cuts off what is pending at once; the end of input waits as the lines mode does.
  bool input_ended = driver.read_lines(STDIN_FILENO, signal_fd);
  finish_lines(driver, input_ended ? drain_timeout() : std::chrono::milliseconds(0));
  (*server)->stop();
  end_cleanly(backend);
  close(signal_fd);
  return 0;
}

}  // namespace
}  // namespace velmoria

int main(int argc, char** argv) {
  using namespace velmoria;
  // The first option decides, as it always has; an unknown one before it is refused.
  enum class Mode { lines, list_commands, schema, serve } mode = Mode::lines;
  for (int i = 1; i < argc && mode == Mode::lines; ++i) {
    if (std::strcmp(argv[i], "--list-commands") == 0) {
      mode = Mode::list_commands;
    } else if (std::strcmp(argv[i], "--schema") == 0) {
      mode = Mode::schema;
    } else if (std::strcmp(argv[i], "--serve-interface") == 0) {
      mode = Mode::serve;
    } else {
      log_line("velmoria-headless: unknown option {}", argv[i]);
      return 2;
    }
  }

  stand_boot_watchdog_down();
  // Standard output has one writer; standard input is read with read(2), tied to nothing.
  auto out = std::make_shared<LineWriter>(STDOUT_FILENO);
  if (mode == Mode::serve) return serve_interface(out);

  auto dialogs = std::make_shared<ScriptedDialogs>();
  BackendOptions options;
  options.register_window_plugins = [dialogs](AppHandle& app) { app.manage<Dialogs>(dialogs); };
  Backend backend(Context::process(), out, std::move(options));
  if (mode == Mode::list_commands) {
    for (const auto& entry : backend.registry().table.entries()) out->write_line(entry->name());
  } else if (mode == Mode::schema) {
    out->write_line(schema::to_json(backend.registry().descriptions, backend.registry().types).dump(2));
  } else {
    HeadlessDriver driver(backend, out);
    driver.set_dialogs(dialogs);
    driver.read_lines(STDIN_FILENO);
    finish_lines(driver, drain_timeout());
  }
  end_cleanly(backend);
  return 0;
}
