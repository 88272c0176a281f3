/*
 * Holds the list of plugin commands this build grants and answers whether a call may use one. The
 * grant is a set of complete key strings, and a call passes only on an exact match of its key
 * together with the right window and page. Being granted says nothing about whether a body is
 * registered: PluginCommands keeps the bodies in a separate map, so a new command needs both an
 * entry here and an add() there.
 */
#include "ipc/plugin_commands.h"

#include <fmt/format.h>

namespace velmoria {

bool is_plugin_key(std::string_view name) { return name.starts_with(kPluginKeyPrefix); }

PluginCapability PluginCapability::of_this_build() {
  PluginCapability grant;
  // Builds the complete key once, so that checking needs no parsing: group "app" and name
  // "version" give "plugin:app|version". A name listed twice in a group collapses into one entry
  // of the set.
  auto allow = [&](std::string_view group, std::initializer_list<std::string_view> names) {
    for (auto name : names) grant.commands.insert(fmt::format("{}{}|{}", kPluginKeyPrefix, group, name));
  };
  // The core groups' default sets.
  allow("app", {"version", "name", "identifier", "bundle_type", "shell_version", "supports_multiple_windows",
                "register_listener", "remove_listener"});
  allow("event", {"listen", "unlisten", "emit", "emit_to"});
  allow("image", {"new", "from_bytes", "from_path", "rgba", "size"});
  allow("menu", {"new", "append", "prepend", "insert", "remove", "remove_at", "items", "get", "popup", "create_default",
                 "set_as_app_menu", "set_as_window_menu", "text", "set_text", "is_enabled", "set_enabled",
                 "set_accelerator", "set_as_windows_menu_for_nsapp", "set_as_help_menu_for_nsapp", "is_checked",
                 "set_checked", "set_icon"});
  allow("path", {"resolve_directory", "resolve", "normalize", "join", "dirname", "extname", "basename", "is_absolute"});
  allow("resources", {"close"});
  allow("tray", {"new", "get_by_id", "remove_by_id", "set_icon", "set_menu", "set_tooltip", "set_title", "set_visible",
                 "set_temp_dir_path", "set_icon_as_template", "set_icon_with_as_template", "set_show_menu_on_left_click"});
  allow("webview", {"get_all_webviews", "webview_position", "webview_size", "internal_toggle_devtools"});
  // Only the window's reading commands, and the internal maximize toggle.
  allow("window", {"get_all_windows", "scale_factor", "inner_position", "outer_position", "inner_size", "outer_size",
                   "is_fullscreen", "is_minimized", "is_maximized", "is_focused", "is_decorated", "is_resizable",
                   "is_maximizable", "is_minimizable", "is_closable", "is_visible", "is_enabled", "title",
                   "current_monitor", "primary_monitor", "monitor_from_point", "available_monitors", "cursor_position",
                   "theme", "is_always_on_top", "activity_name", "scene_identifier", "internal_toggle_maximize"});
  allow("deep-link", {"get_current"});
  allow("notification", {"is_permission_granted", "request_permission", "notify"});
  allow("process", {"exit", "restart"});
  allow("updater", {"check", "download", "install", "download_and_install"});
  // No dialog or opener command: the interface opens outside links through the program's own command.
  return grant;
}

// All three conditions must hold, so a granted key is still refused in another window, or in
// `main` while it shows a page that is not embedded. The set's transparent comparator lets the
// view be looked up without building a string.
bool PluginCapability::allows(std::string_view key, const CallingWindow& window) const {
  return commands.contains(key) && window.label == window_label && window.embedded_page;
}

std::string plugin_refused_text(std::string_view key) {
  return fmt::format("{} is not allowed for this window", key);
}

}  // namespace velmoria
