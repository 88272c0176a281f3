/*
 * Runs a list of steps one at a time against the window's page and writes what each gives to a
 * results folder. A step goes through its script, then its input function, then a picture, and
 * either part may be left out. Everything hangs on callbacks and timers that share g_flow, whose
 * next index says which step is current. A step that reloads the page holds the following one back
 * until both the picture is taken and the load has ended. The flow ends by writing a file named
 * "done" or "failed".
 */
#include "flow_runner.h"

#include <fstream>

#include "page_driver.h"
#include "real_input.h"
#include "studio_shell.h"

namespace velmoria::window_test {
namespace {

std::string g_out;

// One flow per process. The steps are not owned and must outlive it.
struct Flow {
  WebKitWebView* view = nullptr;
  std::string helpers;
  std::span<const Step> steps;
  std::size_t next = 0;
  bool waiting_for_load = false;
  bool picture_pending = false;
};
Flow g_flow;

// Numbers start at 1 and are padded, so files sort in step order: next 0 gives "01-", next 11
// gives "12-". It reads g_flow.next, so call it before the index moves on.
std::string step_file(const char* suffix) {
  char prefix[8];
  std::snprintf(prefix, sizeof prefix, "%02zu-", g_flow.next + 1);
  return prefix + std::string(g_flow.steps[g_flow.next].name) + suffix;
}

void fail(const std::string& why) { write_result("failed", std::string(g_flow.steps[g_flow.next].name) + ": " + why); }

void run_next();

// The step is over: its picture, then the next step (or the next page load's end).
void step_done() {
  // Set before the picture's delay, so a load that ends during those 300 ms is still noticed.
  g_flow.waiting_for_load = g_flow.steps[g_flow.next].reloads;
  // A moment for what the step set off to be drawn.
  g_flow.picture_pending = true;
  after(300, [] {
    // A missing picture is the shell script's to report.
    save_screen(results_folder() + "/" + step_file(".png"));
    g_flow.picture_pending = false;
    // Moves on only after the picture has been named and saved under the old index.
    if (++g_flow.next == g_flow.steps.size()) {
      write_result("done", "");
    } else if (!g_flow.waiting_for_load) {
      run_next();
    }
  });
}

void run_input(const Json& answer) {
  const Step& step = g_flow.steps[g_flow.next];
  if (!step.input) return step_done();
  // The answer may come later, so the flow stands still until the step calls back.
  step.input(g_flow.view, answer, [](Expected<Json, std::string> seen) {
    if (!seen) return fail(seen.error());
    write_result(step_file("-input.json"), seen->dump());
    step_done();
  });
}

void run_next() {
  const Step& step = g_flow.steps[g_flow.next];
  if (!step.script) return run_input(Json());
  studio::run_page_script(g_flow.view, g_flow.helpers + step.script, [](Expected<std::string, std::string> answer) {
    if (!answer) return fail(answer.error());
    write_result(step_file(".json"), *answer);
    // Parsing without exceptions: text that is not JSON reaches the input function as null, while
    // the raw answer is already on file.
    Json parsed = Json::parse(*answer, nullptr, false);
    run_input(parsed.is_discarded() ? Json() : parsed);
  });
}

void load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer) {
  // Loads that no step is waiting for are ignored.
  if (event != WEBKIT_LOAD_FINISHED || !g_flow.waiting_for_load) return;
  g_flow.waiting_for_load = false;
  // Otherwise the picture's end goes on.
  if (!g_flow.picture_pending) run_next();
}

}  // namespace

const std::string& results_folder() { return g_out; }

void write_result(const std::string& name, const std::string& text) {
  std::ofstream(g_out + "/" + name, std::ios::binary) << text;
}

void after(unsigned ms, std::function<void()> then) {
  // GLib takes a plain function pointer, so the work travels on the heap. The unique_ptr frees it
  // after its single run.
  g_timeout_add(ms, [](gpointer data) -> gboolean {
    std::unique_ptr<std::function<void()>> work(static_cast<std::function<void()>*>(data));
    (*work)();
    return G_SOURCE_REMOVE;
  }, new std::function<void()>(std::move(then)));
}

// Needs at least one step, as the first is read without a check.
void run_flow(WebKitWebView* view, std::string helpers, std::span<const Step> steps) {
  g_flow.view = view;
  g_flow.helpers = std::move(helpers);
  g_flow.steps = steps;
  g_signal_connect(view, "load-changed", G_CALLBACK(load_changed), nullptr);
  run_next();
}

int run_probe(int argc, char** argv, const char* program, std::string helpers, std::span<const Step> steps,
              std::function<void(WebKitWebView*)> on_first_paint) {
  const char* out = std::getenv("VELMORIA_WINDOW_PROBE_DIR");
  if (!out || !*out) {
    std::fprintf(stderr, "%s: set VELMORIA_WINDOW_PROBE_DIR\n", program);
    return 2;
  }
  g_out = out;
  studio::ShellHooks hooks;
  // The steps start only at the first paint, when there is a view to drive.
  hooks.first_paint = [helpers = std::move(helpers), steps, on_first_paint = std::move(on_first_paint)](
                          studio::StudioShell&, WebKitWebView* view) {
    if (on_first_paint) on_first_paint(view);
    run_flow(view, helpers, steps);
  };
  return studio::run_studio(argc, argv, std::move(hooks));
}

}  // namespace velmoria::window_test
