#include "platform/opener.h"

#include "core/log.h"
#include "platform/glib_stack.h"

namespace velmoria {
namespace {

using platform::GLibStack;

// What a launch answers when the desktop has nothing to hand the address to.
constexpr std::string_view kNoHandler = "no handler for this address";

Expected<void, std::string> launch_default(const GLibStack& g, const std::string& uri) {
  GError* error = nullptr;
  if (g.app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) return {};
  std::string message = error ? error->message : std::string(kNoHandler);
  if (error) g.error_free(error);
  return std::unexpected(std::move(message));
}

// The file address of a local path; GIO escapes every byte that needs it, so a name that is not
// UTF-8 reaches the handler unchanged.
std::string file_uri(const GLibStack& g, const std::filesystem::path& path) {
  GFile* file = g.file_new_for_path(path.c_str());
  char* uri = g.file_get_uri(file);
  std::string text = uri ? uri : "";
  g.free(uri);
  g.object_unref(file);
  return text;
}

// One ShowItems call on a main context of its own, so the caller's thread waits for nothing but
// this call and the whole exchange (connecting included) ends at the deadline.
class ShowItemsCall {
 public:
  ShowItemsCall(const GLibStack& g, const DesktopOpenerOptions& options, std::string uri)
      : g_(g), options_(options), uri_(std::move(uri)), context_(g.main_context_new()), cancel_(g.cancellable_new()) {}
  ~ShowItemsCall() {
    if (connection_) {
      if (!options_.bus_address.empty()) g_.dbus_connection_close_sync(connection_, nullptr, nullptr);
      g_.object_unref(connection_);
    }
    if (error_) g_.error_free(error_);
    g_.object_unref(cancel_);
    g_.main_context_unref(context_);
  }
  ShowItemsCall(const ShowItemsCall&) = delete;
  ShowItemsCall& operator=(const ShowItemsCall&) = delete;

  Expected<void, std::string> run() {
    g_.main_context_push_thread_default(context_);
    GSource* timer = g_.timeout_source_new(static_cast<guint>(options_.reveal_timeout.count()));
    g_.source_set_callback(
        timer,
        [](gpointer self) -> gboolean {
          auto* call = static_cast<ShowItemsCall*>(self);
          call->timed_out_ = true;
          call->g_.cancellable_cancel(call->cancel_);
          return G_SOURCE_REMOVE;
        },
        this, nullptr);
    g_.source_attach(timer, context_);
    if (options_.bus_address.empty()) {
      g_.bus_get(G_BUS_TYPE_SESSION, cancel_, &ShowItemsCall::connected_shared, this);
    } else {
      auto flags = static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                     G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
      g_.dbus_connection_new_for_address(options_.bus_address.c_str(), flags, nullptr, cancel_,
                                         &ShowItemsCall::connected_private, this);
    }
    while (!done_) g_.main_context_iteration(context_, TRUE);
    g_.source_destroy(timer);
    g_.source_unref(timer);
    g_.main_context_pop_thread_default(context_);
    if (timed_out_) return std::unexpected(std::string("the file manager did not answer in time"));
    if (error_) return std::unexpected(std::string(error_->message));
    return {};
  }

 private:
  static void connected_shared(GObject*, GAsyncResult* result, gpointer self) {
    auto* call = static_cast<ShowItemsCall*>(self);
    call->connection_ = call->g_.bus_get_finish(result, &call->error_);
    call->ask();
  }
  static void connected_private(GObject*, GAsyncResult* result, gpointer self) {
    auto* call = static_cast<ShowItemsCall*>(self);
    call->connection_ = call->g_.dbus_connection_new_for_address_finish(result, &call->error_);
    call->ask();
  }
  void ask() {
    if (!connection_) {
      done_ = true;
      return;
    }
    // ShowItems(as uris, s startup_id); the tuple takes the floating children.
    const char* uris[] = {uri_.c_str(), nullptr};
    GVariant* items[] = {g_.variant_new_strv(uris, -1), g_.variant_new_string("")};
    g_.dbus_connection_call(connection_, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                            "org.freedesktop.FileManager1", "ShowItems", g_.variant_new_tuple(items, 2), nullptr,
                            G_DBUS_CALL_FLAGS_NONE, static_cast<gint>(options_.reveal_timeout.count()), cancel_,
                            &ShowItemsCall::answered, this);
  }
  static void answered(GObject* source, GAsyncResult* result, gpointer self) {
    auto* call = static_cast<ShowItemsCall*>(self);
    // The source is the connection the call went out on.
    GVariant* reply =
        call->g_.dbus_connection_call_finish(reinterpret_cast<GDBusConnection*>(source), result, &call->error_);
    if (reply) call->g_.variant_unref(reply);
    call->done_ = true;
  }

  const GLibStack& g_;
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

// Without GIO there is nothing to hand the address to: the launch's own failure (the loader's
// reason is in the log).
Expected<const platform::GLibStack*, std::string> DesktopOpener::libraries() const {
  const auto& stack = libraries_();
  if (!stack) return std::unexpected(std::string(kNoHandler));
  return &*stack;
}

Expected<void, std::string> DesktopOpener::open_url(const std::string& url) {
  const GLibStack* g = TRY(libraries());
  return launch_default(*g, url);
}

Expected<void, std::string> DesktopOpener::reveal_folder(const std::string& path) {
  const GLibStack* g = TRY(libraries());
  return launch_default(*g, file_uri(*g, path));
}

Expected<void, std::string> DesktopOpener::open_path(const std::filesystem::path& path) {
  const GLibStack* g = TRY(libraries());
  return launch_default(*g, file_uri(*g, path));
}

Expected<void, std::string> DesktopOpener::reveal_item(const std::filesystem::path& path) {
  const GLibStack* g = TRY(libraries());
  ShowItemsCall call(*g, options_, file_uri(*g, path));
  auto shown = call.run();
  if (shown) return {};
  // No file manager took it (none on the bus, an error, no answer in time): show the folder.
  log_line("[opener] the file manager did not select the item ({}); opening its folder", shown.error());
  return launch_default(*g, file_uri(*g, path.parent_path()));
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
