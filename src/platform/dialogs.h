// Native dialogs of the desktop: a message box, and pickers for a folder or a file to save.
// Every callback runs once, on the thread that runs the window's event loop.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"

namespace velmoria {

class Dialogs {
 public:
  static constexpr std::string_view state_name = "Dialogs";
  enum class Level { info, warning, error };
  using Chosen = std::function<void(std::optional<std::filesystem::path>)>;

  virtual ~Dialogs() = default;
  // A message with one OK button and no parent window; the error says why it could not be raised.
  virtual Expected<void, std::string> message(std::string title, std::string text, Level level,
                                              std::function<void()> dismissed) = 0;
  // `chosen` receives the folder, or nothing when the member cancels.
  virtual void pick_folder(std::string title, Chosen chosen) = 0;
  virtual void save_file(std::string title, std::string suggested_name, Chosen chosen) = 0;
};

}  // namespace velmoria
