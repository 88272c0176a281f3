// The loopback listener one sign-in attempt waits on: a non-blocking socket on 127.0.0.1 with a
// port the system picks, served by a thread of its own until the browser comes back with a
// callback from the right issuer and the attempt's own state, the attempt is cancelled, or 600
// seconds pass. Only loopback peers are served; anything that is not the expected callback gets
// the failure page and the attempt keeps waiting.
#pragma once

#include <sys/socket.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "auth/remote_oauth.h"
#include "commands/granola/granola_link_state.h"
#include "core/unique_fd.h"

namespace velmoria::commands::granola_link {

inline constexpr std::string_view kCallbackPath = "/oauth/callback";
inline constexpr std::string_view kConnectedPage = "Connected to Velmoria. You can close this tab.";
inline constexpr std::string_view kFailedPage = "This connection was not completed. Return to Velmoria and try again.";
inline constexpr std::string_view kConnectedPageEs = "Conectado a Velmoria. Puedes cerrar esta pestaña.";
inline constexpr std::string_view kFailedPageEs = "Esta conexión no se completó. Vuelve a Velmoria e inténtalo de nuevo.";
inline constexpr std::size_t kMaxRequestHead = 8192;

struct CallbackSocket {
  UniqueFd fd;
  std::uint16_t port = 0;
};

// granola_callback_unavailable when it cannot be opened.
Expected<CallbackSocket, IpcError> open_callback_socket();
std::string redirect_uri(std::uint16_t port);
// IPv4 127.0.0.0/8 or IPv6 ::1.
bool loopback_peer(const sockaddr_storage& peer);

// What one request to the listener carried. `state` and `code` are secrets: never logged.
struct ParsedCallback {
  std::string code;
  std::string state;
  bool error = false;
};
// None for a request that is not a usable callback from `issuer`.
std::optional<ParsedCallback> parse_callback(std::string_view head, std::string_view issuer);
enum class PageLanguage { English, Spanish };
// The language the member reads: Spanish when the first language the request's Accept-Language
// names is Spanish ("es", "es-ES", ...), English otherwise.
PageLanguage page_language(std::string_view head);
// The full response, status line to body.
std::string page(bool connected, PageLanguage language = PageLanguage::English);

struct ListenerStart {
  LinkServices link;
  GranolaOwner owner;
  std::optional<std::string> account_id;
  std::string attempt_id;
  std::shared_ptr<std::atomic<bool>> cancelled;
  CallbackSocket socket;
  auth::PendingAuth pending;
};

// Starts the listener's thread; it owns the socket from here on.
void start_listener(ListenerStart start);

}  // namespace velmoria::commands::granola_link
