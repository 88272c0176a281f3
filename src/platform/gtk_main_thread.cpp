/*
 * Hands a function to GLib's default main context as a heap copy, which the destroy notify frees
 * after its single run.
 */
#include "platform/gtk_main_thread.h"

#include <glib.h>

namespace velmoria::gtk {

void on_main_thread(std::function<void()> work) {
  auto* job = new std::function<void()>(std::move(work));
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      job, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

}  // namespace velmoria::gtk
