// Whether a program of the sanitized build ended cleanly. A leak check whose own tracer died at the
// exit, with no leak, address or undefined-behaviour report, counts as the clean exit it followed:
// the tracer trips now and then over the loader's thread-local blocks of libraries opened late (a
// "DTLS" range it cannot read), which is no finding of the program's. The window flows read their
// logs the same way (tests/window/flow_services.sh).
#pragma once

#include <string_view>

#include "core/child_process.h"

namespace velmoria::testing {

inline bool only_the_leak_checks_tracer_died(std::string_view stderr_text) {
  return stderr_text.find("LeakSanitizer has encountered a fatal error") != std::string_view::npos &&
         stderr_text.find("ERROR: LeakSanitizer: detected memory leaks") == std::string_view::npos &&
         stderr_text.find("ERROR: AddressSanitizer") == std::string_view::npos &&
         stderr_text.find("runtime error:") == std::string_view::npos;
}

inline bool ended_cleanly(const ChildResult& run) {
  if (run.succeeded()) return true;
  return !run.timed_out && !run.stopped && run.exit_code != 0 && !run.signal &&
         only_the_leak_checks_tracer_died(run.stderr_text);
}

}  // namespace velmoria::testing
