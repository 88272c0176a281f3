// Native dialogs of the desktop: a message box, and pickers for a folder, a file to open or a file
// to save.
// Every callback runs once, on the thread that runs the window's event loop.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace velmoria {

class Dialogs {
 public:
  static constexpr std::string_view state_name = "Dialogs";
  enum class Level { info, warning, error };
  using Chosen = std::function<void(std::optional<std::filesystem::path>)>;
  // How a question ended: `shown` false when it could not be put at all; otherwise the label of the
  // pressed button, or no label when the member closed it without one.
  struct Answer {
    bool shown = false;
    std::optional<std::string> label;
  };
  using Answered = std::function<void(Answer)>;
  // How a file choice ended: `chosen` false when the member closed the picker; a chosen file that
  // is not on this machine comes without a local path.
  struct FileChoice {
    bool chosen = false;
    std::optional<std::filesystem::path> local;
  };
  using FileChosen = std::function<void(FileChoice)>;

  virtual ~Dialogs() = default;
  // A message with one OK button and no parent window; the error says why it could not be raised.
  virtual Expected<void, std::string> message(std::string title, std::string text, Level level,
                                              std::function<void()> dismissed) = 0;
  // `chosen` receives the folder, or nothing when the member cancels.
  virtual void pick_folder(std::string title, Chosen chosen) = 0;
  // A folder with no title and no starting folder, told whole: `chosen` false for a cancel; a folder
  // the picker offers only as a URI that is not a local file comes without a local path.
  virtual void pick_folder(FileChosen chosen) {
    pick_folder("", [chosen = std::move(chosen)](std::optional<std::filesystem::path> folder) {
      chosen(FileChoice{folder.has_value(), std::move(folder)});
    });
  }
  virtual void save_file(std::string title, std::string suggested_name, Chosen chosen) = 0;
  // One filter of a file picker: its name and the extensions it lists, without the dot.
  struct FileFilter {
    std::string name;
    std::vector<std::string> extensions;
  };

  // One existing file, with no title and no filter. Dialogs that cannot ask close at once.
  virtual void pick_file(FileChosen chosen) { chosen(FileChoice{}); }
  // One existing file, under `title`, offering only `filters`.
  virtual void pick_file(std::string title, std::vector<FileFilter> filters, FileChosen chosen) {
    (void)title, (void)filters;
    pick_file(std::move(chosen));
  }
  // A file to write, under `title`, proposing `suggested_name` and offering only `filters`, told
  // whole like pick_file: `chosen` false for a cancel; a destination that is not a file on this
  // machine comes without a local path.
  virtual void save_file(std::string title, std::string suggested_name, std::vector<FileFilter> filters,
                         FileChosen chosen) {
    (void)filters;
    save_file(std::move(title), std::move(suggested_name),
              [chosen = std::move(chosen)](std::optional<std::filesystem::path> path) {
                const bool picked = path.has_value();
                chosen(FileChoice{picked, std::move(path)});
              });
  }
  // A question with its buttons in the order given (two labels: confirming then cancelling).
  // Dialogs that cannot ask answer "not shown".
  virtual void ask(std::string title, std::string message, std::vector<std::string> labels, Answered answered) {
    (void)title, (void)message, (void)labels;
    answered(Answer{});
  }
};

}  // namespace velmoria
