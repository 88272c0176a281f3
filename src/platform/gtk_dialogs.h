// Dialogs on GTK: GtkMessageDialog and the portal-aware GtkFileChooserNative.
#pragma once

#include "platform/dialogs.h"

namespace velmoria::gtk {

class GtkDialogs final : public Dialogs {
 public:
  Expected<void, std::string> message(std::string title, std::string text, Level level,
                                      std::function<void()> dismissed) override;
  void pick_folder(std::string title, Chosen chosen) override;
  void pick_folder(FileChosen chosen) override;
  void save_file(std::string title, std::string suggested_name, Chosen chosen) override;
  void save_file(std::string title, std::string suggested_name, std::vector<FileFilter> filters,
                 FileChosen chosen) override;
  void pick_file(FileChosen chosen) override;
  void pick_file(std::string title, std::vector<FileFilter> filters, FileChosen chosen) override;
  void ask(std::string title, std::string message, std::vector<std::string> labels, Answered answered) override;
};

}  // namespace velmoria::gtk
