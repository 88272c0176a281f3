// Back-end log lines. A line is composed whole, written to standard error, then handed to the
// application log (which redacts and appends it) once that log is installed by the setup hook.
//   log_line("[deep-link] refused link: {}", reason);
#pragma once

#include <string_view>

#include <fmt/format.h>

namespace velmoria {

using LogSink = void (*)(std::string_view line);

// Installed once the application log exists; lines before that go to standard error only.
void set_log_sink(LogSink sink);

void write_log_line(std::string_view line);

template <class... Args>
void log_line(fmt::format_string<Args...> format, Args&&... args) {
  write_log_line(fmt::format(format, std::forward<Args>(args)...));
}

}  // namespace velmoria
