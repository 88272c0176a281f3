// A file manager of our own for tests, on the session bus (run it under dbus-run-session). It
// prints {"ready":"<bus address>"} once it can be called, then one line per ShowItems call,
// {"ShowItems":{"uris":[…],"startupId":"…"}}, written before the call is answered.
//
//   velmoria-standin-filemanager [--answer=ok|error|never] [--no-name]
//     --answer=ok     answers every call (the default)
//     --answer=error  answers every call with a D-Bus error
//     --answer=never  takes every call and never answers it
//     --no-name       connects but never owns the file manager's name: nobody answers
#include <gio/gio.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace {

constexpr const char* kName = "org.freedesktop.FileManager1";
constexpr const char* kPath = "/org/freedesktop/FileManager1";
constexpr const char* kInterface = R"(
<node>
  <interface name="org.freedesktop.FileManager1">
    <method name="ShowFolders"><arg type="as" name="URIs" direction="in"/><arg type="s" name="StartupId" direction="in"/></method>
    <method name="ShowItems"><arg type="as" name="URIs" direction="in"/><arg type="s" name="StartupId" direction="in"/></method>
    <method name="ShowItemProperties"><arg type="as" name="URIs" direction="in"/><arg type="s" name="StartupId" direction="in"/></method>
  </interface>
</node>)";

enum class Answer { Ok, Error, Never };
Answer answer = Answer::Ok;

void print_line(const nlohmann::json& line) {
  std::cout << line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << std::endl;
}

void ready() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  print_line({{"ready", address ? address : ""}});
}

void method_call(GDBusConnection*, const char*, const char*, const char*, const char* method, GVariant* parameters,
                 GDBusMethodInvocation* invocation, gpointer) {
  if (std::string_view(method) != "ShowItems") {
    g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.NotSupported", "not recorded");
    return;
  }
  GVariantIter* uris = nullptr;
  const char* startup_id = nullptr;
  g_variant_get(parameters, "(as&s)", &uris, &startup_id);
  nlohmann::json list = nlohmann::json::array();
  const char* uri = nullptr;
  while (g_variant_iter_next(uris, "&s", &uri)) list.push_back(uri);
  g_variant_iter_free(uris);
  print_line({{"ShowItems", {{"uris", list}, {"startupId", startup_id}}}});
  switch (answer) {
    case Answer::Ok:
      g_dbus_method_invocation_return_value(invocation, nullptr);
      break;
    case Answer::Error:
      g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.Failed",
                                                 "the stand-in was told to refuse");
      break;
    case Answer::Never:
      g_object_ref(invocation);  // held, never answered, until the process is ended
      break;
  }
}

}  // namespace

int main(int argc, char** argv) {
  bool own_name = true;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--answer=ok") answer = Answer::Ok;
    else if (arg == "--answer=error") answer = Answer::Error;
    else if (arg == "--answer=never") answer = Answer::Never;
    else if (arg == "--no-name") own_name = false;
    else {
      std::cerr << "velmoria-standin-filemanager: unknown argument " << arg << "\n";
      return 2;
    }
  }
  GError* error = nullptr;
  GDBusConnection* connection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!connection) {
    std::cerr << "velmoria-standin-filemanager: " << (error ? error->message : "no session bus") << "\n";
    return 1;
  }
  if (!own_name) {
    ready();
  } else {
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kInterface, &error);
    static const GDBusInterfaceVTable vtable = {method_call, nullptr, nullptr, {}};
    if (!node || !g_dbus_connection_register_object(connection, kPath, node->interfaces[0], &vtable, nullptr, nullptr,
                                                    &error)) {
      std::cerr << "velmoria-standin-filemanager: " << (error ? error->message : "cannot register") << "\n";
      return 1;
    }
    g_bus_own_name_on_connection(
        connection, kName, G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE,
        [](GDBusConnection*, const char*, gpointer) { ready(); },
        [](GDBusConnection*, const char*, gpointer) {
          std::cerr << "velmoria-standin-filemanager: the file manager's name is taken\n";
          std::exit(1);
        },
        nullptr, nullptr);
  }
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  g_main_loop_run(loop);
  return 0;
}
