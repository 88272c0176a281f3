/*
 * Sends a title and a body to the desktop as a GNotification built on the main thread; success
 * means it was handed over, not shown.
 */
#include "platform/gtk_notifications.h"

#include <gio/gio.h>

#include "platform/gtk_main_thread.h"

namespace velmoria::gtk {

Expected<void, std::string> GtkNotifier::notify(std::string title, std::string body) {
  if (!g_application_get_is_registered(application_))
    return std::unexpected(std::string("the application is not registered with the desktop"));
  on_main_thread([app = application_, title = std::move(title), body = std::move(body)] {
    GNotification* notification = g_notification_new(title.c_str());
    g_notification_set_body(notification, body.c_str());
    // With a null id, no later notification replaces this one.
    g_application_send_notification(app, nullptr, notification);
    g_object_unref(notification);
  });
  return {};
}

}  // namespace velmoria::gtk
