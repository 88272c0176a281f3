// Ending or restarting the application on its own request (an exit with a code, unlike closing
// the last window, which leaves it running).
#pragma once

#include <string_view>

namespace velmoria {

class ProcessControl {
 public:
  static constexpr std::string_view state_name = "ProcessControl";
  virtual ~ProcessControl() = default;
  virtual void exit(int code) = 0;
  virtual void restart() = 0;
};

}  // namespace velmoria
