// Dialogs on GTK: GtkMessageDialog and the portal-aware GtkFileChooserNative.
#pragma once

#include "platform/dialogs.h"

namespace velmoria::gtk {

// The kind of chooser a title is needed for, when its caller gave none.
enum class ChooserKind { folder, file, save };
std::string chooser_title(ChooserKind kind, bool spanish);

class GtkDialogs final : public Dialogs {
 public:
  // A chooser's title, read on the window's thread as it opens.
  using Title = std::function<std::string()>;

  // The language the window's own words take (read on the window's thread); English without it.
  void speak_as(std::function<bool()> spanish) { spanish_ = std::move(spanish); }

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

 private:
  Title titled(std::string title, ChooserKind kind) const;
  std::function<bool()> spanish_;
};

}  // namespace velmoria::gtk
