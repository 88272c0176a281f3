/*
 * Sorts each incoming link into a kind and acts on it. Delivery begins in the plugin, which holds
 * links until a handler is registered; routing then tries the kinds in a fixed order, the first
 * match winning, with navigation as the last resort. Sign-in callbacks and hand-backs go to the
 * blocking pool, while errors and navigation emit their events on the calling thread and leave
 * only the audit row to a queue. A process-wide register remembers recent hand-backs, so that a
 * link repeated within its window can be recognised.
 */
#include "app/deep_link.h"

#include <algorithm>

#include "commands/app/pending_nav.h"
#include "core/log.h"
#include "core/text/utf8.h"

namespace velmoria {
namespace {

constexpr std::string_view kSchemePrefixes[] = {"velmoria-studio://", "velmoria-studio-dev://"};
constexpr std::string_view kAllowedPaths[] = {"onboarding/team-admin", "onboarding/team-member"};
constexpr std::size_t kMaxCallbackValue = 128;

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool is_ascii_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// A "%" fails this test, so an accepted value needs no decoding.
bool is_callback_value(std::string_view value) {
  return !value.empty() && value.size() <= kMaxCallbackValue &&
         std::all_of(value.begin(), value.end(), [](char c) { return is_ascii_alnum(c) || c == '-' || c == '_'; });
}

// The path kept in a row: up to its first "?", and only when short and plain; otherwise "redacted".
std::string row_path(std::string_view path) {
  // Cutting the query keeps the values it carries out of the row; with no "?" find gives npos and
  // the whole path stays.
  path = path.substr(0, path.find('?'));
  bool plain = path.size() <= 64 && std::all_of(path.begin(), path.end(), [](char c) {
                 return is_ascii_alnum(c) || c == '-' || c == '.' || c == '/' || c == '_';
               });
  return plain ? std::string(path) : std::string("redacted");
}

// The error code as recorded: 1 to 40 lower-case letters, digits or "_", otherwise "nonstandard".
std::string row_error(std::string_view error) {
  bool standard = !error.empty() && error.size() <= 40 && std::all_of(error.begin(), error.end(), [](char c) {
                    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
                  });
  return standard ? std::string(error) : std::string("nonstandard");
}

// Rows go to the audit log, which writes to disk: never on the thread that delivered the link
// (the window's), so they are handed to the blocking pool, in the order written.
void record(AppHandle& app, const DeepLinkServices& services, Json row) {
  if (!services.record || !services.rows) return;
  services.rows->push(app.pools().blocking, services.record, std::move(row));
}

void route_error_callback(AppHandle& app, const DeepLinkServices& services, std::string_view query) {
  auto raw_error = query_value(query, "error");
  // The caller has already found a non-empty "error" in this same query, which is what makes the
  // dereference valid.
  std::string error = percent_decode(*raw_error);
  std::string message = error;
  if (auto description = query_value(query, "error_description")) message += ": " + percent_decode(*description);
  log_line("[workos] sign-in error callback: {}", message);

  auto raw_state = query_value(query, "state");
  std::string state(raw_state.value_or(""));
  PendingSignInHolder holder =
      services.take_pending_sign_in ? services.take_pending_sign_in(state) : PendingSignInHolder::unclaimed;

  // These defaults are what the identity and org cases send: the general failure event with the
  // decoded message. The other cases replace the event, the payload or both.
  std::string_view event = "auth:sign-in-failed";
  std::string_view routed_to;
  std::string detail = message;
  Json payload = message;
  switch (holder) {
    case PendingSignInHolder::personal_recovery:
      event = "auth:personal-recovery-failed";
      routed_to = "personal_recovery";
      payload = "unknown";
      break;
    case PendingSignInHolder::personal_account:
      event = "auth:personal-account-provision-failed";
      routed_to = "personal_account";
      // The message was repaired when it was decoded; the state is still raw link bytes and must
      // be made valid UTF-8 before it goes into JSON.
      payload = Json{{"reason", message}, {"state", text::repair_utf8(state)}};
      break;
    case PendingSignInHolder::personal:
      event = "auth:personal-provision-failed";
      routed_to = "personal";
      break;
    case PendingSignInHolder::identity:
      routed_to = "identity";
      break;
    case PendingSignInHolder::org:
      routed_to = "org";
      break;
    case PendingSignInHolder::identity_superseded:
      routed_to = "identity_superseded";
      // The interface gets a fixed text instead of the link's own, and the cleared detail keeps
      // the link's description out of the row; the error code is still recorded.
      payload = kSupersededSignInText;
      detail.clear();
      break;
    case PendingSignInHolder::unclaimed:
      routed_to = "unclaimed";
      payload = kUnclaimedSignInText;
      detail.clear();
      break;
  }
  app.emit(event, payload);
  Json row = Json::object();
  row["classification"] = "callback_error";
  row["routed_to"] = routed_to;
  row["event"] = event;
  row["error"] = row_error(error);
  row["detail"] = detail;
  row["state_present"] = !state.empty();
  row["emit"] = "ok";
  record(app, services, row);
}

void route_navigation(AppHandle& app, const DeepLinkServices& services, std::string_view url) {
  auto rest = strip_scheme_prefix(url);
  std::string_view path, query;
  if (rest) {
    auto question = rest->find('?');
    path = rest->substr(0, question);
    if (question != std::string_view::npos) query = rest->substr(question + 1);
  }
  if (!rest || path.empty()) {
    log_line("[deep-link] malformed url (no allowlist path, no workos callback)");
    record(app, services, navigation_row("malformed", "", std::nullopt));
    return;
  }
  bool allowed = std::find(std::begin(kAllowedPaths), std::end(kAllowedPaths), path) != std::end(kAllowedPaths);
  // Links are bytes from outside; events and replies carry JSON text, so invalid UTF-8 is
  // replaced here rather than failing the reply that would carry it.
  app.emit("app:deep-link-received", Json{{"allowed", allowed}, {"path", text::repair_utf8(path)}});
  // The received event has gone out by now, so the interface also learns of refused links; only
  // the navigation is withheld.
  if (!allowed) {
    log_line("[deep-link] rejected non-allowlist path: {}", path);
    record(app, services, navigation_row("rejected_nav", path, std::nullopt));
    return;
  }
  std::string target = "/" + std::string(path);
  if (!query.empty()) target += "?" + text::repair_utf8(query);
  log_line("[deep-link] routing to /{}", path);
  auto* pending = app.state<commands::PendingDeepLinkNav>();
  if (!pending) fatal("the pending deep-link navigation is managed before the router is registered");
  // Published before the event, which has to carry the generation this returns.
  std::string generation = pending->publish(target);
  app.emit("app:navigate", Json{{"path", target}, {"generation", generation}});
  // The target still has its query here; row_path cuts it, so "/onboarding/team-admin?x=1" is
  // recorded as "/onboarding/team-admin".
  record(app, services, navigation_row("allowlisted_nav", target, true));
}

// Each kind returns as soon as it matches, so the order matters. The sign-in test comes first and
// is the loosest: it looks for a code and a state in the query without checking the scheme, while
// the hand-backs demand an exact query. An error link without a code falls through to step 4, and
// a link that is none of these ends as navigation.
void route_one(AppHandle& app, const DeepLinkServices& services, std::string_view url) {
  // 1. Sign-in callback: any link whose query carries a code and a state.
  if (auto question = url.find('?'); question != std::string_view::npos) {
    auto query = url.substr(question + 1);
    auto code = query_value(query, "code");
    auto state = query_value(query, "state");
    if (code && state) {
      // The job owns copies of the code and state because the url is only a view that may be gone
      // when it runs; app is held by reference and must outlive the job.
      app.pools().blocking.post([&app, complete = services.complete_sign_in, code = std::string(*code),
                                 state = std::string(*state)]() mutable {
        if (complete) complete(app, std::move(code), std::move(state));
      });
      return;
    }
  }
  // 2. GitHub sign-in hand-back.
  static constexpr std::string_view kGithubKeys[] = {"github_code", "github_state", "tenant"};
  if (auto values = exact_callback_query(url, kGithubKeys)) {
    app.pools().blocking.post([&app, handback = services.github_handback, v = std::move(*values)]() mutable {
      if (handback) handback(app, std::move(v[2]), std::move(v[1]), std::move(v[0]));
    });
    return;
  }
  // 3. Google sign-in claim.
  static constexpr std::string_view kGoogleKeys[] = {"google_claim", "tenant"};
  if (auto values = exact_callback_query(url, kGoogleKeys)) {
    app.pools().blocking.post([&app, handback = services.google_handback, v = std::move(*values)]() mutable {
      if (handback) handback(app, std::move(v[1]), std::move(v[0]));
    });
    return;
  }
  // 4. Sign-in error callback.
  if (auto rest = strip_scheme_prefix(url)) {
    if (auto question = rest->find('?'); question != std::string_view::npos) {
      auto query = rest->substr(question + 1);
      if (query_value(query, "error")) {
        route_error_callback(app, services, query);
        return;
      }
    }
  }
  // 5. Navigation (or malformed).
  route_navigation(app, services, url);
}

}  // namespace

// At most one drain job is posted at a time, which keeps rows in push order even with several
// workers. The flag is set under the lock, and a push that finds it set leaves its row to the
// drain already under way.
void DeepLinkRowQueue::push(WorkerPool& pool, Record record, Json row) {
  {
    std::lock_guard lock(mutex_);
    rows_.emplace_back(std::move(record), std::move(row));
    if (draining_) return;
    draining_ = true;
  }
  // The captured pointer keeps the queue alive until the job ends, so the queue must itself be
  // owned by a shared_ptr.
  pool.post([self = shared_from_this()] { self->drain(); });
}

void DeepLinkRowQueue::drain() {
  for (;;) {
    std::pair<Record, Json> next;
    {
      std::lock_guard lock(mutex_);
      // Emptiness is checked and the flag cleared under one lock; otherwise a row pushed in
      // between would find the flag set and wait with no job to write it.
      if (rows_.empty()) {
        draining_ = false;
        return;
      }
      next = std::move(rows_.front());
      rows_.pop_front();
    }
    next.first("deep_link_dispatch", next.second);
  }
}

// With these in place a sign-in callback or hand-back still ends in a failure event rather than
// silence, and rows go nowhere.
DeepLinkServices DeepLinkServices::unwired() {
  DeepLinkServices services;
  services.complete_sign_in = [](AppHandle& app, std::string, std::string) {
    log_line("[deep-link] sign-in callback refused: {}", kUnclaimedSignInText);
    app.emit("auth:sign-in-failed", kUnclaimedSignInText);
  };
  services.github_handback = [](AppHandle& app, std::string tenant, std::string, std::string) {
    log_line("[deep-link] GitHub sign-in hand-back refused: connectors are not available");
    app.emit("connect:github-sign-in", Json{{"tenantId", tenant}, {"ok", false}, {"reason", "failed"}});
  };
  services.google_handback = [](AppHandle& app, std::string tenant, std::string) {
    log_line("[deep-link] Google sign-in claim refused: connectors are not available");
    app.emit("connect:google-claim", Json{{"tenantId", tenant}, {"ok", false}, {"reason", "failed"}});
  };
  services.take_pending_sign_in = [](std::string_view) { return PendingSignInHolder::unclaimed; };
  services.record = [](std::string_view, const Json&) {};
  return services;
}

void route_deep_links(AppHandle& app, const DeepLinkServices& services, std::span<const std::string> urls) {
  for (const auto& url : urls) route_one(app, services, url);
}

std::optional<std::string_view> strip_scheme_prefix(std::string_view url) {
  for (auto prefix : kSchemePrefixes)
    if (url.starts_with(prefix)) return url.substr(prefix.size());
  return std::nullopt;
}

// The query must hold exactly these keys in this order. For google_claim and tenant,
// "google_claim=a&tenant=b" gives "a" and leaves "tenant=b", whose missing "&" marks the end. A
// missing, extra, renamed or swapped key yields nothing, and so does a trailing "&".
std::optional<std::vector<std::string>> exact_callback_query(std::string_view url,
                                                             std::span<const std::string_view> keys) {
  auto rest = strip_scheme_prefix(url);
  if (!rest || !rest->starts_with("callback?")) return std::nullopt;
  std::string_view remaining = rest->substr(9);
  std::vector<std::string> values;
  bool exhausted = false;  // an empty text is still one (empty) segment
  for (auto key : keys) {
    if (exhausted) return std::nullopt;
    auto amp = remaining.find('&');
    std::string_view segment = remaining.substr(0, amp);
    if (amp == std::string_view::npos)
      exhausted = true;
    else
      remaining.remove_prefix(amp + 1);
    auto eq = segment.find('=');
    if (eq == std::string_view::npos || segment.substr(0, eq) != key) return std::nullopt;
    auto value = segment.substr(eq + 1);
    if (!is_callback_value(value)) return std::nullopt;
    values.emplace_back(value);
  }
  if (!exhausted) return std::nullopt;  // a segment is left over, even an empty one
  return values;
}

std::string percent_decode(std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    // "%2B" gives "+" (2 * 16 + 11 = 43), while a bare "+" becomes a space. Decoded bytes are not
    // read again, so "%2525" yields "%25", not "%".
    if (c == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
      bytes.push_back(static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2])));
      i += 2;
    } else {
      bytes.push_back(c == '+' ? ' ' : c);
    }
  }
  return text::repair_utf8(bytes);
}

// The last non-empty value wins: "a=1&a=2" gives "2" and "a=1&a=" gives "1", so a result is never
// empty text. It is still percent-encoded and views the caller's query.
std::optional<std::string_view> query_value(std::string_view query, std::string_view key) {
  std::optional<std::string_view> found;
  while (true) {
    auto amp = query.find('&');
    std::string_view segment = query.substr(0, amp);
    auto eq = segment.find('=');
    if (eq != std::string_view::npos && segment.substr(0, eq) == key && eq + 1 < segment.size())
      found = segment.substr(eq + 1);
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return found;
}

Json navigation_row(std::string_view classification, std::string_view path, std::optional<bool> emit_ok) {
  Json row = Json::object();
  row["classification"] = classification;
  row["path"] = path.empty() ? std::string() : row_path(path);
  row["emit"] = emit_ok ? Json(*emit_ok ? "ok" : "err") : Json(nullptr);
  return row;
}

bool HandbackRegister::first(const std::string& key, std::chrono::steady_clock::time_point now) {
  std::lock_guard lock(mutex_);
  // Expired keys are cleared first, so an old one counts as new again and the map does not keep
  // every key it has seen.
  std::erase_if(claimed_, [&](const auto& entry) {
    return std::chrono::duration_cast<std::chrono::seconds>(now - entry.second) >= kWindow;
  });
  // A key still held is not inserted, which marks the link as a repeat, but its time is set to
  // now, so its window restarts.
  auto [it, inserted] = claimed_.insert_or_assign(key, now);
  return inserted;
}

void HandbackRegister::forget(const std::string& key) {
  std::lock_guard lock(mutex_);
  claimed_.erase(key);
}

namespace {
HandbackRegister& handbacks() {
  static HandbackRegister* instance = new HandbackRegister();  // never destroyed: threads may outlive main
  return *instance;
}
}  // namespace

bool first_handback(const std::string& key) { return handbacks().first(key, std::chrono::steady_clock::now()); }
void forget_handback(const std::string& key) { handbacks().forget(key); }

void DeepLinkPlugin::register_handler(Handler handler) {
  std::vector<std::vector<std::string>> waiting;
  {
    std::lock_guard lock(mutex_);
    handler_ = handler;
    // The handler is set and the waiting links are taken under one lock, so a concurrent delivery
    // either joins this batch or sees the new handler.
    waiting.swap(waiting_);
  }
  for (const auto& urls : waiting) handler(urls);
}

void DeepLinkPlugin::deliver(std::vector<std::string> urls) {
  if (urls.empty()) return;
  Handler handler;
  {
    std::lock_guard lock(mutex_);
    if (!handler_) {
      waiting_.push_back(std::move(urls));
      return;
    }
    handler = handler_;
  }
  // Called through a copy outside the lock, so the handler may itself deliver or register without
  // a deadlock.
  handler(urls);
}

std::vector<std::string> DeepLinkPlugin::links_among(std::span<const std::string> args) {
  std::vector<std::string> links;
  for (const auto& arg : args)
    if (strip_scheme_prefix(arg)) links.push_back(arg);
  return links;
}

}  // namespace velmoria
