#include "platform/opener.h"

#include <gio/gio.h>

#include "core/log.h"

namespace velmoria {
namespace {

Expected<void, std::string> launch_default(const std::string& uri) {
  GError* error = nullptr;
  if (g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) return {};
  std::string message = error ? error->message : "no handler for this address";
  if (error) g_error_free(error);
  return std::unexpected(std::move(message));
}

// The file address of a local path; GIO escapes every byte that needs it, so a name that is not
// UTF-8 reaches the handler unchanged.
std::string file_uri(const std::filesystem::path& path) {
  GFile* file = g_file_new_for_path(path.c_str());
  char* uri = g_file_get_uri(file);
  std::string text = uri ? uri : "";
  g_free(uri);
  g_object_unref(file);
  return text;
}

// One ShowItems call on a main context of its own, so the caller's thread waits for nothing but
// this call and the whole exchange (connecting included) ends at the deadline.
class ShowItemsCall {
 public:
  ShowItemsCall(const DesktopOpenerOptions& options, std::string uri)
      : options_(options), uri_(std::move(uri)), context_(g_main_context_new()), cancel_(g_cancellable_new()) {}
  ~ShowItemsCall() {
    if (connection_) {
      if (!options_.bus_address.empty()) g_dbus_connection_close_sync(connection_, nullptr, nullptr);
      g_object_unref(connection_);
    }
    if (error_) g_error_free(error_);
    g_object_unref(cancel_);
    g_main_context_unref(context_);
  }
  ShowItemsCall(const ShowItemsCall&) = delete;
  ShowItemsCall& operator=(const ShowItemsCall&) = delete;

  Expected<void, std::string> run() {
    g_main_context_push_thread_default(context_);
    GSource* timer = g_timeout_source_new(static_cast<guint>(options_.reveal_timeout.count()));
    g_source_set_callback(
        timer,
        [](gpointer self) -> gboolean {
          auto* call = static_cast<ShowItemsCall*>(self);
          call->timed_out_ = true;
          g_cancellable_cancel(call->cancel_);
          return G_SOURCE_REMOVE;
        },
        this, nullptr);
    g_source_attach(timer, context_);
    if (options_.bus_address.empty()) {
      g_bus_get(G_BUS_TYPE_SESSION, cancel_, &ShowItemsCall::connected_shared, this);
    } else {
      auto flags = static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                     G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
      g_dbus_connection_new_for_address(options_.bus_address.c_str(), flags, nullptr, cancel_,
                                        &ShowItemsCall::connected_private, this);
    }
    while (!done_) g_main_context_iteration(context_, TRUE);
    g_source_destroy(timer);
    g_source_unref(timer);
    g_main_context_pop_thread_default(context_);
    if (timed_out_) return std::unexpected(std::string("the file manager did not answer in time"));
    if (error_) return std::unexpected(std::string(error_->message));
    return {};
  }

 private:
  static void connected_shared(GObject*, GAsyncResult* result, gpointer self) {
    auto* call = static_cast<ShowItemsCall*>(self);
    call->connection_ = g_bus_get_finish(result, &call->error_);
    call->ask();
  }
  static void connected_private(GObject*, GAsyncResult* result, gpointer self) {
    auto* call = static_cast<ShowItemsCall*>(self);
    call->connection_ = g_dbus_connection_new_for_address_finish(result, &call->error_);
    call->ask();
  }
  void ask() {
    if (!connection_) {
      done_ = true;
      return;
    }
    const char* uris[] = {uri_.c_str(), nullptr};
    g_dbus_connection_call(connection_, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                           "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr,
                           G_DBUS_CALL_FLAGS_NONE, static_cast<gint>(options_.reveal_timeout.count()), cancel_,
                           &ShowItemsCall::answered, this);
  }
  static void answered(GObject* source, GAsyncResult* result, gpointer self) {
    auto* call = static_cast<ShowItemsCall*>(self);
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &call->error_);
    if (reply) g_variant_unref(reply);
    call->done_ = true;
  }

  const DesktopOpenerOptions& options_;
  std::string uri_;
  GMainContext* context_;
  GCancellable* cancel_;
  GDBusConnection* connection_ = nullptr;
  GError* error_ = nullptr;
  bool done_ = false;
  bool timed_out_ = false;
};

}  // namespace

Expected<void, std::string> DesktopOpener::open_url(const std::string& url) { return launch_default(url); }

Expected<void, std::string> DesktopOpener::reveal_folder(const std::string& path) {
  return launch_default(file_uri(path));
}

Expected<void, std::string> DesktopOpener::open_path(const std::filesystem::path& path) {
  return launch_default(file_uri(path));
}

Expected<void, std::string> DesktopOpener::reveal_item(const std::filesystem::path& path) {
  ShowItemsCall call(options_, file_uri(path));
  auto shown = call.run();
  if (shown) return {};
  // No file manager took it (none on the bus, an error, no answer in time): show the folder.
  log_line("[opener] the file manager did not select the item ({}); opening its folder", shown.error());
  return launch_default(file_uri(path.parent_path()));
}

Expected<void, std::string> RecordingOpener::open_url(const std::string& url) {
  std::lock_guard lock(mutex_);
  if (!failure_.empty()) return std::unexpected(failure_);
  opened_.push_back(url);
  return {};
}

Expected<void, std::string> RecordingOpener::reveal_folder(const std::string& path) { return open_url(path); }

Expected<void, std::string> RecordingOpener::open_path(const std::filesystem::path& path) {
  return open_url(path.string());
}

Expected<void, std::string> RecordingOpener::reveal_item(const std::filesystem::path& path) {
  return open_url(path.string());
}

void RecordingOpener::fail_with(std::string message) {
  std::lock_guard lock(mutex_);
  failure_ = std::move(message);
}

std::vector<std::string> RecordingOpener::opened() const {
  std::lock_guard lock(mutex_);
  return opened_;
}

}  // namespace velmoria
