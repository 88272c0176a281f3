// System notifications (the desktop's notification centre).
#pragma once

#include <string>
#include <string_view>

#include "core/error.h"

namespace velmoria {

class Notifier {
 public:
  static constexpr std::string_view state_name = "Notifier";
  virtual ~Notifier() = default;
  virtual Expected<void, std::string> notify(std::string title, std::string body) = 0;
};

}  // namespace velmoria
