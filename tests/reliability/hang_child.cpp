// A GLib main loop watched by the hang watchdog; after a moment the loop is held in a function of
// this program for longer than the stall threshold, then it quits. argv[1] is the hangs folder.
#include <glib.h>

#include <chrono>
#include <thread>

#include "core/context.h"
#include "core/loop_thread.h"
#include "crash/thread_sampler.h"
#include "reliability/hang_watchdog.h"

namespace rel = velmoria::reliability;

namespace {

// The main thread runs a GLib loop while a second thread runs the watch again and again. The watch
// reaches the loop through this adapter, which turns a posted task into a main-context callback,
// and reads the main thread's frames through the sampler given in its setup. One timer blocks the
// loop and a later one ends it. The watch thread is stopped before the objects it borrows go away.
class GlibLoop final : public rel::MainLoop {
 public:
  velmoria::Expected<void, std::string> post(std::function<void()> task) override {
    // The task may run after this call has returned, so it lives on the heap; the destroy callback
    // frees it once the source is removed.
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        +[](gpointer data) -> gboolean {
          (*static_cast<std::function<void()>*>(data))();
          return G_SOURCE_REMOVE;
        },
        new std::function<void()>(std::move(task)), +[](gpointer data) { delete static_cast<std::function<void()>*>(data); });
    return {};
  }
  std::optional<std::string> mode() override { return std::string("default"); }
};

// Kept out of line so that the stall has a stack frame of its own for the sampler to find.
[[gnu::noinline]] void hold_the_main_loop() {
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(6500);
  while (std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  GlibLoop glib;
  velmoria::crash::install_thread_sampler();
  rel::initialise_context();
  rel::report_context("/home/today", "company");
  for (int i = 0; i < 21; ++i) {
    auto id = rel::next_probe_id();
    rel::machine_probe_event(id, "start", "cli-version", "started");
  }
  std::atomic<std::uint64_t> modal{0};
  rel::HangWatchSetup setup;
  setup.context = &velmoria::Context::process();
  setup.loop = &glib;
  setup.hangs_dir = argv[1];
  setup.version = "9.9.9";
  setup.own_image = "velmoria_hang_child";
  setup.modal_notices = &modal;
  setup.sample_main_thread = []() -> std::optional<std::vector<std::string>> {
    auto frames = velmoria::crash::sample_thread(std::chrono::milliseconds(500));
    if (!frames) return std::nullopt;
    return rel::frame_texts(*frames);
  };
  rel::HangWatch watch(std::move(setup));
  velmoria::LoopThread thread("hang-watchdog", std::chrono::seconds(1), std::chrono::seconds(1), [&] { watch.run_once(); });
  thread.start();
  // The hold runs from about 1.5 s to 8 s, which leaves the loop some two seconds of normal turns
  // before the quit at 10 s.
  g_timeout_add(1500, +[](gpointer) -> gboolean {
    hold_the_main_loop();
    return G_SOURCE_REMOVE;
  }, nullptr);
  g_timeout_add(10000, +[](gpointer data) -> gboolean {
    g_main_loop_quit(static_cast<GMainLoop*>(data));
    return G_SOURCE_REMOVE;
  }, loop);
  g_main_loop_run(loop);
  thread.stop();
  g_main_loop_unref(loop);
  return 0;
}
