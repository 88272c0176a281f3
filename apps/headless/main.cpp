// velmoria-headless: the back end without a window, driven by JSON lines (see headless_driver.h).
//   --list-commands     the registered command names, one per line
//   --schema            the exported command schema as JSON
//   --serve-interface   also serves the embedded interface and its bridge on a loopback port for a
//                       browser (interface_server.h). The first output line is the address to
//                       open; JSON lines work as usual, and addresses the application opens come
//                       out as {"open_url":…} lines. Runs until its input ends, SIGINT or SIGTERM.
//                       VELMORIA_UPDATE_URL and VELMORIA_UPDATE_PUBKEY point its update check at a
//                       loopback update stand-in (serve_settings below).
#include <poll.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <array>
#include <csignal>
#include <cstring>
#include <iostream>

#include "app/backend.h"
#include "app/entry.h"
#include "core/log.h"
#include "headless_driver.h"
#include "interface_server.h"
#include "runtime/client.h"
#include "schema/schema_json.h"

namespace velmoria {
namespace {

// Hands each whole input line to the driver until the input ends or a stop signal arrives.
void serve_lines(HeadlessDriver& driver, int signal_fd) {
  std::string buffer;
  std::array<char, 64 * 1024> chunk{};
  pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {signal_fd, POLLIN, 0}};
  for (;;) {
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents & POLLIN) return;
    if (!(fds[0].revents & (POLLIN | POLLHUP | POLLERR))) continue;
    ssize_t got = read(STDIN_FILENO, chunk.data(), chunk.size());
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    buffer.append(chunk.data(), static_cast<std::size_t>(got));
    std::size_t start = 0;
    for (auto end = buffer.find('\n'); end != std::string::npos; end = buffer.find('\n', start)) {
      driver.handle_line(std::string_view(buffer).substr(start, end - start));
      start = end + 1;
    }
    buffer.erase(0, start);
  }
  if (!buffer.empty()) driver.handle_line(buffer);
}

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
    std::cerr << "velmoria-headless: signalfd: " << std::strerror(errno) << "\n";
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
    std::cerr << "velmoria-headless: " << server.error() << "\n";
    close(signal_fd);
    return 1;
  }
  out->write_line((*server)->entry_url());

  BackendOptions options;
  options.context = context;
  options.opener = std::make_shared<LineOpener>(out);
  Backend backend(Context::process(), std::make_shared<headless::EventFanOut>(std::vector<std::shared_ptr<EventSink>>{out, events}),
                  std::move(options));
  (*server)->start(backend.dispatcher());
  log_line("[serve] the interface is served at {}", (*server)->origin());

  HeadlessDriver driver(backend, out);
  serve_lines(driver, signal_fd);
  (*server)->stop();
  backend.shutdown();
  close(signal_fd);
  return 0;
}

}  // namespace
}  // namespace velmoria

int main(int argc, char** argv) {
  using namespace velmoria;
  std::ios::sync_with_stdio(false);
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
      std::cerr << "velmoria-headless: unknown option " << argv[i] << "\n";
      return 2;
    }
  }

  auto out = std::make_shared<LineWriter>(std::cout);
  if (mode == Mode::serve) return serve_interface(out);

  Backend backend(Context::process(), out);
  if (mode == Mode::list_commands) {
    for (const auto& entry : backend.registry().table.entries()) std::cout << entry->name() << '\n';
    return 0;
  }
  if (mode == Mode::schema) {
    std::cout << schema::to_json(backend.registry().descriptions, backend.registry().types).dump(2) << '\n';
    return 0;
  }

  HeadlessDriver driver(backend, out);
  bool drained = driver.run(std::cin, std::chrono::seconds(30));
  backend.shutdown();
  if (!drained) std::cerr << "velmoria-headless: replies still pending after 30 s\n";
  return 0;
}
