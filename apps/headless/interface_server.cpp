/*
 * Serves the application's interface and its script bridge over HTTP on a loopback port. A single
 * reader thread accepts connections, collects each request without blocking, checks host, secret
 * and origin, and answers refusals and the entry redirect itself. Requests that pass are moved,
 * socket included, to one of two pools: files and invocations share one, event streams have the
 * other because each holds its thread while open. Events reach the pages through per-stream text
 * buffers that the emitting thread fills and a stream's worker empties. The order is bind(), then
 * start(), which fixes the shared state before a thread reads it, then stop().
 */
#include "interface_server.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

#include <array>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <future>

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include "app/asset_server.h"
#include "app/bridge_events.h"
#include "core/log.h"
#include "core/pools.h"
#include "core/text/base64.h"
#include "ipc/page_message.h"

namespace velmoria::headless {
namespace {

constexpr std::string_view kEnterPrefix = "/__velmoria/enter/";
constexpr std::string_view kInvokePath = "/__velmoria/invoke";
constexpr std::string_view kEventsPath = "/__velmoria/events";
// The longest silence on an event stream. It is tested once per kStreamCheck, so the blank line
// goes out up to a quarter of a second later than this.
constexpr auto kHeartbeat = std::chrono::seconds(15);
// How often a worker waiting for a command's reply looks at the stopping flag, and so about how
// long such a wait can delay a shutdown.
constexpr auto kReplyPoll = std::chrono::milliseconds(200);

// The time taken does not tell how many leading characters matched. The sizes are compared first
// because CRYPTO_memcmp reads the same number of bytes from both sides.
bool equal_secret(std::string_view given, std::string_view secret) {
  return given.size() == secret.size() && CRYPTO_memcmp(given.data(), secret.data(), secret.size()) == 0;
}

// Strips spaces and tabs only. The result points into the argument's characters and is valid only
// as long as they are.
std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// The value of one cookie in a Cookie header, or nothing.
std::optional<std::string_view> cookie_value(std::string_view header, std::string_view name) {
  // Each turn cuts one pair off the front: "a=1; b=2" gives "a=1", then " b=2", whose leading
  // space trim() removes. The first pair with the name wins.
  while (!header.empty()) {
    auto end = header.find(';');
    std::string_view pair = trim(header.substr(0, end));
    header = end == std::string_view::npos ? std::string_view() : header.substr(end + 1);
    auto equals = pair.find('=');
    // The pair is split at its first '=', so a value may contain more of them: "a=b=c" asked for
    // "a" gives "b=c". A piece without '=' is passed over.
    if (equals != std::string_view::npos && pair.substr(0, equals) == name) return pair.substr(equals + 1);
  }
  return std::nullopt;
}

// Parameters and letter case do not matter: "Application/JSON; charset=utf-8" is accepted, while
// "application/json5" already fails on its length.
bool is_json_type(std::string_view type) {
  std::string_view media = trim(type.substr(0, type.find(';')));
  constexpr std::string_view kJson = "application/json";
  if (media.size() != kJson.size()) return false;
  for (std::size_t i = 0; i < media.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(media[i])) != kJson[i]) return false;
  return true;
}

// The source must have the quoted form below, since nothing is checked before cutting: seven
// characters go from the front and the closing quote from the end.
std::string nonce_value(std::string_view source) {
  // "'nonce-…'" → "…"
  constexpr std::string_view kPrefix = "'nonce-";
  source.remove_prefix(kPrefix.size());
  source.remove_suffix(1);
  return std::string(source);
}

}  // namespace

// ----- page events -----

void PageEvents::emit(std::string_view event, const Json& payload) {
  Json line = Json::object();
  line["event"] = std::string(event);
  line["payload"] = payload;
  // A compact dump escapes line feeds inside strings, so the one added here is the only one and
  // ends the event. Invalid UTF-8 is replaced instead of throwing. The text is built before the
  // lock is taken, once for all streams.
  std::string text = line.dump(-1, ' ', false, Json::error_handler_t::replace) + '\n';
  // Lock order is the list's mutex first, then a stream's, here and in close(). A stream's worker
  // must not hold its stream's mutex when it calls forget().
  std::lock_guard lock(mutex_);
  for (const auto& stream : streams_) {
    std::lock_guard stream_lock(stream->mutex);
    if (stream->ended) continue;
    // A reader too far behind loses its stream rather than single events from the middle of it.
    // What is already pending stays and is still sent before the stream ends; the page's script
    // then opens a new one.
    if (stream->pending.size() + text.size() > kBacklogLimit) {
      stream->ended = true;
    } else {
      stream->pending += text;
    }
    stream->wake.notify_all();
  }
}

std::shared_ptr<PageEvents::Stream> PageEvents::open() {
  std::lock_guard lock(mutex_);
  // Tested under the mutex close() holds while setting it, so no stream can join the list after
  // close() has ended the others and then wait for an end that never comes.
  if (closed_) return nullptr;
  auto stream = std::make_shared<Stream>();
  // A blank line at once tells the reader the stream is open.
  stream->pending = "\n";
  // The list and the caller each hold the stream, so it stays valid for its worker after forget()
  // has taken it off the list.
  return streams_.emplace_back(std::move(stream));
}

void PageEvents::forget(const std::shared_ptr<Stream>& stream) {
  std::lock_guard lock(mutex_);
  std::erase(streams_, stream);
}

// Ended streams stay listed until their workers forget them. Calling this again changes nothing.
void PageEvents::close() {
  std::lock_guard lock(mutex_);
  closed_ = true;
  for (const auto& stream : streams_) {
    std::lock_guard stream_lock(stream->mutex);
    stream->ended = true;
    stream->wake.notify_all();
  }
}

// Counts the streams not yet forgotten, among them any that have ended but whose worker has not
// left its loop.
std::size_t PageEvents::open_streams() const {
  std::lock_guard lock(mutex_);
  return streams_.size();
}

// ----- page scripts -----

std::string inject_scripts(std::string_view html, const std::vector<std::pair<std::string, std::string>>& scripts) {
  std::string tags;
  for (const auto& [nonce, source] : scripts) {
    // A script's text ends at the first "</script"; none of ours contains one, and a plugin's
    // script that did would break the page in the window too.
    tags += "<script nonce=\"" + nonce + "\">" + source + "</script>";
  }
  // After the opening <head …> tag; a page without one gets the scripts first.
  std::size_t at = 0;
  // Looks for "<head" in any letter case. In "<html><head><title>" the second '<' is at 6 and its
  // '>' at 11, so the scripts go in at 12, ahead of the page's own scripts in the head.
  for (std::size_t i = html.find('<'); i != std::string_view::npos; i = html.find('<', i + 1)) {
    if (i + 5 > html.size()) break;
    bool head = true;
    for (std::size_t k = 0; k < 4; ++k)
      if (std::tolower(static_cast<unsigned char>(html[i + 1 + k])) != "head"[k]) head = false;
    // The character after the name must end it, or "<header>" would match. A text that stops right
    // after "<head" yields the null character and does not match either.
    char after = i + 5 < html.size() ? html[i + 5] : '\0';
    if (!head || (after != '>' && after != ' ' && after != '\t' && after != '\n' && after != '\r')) continue;
    auto close = html.find('>', i);
    if (close != std::string_view::npos) at = close + 1;
    break;
  }
  std::string out;
  out.reserve(html.size() + tags.size());
  out.append(html.substr(0, at));
  out.append(tags);
  out.append(html.substr(at));
  return out;
}

std::string_view InterfaceServer::bridge_script() {
  // The contract of docs/bridge.md; invocations wait until the event stream is open, so an event
  // an invocation causes always reaches the page that made it.
  static constexpr std::string_view kHead = R"JS((() => {
  if (window.__VELMORIA_BRIDGE__) return;
  const listeners = new Map();
  const post = (path, body) =>
    fetch(path, {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify(body),
      credentials: "same-origin",
      cache: "no-store",
    });
  let opened;
  const ready = new Promise((resolve) => {
    opened = resolve;
  });
)JS";
  // An argument list without args, or with undefined, sends no "args" key at all, whereas null is
  // sent as null. Each call waits for ready before it posts.
  static constexpr std::string_view kInvoke = R"JS(  const bridge = {
    invoke(cmd, args) {
      const message = arguments.length < 2 || args === undefined ? { cmd } : { cmd, args };
      return ready
        .then(() => post("/__velmoria/invoke", message))
        .then((response) => {
          if (!response.ok) throw new Error("the bridge answered HTTP " + response.status);
          return response.json();
        })
        .then(settle);
    },
)JS";
  // follow() reopens the stream a second after it ends or fails. A read may stop in the middle of
  // a line, so the unfinished rest stays in buffered for the next one. opened() is also called on
  // failure; otherwise invocations would wait for ever when no stream can be had.
  static constexpr std::string_view kTail = R"JS(  };
  Object.defineProperty(window, "__VELMORIA_BRIDGE__", { value: Object.freeze(bridge), enumerable: false });
  const follow = async () => {
    for (;;) {
      try {
        const response = await post("/__velmoria/events", {});
        opened();
        if (!response.ok || !response.body) throw new Error("no event stream");
        const reader = response.body.pipeThrough(new TextDecoderStream()).getReader();
        let buffered = "";
        for (;;) {
          const { value, done } = await reader.read();
          if (done) break;
          buffered += value;
          let start = 0;
          for (let end = buffered.indexOf("\n"); end >= 0; end = buffered.indexOf("\n", start)) {
            const line = buffered.slice(start, end);
            start = end + 1;
            if (!line) continue;
            const { event, payload } = JSON.parse(line);
            bridge.__emit(event, payload);
          }
          buffered = buffered.slice(start);
        }
      } catch (error) {
        opened();
      }
      await new Promise((resolve) => setTimeout(resolve, 1000));
    }
  };
  follow();
})();
)JS";
  // Built on first use and kept. The order of the pieces matters: kInvoke leaves the bridge object
  // literal open, the two member pieces continue it, and kTail closes and publishes it.
  static const std::string script = std::string(kHead)
                                        .append(kBridgeReplyReader)
                                        .append(kInvoke)
                                        .append(kBridgeSaidMember)
                                        .append(kBridgeEventMembers)
                                        .append(kTail);
  return script;
}

// ----- the server -----

namespace {

using Clock = std::chrono::steady_clock;

// How long a refused client may go on sending before its connection is closed: long enough for it
// to read the answer instead of losing it to a reset.
constexpr auto kLinger = std::chrono::seconds(1);
// A lingering connection is closed early once the client has sent this much more.
constexpr std::size_t kLingerBytes = 1u << 20;
// How often an idle event stream checks whether its page has gone or the heartbeat is due.
constexpr auto kStreamCheck = std::chrono::milliseconds(250);

// Returns literals, so the view stays valid. on_readable() also sends the phrase as the body when
// the head itself is refused.
std::string_view reason_phrase(int status) {
  switch (status) {
    case 200: return "OK";
    case 303: return "See Other";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 413: return "Content Too Large";
    case 414: return "URI Too Long";
    case 431: return "Request Header Fields Too Large";
    case 501: return "Not Implemented";
    case 503: return "Service Unavailable";
    case 505: return "HTTP Version Not Supported";
    default: return "Error";
  }
}

// An answer whose whole body is known in advance; event streams write their own head instead.
// wire() adds the type, length and connection fields, so headers must not repeat them, and it
// copies values as they are, so they must hold no line breaks.
struct Answer {
  int status = 200;
  std::string type = "text/plain; charset=utf-8";
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
};

Answer plain(int status, std::string body) {
  Answer answer;
  answer.status = status;
  answer.body = std::move(body);
  return answer;
}

// Every answer closes its connection: nothing idles between requests.
std::string wire(const Answer& answer, bool with_body) {
  std::string out = fmt::format("HTTP/1.1 {} {}\r\nContent-Type: {}\r\nContent-Length: {}\r\nConnection: close\r\n",
                                answer.status, reason_phrase(answer.status), answer.type, answer.body.size());
  for (const auto& [name, value] : answer.headers) out += name + ": " + value + "\r\n";
  out += "\r\n";
  // A HEAD answer leaves the body out but still states its full length above, as HTTP has it.
  if (with_body) out += answer.body;
  return out;
}

// Sends all of `data` unless the peer goes away or takes it too slowly.
bool write_all(int fd, std::string_view data, Clock::time_point deadline) {
  while (!data.empty()) {
    // MSG_NOSIGNAL turns a write to a closed peer into an error return instead of a SIGPIPE that
    // would end the process. MSG_DONTWAIT leaves all waiting to the poll below, where the deadline
    // counts.
    ssize_t sent = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent > 0) {
      data.remove_prefix(static_cast<std::size_t>(sent));
      continue;
    }
    if (sent < 0 && errno == EINTR) continue;
    if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return false;
    // Rounded up, so a remainder of 0.3 ms waits 1 ms instead of becoming 0 and giving up early.
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return false;
    // The poll's result is not needed: the next send shows whether there is room or an error.
    // Capping the wait at a second makes the deadline be looked at again at least that often.
    pollfd wanted{fd, POLLOUT, 0};
    ::poll(&wanted, 1, static_cast<int>(std::min<long long>(left.count(), 1000)));
  }
  return true;
}

// Ends a connection after its answer: the peer sees the end once it has read everything.
void finish(UniqueFd fd) { ::shutdown(fd.get(), SHUT_WR); }

enum class Route { file, invoke, events };

// A request read whole and admitted, for a worker.
struct Request {
  // The request owns its socket. Moving it to a worker moves the duty to answer and close along
  // with it.
  UniqueFd fd;
  RequestHead head;
  std::string body;
  Route route = Route::file;
};

void log_refusal(std::string_view method, std::string_view why) {
  // The target is left out: the entry path carries the secret.
  log_line("[serve] refused a {} request: {}", method.empty() ? std::string_view("malformed") : method.substr(0, 16), why);
}

}  // namespace

// What the reader and the pool threads share. Only the three atomics change while those threads
// run; the rest is read without a lock. Jobs hold a plain pointer to this, so it must outlive
// them.
struct InterfaceServer::State {
  // Refers to the object passed to start(), which must stay alive while invocations can still run.
  std::atomic<const Dispatcher*> dispatcher{nullptr};
  std::atomic<bool> stopping{false};
  // Raised by the reader before it posts a stream and lowered by serve_events() when that stream
  // is over, so streams still queued count too.
  std::atomic<int> open_streams{0};

  // Fixed by start() before any thread reads them.
  std::shared_ptr<const ApplicationContext> context;
  std::shared_ptr<PageEvents> events;
  std::vector<std::string> scripts;  // the bridge, then the plugins' scripts
  std::string label, host, origin, cookie, secret;
  InterfaceServerOptions limits;  // the numbers only
  std::unique_ptr<WorkerPool> workers;
  std::unique_ptr<WorkerPool> streams;

  // Called once per request, since it gives the socket away: after finish() the descriptor is
  // closed. The write deadline starts now, not when the request arrived.
  void answer(Request& request, const Answer& answer) const {
    write_all(request.fd.get(), wire(answer, request.head.method != "HEAD"), Clock::now() + limits.write_timeout);
    finish(std::move(request.fd));
  }
  void serve_file(Request request) const;
  void serve_invoke(Request request) const;
  void serve_events(Request request);
};

void InterfaceServer::State::serve_file(Request request) const {
  // The path as it was sent (still percent-encoded), as the window's scheme handler passes it.
  std::string_view raw = request.head.path();
  std::vector<std::pair<std::string, std::string>> injected;
  InjectedNonces nonces;
  // Every answer gets its own nonces, one per script. The quoted form goes to serve_asset() and
  // the bare value into the script tag, and the two must stay in step for the browser to run the
  // script.
  for (const auto& source : scripts) {
    nonces.scripts.push_back(fresh_nonce());
    injected.emplace_back(nonce_value(nonces.scripts.back()), source);
  }
  auto served = serve_asset(*context, raw, nonces);
  if (!served) return answer(request, plain(404, served.error()));
  Answer reply;
  reply.type = std::string(served->content_type);
  // A content security policy marks the answer as a page: only then are scripts put in. It must
  // not be stored, because its nonces belong to this one answer.
  if (served->content_security_policy) {
    reply.headers.emplace_back("Content-Security-Policy", *served->content_security_policy);
    reply.headers.emplace_back("Cache-Control", "no-store");
    reply.body = inject_scripts(served->body, injected);
  } else {
    reply.body = std::move(served->body);
  }
  reply.headers.emplace_back("X-Content-Type-Options", "nosniff");
  answer(request, reply);
}

void InterfaceServer::State::serve_invoke(Request request) const {
  // The HTTP status is 200 whether the command succeeded or failed. The outcome is in the body,
  // where the page's settle step reads it.
  auto respond = [&](const Reply& answered) {
    Answer reply;
    reply.type = "application/json";
    reply.headers.emplace_back("Cache-Control", "no-store");
    reply.body = page_reply_body(answered);
    answer(request, reply);
  };
  // Shared with the callback, so a reply that comes after this function has given up at shutdown
  // still has a promise to go to.
  auto promise = std::make_shared<std::promise<Reply>>();
  auto reply = promise->get_future();
  PageMessageRoute route;
  route.dispatcher = dispatcher.load();
  route.window_label = label;
  // Only pages this server serves from the embedded files reach here (origin and secret checked).
  route.embedded_page = true;
  // Memory running short while the body is read refuses this request only (ipc/page_message.h).
  take_page_message(request.body, route, [promise](Reply r) { promise->set_value(std::move(r)); });
  request.body = std::string();  // read: its room goes before the wait
  // There is no limit on how long a command may take; its worker is held until the reply comes.
  // Waiting in slices is what lets a shutdown cut in.
  while (reply.wait_for(kReplyPoll) != std::future_status::ready) {
    if (stopping) return answer(request, plain(503, "shutting down"));
  }
  try {
    respond(reply.get());
  } catch (const std::future_error&) {
    // The job was dropped unanswered (the pools are ending).
    answer(request, plain(503, "shutting down"));
  }
}

void InterfaceServer::State::serve_events(Request request) {
  // Gives back the place on_body() reserved, on every way out of this function, the early return
  // below included.
  struct Slot {
    std::atomic<int>& count;
    ~Slot() { --count; }
  } slot{open_streams};
  auto stream = events->open();
  if (!stream) return answer(request, plain(503, "shutting down"));
  const int fd = request.fd.get();
  // Each piece gets a full write_timeout of its own, so a stream may stay open indefinitely and
  // ends only when the page fails to take one piece in time.
  auto send = [&](std::string_view text) { return write_all(fd, text, Clock::now() + limits.write_timeout); };
  bool open = send(
      "HTTP/1.1 200 OK\r\nContent-Type: application/x-ndjson\r\nCache-Control: no-store\r\n"
      "Transfer-Encoding: chunked\r\nConnection: close\r\n\r\n");
  auto quiet_since = Clock::now();
  while (open) {
    std::unique_lock lock(stream->mutex);
    // Returns on new text, on the end of the stream, or after kStreamCheck with neither, which
    // leads to the checks for a page that has gone.
    stream->wake.wait_for(lock, kStreamCheck, [&] { return !stream->pending.empty() || stream->ended; });
    // The text is taken under the lock and sent after it is released, so emit() never waits for a
    // slow page. A moved-from string has no promised content, hence the clear().
    std::string out = std::move(stream->pending);
    stream->pending.clear();
    // Read under the same lock as the text, so the last events are sent before the stream is
    // closed.
    bool ended = stream->ended;
    lock.unlock();
    if (out.empty() && !ended) {
      // A page that went away is noticed here rather than at the next event.
      pollfd peer{fd, POLLIN | POLLRDHUP, 0};
      if (::poll(&peer, 1, 0) > 0) {
        char byte;
        // Readable input with nothing to receive means the page has closed its side. A byte that
        // does arrive is dropped, as a page has nothing to say on this connection.
        if ((peer.revents & (POLLRDHUP | POLLHUP | POLLERR)) || ::recv(fd, &byte, 1, MSG_DONTWAIT) <= 0) break;
      }
      // A blank line while nothing happens finds a page that went away without a word.
      if (Clock::now() - quiet_since < kHeartbeat) continue;
      out = "\n";
    }
    if (!out.empty()) {
      // A chunk starts with its size in hexadecimal: 26 bytes go out as "1a", a line end, the
      // bytes and another line end.
      open = send(fmt::format("{:x}\r\n", out.size()) + out + "\r\n");
      quiet_since = Clock::now();
    }
    if (ended) {
      // The empty chunk tells the browser that the stream ended whole. After a failed send there
      // is nobody to tell.
      if (open) send("0\r\n\r\n");
      break;
    }
  }
  // Needed on failure too: a stream left in the list would go on collecting events that nobody
  // reads.
  events->forget(stream);
  finish(std::move(request.fd));
}

// The one thread that accepts connections and reads requests, never waiting on any one client.
class InterfaceServer::Reader {
 public:
  // The two descriptors are borrowed. The server must keep them open until this thread has been
  // joined.
  Reader(State& state, int listener, int wake) : state_(state), listener_(listener), wake_(wake) {}
  void run();

 private:
  // A connection goes from head to body and then to a worker, or from either to lingering once it
  // has been refused or redirected. It never goes back.
  enum class Phase { head, body, lingering };
  struct Connection {
    UniqueFd fd;
    // Set once at accept for head and body together, so sending slowly does not extend it. Only
    // lingering sets a new one.
    Clock::time_point deadline;
    Phase phase = Phase::head;
    // Head and body in one piece: the body starts at head.size.
    std::string received;
    std::size_t scanned = 0;     // bytes already searched for line ends
    std::size_t line_start = 0;  // where the line being received starts
    bool request_line_done = false;
    RequestHead head;
    std::size_t body_size = 0;
    Route route = Route::file;
    std::size_t discarded = 0;
  };

  // Gives the time from which to accept again; the zero time point means at once.
  Clock::time_point accept_new(Clock::time_point now);
  bool evict_one();
  // Each returns false once the connection is done with here (closed or handed on).
  bool on_readable(Connection& c, Clock::time_point now);
  bool on_head(Connection& c, Clock::time_point now);
  bool on_body(Connection& c, Clock::time_point now);
  bool on_deadline(Connection& c);
  bool answer_and_linger(Connection& c, const Answer& answer, Clock::time_point now);
  void report(Clock::time_point now, bool last);

  State& state_;
  int listener_;
  int wake_;
  std::vector<std::unique_ptr<Connection>> connections_;  // oldest first
  // Running totals. reported_ holds them as last logged, and report() logs the difference.
  std::array<std::uint64_t, 3> dropped_{};   // timed out, evicted, turned away
  std::array<std::uint64_t, 3> reported_{};
  Clock::time_point last_report_{};
};

void InterfaceServer::Reader::run() {
  std::vector<pollfd> polled;
  Clock::time_point accept_resume{};
  while (!state_.stopping) {
    auto now = Clock::now();
    bool accepting = now >= accept_resume;
    polled.clear();
    polled.push_back({wake_, POLLIN, 0});
    // poll() skips a negative descriptor, so a paused listener keeps its slot. The layout is
    // fixed: 0 the wake pipe, 1 the listener, and connection i at i + 2.
    polled.push_back({accepting ? listener_ : -1, POLLIN, 0});
    auto next = now + std::chrono::seconds(1);
    if (!accepting) next = std::min(next, accept_resume);
    for (const auto& c : connections_) {
      polled.push_back({c->fd.get(), POLLIN, 0});
      next = std::min(next, c->deadline);
    }
    // Rounded up, because a wait cut to 0 ms just before a deadline would spin until it passed. A
    // deadline already behind gives 0. The sleep is at most a second, which also lets report() log
    // what it held back.
    auto wait = std::chrono::ceil<std::chrono::milliseconds>(next - now).count();
    if (::poll(polled.data(), polled.size(), static_cast<int>(std::clamp<long long>(wait, 0, 1000))) < 0 &&
        errno != EINTR) {
      log_line("[serve] the reading loop ended: poll failed ({})", std::strerror(errno));
      break;
    }
    if (polled[0].revents) {
      char drained[64];
      // Empties the pipe so that it does not report readable again. It is non-blocking, so the
      // loop stops when nothing is left.
      while (::read(wake_, drained, sizeof drained) > 0) {
      }
    }
    if (state_.stopping) break;
    now = Clock::now();
    const std::size_t count = polled.size() - 2;
    for (std::size_t i = 0; i < count; ++i) {
      Connection& c = *connections_[i];
      bool keep = true;
      if (polled[i + 2].revents) keep = on_readable(c, now);
      // Checked even when data has just come in, so a trickle of bytes does not keep a request
      // open past its deadline.
      if (keep && now >= c.deadline) keep = on_deadline(c);
      // Only emptied here: erasing inside the loop would shift the later connections away from
      // their poll results.
      if (!keep) connections_[i].reset();
    }
    std::erase(connections_, nullptr);
    // Comes after the connections were handled and the empty entries erased, since accept_new()
    // may add connections and evict others.
    if (accepting && (polled[1].revents & POLLIN)) accept_resume = accept_new(now);
    report(now, false);
  }
  report(Clock::now(), true);
  connections_.clear();
}

Clock::time_point InterfaceServer::Reader::accept_new(Clock::time_point now) {
  // A bounded number per turn, so the connections already open are read between bursts.
  for (int turn = 0; turn < 64; ++turn) {
    int fd = ::accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      // One client gave up before it was accepted, or a signal came in; the next in the queue is
      // tried.
      if (errno == EINTR || errno == ECONNABORTED) continue;
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
        // Out of descriptors: an unfinished request makes room, or new ones wait a moment.
        if (evict_one()) continue;
        // The listener stays readable while clients wait, so without a pause the loop would turn
        // at full speed until a descriptor came free.
        return now + std::chrono::milliseconds(100);
      }
      return {};
    }
    UniqueFd connection(fd);
    // At the limit a newcomer takes the place of one evict_one() can spare. If there is none, it
    // is closed unanswered as its UniqueFd goes out of scope.
    if (connections_.size() >= static_cast<std::size_t>(state_.limits.max_connections) && !evict_one()) {
      ++dropped_[2];
      continue;
    }
    int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    auto c = std::make_unique<Connection>();
    c->fd = std::move(connection);
    c->deadline = now + state_.limits.request_timeout;
    // Appending keeps the list oldest first, which evict_one() relies on.
    connections_.push_back(std::move(c));
  }
  return {};
}

bool InterfaceServer::Reader::evict_one() {
  // A connection already answered goes first, then the oldest whose head is still arriving; a
  // request admitted past its head (it carried the secret) is left to finish.
  for (Phase phase : {Phase::lingering, Phase::head}) {
    auto it = std::ranges::find_if(connections_, [phase](const auto& c) { return c->phase == phase; });
    if (it == connections_.end()) continue;
    // A lingering connection has had its answer, so only one cut off before that is counted.
    if (phase == Phase::head) ++dropped_[1];
    connections_.erase(it);
    return true;
  }
  return false;
}

bool InterfaceServer::Reader::on_readable(Connection& c, Clock::time_point now) {
  std::array<char, 16u << 10> buffer;
  const int fd = c.fd.get();
  if (c.phase == Phase::lingering) {
    ssize_t got = ::recv(fd, buffer.data(), buffer.size(), 0);
    // The wake-up brought nothing after all: the connection is kept. Any other error ends it.
    if (got < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
    c.discarded += static_cast<std::size_t>(got);
    return got > 0 && c.discarded < kLingerBytes;
  }
  if (c.phase == Phase::body) {
    std::size_t have = c.received.size();
    // Never asks for more than the body still lacks, nor for more than 1 MiB at a time. A
    // connection stays in this phase only while bytes are missing, so the difference is above
    // zero.
    std::size_t want = std::min<std::size_t>(c.head.size + c.body_size - have, 1u << 20);
    // Received straight into the string's end to spare a copy, then cut back to what really came.
    c.received.resize(have + want);
    ssize_t got = ::recv(fd, c.received.data() + have, want, 0);
    c.received.resize(have + static_cast<std::size_t>(std::max<ssize_t>(got, 0)));
    if (got < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
    if (got == 0) return false;
    return on_body(c, now);
  }
  // One byte past a limit is enough to judge; nothing more of a head is ever held.
  const auto& limits = state_.limits.head_limits;
  // With a head limit of 100 and a request line limit of 40, the first read takes at most 101
  // bytes. What is held never exceeds that bound, so the subtraction cannot wrap.
  std::size_t room = std::max(limits.head, limits.request_line + 1) + 1 - c.received.size();
  ssize_t got = ::recv(fd, buffer.data(), std::min(buffer.size(), room), 0);
  if (got < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
  if (got == 0) return false;
  c.received.append(buffer.data(), static_cast<std::size_t>(got));
  // The head is parsed only when it can be judged: on its first bytes (what is no request shows
  // there), when the request line or the head has ended, or past a limit. A client sending a byte
  // at a time costs one scan of each byte.
  bool judge = c.scanned == 0;
  for (std::size_t i = c.scanned; i < c.received.size(); ++i) {
    if (c.received[i] != '\n') continue;
    std::size_t length = i - c.line_start;
    // "Host: a\r\n" has length 8 and calls for no parse, while the blank line "\r\n" has length 1
    // and is a lone '\r', so the head has ended. A bare "\n" counts as blank too.
    if (!c.request_line_done || length == 0 || (length == 1 && c.received[c.line_start] == '\r')) judge = true;
    c.request_line_done = true;
    c.line_start = i + 1;
  }
  c.scanned = c.received.size();
  // Without this a client that never ends its line would not be judged before its deadline.
  if ((!c.request_line_done && c.received.size() > limits.request_line + 1) || c.received.size() > limits.head)
    judge = true;
  if (!judge) return true;
  c.head = parse_request_head(c.received, limits);
  switch (c.head.verdict) {
    case RequestHead::Verdict::incomplete:
      return true;
    case RequestHead::Verdict::refused:
      log_refusal(c.head.method, c.head.why);
      return answer_and_linger(c, plain(c.head.status, std::string(reason_phrase(c.head.status))), now);
    case RequestHead::Verdict::complete:
      return on_head(c, now);
  }
  return false;
}

bool InterfaceServer::Reader::on_head(Connection& c, Clock::time_point now) {
  const RequestHead& head = c.head;
  // The precise reason goes to the log; the client learns only the status and a fixed word.
  auto refuse = [&](int status, std::string_view why) {
    log_refusal(head.method, why);
    return answer_and_linger(c, plain(status, status == 404 ? "not found" : "forbidden"), now);
  };
  // Another name for this address (a rebinding name among them) is not this server.
  if (head.field("Host").value_or("") != state_.host) return refuse(403, "the host is not this server's address");
  std::string_view path = head.path();
  if (path.starts_with(kEnterPrefix)) {
    if (head.method != "GET" || !equal_secret(path.substr(kEnterPrefix.size()), state_.secret))
      return refuse(403, "the entry address is not this run's");
    // The redirect takes the secret out of the address the browser shows and puts it in a cookie
    // that page scripts cannot read. 303 makes the browser fetch "/" with GET, and that request
    // already carries the cookie.
    Answer enter = plain(303, "");
    enter.headers = {{"Set-Cookie", state_.cookie + "=" + state_.secret + "; Path=/; HttpOnly; SameSite=Strict"},
                     {"Location", "/"},
                     {"Cache-Control", "no-store"}};
    return answer_and_linger(c, enter, now);
  }
  auto given = cookie_value(head.field("Cookie").value_or(""), state_.cookie);
  if (!given || !equal_secret(*given, state_.secret)) return refuse(403, "the request does not carry this run's secret");
  if (path == kInvokePath || path == kEventsPath) {
    // Pages of this origin only, and only as a script's JSON request (which no form can send).
    if (head.method != "POST") return refuse(405, "the bridge takes POST only");
    // A missing Origin counts as a foreign one.
    if (head.field("Origin").value_or("") != state_.origin)
      return refuse(403, "the request does not come from this server's pages");
    if (!is_json_type(head.field("Content-Type").value_or(""))) return refuse(403, "a bridge request is JSON");
    c.route = path == kInvokePath ? Route::invoke : Route::events;
  } else if (head.method != "GET" && head.method != "HEAD") {
    return refuse(405, "the interface's files are read with GET");
  }
  c.body_size = head.content_length.value_or(0);
  // Judged by the announced length, before more of the body is read.
  if (c.body_size > state_.limits.max_body) {
    log_refusal(head.method, "the body is too large");
    return answer_and_linger(c, plain(413, "too large"), now);
  }
  // From here on evict_one() leaves the connection alone.
  c.phase = Phase::body;
  if (c.received.size() < head.size + c.body_size) {
    auto expect = head.field("Expect");
    // The size is compared first because std::equal takes as many characters from the literal as
    // the field has. The interim answer is sent only while body bytes are missing, as a client
    // that waits for it would otherwise hold them back.
    if (expect && expect->size() == 12 && std::equal(expect->begin(), expect->end(), "100-continue", [](char a, char b) {
          return std::tolower(static_cast<unsigned char>(a)) == b;
        })) {
      constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
      ::send(c.fd.get(), kContinue.data(), kContinue.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    }
  }
  // The body may have come along with the head, or be empty. No further input would then wake the
  // loop, so it is checked right away.
  return on_body(c, now);
}

bool InterfaceServer::Reader::on_body(Connection& c, Clock::time_point now) {
  if (c.received.size() < c.head.size + c.body_size) return true;
  if (c.route == Route::events) {
    // The place is taken first and returned if there was none: with a limit of 4 and 4 open,
    // fetch_add gives 4 and the request is refused. The pool has as many threads as there are
    // places.
    if (state_.open_streams.fetch_add(1) >= state_.limits.event_streams) {
      --state_.open_streams;
      log_line("[serve] refused an event stream: {} are open", state_.limits.event_streams);
      return answer_and_linger(c, plain(503, "too many event streams"), now);
    }
  }
  std::string body = c.received.substr(c.head.size, c.body_size);
  // The socket leaves the connection here. Returning false then makes run() drop the emptied entry
  // without closing what the worker now owns.
  Request request{std::move(c.fd), std::move(c.head), std::move(body), c.route};
  State* state = &state_;
  if (request.route == Route::events) {
    state_.streams->post([state, request = std::move(request)]() mutable { state->serve_events(std::move(request)); });
  } else if (request.route == Route::invoke) {
    state_.workers->post([state, request = std::move(request)]() mutable { state->serve_invoke(std::move(request)); });
  } else {
    state_.workers->post([state, request = std::move(request)]() mutable { state->serve_file(std::move(request)); });
  }
  return false;
}

// A lingering client already has its answer and is just closed. Others get a single attempt at a
// 408, which is not repeated if the socket does not take it.
bool InterfaceServer::Reader::on_deadline(Connection& c) {
  if (c.phase != Phase::lingering) {
    ++dropped_[0];
    const std::string text = wire(plain(408, "request timeout"), true);
    ::send(c.fd.get(), text.data(), text.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  }
  return false;
}

bool InterfaceServer::Reader::answer_and_linger(Connection& c, const Answer& answer, Clock::time_point now) {
  // Small enough for an empty socket buffer: one send, never a wait.
  const std::string text = wire(answer, c.head.method != "HEAD");
  ::send(c.fd.get(), text.data(), text.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  ::shutdown(c.fd.get(), SHUT_WR);
  // From here its input is only read and thrown away, and it is the first to go when room is
  // needed.
  c.phase = Phase::lingering;
  c.deadline = now + kLinger;
  // Swapping with an empty string frees the memory, which clear() would keep for as long as the
  // connection lingers.
  std::string().swap(c.received);
  return true;
}

void InterfaceServer::Reader::report(Clock::time_point now, bool last) {
  // At most one line a second, and none when nothing was dropped since the last. If 5 of 7 were
  // already logged, the next line says 2. The last call skips the wait so that no count is lost.
  if (dropped_ == reported_ || (!last && now - last_report_ < std::chrono::seconds(1))) return;
  log_line("[serve] dropped connections: {} not complete in time, {} for newer ones, {} turned away while full",
           dropped_[0] - reported_[0], dropped_[1] - reported_[1], dropped_[2] - reported_[2]);
  reported_ = dropped_;
  last_report_ = now;
}

InterfaceServer::InterfaceServer(InterfaceServerOptions options)
    : options_(std::move(options)), state_(std::make_shared<State>()) {}

// The reader thread refers to the state and descriptors owned here, so it has to be gone before
// the members are destroyed.
InterfaceServer::~InterfaceServer() { stop(); }

Expected<std::unique_ptr<InterfaceServer>, std::string> InterfaceServer::bind(InterfaceServerOptions options) {
  if (!options.context || !options.context->assets) return std::unexpected(std::string("no embedded interface"));
  // There is always an event hub from here on, so start() and stop() can use it without a test.
  if (!options.events) options.events = std::make_shared<PageEvents>();
  std::unique_ptr<InterfaceServer> server(new InterfaceServer(std::move(options)));
  std::array<unsigned char, 32> bytes{};
  if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) fatal("RAND_bytes failed: no random source");
  // 32 random bytes become 43 characters that fit a URL path and a cookie value without escaping.
  // Each server makes its own, so an earlier run's entry address does not work here.
  server->secret_ = text::base64url_encode(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                                           text::Base64Padding::without);
  UniqueFd listener(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  // Loopback only. The port is left at 0 so that the system picks a free one, and getsockname()
  // then reads it back. Clients may connect from listen() on and wait in its queue until start().
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (!listener || ::bind(listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener.get(), SOMAXCONN) != 0 ||
      ::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0)
    return std::unexpected(std::string("cannot listen on a loopback port"));
  // Lets stop() interrupt the reader's poll().
  std::array<int, 2> wake{};
  if (::pipe2(wake.data(), O_NONBLOCK | O_CLOEXEC) != 0) return std::unexpected(std::string("cannot make a pipe"));
  server->wake_read_.reset(wake[0]);
  server->wake_write_.reset(wake[1]);
  server->listener_ = std::move(listener);
  server->port_ = ntohs(address.sin_port);
  return server;
}

// The reader compares Host and Origin with this spelling of the address, so a page opened as
// "localhost" is refused.
std::string InterfaceServer::origin() const { return "http://127.0.0.1:" + std::to_string(port_); }

// Whoever has this address can enter the interface, so it must be kept out of logs.
std::string InterfaceServer::entry_url() const { return origin() + std::string(kEnterPrefix) + secret_; }

// Browsers share cookies between the ports of one host. With the port in the name, two servers
// running at once do not overwrite each other's cookie.
std::string InterfaceServer::cookie_name() const { return "velmoria-bridge-" + std::to_string(port_); }

// To be called once, after bind(): assigning over a thread that is still running would end the
// process.
void InterfaceServer::start(const Dispatcher& dispatcher) {
  State& state = *state_;
  state.dispatcher = &dispatcher;
  state.context = options_.context;
  state.events = options_.events;
  state.scripts = {std::string(bridge_script())};
  // The bridge comes first, so the plugins' scripts find it in place when they run.
  state.scripts.insert(state.scripts.end(), options_.page_start_scripts.begin(), options_.page_start_scripts.end());
  state.label = options_.window_label;
  state.host = "127.0.0.1:" + std::to_string(port_);
  state.origin = origin();
  state.cookie = cookie_name();
  state.secret = secret_;
  state.limits = options_;
  state.limits.context.reset();
  state.limits.events.reset();
  state.limits.page_start_scripts.clear();
  // With at least two workers, a single slow command does not keep the page's files waiting. The
  // lower bounds also keep a zero or negative number from reaching the unsigned casts below.
  state.limits.threads = std::max(state.limits.threads, 2);
  state.limits.event_streams = std::max(state.limits.event_streams, 1);
  state.limits.max_connections = std::max(state.limits.max_connections, 1);
  state.workers = std::make_unique<WorkerPool>("serve", static_cast<unsigned>(state.limits.threads));
  state.streams = std::make_unique<WorkerPool>("serve-events", static_cast<unsigned>(state.limits.event_streams));
  // Started last, because the reader uses everything set above without a lock.
  thread_ = std::thread([&state, listener = listener_.get(), wake = wake_read_.get()] { Reader(state, listener, wake).run(); });
}

void InterfaceServer::stop() {
  // Only the first call does the work, so an explicit stop() followed by the destructor is fine. A
  // second caller returns at once, even if the first is still busy.
  if (state_->stopping.exchange(true)) return;
  // Done before the pools are shut down, so that the stream workers leave their loops.
  options_.events->close();
  if (thread_.joinable()) {
    char byte = 1;
    // Without this byte the reader would notice the flag only at its next wake-up, up to a second
    // later.
    [[maybe_unused]] auto written = ::write(wake_write_.get(), &byte, 1);
    // Once the reader is joined no new job can be posted, so the pools can go. Before start()
    // there is neither thread nor pool, hence the tests.
    thread_.join();
  }
  // Waiting invocations answer 503 within a poll; streams end with the events.
  if (state_->workers) state_->workers->shutdown();
  if (state_->streams) state_->streams->shutdown();
  // Closed only now that the reader, which polls this descriptor by number, is gone.
  listener_.reset();
}

}  // namespace velmoria::headless
