/*
 * Loads GLib, GObject, GIO and libsecret at run time and fills one table of function pointers from
 * them, all or nothing. glib_stack() does this once per process and hands out the same result
 * afterwards. A failure travels as plain text from load_glib_stack to unavailable_sentence, which
 * takes it apart again to name the broken file, its package and a function, so the wording on both
 * sides has to agree.
 */
#include "platform/glib_stack.h"

#include <array>
#include <utility>

#include "core/lazy/lazy_binding.h"
#include "core/library_table.h"
#include "core/log.h"

namespace velmoria::platform {
namespace {

// The files the four load, and the Debian package of each: the one to reinstall when it is broken.
constexpr std::array<std::pair<std::string_view, const char*>, 13> kPackages{{
    {"libglib-2.0.so.0", "libglib2.0-0"},
    {"libgobject-2.0.so.0", "libglib2.0-0"},
    {"libgio-2.0.so.0", "libglib2.0-0"},
    {"libgmodule-2.0.so.0", "libglib2.0-0"},
    {"libsecret-1.so.0", "libsecret-1-0"},
    {"libpcre2-8.so.0", "libpcre2-8-0"},
    {"libffi.so.8", "libffi8"},
    {"libmount.so.1", "libmount1"},
    {"libblkid.so.1", "libblkid1"},
    {"libselinux.so.1", "libselinux1"},
    {"libz.so.1", "zlib1g"},
    {"libgcrypt.so.20", "libgcrypt20"},
    {"libgpg-error.so.0", "libgpg-error0"},
}};

// Matches the whole file name after the last slash, version suffix included:
// "/usr/lib/libffi.so.8" gives "libffi8", but "libffi.so.7" is not in the table and gives "-".
const char* package_of(std::string_view file) {
  if (auto slash = file.rfind('/'); slash != std::string_view::npos) file.remove_prefix(slash + 1);
  for (const auto& [name, package] : kPackages)
    if (name == file) return package;
  return "-";
}

// The first function the table asks of each of the four: where a file that did not load failed.
const char* first_function_of(std::string_view file) {
  // These names mirror the first find made on each library in load_glib_stack; reordering those
  // calls means changing them here too. GLib itself has no test of its own and takes the final
  // return.
  if (file.find("gobject") != std::string_view::npos) return "g_object_unref";
  if (file.find("gio") != std::string_view::npos) return "g_io_error_quark";
  if (file.find("secret") != std::string_view::npos) return "secret_error_get_quark";
  return "g_free";
}

}  // namespace

Expected<GLibStack, std::string> load_glib_stack(const GLibStackFiles& files) {
  // What did load stays loaded, even when the table cannot be filled: GLib is not made to be unloaded.
  std::string failure;
  // All four tables report into the same string, so one check after the last lookup covers every
  // library and every function.
  LibraryTable glib(files.glib, failure);
  LibraryTable gobject(files.gobject, failure);
  LibraryTable gio(files.gio, failure);
  LibraryTable secret(files.secret, failure);
  GLibStack t{};
  glib.find("g_free", t.free);
  glib.find("g_error_free", t.error_free);
  glib.find("g_error_copy", t.error_copy);
  glib.find("g_error_new_literal", t.error_new_literal);
  glib.find("g_set_error_literal", t.set_error_literal);
  glib.find("g_quark_to_string", t.quark_to_string);
  glib.find("g_list_free_full", t.list_free_full);
  glib.find("g_hash_table_new", t.hash_table_new);
  glib.find("g_hash_table_insert", t.hash_table_insert);
  glib.find("g_hash_table_unref", t.hash_table_unref);
  glib.find("g_str_hash", t.str_hash);
  glib.find("g_str_equal", t.str_equal);
  glib.find("g_main_context_new", t.main_context_new);
  glib.find("g_main_context_unref", t.main_context_unref);
  glib.find("g_main_context_push_thread_default", t.main_context_push_thread_default);
  glib.find("g_main_context_pop_thread_default", t.main_context_pop_thread_default);
  glib.find("g_main_context_iteration", t.main_context_iteration);
  glib.find("g_timeout_source_new", t.timeout_source_new);
  glib.find("g_source_set_callback", t.source_set_callback);
  glib.find("g_source_attach", t.source_attach);
  glib.find("g_source_destroy", t.source_destroy);
  glib.find("g_source_unref", t.source_unref);
  glib.find("g_variant_new_tuple", t.variant_new_tuple);
  glib.find("g_variant_new_strv", t.variant_new_strv);
  glib.find("g_variant_new_string", t.variant_new_string);
  glib.find("g_variant_unref", t.variant_unref);
  gobject.find("g_object_unref", t.object_unref);
  gobject.find("g_type_register_static_simple", t.type_register_static_simple);
  gobject.find("g_type_is_a", t.type_is_a);
  gio.find("g_io_error_quark", t.io_error_quark);
  gio.find("g_dbus_error_quark", t.dbus_error_quark);
  gio.find("g_dbus_error_is_remote_error", t.dbus_error_is_remote_error);
  gio.find("g_dbus_error_get_remote_error", t.dbus_error_get_remote_error);
  gio.find("g_task_report_error", t.task_report_error);
  gio.find("g_task_propagate_pointer", t.task_propagate_pointer);
  gio.find("g_app_info_launch_default_for_uri", t.app_info_launch_default_for_uri);
  gio.find("g_file_new_for_path", t.file_new_for_path);
  gio.find("g_file_get_uri", t.file_get_uri);
  gio.find("g_cancellable_new", t.cancellable_new);
  gio.find("g_cancellable_cancel", t.cancellable_cancel);
  gio.find("g_bus_get", t.bus_get);
  gio.find("g_bus_get_finish", t.bus_get_finish);
  gio.find("g_dbus_connection_new_for_address", t.dbus_connection_new_for_address);
  gio.find("g_dbus_connection_new_for_address_finish", t.dbus_connection_new_for_address_finish);
  gio.find("g_dbus_connection_call", t.dbus_connection_call);
  gio.find("g_dbus_connection_call_finish", t.dbus_connection_call_finish);
  gio.find("g_dbus_connection_close_sync", t.dbus_connection_close_sync);
  secret.find("secret_error_get_quark", t.secret_error_get_quark);
  secret.find("secret_service_get_type", t.secret_service_get_type);
  secret.find("secret_service_open_sync", t.secret_service_open_sync);
  secret.find("secret_service_search_sync", t.secret_service_search_sync);
  secret.find("secret_collection_for_alias_sync", t.secret_collection_for_alias_sync);
  secret.find("secret_collection_get_locked", t.secret_collection_get_locked);
  secret.find("secret_collection_search_sync", t.secret_collection_search_sync);
  secret.find("secret_item_get_locked", t.secret_item_get_locked);
  secret.find("secret_item_get_secret", t.secret_item_get_secret);
  secret.find("secret_item_load_secret_sync", t.secret_item_load_secret_sync);
  secret.find("secret_item_set_secret_sync", t.secret_item_set_secret_sync);
  secret.find("secret_item_create_sync", t.secret_item_create_sync);
  secret.find("secret_item_delete_sync", t.secret_item_delete_sync);
  secret.find("secret_value_new", t.secret_value_new);
  secret.find("secret_value_get", t.secret_value_get);
  secret.find("secret_value_unref", t.secret_value_unref);
  // One missing function refuses the whole table, even if the other libraries are complete, so
  // whoever receives a table need not test its pointers one by one.
  if (!failure.empty()) return std::unexpected(std::move(failure));
  return t;
}

// Rebuilds file, function and reason from the failure text. For example, "libgio-2.0.so.0 has no
// g_bus_get" yields that file, the function "g_bus_get" and the reason "undefined symbol:
// g_bus_get".
std::string unavailable_sentence(std::string_view failure) {
  // The table's words: "<file> did not load: <loader's reason>" or "<file> has no <function>".
  constexpr std::string_view kDidNotLoad = " did not load: ", kHasNo = " has no ";
  std::string file, function, why;
  if (auto at = failure.find(kDidNotLoad); at != std::string_view::npos) {
    file = failure.substr(0, at);
    // Chosen from the library that was asked for, before the file may be replaced below by one of
    // its dependencies, which has no function in the table.
    function = first_function_of(file);
    why = failure.substr(at + kDidNotLoad.size());
    // The loader names the file it could not take first: a library the asked one stands on, when
    // that is the broken one.
    if (auto colon = why.find(": "); colon != std::string::npos && colon > 0 && why.find(".so") < colon) {
      // With "libsecret-1.so.0 did not load: libgcrypt.so.20: cannot open shared object file", the
      // file becomes "libgcrypt.so.20" and the reason keeps only what follows the colon. The ".so"
      // must stand before that colon, so a reason that opens with other words is left whole. The
      // name has to be copied out before the erase removes it.
      file = why.substr(0, colon);
      why.erase(0, colon + 2);
    }
  } else if (auto has_no = failure.find(kHasNo); has_no != std::string_view::npos) {
    file = failure.substr(0, has_no);
    function = failure.substr(has_no + kHasNo.size());
    why = "undefined symbol: " + function;
  } else {
    // Text in neither form is put down to libsecret, and the whole of it is kept as the reason so
    // that no detail is lost.
    file = "libsecret-1.so.0";
    function = first_function_of(file);
    why = failure;
  }
  // The package is looked up from the final file name, so it belongs to the dependency when that
  // is the broken one: libgcrypt20 in the example above, not libsecret-1-0.
  return lazy::report_unavailable(file.c_str(), package_of(file), function.c_str(), why.c_str());
}

Expected<GLibStack, std::string> load_glib_stack_for_callers(const GLibStackFiles& files) {
  auto stack = load_glib_stack(files);
  if (stack) return stack;
  // The log gets the raw failure text, because the caller receives only the rewritten sentence.
  log_line("[glib] the keyring and the desktop opener are unavailable: {}", stack.error());
  return std::unexpected(unavailable_sentence(stack.error()));
}

const Expected<GLibStack, std::string>& glib_stack() {
  // The first caller does the loading on its own thread, and callers arriving meanwhile wait for
  // it, as for any local static. A failure is kept just like a success: a library repaired while
  // the program runs is not picked up until the next start.
  static const Expected<GLibStack, std::string> loaded = load_glib_stack_for_callers(GLibStackFiles{});
  return loaded;
}

}  // namespace velmoria::platform
