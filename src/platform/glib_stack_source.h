// Where the keyring and the desktop opener take libsecret and GLib's table from, without the
// libraries' own headers: the process's table (glib_stack.h), or a test's own.
#pragma once

#include <string>

#include "core/error.h"

namespace velmoria::platform {

struct GLibStack;

// The process's table, loaded on the first call (once, whichever thread comes first; a failure is
// reported once and remembered, not retried). Its failure is the sentence callers answer
// (unavailable_sentence).
const Expected<GLibStack, std::string>& glib_stack();

using GLibStackSource = const Expected<GLibStack, std::string>& (*)();

}  // namespace velmoria::platform
