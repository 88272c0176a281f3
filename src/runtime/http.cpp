#include "runtime/http.h"

#include <algorithm>
#include <climits>
#include <mutex>

#include <curl/curl.h>
#include <openssl/crypto.h>

#include "core/call_cancel.h"
#include "core/log.h"
#include "core/pools.h"
#include "core/text/unicode_text.h"
#include "core/text/url_encode.h"
#include "runtime/curl_library.h"

namespace velmoria::runtime {

namespace {

using Clock = std::chrono::steady_clock;

// The library loaded and set up, once; false when it could not be loaded (curl_library() says why).
bool curl_ready() {
  if (!curl_library()) return false;
  static std::once_flag once;
  std::call_once(once, [] { loaded_curl().global_init(CURL_GLOBAL_DEFAULT); });
  return true;
}

HttpError curl_missing() { return HttpError::transport(curl_library().error()); }

bool safe_header_text(std::string_view text) {
  return text.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

long clamp_ms(std::chrono::milliseconds d) {
  if (d.count() <= 0) return 0;
  return d.count() > LONG_MAX ? LONG_MAX : static_cast<long>(d.count());
}

struct SlistDeleter {
  void operator()(curl_slist* list) const { loaded_curl().slist_free_all(list); }
};
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;

struct EasyDeleter {
  void operator()(CURL* easy) const { loaded_curl().easy_cleanup(easy); }
};
using Easy = std::unique_ptr<CURL, EasyDeleter>;

// The state the callbacks of one transfer share.
struct Transfer {
  CURL* easy = nullptr;
  HttpResponse response;
  std::optional<std::size_t> body_limit;
  std::optional<std::size_t> refusal_body_limit;
  StreamReader* reader = nullptr;
  bool head_done = false;
  bool stopped_by_reader = false;
  bool idle_expired = false;
  bool stopped_by_process = false;  // the network waits were stopped (the process is ending)
  bool stopped_by_cancel = false;   // the run waiting on this call was stopped
  std::chrono::milliseconds idle_limit{0};
  Clock::time_point last_byte = Clock::now();
  curl_off_t uploaded = 0;  // request body bytes sent so far: sending counts as progress too
};

std::string_view trim_ows(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) s.remove_suffix(1);
  return s;
}

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t length = size * count;
  t->last_byte = Clock::now();
  std::string_view line(data, length);
  if (line.starts_with("HTTP/")) {
    // A new head begins (after a 1xx, or the first one).
    t->response.headers.clear();
    return length;
  }
  std::string_view content = trim_ows(line);
  if (content.empty()) {
    long code = 0;
    loaded_curl().easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &code);
    if (code >= 100 && code < 200) return length;  // an interim head; the real one follows
    t->response.status = static_cast<std::uint16_t>(code);
    t->head_done = true;
    if (t->reader) {
      if (code >= 400 || !t->reader->on_head(t->response)) {
        t->stopped_by_reader = code < 400;
        return 0;
      }
    }
    return length;
  }
  if ((line.front() == ' ' || line.front() == '\t') && !t->response.headers.empty()) {
    // An obsolete folded continuation of the previous header.
    auto& last = t->response.headers.back().value;
    last += ' ';
    last += content;
    return length;
  }
  auto colon = line.find(':');
  if (colon == std::string_view::npos) return length;
  t->response.headers.push_back(
      HttpHeader{std::string(line.substr(0, colon)), std::string(trim_ows(line.substr(colon + 1)))});
  return length;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t length = size * count;
  t->last_byte = Clock::now();
  if (t->reader) {
    if (t->reader->should_stop() || !t->reader->on_body(std::string_view(data, length))) {
      t->stopped_by_reader = true;
      return 0;
    }
    return length;
  }
  // The head is complete before the first piece of body, so the status is known here.
  const size_t limit = t->refusal_body_limit && t->response.status >= 400 ? *t->refusal_body_limit
                                                                           : t->body_limit.value_or(kDefaultBodyLimit);
  if (t->response.body.empty()) {
    // Room for the whole body at once when its length is announced, within the limit: a large
    // reply is otherwise copied again each time the text outgrows its room.
    curl_off_t announced = -1;
    if (loaded_curl().easy_getinfo(t->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced) == CURLE_OK && announced > 0)
      t->response.body.reserve(std::min(static_cast<size_t>(announced), limit));
  }
  const size_t room = limit - t->response.body.size();
  if (length > room) {
    t->response.body.append(data, room);
    t->response.body_cut = true;
    return 0;  // stop reading; the reply so far is kept
  }
  t->response.body.append(data, length);
  return length;
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t uploaded) {
  auto* t = static_cast<Transfer*>(user);
  if (uploaded > t->uploaded) {
    t->uploaded = uploaded;
    t->last_byte = Clock::now();
  }
  if (network_waits_stopped()) {
    t->stopped_by_process = true;
    return 1;
  }
  if (call_cancelled()) {
    t->stopped_by_cancel = true;
    return 1;
  }
  if (t->reader && t->reader->should_stop()) {
    t->stopped_by_reader = true;
    return 1;
  }
  if (t->idle_limit.count() > 0 && Clock::now() - t->last_byte > t->idle_limit) {
    t->idle_expired = true;
    return 1;
  }
  return 0;
}

// Configures `easy` for one request. The slist must outlive the transfer.
Expected<Slist, HttpError> configure(CURL* easy, const HttpRequest& request, Transfer& transfer, char* error_buffer) {
  const CurlLibrary& curl = loaded_curl();
  curl_slist* raw = nullptr;
  auto append = [&](const std::string& line) {
    curl_slist* next = curl.slist_append(raw, line.c_str());
    if (!next) fatal("out of memory building request headers");
    raw = next;
  };
  for (const auto& h : request.headers) {
    if (h.name.empty() || !safe_header_text(h.name) || !safe_header_text(h.value) ||
        h.name.find(':') != std::string::npos) {
      curl.slist_free_all(raw);
      return std::unexpected(HttpError::transport("refusing to send a header with a line break or a malformed name"));
    }
    // "Name;" is how libcurl sends a header with an empty value ("Name:" would remove it).
    append(h.value.empty() ? h.name + ";" : h.name + ": " + h.value);
  }
  // No "Expect: 100-continue" round trip on large bodies.
  append("Expect:");
  Slist headers(raw);

  curl.easy_setopt(easy, CURLOPT_URL, request.url.c_str());
  curl.easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl.easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl.easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
  curl.easy_setopt(easy, CURLOPT_ERRORBUFFER, error_buffer);
  curl.easy_setopt(easy, CURLOPT_HTTPHEADER, headers.get());
  curl.easy_setopt(easy, CURLOPT_HEADERFUNCTION, &on_header);
  curl.easy_setopt(easy, CURLOPT_HEADERDATA, &transfer);
  curl.easy_setopt(easy, CURLOPT_WRITEFUNCTION, &on_body);
  curl.easy_setopt(easy, CURLOPT_WRITEDATA, &transfer);
  curl.easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
  curl.easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &on_progress);
  curl.easy_setopt(easy, CURLOPT_XFERINFODATA, &transfer);
  curl.easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, clamp_ms(request.connect_timeout));
  curl.easy_setopt(easy, CURLOPT_TIMEOUT_MS, clamp_ms(request.timeout));

  if (request.method == "GET" && !request.body) {
    curl.easy_setopt(easy, CURLOPT_HTTPGET, 1L);
  } else if (request.method == "HEAD") {
    curl.easy_setopt(easy, CURLOPT_NOBODY, 1L);
  } else {
    curl.easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    if (request.body) {
      curl.easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->size()));
      curl.easy_setopt(easy, CURLOPT_POSTFIELDS, request.body->data());
    } else if (request.method == "POST" || request.method == "PUT" || request.method == "PATCH") {
      // An empty body with its length, as servers expect of these methods; no content type.
      curl.easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(0));
      curl.easy_setopt(easy, CURLOPT_POSTFIELDS, "");
    }
  }
  if (request.body || request.method == "POST" || request.method == "PUT" || request.method == "PATCH") {
    // libcurl would otherwise label a body as a form; only the caller's content type is sent.
    bool has_type = request.header("Content-Type").has_value();
    if (!has_type) {
      curl_slist* next = curl.slist_append(headers.release(), "Content-Type:");
      if (!next) fatal("out of memory building request headers");
      headers.reset(next);
      curl.easy_setopt(easy, CURLOPT_HTTPHEADER, headers.get());
    }
  }
  transfer.easy = easy;
  transfer.body_limit = request.body_limit;
  transfer.refusal_body_limit = request.refusal_body_limit;
  transfer.idle_limit = request.idle_timeout;
  transfer.last_byte = Clock::now();
  return headers;
}

constexpr std::string_view kTookTooLongText = "The server took too long to answer. Try again in a moment.";
// The call never reached its server: the places on the network were all held by other calls.
constexpr std::string_view kNoFreeConnectionText =
    "The call waited for a free connection until its time ran out: other calls were using every one. Try again "
    "in a moment.";
// Nor did it wait for one: so many calls were waiting already that one more would only have held a thread.
constexpr std::string_view kTooManyWaitingText =
    "The call was not sent: too many other calls were already waiting for a free connection. Try again in a "
    "moment.";

// What the member reads when no answer came: a sentence of our own with the way forward, by the
// kind of failure. The HTTP library's own wording (addresses, ports, its error names) goes to the
// log only.
std::string transport_text(CURLcode code, const char* error_buffer) {
  log_line("[http] transfer failed: {}", error_buffer[0] != '\0' ? error_buffer : loaded_curl().easy_strerror(code));
  switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
      return "The server could not be reached. Check your network connection and try again.";
    case CURLE_OPERATION_TIMEDOUT:
      return std::string(kTookTooLongText);
    case CURLE_GOT_NOTHING:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_PARTIAL_FILE:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
    case CURLE_WEIRD_SERVER_REPLY:
      return "The connection to the server broke off before its answer was complete. Try again in a moment.";
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
      return "A secure connection to the server could not be made. Check the server's address and your network "
             "settings.";
    default:
      return "The connection to the server failed. Try again in a moment.";
  }
}

std::string idle_text(std::chrono::milliseconds limit) {
  return fmt::format("no data received for {} ms; giving up on the connection", limit.count());
}

constexpr std::string_view kStoppedText = "the call was stopped because the application is ending";
constexpr std::string_view kCancelledText = "the call was stopped because its run was stopped";

// A path as the endpoint it names: a segment that looks like an id (it holds a digit, is as long
// as a token, or is a slug of three words or more) stands for any, so calls for many different
// records of one kind share one route and its share of the places instead of each taking a route
// of its own.
std::string route_of_path(std::string_view path) {
  std::string route;
  route.reserve(path.size());
  while (!path.empty()) {
    const auto slash = path.find('/', 1);
    std::string_view segment = path.substr(0, slash);
    path.remove_prefix(segment.size());
    const auto joins = std::ranges::count_if(segment, [](char c) { return c == '-' || c == '_' || c == '.'; });
    const bool id_like = segment.size() > 24 || joins >= 2 ||
                         std::ranges::any_of(segment, [](char c) { return c >= '0' && c <= '9'; });
    route += id_like ? std::string_view("/*") : segment;
  }
  return route;
}

// The start of a URL up to its path, the path (or "/"), without query or fragment.
std::pair<std::string_view, std::string_view> split_origin(std::string_view url) {
  url = url.substr(0, url.find_first_of("?#"));
  const auto scheme_end = url.find("://");
  const auto path_start = url.find('/', scheme_end == std::string_view::npos ? 0 : scheme_end + 3);
  if (path_start == std::string_view::npos) return {url, "/"};
  return {url.substr(0, path_start), url.substr(path_start)};
}

// Where a call goes, for its fair share of the network places; its deadline from its time limit.
NetworkPlace network_place_of(const HttpRequest& request, std::chrono::steady_clock::time_point asked) {
  NetworkPlace place;
  place.origin = network_origin_of(request.url);
  place.route = network_route_of(request.url);
  if (request.timeout.count() > 0) place.deadline = asked + request.timeout;
  return place;
}

// What a failed transfer says: the process's stop, the idle limit, or the transport's own text.
std::string failure_text(const Transfer& transfer, std::chrono::milliseconds idle_limit, CURLcode code,
                         const char* error_buffer) {
  if (transfer.stopped_by_process) return std::string(kStoppedText);
  if (transfer.stopped_by_cancel) return std::string(kCancelledText);
  if (transfer.idle_expired) return idle_text(idle_limit);
  return transport_text(code, error_buffer);
}

}  // namespace

std::string network_origin_of(std::string_view url) {
  std::string_view start = split_origin(url).first;
  const auto scheme_end = start.find("://");
  const std::string scheme = text::ascii_lower(scheme_end == std::string_view::npos ? "" : start.substr(0, scheme_end));
  std::string_view authority = scheme_end == std::string_view::npos ? start : start.substr(scheme_end + 3);
  if (const auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  std::string_view host = authority, port;
  const auto bracket = authority.rfind(']');
  if (const auto colon = authority.rfind(':');
      colon != std::string_view::npos && (bracket == std::string_view::npos || colon > bracket)) {
    host = authority.substr(0, colon);
    port = authority.substr(colon + 1);
  }
  while (port.size() > 1 && port.front() == '0') port.remove_prefix(1);
  while (!host.empty() && host.back() == '.') host.remove_suffix(1);
  std::string name = text::ascii_lower(host);
  // The loopback names all reach this machine.
  if (name == "localhost" || name == "[::1]") name = "127.0.0.1";
  if ((scheme == "http" && port == "80") || (scheme == "https" && port == "443")) port = {};
  std::string origin = scheme + "://" + name;
  if (!port.empty()) origin.append(":").append(port);
  return origin;
}

std::string network_route_of(std::string_view url) {
  if (const std::string_view command = NetworkCaller::current(); !command.empty()) return std::string(command);
  return route_of_path(split_origin(url).second);
}

std::vector<std::string> HttpResponse::header_values(std::string_view name) const {
  std::vector<std::string> out;
  for (const auto& h : headers)
    if (text::ascii_iequals(h.name, name)) out.push_back(h.value);
  return out;
}

const std::string& HttpError::transport_text() const {
  static const std::string empty;
  auto* text = std::get_if<std::string>(&value_);
  return text ? *text : empty;
}

std::string HttpError::display() const {
  if (auto* r = reply()) return fmt::format("status code {}", r->status);
  return transport_text();
}

HttpRequest& HttpRequest::set_header(std::string_view name, std::string_view value) {
  std::erase_if(headers, [&](const HttpHeader& h) { return text::ascii_iequals(h.name, name); });
  headers.push_back(HttpHeader{std::string(name), std::string(value)});
  return *this;
}

std::optional<std::string_view> HttpRequest::header(std::string_view name) const {
  for (const auto& h : headers)
    if (text::ascii_iequals(h.name, name)) return std::string_view(h.value);
  return std::nullopt;
}

HttpRequest& HttpRequest::add_query(std::string_view name, std::string_view value) {
  url += url.find('?') == std::string::npos ? '?' : '&';
  url += text::form_urlencode(name);
  url += '=';
  url += text::form_urlencode(value);
  return *this;
}

HttpRequest& HttpRequest::json_body(const Json& value) {
  body = value.dump();
  set_header("Content-Type", "application/json");
  return *this;
}

namespace {

// A handle kept by each thread for the requests that share nothing. Making a handle (and the
// transfer loop libcurl builds for it, with its wake-up socket pair) costs more than a small request
// on loopback; the handle is reset for every request, and each request still opens a connection of
// its own, closed when it ends, so nothing of one request reaches the next.
struct KeptHandle {
  Easy easy;
  bool busy = false;  // a request on this thread is using it (a callback that sends another one)
};
thread_local KeptHandle kept_handle;

// The thread's kept handle, reset, or none when it is in use or cannot be made.
class LentHandle {
 public:
  LentHandle() {
    if (kept_handle.busy) return;
    if (!kept_handle.easy) kept_handle.easy.reset(loaded_curl().easy_init());
    if (!kept_handle.easy) return;
    kept_handle.busy = true;
    lent_ = kept_handle.easy.get();
  }
  // The request's options point into its own frame (headers, error text): they go with it.
  ~LentHandle() {
    if (!lent_) return;
    loaded_curl().easy_reset(lent_);
    kept_handle.busy = false;
  }
  LentHandle(const LentHandle&) = delete;
  LentHandle& operator=(const LentHandle&) = delete;
  CURL* get() const { return lent_; }

 private:
  CURL* lent_ = nullptr;
};

// One request on a handle of its own; `share` (may be null) lends it a shared connection cache.
// Without one the thread's kept handle serves, on a connection opened for this request alone.
HttpResult perform(const HttpRequest& request, CURLSH* share) {
  if (network_waits_stopped()) return std::unexpected(HttpError::transport(std::string(kStoppedText)));
  if (call_cancelled()) return std::unexpected(HttpError::transport(std::string(kCancelledText)));
  if (!curl_ready()) return std::unexpected(curl_missing());
  const CurlLibrary& curl = loaded_curl();
  std::optional<LentHandle> lent;
  if (!share) lent.emplace();
  Easy fresh;
  CURL* handle = lent ? lent->get() : nullptr;
  if (!handle) {
    fresh.reset(curl.easy_init());
    handle = fresh.get();
  }
  if (!handle) return std::unexpected(HttpError::transport("could not create an HTTP client"));
  Transfer transfer;
  char error_buffer[CURL_ERROR_SIZE] = {};
  auto headers = configure(handle, request, transfer, error_buffer);
  if (!headers) return std::unexpected(std::move(headers).error());
  if (share) {
    curl.easy_setopt(handle, CURLOPT_SHARE, share);
  } else {
    // What a handle made for this request alone would do: a new connection, closed at the end,
    // no name or TLS session remembered from an earlier request.
    curl.easy_setopt(handle, CURLOPT_FRESH_CONNECT, 1L);
    curl.easy_setopt(handle, CURLOPT_FORBID_REUSE, 1L);
    curl.easy_setopt(handle, CURLOPT_DNS_CACHE_TIMEOUT, 0L);
    curl.easy_setopt(handle, CURLOPT_SSL_SESSIONID_CACHE, 0L);
  }

  // The worker waits in the network lane (core/pools.h) for a place, shared fairly by where calls
  // go; the call's own time limit counts that wait, and the transfer gets what is left of it.
  const auto asked = std::chrono::steady_clock::now();
  NetworkWait waiting(network_place_of(request, asked));
  if (network_waits_stopped()) return std::unexpected(HttpError::transport(std::string(kStoppedText)));
  if (waiting.timed_out()) {
    log_line("[http] no place on the network within the call's {} ms", request.timeout.count());
    return std::unexpected(HttpError::transport(std::string(kNoFreeConnectionText)));
  }
  if (waiting.turned_away()) {
    log_line("[http] no place on the network and too many calls waiting for one");
    return std::unexpected(HttpError::transport(std::string(kTooManyWaitingText)));
  }
  if (request.timeout.count() > 0) {
    const auto left = request.timeout - std::chrono::duration_cast<std::chrono::milliseconds>(
                                            std::chrono::steady_clock::now() - asked);
    curl.easy_setopt(handle, CURLOPT_TIMEOUT_MS, clamp_ms(std::max(left, std::chrono::milliseconds(1))));
  }
  CURLcode code = curl.easy_perform(handle);
  const bool capped = code == CURLE_WRITE_ERROR && transfer.response.body_cut;
  const bool refusal_capped = capped && request.refusal_body_limit && transfer.response.status >= 400;
  if (capped && !refusal_capped && !request.body_limit)
    return std::unexpected(HttpError::transport(
        fmt::format("the reply is longer than {} bytes; stopped reading it", kDefaultBodyLimit)));
  if (code != CURLE_OK && !capped) {
    std::string text = failure_text(transfer, request.idle_timeout, code, error_buffer);
    if (!request.keep_partial || !transfer.head_done) return std::unexpected(HttpError::transport(std::move(text)));
    transfer.response.broken = std::move(text);
    transfer.response.broken_by_limit = code == CURLE_OPERATION_TIMEDOUT || transfer.idle_expired;
  }
  long status = 0;
  curl.easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
  transfer.response.status = static_cast<std::uint16_t>(status);
  if (status >= 400) return std::unexpected(HttpError::status(std::move(transfer.response)));
  return std::move(transfer.response);
}

}  // namespace

HttpResult HttpRequest::send() const { return perform(*this, nullptr); }

// libcurl asks for a lock per kind of shared data; one mutex per kind keeps transfers of
// different kinds from waiting on each other.
struct HttpAgent::Impl {
  CURLSH* share = nullptr;
  std::mutex locks[CURL_LOCK_DATA_LAST];

  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
    static_cast<Impl*>(user)->locks[data].lock();
  }
  static void unlock(CURL*, curl_lock_data data, void* user) { static_cast<Impl*>(user)->locks[data].unlock(); }
};

HttpAgent::HttpAgent(std::chrono::milliseconds timeout) : timeout_(timeout), impl_(std::make_unique<Impl>()) {
  // Without the library there is nothing to share; every send answers why.
  if (!curl_ready()) return;
  const CurlLibrary& curl = loaded_curl();
  impl_->share = curl.share_init();
  if (!impl_->share) fatal("could not create a shared HTTP client");
  curl.share_setopt(impl_->share, CURLSHOPT_LOCKFUNC, &Impl::lock);
  curl.share_setopt(impl_->share, CURLSHOPT_UNLOCKFUNC, &Impl::unlock);
  curl.share_setopt(impl_->share, CURLSHOPT_USERDATA, impl_.get());
  curl.share_setopt(impl_->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
  curl.share_setopt(impl_->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
}

HttpAgent::~HttpAgent() {
  if (impl_->share) loaded_curl().share_cleanup(impl_->share);
}

HttpResult HttpAgent::send(HttpRequest request) const {
  request.timeout = timeout_;
  if (request.connect_timeout > timeout_) request.connect_timeout = timeout_;
  return perform(request, impl_->share);
}

struct HttpSession::Impl {
  Easy easy;
};

HttpSession::HttpSession() : impl_(std::make_unique<Impl>()) {
  if (!curl_ready()) return;  // stream() answers why
  impl_->easy.reset(loaded_curl().easy_init());
  if (!impl_->easy) fatal("could not create an HTTP client");
}

HttpSession::~HttpSession() = default;

Expected<StreamedReply, HttpError> HttpSession::stream(const HttpRequest& request, StreamReader& reader) {
  CURL* easy = impl_->easy.get();
  if (!easy) return std::unexpected(curl_missing());
  loaded_curl().easy_reset(easy);  // keeps the connection cache, forgets the previous request
  Transfer transfer;
  transfer.reader = &reader;
  char error_buffer[CURL_ERROR_SIZE] = {};
  auto headers = configure(easy, request, transfer, error_buffer);
  if (!headers) return std::unexpected(std::move(headers).error());

  // Lent to the network lane for as long as the stream lasts, without taking a call's place.
  NetworkWait waiting(NetworkWait::Kind::stream);
  if (network_waits_stopped()) return std::unexpected(HttpError::transport(std::string(kStoppedText)));
  CURLcode code = loaded_curl().easy_perform(easy);
  if (!transfer.head_done)
    return std::unexpected(HttpError::transport(failure_text(transfer, request.idle_timeout, code, error_buffer)));
  if (transfer.response.status >= 400) {
    HttpResponse head;
    head.status = transfer.response.status;
    head.headers = std::move(transfer.response.headers);
    return std::unexpected(HttpError::status(std::move(head)));
  }
  StreamedReply reply;
  reply.status = transfer.response.status;
  if (code == CURLE_OK) {
    reply.end = StreamedEnd::Complete;
  } else if (transfer.stopped_by_reader && !transfer.stopped_by_process) {
    reply.end = StreamedEnd::Stopped;
  } else {
    reply.end = StreamedEnd::Failed;
    reply.failure = failure_text(transfer, request.idle_timeout, code, error_buffer);
  }
  return reply;
}

void wipe(std::string& secret) {
  if (!secret.empty()) OPENSSL_cleanse(secret.data(), secret.size());
  secret.clear();
}

}  // namespace velmoria::runtime
