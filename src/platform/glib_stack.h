// libsecret and the GLib it stands on (GIO, GObject, GLib), reached through a table of their
// functions filled when the keyring or the desktop opener first needs them rather than linked:
// the four and what they pull in (gcrypt, SELinux, blkid, mount...) would otherwise be loaded and
// relocated at every start of the driver, a one-line script included. The headers are still ours
// for types and constants; but macros that call a function (the error domains, the type
// checks and casts) must not be used outside the loader either: each would link the library back.
// The window links GTK, and so GLib, anyway; loading them again there finds them already loaded.
#pragma once

#include <string>
#include <string_view>

#include <gio/gio.h>
#include <libsecret/secret.h>

#include "core/error.h"
#include "platform/glib_stack_source.h"

namespace velmoria::platform {

struct GLibStack {
  // GLib
  decltype(&::g_free) free;
  decltype(&::g_error_free) error_free;
  decltype(&::g_error_copy) error_copy;
  decltype(&::g_error_new_literal) error_new_literal;
  decltype(&::g_set_error_literal) set_error_literal;
  decltype(&::g_quark_to_string) quark_to_string;
  decltype(&::g_list_free_full) list_free_full;
  decltype(&::g_hash_table_new) hash_table_new;
  decltype(&::g_hash_table_insert) hash_table_insert;
  decltype(&::g_hash_table_unref) hash_table_unref;
  decltype(&::g_str_hash) str_hash;
  decltype(&::g_str_equal) str_equal;
  decltype(&::g_main_context_new) main_context_new;
  decltype(&::g_main_context_unref) main_context_unref;
  decltype(&::g_main_context_push_thread_default) main_context_push_thread_default;
  decltype(&::g_main_context_pop_thread_default) main_context_pop_thread_default;
  decltype(&::g_main_context_iteration) main_context_iteration;
  decltype(&::g_timeout_source_new) timeout_source_new;
  decltype(&::g_source_set_callback) source_set_callback;
  decltype(&::g_source_attach) source_attach;
  decltype(&::g_source_destroy) source_destroy;
  decltype(&::g_source_unref) source_unref;
  decltype(&::g_variant_new_tuple) variant_new_tuple;
  decltype(&::g_variant_new_strv) variant_new_strv;
  decltype(&::g_variant_new_string) variant_new_string;
  decltype(&::g_variant_unref) variant_unref;
  // GObject
  decltype(&::g_object_unref) object_unref;
  decltype(&::g_type_register_static_simple) type_register_static_simple;
  decltype(&::g_type_is_a) type_is_a;
  // GIO
  decltype(&::g_io_error_quark) io_error_quark;
  decltype(&::g_dbus_error_quark) dbus_error_quark;
  decltype(&::g_dbus_error_is_remote_error) dbus_error_is_remote_error;
  decltype(&::g_dbus_error_get_remote_error) dbus_error_get_remote_error;
  decltype(&::g_task_report_error) task_report_error;
  decltype(&::g_task_propagate_pointer) task_propagate_pointer;
  decltype(&::g_app_info_launch_default_for_uri) app_info_launch_default_for_uri;
  decltype(&::g_file_new_for_path) file_new_for_path;
  decltype(&::g_file_get_uri) file_get_uri;
  decltype(&::g_cancellable_new) cancellable_new;
  decltype(&::g_cancellable_cancel) cancellable_cancel;
  decltype(&::g_bus_get) bus_get;
  decltype(&::g_bus_get_finish) bus_get_finish;
  decltype(&::g_dbus_connection_new_for_address) dbus_connection_new_for_address;
  decltype(&::g_dbus_connection_new_for_address_finish) dbus_connection_new_for_address_finish;
  decltype(&::g_dbus_connection_call) dbus_connection_call;
  decltype(&::g_dbus_connection_call_finish) dbus_connection_call_finish;
  decltype(&::g_dbus_connection_close_sync) dbus_connection_close_sync;
  // libsecret
  decltype(&::secret_error_get_quark) secret_error_get_quark;
  decltype(&::secret_service_get_type) secret_service_get_type;
  decltype(&::secret_service_open_sync) secret_service_open_sync;
  decltype(&::secret_service_search_sync) secret_service_search_sync;
  decltype(&::secret_collection_for_alias_sync) secret_collection_for_alias_sync;
  decltype(&::secret_collection_get_locked) secret_collection_get_locked;
  decltype(&::secret_collection_search_sync) secret_collection_search_sync;
  decltype(&::secret_item_get_locked) secret_item_get_locked;
  decltype(&::secret_item_get_secret) secret_item_get_secret;
  decltype(&::secret_item_load_secret_sync) secret_item_load_secret_sync;
  decltype(&::secret_item_set_secret_sync) secret_item_set_secret_sync;
  decltype(&::secret_item_create_sync) secret_item_create_sync;
  decltype(&::secret_item_delete_sync) secret_item_delete_sync;
  decltype(&::secret_value_new) secret_value_new;
  decltype(&::secret_value_get) secret_value_get;
  decltype(&::secret_value_unref) secret_value_unref;
};

// The files the table is filled from, each function from its own library.
struct GLibStackFiles {
  const char* glib = "libglib-2.0.so.0";
  const char* gobject = "libgobject-2.0.so.0";
  const char* gio = "libgio-2.0.so.0";
  const char* secret = "libsecret-1.so.0";
};

// Loads the four files and fills a table from them; the error names the file that did not load or
// the first function one lacked (for the log: callers answer their own "unavailable"). Never
// unloaded: GLib keeps threads and registered types until the process ends.
Expected<GLibStack, std::string> load_glib_stack(const GLibStackFiles& files);

// What a call that needs the table answers when it could not be filled: the sentence of a
// deferred library (core/lazy/lazy_binding.h) for the file that did not load, which may be one the
// four stand on (libpcre2, libffi...), naming why and the package to reinstall. Told to standard
// error and the crash record as it is made: ask once per failure.
std::string unavailable_sentence(std::string_view failure);

// load_glib_stack with its failure logged and turned into that sentence: what the process's table
// (glib_stack) holds.
Expected<GLibStack, std::string> load_glib_stack_for_callers(const GLibStackFiles& files);

}  // namespace velmoria::platform
