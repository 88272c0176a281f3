/*
 * Receives the browser's return from a sign-in on a loopback port and finishes the link.
 * connect_begin opens the socket, puts its port in the redirect address and starts a detached
 * thread that accepts one connection at a time. A request is parsed and matched against the
 * attempt's state; a match is exchanged for a credential, saved, and answered with a short text
 * page. Other requests leave the attempt waiting until a result, a cancel or the deadline. At the
 * end the thread settles the attempt's entry in the shared table and closes the socket.
 */
#include "commands/granola/granola_link_listener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <cerrno>
#include <thread>

#include "auth/vault_seal.h"
#include "commands/granola/granola_link_save.h"
#include "core/text/unicode_text.h"
#include "core/text/utf8.h"

namespace velmoria::commands::granola_link {
namespace {

using Clock = std::chrono::steady_clock;

// KeepWaiting leaves the attempt open for the next connection; the other two end the loop.
enum class Served { KeepWaiting, Saved, Failed };

// Splits milliseconds into whole seconds and microseconds: 1500 ms becomes 1 s and 500000 µs.
timeval timeval_of(std::chrono::milliseconds span) {
  const auto ms = span.count();
  return timeval{static_cast<time_t>(ms / 1000), static_cast<suseconds_t>((ms % 1000) * 1000)};
}

// The request head: up to the blank line, the peer's close, or 8,192 bytes. None for more, for a
// read error or for the 2-second timeout.
std::optional<std::string> read_head(int fd) {
  std::string head;
  char piece[1024];
  // The size is tested before each read, so the last piece can pass the limit: 8,000 bytes plus a
  // full piece make 9,024, which the check after the loop refuses.
  while (head.find("\r\n\r\n") == std::string::npos && head.size() < kMaxRequestHead) {
    const ssize_t got = ::recv(fd, piece, sizeof piece, 0);
    if (got == 0) break;
    // An interrupted read is simply repeated; the receive timeout arrives here as another error
    // and ends the read.
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    head.append(piece, static_cast<std::size_t>(got));
  }
  if (head.size() > kMaxRequestHead) return std::nullopt;
  return head;
}

void reply(int fd, bool connected, PageLanguage language, std::chrono::milliseconds timeout) {
  const timeval limit = timeval_of(timeout);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  const std::string bytes = page(connected, language);
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    // MSG_NOSIGNAL makes a browser that has already gone an ordinary error here; otherwise SIGPIPE
    // could end the process.
    const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // write errors are ignored
    // One send may take only part of the page, so the next one continues from this offset.
    sent += static_cast<std::size_t>(n);
  }
}

class Listener {
 public:
  explicit Listener(ListenerStart start) : s_(std::move(start)) {}

  void run() {
    const auto deadline = Clock::now() + s_.link.times.deadline;
    // The starting value covers the ways out without a result: the deadline, a cancel and an
    // accept error. finish tells the cancel apart by its flag.
    Served outcome = Served::Failed;
    while (!s_.cancelled->load(std::memory_order_acquire)) {
      if (Clock::now() >= deadline) break;
      sockaddr_storage peer{};
      socklen_t length = sizeof peer;
      // The listening socket does not block, so an empty queue returns at once and the loop can
      // look at the flag and the deadline after each pause. On Linux the accepted socket does not
      // inherit that mode, which lets the timeouts set in serve and reply take effect.
      const int accepted = ::accept4(s_.socket.fd.get(), reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC);
      if (accepted < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR || errno == ECONNABORTED) {
          std::this_thread::sleep_for(s_.link.times.poll);
          continue;
        }
        break;
      }
      // Owns the accepted socket for this round, so it is closed on every way out of the loop
      // body.
      UniqueFd connection(accepted);
      // Another program on another host reaching this port gets no word.
      if (!loopback_peer(peer)) continue;
      const Served served = serve(connection.get());
      if (served != Served::KeepWaiting) {
        outcome = served;
        break;
      }
    }
    finish(outcome);
  }

 private:
  // Handles one connection. The state is compared before anything else in the callback counts, so
  // even an error reply ends the attempt only if it carries the right state.
  Served serve(int fd) {
    const timeval limit = timeval_of(s_.link.times.io);
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    auto head = read_head(fd);
    std::optional<ParsedCallback> callback;
    if (head) callback = parse_callback(*head, s_.link.oauth.endpoints.issuer);
    // Read before the head is wiped. The parsed callback holds its own decoded strings, so nothing
    // points into the head afterwards.
    const PageLanguage language = head ? page_language(*head) : PageLanguage::English;
    if (head) auth::wipe_text(*head);
    // The comparison takes the same time wherever the values differ, so its duration does not show
    // how much of a guessed state was right.
    if (!callback || !pending_ || !auth::vault::constant_time_equal(callback->state, pending_->state.view())) {
      // A stray request, an icon, a forged or stale state: the attempt keeps waiting.
      wipe(callback);
      reply(fd, false, language, s_.link.times.io);
      return Served::KeepWaiting;
    }
    if (callback->error) {
      wipe(callback);
      reply(fd, false, language, s_.link.times.io);
      return Served::Failed;
    }
    // Moved out and cleared before the exchange, so the pending authorization is used at most
    // once.
    auth::PendingAuth pending = std::move(*pending_);
    pending_.reset();
    auto credential = auth::finish_with_http(*s_.link.http, s_.link.oauth, std::move(pending), callback->code,
                                             callback->state);
    wipe(callback);
    if (!credential) {
      // The browser is told too, so the member is not left on a blank page.
      reply(fd, false, language, s_.link.times.io);
      return Served::Failed;
    }
    // Gets the attempt's id and cancel flag along with the credential, because a cancel can arrive
    // while the exchange is running. The page is sent only afterwards, so that it tells how the
    // save really ended.
    const auto saved =
        save_connection(s_.link, s_.owner, s_.account_id, s_.attempt_id, *s_.cancelled, *credential);
    reply(fd, saved.has_value(), language, s_.link.times.io);
    return saved ? Served::Saved : Served::Failed;
  }

  static void wipe(std::optional<ParsedCallback>& callback) {
    if (!callback) return;
    auth::wipe_text(callback->code);
    auth::wipe_text(callback->state);
    callback.reset();
  }

  // A saved or cancelled attempt leaves the table, while a failed one stays with its failure so
  // that the accounts page can show it. The entry may already be gone, after a cancel or the
  // pruning just above, and then nothing is recorded.
  void finish(Served outcome) {
    {
      std::lock_guard lock(s_.link.pending->mutex);
      prune_pending(*s_.link.pending, Clock::now());
      const auto it = s_.link.pending->attempts.find(s_.attempt_id);
      if (it != s_.link.pending->attempts.end()) {
        if (s_.cancelled->load(std::memory_order_acquire) || outcome == Served::Saved)
          s_.link.pending->attempts.erase(it);
        else
          it->second.failure = std::string(kSignInFailed);
      }
    }
    s_.socket.fd.reset();
  }

  ListenerStart s_;
  // Initialised from `s_`, so it must stay declared after it: members are initialised in the order
  // of their declaration.
  std::optional<auth::PendingAuth> pending_{std::move(s_.pending)};
};

}  // namespace

bool loopback_peer(const sockaddr_storage& peer) {
  if (peer.ss_family == AF_INET) {
    const auto& v4 = reinterpret_cast<const sockaddr_in&>(peer);
    return (ntohl(v4.sin_addr.s_addr) >> 24) == 127;
  }
  if (peer.ss_family == AF_INET6) {
    const auto& v6 = reinterpret_cast<const sockaddr_in6&>(peer);
    // True only for ::1; an IPv4 loopback address mapped into IPv6 does not pass.
    return IN6_IS_ADDR_LOOPBACK(&v6.sin6_addr);
  }
  return false;
}

// The socket already listens when it is returned, so a browser that comes back before the thread
// runs waits in the queue. Any failing step gives the same refusal, and the descriptor closes
// itself.
Expected<CallbackSocket, IpcError> open_callback_socket() {
  const auto unavailable = [] { return std::unexpected(refused(kCallbackUnavailable)); };
  UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!fd) return unavailable();
  sockaddr_in address{};
  address.sin_family = AF_INET;
  // Port 0 lets the system choose a free port, which getsockname reads back below.
  address.sin_port = 0;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return unavailable();
  if (::listen(fd.get(), 16) != 0) return unavailable();
  socklen_t length = sizeof address;
  if (::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) return unavailable();
  return CallbackSocket{std::move(fd), ntohs(address.sin_port)};
}

std::string redirect_uri(std::uint16_t port) {
  return "http://127.0.0.1:" + std::to_string(port) + std::string(kCallbackPath);
}

// Accepts only a GET for the callback path with a query. None means that the request is no usable
// callback, and serve then keeps waiting.
std::optional<ParsedCallback> parse_callback(std::string_view head, std::string_view issuer) {
  if (!text::is_valid_utf8(head)) return std::nullopt;
  const std::string_view line = head.substr(0, head.find("\r\n"));
  const auto space = line.find_first_of(" \t");
  if (space == std::string_view::npos || line.substr(0, space) != "GET") return std::nullopt;
  const auto target_start = line.find_first_not_of(" \t", space);
  if (target_start == std::string_view::npos) return std::nullopt;
  const auto target_end = line.find_first_of(" \t", target_start);
  std::string_view target = line.substr(target_start, target_end == std::string_view::npos ? target_end
                                                                                           : target_end - target_start);
  const std::string prefix = std::string(kCallbackPath) + "?";
  if (!target.starts_with(prefix)) return std::nullopt;
  std::string_view query = target.substr(prefix.size());
  query = query.substr(0, query.find('#'));

  ParsedCallback out;
  bool have_state = false, have_code = false;
  std::size_t i = 0;
  // The bound includes the end so that an empty query or a trailing '&' gives one empty piece,
  // which is skipped. `i` then passes the end and the loop stops.
  while (i <= query.size()) {
    std::size_t end = query.find('&', i);
    if (end == std::string_view::npos) end = query.size();
    const std::string_view piece = query.substr(i, end - i);
    i = end + 1;
    if (piece.empty()) continue;
    const auto eq = piece.find('=');
    const std::string name = auth::form_decode(piece.substr(0, eq));
    std::string value = eq == std::string_view::npos ? std::string() : auth::form_decode(piece.substr(eq + 1));
    if (name == "iss") {
      // A missing issuer is accepted, but one that is present must match exactly.
      if (value != issuer) return std::nullopt;
    } else if (name == "state") {
      // A repeated state or code is refused, so there is no question which of two values counts.
      if (have_state) return std::nullopt;
      have_state = true;
      out.state = std::move(value);
    } else if (name == "code") {
      if (have_code) return std::nullopt;
      have_code = true;
      out.code = std::move(value);
    } else if (name == "error") {
      // Only the presence of an error matters; its text is not kept.
      out.error = true;
    }
  }
  if (!have_state || out.state.empty() || out.state.size() > 512) return std::nullopt;
  if (out.code.size() > 4096) return std::nullopt;
  // A code may be missing only when an error was reported.
  if (!out.error && out.code.empty()) return std::nullopt;
  return out;
}

// The first Accept-Language line decides, and in it only the first entry: "es-MX,en" gives
// Spanish, "en-US,es" English. Without such a line the answer is English.
PageLanguage page_language(std::string_view head) {
  constexpr std::string_view kName = "accept-language:";
  std::size_t at = 0;
  while (at < head.size()) {
    std::size_t end = head.find("\r\n", at);
    if (end == std::string_view::npos) end = head.size();
    const std::string_view line = head.substr(at, end - at);
    at = end + 2;
    if (line.size() < kName.size() || !text::ascii_iequals(line.substr(0, kName.size()), kName)) continue;
    std::string_view value = line.substr(kName.size());
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    const std::string_view first = value.substr(0, value.find_first_of(",; \t"));
    const bool spanish = text::ascii_iequals(first, "es") || (first.size() > 3 && text::ascii_iequals(first.substr(0, 3), "es-"));
    return spanish ? PageLanguage::Spanish : PageLanguage::English;
  }
  return PageLanguage::English;
}

// Failures are sent with status 200 too, so only the text tells the browser's user how it went.
// The length is counted in bytes, as Content-Length requires.
std::string page(bool connected, PageLanguage language) {
  const bool spanish = language == PageLanguage::Spanish;
  const std::string_view body = connected ? (spanish ? kConnectedPageEs : kConnectedPage) : (spanish ? kFailedPageEs : kFailedPage);
  return "HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=utf-8\r\nCache-Control: no-store\r\n"
         "Referrer-Policy: no-referrer\r\nConnection: close\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\n\r\n" + std::string(body);
}

// Nobody joins the thread, so the listener owns everything it was started with and is freed when
// run returns and the closure goes away.
void start_listener(ListenerStart start) {
  std::thread([listener = std::make_shared<Listener>(std::move(start))] { listener->run(); }).detach();
}

}  // namespace velmoria::commands::granola_link
