/*
 * Keeps GTK's dark-theme preference in step with the desktop's color-scheme setting, as the
 * settings portal reports it over the session bus. One call starts it: the bus is fetched
 * asynchronously, changes are subscribed to, and the present value is then read. Both the read's
 * answer and later signals end in apply. The callbacks run in the caller's main context, so start
 * it on the thread that runs GTK's loop.
 */
#include "platform/gtk_color_scheme.h"

#include <gtk/gtk.h>

namespace velmoria::gtk {
namespace {

constexpr const char* kPortal = "org.freedesktop.portal.Desktop";
constexpr const char* kPath = "/org/freedesktop/portal/desktop";
constexpr const char* kSettings = "org.freedesktop.portal.Settings";
constexpr const char* kNamespace = "org.freedesktop.appearance";
constexpr const char* kKey = "color-scheme";

// The portal wraps the value once (ReadOne) or twice (the older Read).
void apply(GVariant* value) {
  // An own reference lets the loop drop each wrapper while the caller keeps its value. A uint32 in
  // two variants takes two passes; a bare one takes none.
  GVariant* inner = g_variant_ref(value);
  while (g_variant_is_of_type(inner, G_VARIANT_TYPE_VARIANT)) {
    GVariant* next = g_variant_get_variant(inner);
    g_variant_unref(inner);
    inner = next;
  }
  // A value of another type leaves the GTK setting as it was.
  if (g_variant_is_of_type(inner, G_VARIANT_TYPE_UINT32))
    g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme",
                 gboolean(prefers_dark(g_variant_get_uint32(inner))), nullptr);
  g_variant_unref(inner);
}

// `older` is null for the ReadOne answer and 1 for the Read answer, so the fallback is tried once
// and cannot loop.
void read_answered(GObject* source, GAsyncResult* result, gpointer older) {
  auto* bus = G_DBUS_CONNECTION(source);
  GError* error = nullptr;
  GVariant* answer = g_dbus_connection_call_finish(bus, result, &error);
  if (!answer) {
    // A portal without ReadOne has Read; without either, nothing to follow.
    const bool unknown = g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD);
    g_clear_error(&error);
    if (unknown && !older)
      g_dbus_connection_call(bus, kPortal, kPath, kSettings, "Read", g_variant_new("(ss)", kNamespace, kKey), nullptr,
                             G_DBUS_CALL_FLAGS_NONE, -1, nullptr, read_answered, GINT_TO_POINTER(1));
    return;
  }
  GVariant* value = g_variant_get_child_value(answer, 0);
  apply(value);
  g_variant_unref(value);
  g_variant_unref(answer);
}

void on_setting_changed(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
                        gpointer) {
  const gchar* name_space = nullptr;
  const gchar* key = nullptr;
  GVariant* value = nullptr;
  // The two strings are borrowed from `parameters`; `value` is a new reference, released below
  // whether or not the key matched.
  g_variant_get(parameters, "(&s&sv)", &name_space, &key, &value);
  if (g_strcmp0(name_space, kNamespace) == 0 && g_strcmp0(key, kKey) == 0) apply(value);
  g_variant_unref(value);
}

}  // namespace

void follow_desktop_color_scheme() {
  g_bus_get(G_BUS_TYPE_SESSION, nullptr, [](GObject*, GAsyncResult* result, gpointer) {
    GDBusConnection* bus = g_bus_get_finish(result, nullptr);
    if (!bus) return;
    // The connection stays for the life of the process, as the subscription does.
    g_dbus_connection_signal_subscribe(bus, kPortal, kSettings, "SettingChanged", kPath, nullptr,
                                       G_DBUS_SIGNAL_FLAGS_NONE, on_setting_changed, nullptr, nullptr);
    // Asked after subscribing, so a change made in between is still signalled.
    g_dbus_connection_call(bus, kPortal, kPath, kSettings, "ReadOne", g_variant_new("(ss)", kNamespace, kKey), nullptr,
                           G_DBUS_CALL_FLAGS_NONE, -1, nullptr, read_answered, nullptr);
  }, nullptr);
}

}  // namespace velmoria::gtk
