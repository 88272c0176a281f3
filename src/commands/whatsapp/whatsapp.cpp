/*
 * Runs the four WhatsApp commands by handing their work to blocking workers, so the calling thread
 * does not wait for the bridge. Status, connect and disconnect first resolve what they need from
 * the app handle and answer at once if that fails; only then does a worker start, holding its own
 * copies of the folder and the tool host. Connect and disconnect pass worker errors through
 * `wa::coded` with a fallback code, while status and phone pairing use plain `run_blocking`. They
 * work on the one process-wide connection, except pairing, which needs just the bridge services.
 */
#include "commands/whatsapp/whatsapp.h"

#include "auth/scope_ids.h"
#include "core/app_paths.h"
#include "whatsapp/connection/lifecycle.h"

namespace velmoria::commands {

namespace fs = std::filesystem;
namespace wa = whatsapp;

namespace {

// The tool host shared, so a tools start still running keeps it alive.
std::shared_ptr<mcp_host::McpHost> host_of(const AppHandle& app) { return app.shared_state<mcp_host::McpHost>(); }

// Turns the resolver's text into an IpcError of the io kind. Callers return it before any worker
// starts, so it does not pass through `coded`.
Expected<fs::path, IpcError> app_data_of(const AppHandle& app) {
  auto folder = resolve_app_data(app.context());
  if (!folder) return std::unexpected(IpcError::io(folder.error()));
  return *folder;
}

// The body on the blocking pool; its errors, and a worker that never ran, pass through `coded`.
template <class T, class Body>
Async<Expected<T, IpcError>> run_coded(std::string_view label, std::string_view fallback, Body body) {
  // `label` and `fallback` are captured as views, not as text, so they must outlive the worker;
  // the callers below pass string literals. The body is moved in and called from a non-mutable
  // lambda, so it must be callable as const.
  return run_blocking_or(
      [body = std::move(body), fallback]() -> Expected<T, IpcError> {
        auto result = body();
        if (!result) return std::unexpected(wa::coded(result.error(), fallback));
        return result;
      },
      [label, fallback]() -> Expected<T, IpcError> {
        // For connect this builds "whatsapp connect worker failed" with the fallback
        // "whatsapp:connect_failed", so the caller gets a coded error even when the body did not
        // run.
        return std::unexpected(wa::coded(IpcError::runtime(std::string(label) + " worker failed"), fallback));
      });
}

}  // namespace

Async<Expected<wa::WhatsAppStatus, IpcError>> whatsapp_status(AppHandle& app, State<mcp_host::McpHost>) {
  auto folder = app_data_of(app);
  if (!folder) return Async<Expected<wa::WhatsAppStatus, IpcError>>::ready(std::unexpected(folder.error()));
  auto h = host_of(app);
  return run_blocking("whatsapp status", [h, folder = *folder]() -> Expected<wa::WhatsAppStatus, IpcError> {
    // Built on the worker and kept in a local, because both the status read and the release
    // settings take from it.
    auto services = wa::process_services(h);
    return wa::status_work(wa::Connection::process(), services, folder,
                           wa::available(wa::ReleaseSettings::from(services.ctx())));
  });
}

Async<Expected<std::monostate, IpcError>> whatsapp_connect(AppHandle& app, State<mcp_host::McpHost>,
                                                           std::string scope_id) {
  using R = Expected<std::monostate, IpcError>;
  // The scope is settled first, so an id that does not resolve is refused before the folder is
  // looked up or anything is started.
  auto scope = auth::resolve_personal_scope(std::move(scope_id));
  if (!scope) return Async<R>::ready(std::unexpected(scope.error()));
  auto folder = app_data_of(app);
  if (!folder) return Async<R>::ready(std::unexpected(folder.error()));
  auto h = host_of(app);
  return run_coded<std::monostate>("whatsapp connect", "whatsapp:connect_failed",
                                   [h, folder = *folder, scope = *scope]() -> R {
                                     // `TRY_VOID` leaves the lambda with the error, which is why
                                     // the lambda names its return type: the other way out returns
                                     // a bare monostate.
                                     TRY_VOID(wa::connect_work(wa::Connection::process(), wa::process_services(h),
                                                               folder, scope));
                                     return std::monostate{};
                                   });
}

// Takes no app handle, since pairing needs neither the folder nor the tool host. The number is not
// checked here; it goes to `pair_phone_work` as it was given.
Async<Expected<std::string, IpcError>> whatsapp_pair_phone(std::string phone_number) {
  return run_blocking("whatsapp pair phone", [phone_number = std::move(phone_number)]() {
    return wa::pair_phone_work(wa::bridge_services(), phone_number);
  });
}

// Takes no scope id, unlike connect. The bool is not a success flag: a failure comes back as the
// error, and both true and false mean that the disconnect went through.
Async<Expected<bool, IpcError>> whatsapp_disconnect(AppHandle& app, State<mcp_host::McpHost>) {
  using R = Expected<bool, IpcError>;
  auto folder = app_data_of(app);
  if (!folder) return Async<R>::ready(std::unexpected(folder.error()));
  auto h = host_of(app);
  return run_coded<bool>("whatsapp disconnect", "whatsapp:disconnect_failed", [h, folder = *folder]() -> R {
    return wa::disconnect_work(wa::Connection::process(), wa::process_services(h), folder);
  });
}

// The names in braces cover just the arguments the interface sends, in parameter order; the app
// handle and the state are not listed. A new argument to a command needs its name here too.
void declare_whatsapp_commands(CommandTable& table) {
  table.add("whatsapp_status", &whatsapp_status)
      .owner(13)
      .doc(" Reads the state of the WhatsApp link for the card and Settings: the bridge, the tools, the phone\n"
           " link, the live QR code, chat and send counts, and the tools servers per workspace.");
  table.add("whatsapp_connect", &whatsapp_connect, {"scope_id"})
      .owner(13)
      .doc(" Connects WhatsApp for the given scope. It starts the bridge, and with it the WhatsApp tools\n"
           " server, whose first start runs beside the QR code. Progress is then read through `whatsapp_status`.");
  table.add("whatsapp_pair_phone", &whatsapp_pair_phone, {"phone_number"})
      .owner(13)
      .doc(" Links the phone by an 8-character code that the member types on the phone, instead of by\n"
           " scanning the QR code. Answers that code. The phone number goes only to WhatsApp, through the bridge.");
  table.add("whatsapp_disconnect", &whatsapp_disconnect)
      .owner(13)
      .doc(" Disconnects WhatsApp. Answers true when the phone may still list Velmoria under its linked\n"
           " devices; the member then removes it there.");
}

}  // namespace velmoria::commands
