#include "interface_server.h"

#include <array>
#include <cctype>
#include <future>

#include <httplib.h>
#include <openssl/crypto.h>
#include <openssl/rand.h>

#include "app/asset_server.h"
#include "core/log.h"
#include "core/text/base64.h"

namespace velmoria::headless {
namespace {

constexpr std::string_view kEnterPrefix = "/__velmoria/enter/";
constexpr std::string_view kInvokePath = "/__velmoria/invoke";
constexpr std::string_view kEventsPath = "/__velmoria/events";
constexpr auto kHeartbeat = std::chrono::seconds(15);
constexpr auto kReplyPoll = std::chrono::milliseconds(200);

std::string error_json(std::string_view text) {
  return Json(std::string(text)).dump(-1, ' ', false, Json::error_handler_t::replace);
}

bool equal_secret(std::string_view given, std::string_view secret) {
  return given.size() == secret.size() && CRYPTO_memcmp(given.data(), secret.data(), secret.size()) == 0;
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// The value of one cookie in a Cookie header, or nothing.
std::optional<std::string_view> cookie_value(std::string_view header, std::string_view name) {
  while (!header.empty()) {
    auto end = header.find(';');
    std::string_view pair = trim(header.substr(0, end));
    header = end == std::string_view::npos ? std::string_view() : header.substr(end + 1);
    auto equals = pair.find('=');
    if (equals != std::string_view::npos && pair.substr(0, equals) == name) return pair.substr(equals + 1);
  }
  return std::nullopt;
}

bool is_json_type(std::string_view type) {
  std::string_view media = trim(type.substr(0, type.find(';')));
  constexpr std::string_view kJson = "application/json";
  if (media.size() != kJson.size()) return false;
  for (std::size_t i = 0; i < media.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(media[i])) != kJson[i]) return false;
  return true;
}

void refuse(httplib::Response& res, int status, std::string_view method, std::string_view why) {
  // The path is left out: the entry path carries the secret.
  log_line("[serve] refused a {} request: {}", method.substr(0, 16), why);
  res.status = status;
  res.set_content(std::string(status == 404 ? "not found" : "forbidden"), "text/plain; charset=utf-8");
}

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
  std::string text = line.dump(-1, ' ', false, Json::error_handler_t::replace) + '\n';
  std::lock_guard lock(mutex_);
  for (const auto& stream : streams_) {
    std::lock_guard stream_lock(stream->mutex);
    if (stream->ended) continue;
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
  if (closed_) return nullptr;
  auto stream = std::make_shared<Stream>();
  // A blank line at once tells the reader the stream is open.
  stream->pending = "\n";
  return streams_.emplace_back(std::move(stream));
}

void PageEvents::forget(const std::shared_ptr<Stream>& stream) {
  std::lock_guard lock(mutex_);
  std::erase(streams_, stream);
}

void PageEvents::close() {
  std::lock_guard lock(mutex_);
  closed_ = true;
  for (const auto& stream : streams_) {
    std::lock_guard stream_lock(stream->mutex);
    stream->ended = true;
    stream->wake.notify_all();
  }
}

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
  for (std::size_t i = html.find('<'); i != std::string_view::npos; i = html.find('<', i + 1)) {
    if (i + 5 > html.size()) break;
    bool head = true;
    for (std::size_t k = 0; k < 4; ++k)
      if (std::tolower(static_cast<unsigned char>(html[i + 1 + k])) != "head"[k]) head = false;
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
  static constexpr std::string_view kScript = R"JS((() => {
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
  const bridge = {
    invoke(cmd, args) {
      const message = arguments.length < 2 || args === undefined ? { cmd } : { cmd, args };
      return ready
        .then(() => post("/__velmoria/invoke", message))
        .then((response) => {
          if (!response.ok) throw new Error("the bridge answered HTTP " + response.status);
          return response.json();
        })
        .then((reply) => (Object.prototype.hasOwnProperty.call(reply, "ok") ? reply.ok : Promise.reject(reply.err)));
    },
    listen(event, fn) {
      if (!listeners.has(event)) listeners.set(event, new Set());
      const entry = (payload) => fn(payload);
      listeners.get(event).add(entry);
      return () => {
        const set = listeners.get(event);
        if (set) set.delete(entry);
      };
    },
    __emit(event, payload) {
      const set = listeners.get(event);
      if (!set) return;
      for (const fn of [...set]) {
        try {
          fn(payload);
        } catch (error) {
          console.error(error);
        }
      }
    },
  };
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
  return kScript;
}

// ----- the server -----

struct InterfaceServer::State {
  std::atomic<const Dispatcher*> dispatcher{nullptr};
  std::atomic<bool> stopping{false};
  std::atomic<bool> listen_ended{false};
};

InterfaceServer::InterfaceServer(InterfaceServerOptions options)
    : options_(std::move(options)), server_(std::make_unique<httplib::Server>()), state_(std::make_shared<State>()) {}

InterfaceServer::~InterfaceServer() { stop(); }

Expected<std::unique_ptr<InterfaceServer>, std::string> InterfaceServer::bind(InterfaceServerOptions options) {
  if (!options.context || !options.context->assets) return std::unexpected(std::string("no embedded interface"));
  if (!options.events) options.events = std::make_shared<PageEvents>();
  std::unique_ptr<InterfaceServer> server(new InterfaceServer(std::move(options)));
  std::array<unsigned char, 32> bytes{};
  if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) fatal("RAND_bytes failed: no random source");
  server->secret_ = text::base64url_encode(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                                           text::Base64Padding::without);
  int threads = std::max(server->options_.threads, 4);
  server->server_->new_task_queue = [threads] { return new httplib::ThreadPool(static_cast<std::size_t>(threads)); };
  server->server_->set_keep_alive_timeout(2);
  server->server_->set_payload_max_length(64u << 20);
  server->port_ = server->server_->bind_to_any_port("127.0.0.1");
  if (server->port_ <= 0) return std::unexpected(std::string("cannot listen on a loopback port"));
  return server;
}

std::string InterfaceServer::origin() const { return "http://127.0.0.1:" + std::to_string(port_); }

std::string InterfaceServer::entry_url() const { return origin() + std::string(kEnterPrefix) + secret_; }

std::string InterfaceServer::cookie_name() const { return "velmoria-bridge-" + std::to_string(port_); }

void InterfaceServer::start(const Dispatcher& dispatcher) {
  state_->dispatcher = &dispatcher;
  const std::string host = "127.0.0.1:" + std::to_string(port_);
  const std::string origin = this->origin();
  const std::string cookie = cookie_name();
  const std::string secret = secret_;
  auto context = options_.context;
  auto events = options_.events;
  auto state = state_;
  std::vector<std::string> scripts{std::string(bridge_script())};
  scripts.insert(scripts.end(), options_.page_start_scripts.begin(), options_.page_start_scripts.end());

  server_->set_pre_routing_handler([=](const httplib::Request& req, httplib::Response& res) {
    using Outcome = httplib::Server::HandlerResponse;
    // Another name for this address (a rebinding name among them) is not this server.
    if (req.get_header_value("Host") != host) {
      refuse(res, 403, req.method, "the host is not this server's address");
      return Outcome::Handled;
    }
    if (req.path.starts_with(kEnterPrefix)) {
      if (req.method != "GET" || !equal_secret(std::string_view(req.path).substr(kEnterPrefix.size()), secret)) {
        refuse(res, 403, req.method, "the entry address is not this run's");
        return Outcome::Handled;
      }
      res.status = 303;
      res.set_header("Set-Cookie", cookie + "=" + secret + "; Path=/; HttpOnly; SameSite=Strict");
      res.set_header("Location", "/");
      res.set_header("Cache-Control", "no-store");
      return Outcome::Handled;
    }
    auto given = cookie_value(req.get_header_value("Cookie"), cookie);
    if (!given || !equal_secret(*given, secret)) {
      refuse(res, 403, req.method, "the request does not carry this run's secret");
      return Outcome::Handled;
    }
    if (req.path == kInvokePath || req.path == kEventsPath) {
      // Pages of this origin only, and only as a script's JSON request (which no form can send).
      if (req.method != "POST") {
        refuse(res, 405, req.method, "the bridge takes POST only");
        return Outcome::Handled;
      }
      if (req.get_header_value("Origin") != origin) {
        refuse(res, 403, req.method, "the request does not come from this server's pages");
        return Outcome::Handled;
      }
      if (!is_json_type(req.get_header_value("Content-Type"))) {
        refuse(res, 403, req.method, "a bridge request is JSON");
        return Outcome::Handled;
      }
      return Outcome::Unhandled;
    }
    if (req.method != "GET" && req.method != "HEAD") {
      refuse(res, 405, req.method, "the interface's files are read with GET");
      return Outcome::Handled;
    }
    // The path as it was sent (still percent-encoded), as the window's scheme handler passes it.
    std::string_view raw = req.target;
    raw = raw.substr(0, raw.find_first_of("?#"));
    std::vector<std::pair<std::string, std::string>> injected;
    InjectedNonces nonces;
    for (const auto& source : scripts) {
      nonces.scripts.push_back(fresh_nonce());
      injected.emplace_back(nonce_value(nonces.scripts.back()), source);
    }
    auto served = serve_asset(*context, raw, nonces);
    if (!served) {
      res.status = 404;
      res.set_content(served.error(), "text/plain; charset=utf-8");
      return Outcome::Handled;
    }
    std::string content_type(served->content_type);
    if (served->content_security_policy) {
      res.set_header("Content-Security-Policy", *served->content_security_policy);
      res.set_header("Cache-Control", "no-store");
      res.set_content(inject_scripts(served->body, injected), content_type);
    } else {
      res.set_content(std::move(served->body), content_type);
    }
    res.set_header("X-Content-Type-Options", "nosniff");
    return Outcome::Handled;
  });

  const std::string label = options_.window_label;
  server_->Post(std::string(kInvokePath), [state, label](const httplib::Request& req, httplib::Response& res) {
    auto answer = [&res](bool ok, const std::string& json) {
      res.set_header("Cache-Control", "no-store");
      res.set_content((ok ? "{\"ok\":" : "{\"err\":") + json + "}", "application/json");
    };
    auto message = parse_json(req.body);
    if (!message || !message->is_object()) return answer(false, error_json("unreadable bridge message"));
    auto cmd = message->find("cmd");
    if (cmd == message->end() || !cmd->is_string()) return answer(false, error_json("unreadable bridge message"));
    Invocation invocation;
    invocation.name = cmd->get<std::string>();
    auto args = message->find("args");
    invocation.payload = args == message->end() ? Json(nullptr) : std::move(*args);
    invocation.window.label = label;
    auto promise = std::make_shared<std::promise<Reply>>();
    auto reply = promise->get_future();
    invocation.reply = [promise](Reply r) { promise->set_value(std::move(r)); };
    std::string name = invocation.name;
    if (!state->dispatcher.load()->dispatch(std::move(invocation)))
      return answer(false, error_json(command_not_found_text(name)));
    while (reply.wait_for(kReplyPoll) != std::future_status::ready) {
      if (state->stopping) {
        res.status = 503;
        res.set_content("shutting down", "text/plain; charset=utf-8");
        return;
      }
    }
    try {
      Reply r = reply.get();
      answer(r.ok, r.json);
    } catch (const std::future_error&) {
      // The job was dropped unanswered (the pools are ending).
      res.status = 503;
      res.set_content("shutting down", "text/plain; charset=utf-8");
    }
  });

  server_->Post(std::string(kEventsPath), [events](const httplib::Request&, httplib::Response& res) {
    auto stream = events->open();
    if (!stream) {
      res.status = 503;
      res.set_content("shutting down", "text/plain; charset=utf-8");
      return;
    }
    res.set_header("Cache-Control", "no-store");
    res.set_chunked_content_provider(
        "application/x-ndjson",
        [stream](std::size_t, httplib::DataSink& sink) {
          std::unique_lock lock(stream->mutex);
          bool woke = stream->wake.wait_for(lock, kHeartbeat, [&] { return !stream->pending.empty() || stream->ended; });
          std::string out = std::move(stream->pending);
          stream->pending.clear();
          bool ended = stream->ended;
          lock.unlock();
          // A blank line while nothing happens finds a page that went away.
          if (!woke) out = "\n";
          if (!out.empty() && !sink.write(out.data(), out.size())) return false;
          if (ended) sink.done();
          return true;
        },
        [events, stream](bool) { events->forget(stream); });
  });

  thread_ = std::thread([server = server_.get(), state] {
    server->listen_after_bind();
    state->listen_ended = true;
  });
}

void InterfaceServer::stop() {
  if (state_->stopping.exchange(true)) return;
  options_.events->close();
  if (thread_.joinable()) {
    // stop() only reaches a loop that runs; wait for it so an early stop is not missed.
    while (!server_->is_running() && !state_->listen_ended) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    server_->stop();
    thread_.join();
  }
}

}  // namespace velmoria::headless
