// A window flow's harness: the real velmoria-studio shell, driven once the page has reported its
// first paint. Each step runs a script in the page that does what the member does, or reads where
// the member is to click, and checks what the page then shows (it throws when the page shows
// something else); then, for steps that need it, the member's own input (real_input.h) follows,
// given the script's answer. After each step the runner writes its answers and a picture of the
// screen. Results go to $VELMORIA_WINDOW_PROBE_DIR:
//   NN-<step>.json / NN-<step>.png   each step's answer and the screen after it
//   NN-<step>-input.json             what the input part saw (when the step has one)
//   done                             every step passed;  failed: the step that did not, and why
#pragma once

#include <functional>
#include <span>
#include <string>

#include <webkit2/webkit2.h>

#include "core/error.h"
#include "core/json.h"

namespace velmoria::window_test {

// Ends an input part: what it saw (written beside the step's answer), or why the step failed.
using InputDone = std::function<void(Expected<Json, std::string>)>;

struct Step {
  const char* name;
  const char* script = nullptr;  // null: the step is input only
  // The member's input after the script, given the script's answer (null when there is no script).
  void (*input)(WebKitWebView* view, const Json& answer, InputDone done) = nullptr;
  bool reloads = false;  // the step starts a page load; the next step waits for it to finish
};

// Scripts of every step start with these, after the page helpers (page_driver.h).
void run_flow(WebKitWebView* view, std::string helpers, std::span<const Step> steps);

// The results folder.
const std::string& results_folder();
void write_result(const std::string& name, const std::string& text);

// Runs `then` after `ms` milliseconds on the main loop.
void after(unsigned ms, std::function<void()> then);

// The shell with the flow's steps, once the page has painted; the probe's whole main.
int run_probe(int argc, char** argv, const char* program, std::string helpers, std::span<const Step> steps,
              std::function<void(WebKitWebView*)> on_first_paint = {});

}  // namespace velmoria::window_test
