// Dialogs on GTK: GtkMessageDialog and the portal-aware GtkFileChooserNative.
#pragma once

#include <gtk/gtk.h>

#include "platform/dialogs.h"

namespace velmoria::gtk {

// The kind of chooser a title is needed for, when its caller gave none.
enum class ChooserKind { folder, file, save };
std::string chooser_title(ChooserKind kind, bool spanish);

// A chooser's own words: its title and its two buttons, in the window's language (the toolkit's
// stock labels would stay in the language the process started with).
struct ChooserWords {
  std::string title;
  std::string accept;
  std::string cancel;
};
ChooserWords chooser_words(ChooserKind kind, bool spanish, std::string title = {});

class GtkDialogs final : public Dialogs {
 public:
  // A chooser's words, read on the window's thread as it opens.
  using Title = std::function<ChooserWords()>;

  // The language the window's own words take (read on the window's thread); English without it.
  void speak_as(std::function<bool()> spanish) { spanish_ = std::move(spanish); }
  // The window the dialogs belong to (read on the window's thread): each is transient for it, so it
  // stays over it, and goes with it; none without one.
  void belong_to(std::function<GtkWindow*()> parent) { parent_ = std::move(parent); }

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
  std::function<GtkWindow*()> parent_;
};

}  // namespace velmoria::gtk
