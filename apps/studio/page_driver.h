// Driving the shell's own page from inside the program, the way the window tests and the virtual
// session do: scripts run in the page with a few helpers, and snapshots of what the window shows.
#pragma once

#include <functional>
#include <string>

#include <webkit2/webkit2.h>

#include "core/error.h"

namespace velmoria::studio {

// What every driving script can use: `bridge`, `until(what, check, ms)` (polls until `check`
// answers something truthy, throws with what the page shows instead), `heading(text)`,
// `button(text, role)`, `link(text)` (in the sidebar), `choose(select, value)`, `expect(ok, why)`.
extern const char* const kPageHelpers;

// Runs `body`, the body of an async function, after the helpers; `done` gets the answer as JSON
// text, or the script's error.
void run_page_script(WebKitWebView* view, const std::string& body,
                     std::function<void(Expected<std::string, std::string>)> done);

// Saves the visible part of the page as a PNG at `path`; `done` gets the error when it could not.
void save_snapshot(WebKitWebView* view, std::string path, std::function<void(Expected<void, std::string>)> done);

}  // namespace velmoria::studio
