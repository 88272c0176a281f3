// The loopback listener: what it takes as a callback, whom it serves, and whole sign-ins through
// the issuer stand-in (consent page, redirect back, code exchange, save).
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>

#include <thread>

#include "commands/granola/granola_link.h"
#include "commands/granola/granola_link_listener.h"
#include "core/text/url_encode.h"
#include "granola_browser.h"
#include "granola_link_world.h"
#include "runtime/http.h"
#include "standins/idp/idp_standin.h"

namespace velmoria::commands::granola_link {
namespace {

using namespace std::chrono_literals;
using test::LinkWorld;

constexpr std::string_view kIss = "https://auth.notes.test";

std::string head(std::string_view target, std::string_view method = "GET") {
  return std::string(method) + " " + std::string(target) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
}

TEST(GranolaCallback, WhatCountsAsACallback) {
  const std::string long_code(4097, 'c');
  struct Case {
    const char* name;
    std::string head;
    bool usable;
    bool error;
  } cases[] = {
      {"code and state", head("/oauth/callback?code=abc&state=s1"), true, false},
      {"with the issuer", head("/oauth/callback?code=abc&state=s1&iss=https%3A%2F%2Fauth.notes.test"), true, false},
      {"another issuer", head("/oauth/callback?code=abc&state=s1&iss=https%3A%2F%2Fevil.test"), false, false},
      {"the icon", head("/favicon.ico"), false, false},
      {"no query", head("/oauth/callback"), false, false},
      {"a POST", head("/oauth/callback?code=abc&state=s1", "POST"), false, false},
      {"no state", head("/oauth/callback?code=abc"), false, false},
      {"an empty state", head("/oauth/callback?code=abc&state="), false, false},
      {"two states", head("/oauth/callback?code=abc&state=s1&state=s2"), false, false},
      {"two codes", head("/oauth/callback?code=abc&code=abd&state=s1"), false, false},
      {"no code", head("/oauth/callback?state=s1"), false, false},
      {"a code too long", head("/oauth/callback?state=s1&code=" + long_code), false, false},
      {"declined", head("/oauth/callback?error=access_denied&state=s1"), true, true},
      {"declined with a code", head("/oauth/callback?error=access_denied&code=abc&state=s1"), true, true},
      {"not UTF-8", head("/oauth/callback?code=abc&state=s1") + "\xff", false, false},
      {"a longer state", head("/oauth/callback?code=abc&state=" + std::string(513, 's')), false, false},
  };
  for (const auto& c : cases) {
    auto parsed = parse_callback(c.head, kIss);
    EXPECT_EQ(parsed.has_value(), c.usable) << c.name;
    if (parsed) {
      EXPECT_EQ(parsed->error, c.error) << c.name;
    }
  }
  auto decoded = parse_callback(head("/oauth/callback?code=a%2Bb+c&state=s%201"), kIss);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->code, "a+b c");
  EXPECT_EQ(decoded->state, "s 1");
}

TEST(GranolaCallback, OnlyLoopbackPeersAreServed) {
  struct Case {
    const char* address;
    bool loopback;
  } cases[] = {{"127.0.0.1", true}, {"127.4.5.6", true}, {"10.0.0.1", false}, {"192.168.1.2", false},
               {"::1", true},       {"::ffff:127.0.0.1", false}, {"fe80::1", false}};
  for (const auto& c : cases) {
    sockaddr_storage peer{};
    if (std::string_view(c.address).find(':') == std::string_view::npos) {
      auto& v4 = reinterpret_cast<sockaddr_in&>(peer);
      v4.sin_family = AF_INET;
      ASSERT_EQ(inet_pton(AF_INET, c.address, &v4.sin_addr), 1);
    } else {
      auto& v6 = reinterpret_cast<sockaddr_in6&>(peer);
      v6.sin6_family = AF_INET6;
      ASSERT_EQ(inet_pton(AF_INET6, c.address, &v6.sin6_addr), 1);
    }
    EXPECT_EQ(loopback_peer(peer), c.loopback) << c.address;
  }
}

TEST(GranolaCallback, ThePageBytes) {
  EXPECT_EQ(page(true),
            "HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=utf-8\r\nCache-Control: no-store\r\n"
            "Referrer-Policy: no-referrer\r\nConnection: close\r\nContent-Length: 46\r\n\r\n"
            "Connected to Velmoria. You can close this tab.");
  EXPECT_TRUE(page(false).ends_with("Content-Length: 68\r\n\r\n" + std::string(kFailedPage)));
  EXPECT_TRUE(page(true, PageLanguage::Spanish)
                  .ends_with("Content-Length: " + std::to_string(kConnectedPageEs.size()) + "\r\n\r\n" +
                             std::string(kConnectedPageEs)));
  EXPECT_TRUE(page(false, PageLanguage::Spanish).ends_with("\r\n\r\n" + std::string(kFailedPageEs)));
}

TEST(GranolaCallback, ThePageSpeaksTheBrowsersFirstLanguage) {
  const auto head = [](std::string_view header) {
    return "GET /oauth/callback?state=s&code=c HTTP/1.1\r\nHost: 127.0.0.1\r\n" + std::string(header) + "\r\n\r\n";
  };
  struct Case {
    std::string_view header;
    PageLanguage language;
  };
  const Case cases[] = {
      {"Accept-Language: es", PageLanguage::Spanish},
      {"Accept-Language: es-ES,es;q=0.9,en;q=0.8", PageLanguage::Spanish},
      {"accept-language:es-419", PageLanguage::Spanish},
      {"ACCEPT-LANGUAGE: ES-mx;q=1", PageLanguage::Spanish},
      {"Accept-Language: en-US,en;q=0.9,es;q=0.8", PageLanguage::English},
      {"Accept-Language: en", PageLanguage::English},
      {"Accept-Language: est", PageLanguage::English},
      {"Accept-Language: *", PageLanguage::English},
      {"Accept-Language:", PageLanguage::English},
      {"X-Accept-Language: es", PageLanguage::English},
      {"User-Agent: es", PageLanguage::English},
  };
  for (const Case& c : cases) EXPECT_EQ(page_language(head(c.header)), c.language) << c.header;
  EXPECT_EQ(page_language("GET / HTTP/1.1\r\n\r\n"), PageLanguage::English);
}

// ---- whole sign-ins through the issuer stand-in ---------------------------------------------------

struct StandinWorld : LinkWorld {
  std::unique_ptr<standin::idp::IdpStandin> idp;
  std::string base;

  explicit StandinWorld(std::chrono::milliseconds deadline = 600s) {
    auto started = standin::idp::IdpStandin::start();
    EXPECT_TRUE(started) << (started ? "" : started.error());
    idp = std::move(*started);
    base = idp->base_url();
    link.oauth = auth::RemoteOAuthSetting{auth::granola_endpoints_for(base + "/mcp", base), std::make_shared<SystemClock>()};
    link.http = std::make_shared<auth::NativeOAuthHttp>();
    link.times.deadline = deadline;
  }
  ~StandinWorld() {
    // Every listener of the test ends with it.
    std::lock_guard lock(link.pending->mutex);
    for (auto& [id, attempt] : link.pending->attempts) cancel(attempt);
  }

  // The browser's way back to the listener after the consent page.
  std::string redirect_back(const GranolaConnectBegin& begun) {
    const std::string consent = get(begun.authorize_url).location;
    EXPECT_TRUE(consent.starts_with("/consent?")) << consent;
    return get(base + consent).location;
  }

  std::optional<GranolaPendingView> pending_view() {
    auto page = granola_link::accounts(link, "acme");
    EXPECT_TRUE(page) << page.error().display();
    return page ? page->pending : std::nullopt;
  }

  // Until the attempt's phase is `phase` (none: gone), for at most five seconds.
  bool settles(std::optional<std::string> phase) {
    for (int i = 0; i < 100; ++i) {
      auto view = pending_view();
      if (view ? phase && view->phase == *phase : !phase) return true;
      std::this_thread::sleep_for(50ms);
    }
    return false;
  }
};

std::string callback_base(const std::string& back) { return back.substr(0, back.find('?')); }

TEST(GranolaListener, AStrayRequestAndAWrongStateKeepTheAttemptThenTheRightOneLinks) {
  StandinWorld w;
  auto begun = connect_begin(w.link, "acme", std::nullopt);
  ASSERT_TRUE(begun) << begun.error().display();
  EXPECT_EQ(query_value(begun->authorize_url, "prompt").find("select_account"), std::string::npos)
      << "the first account needs no choice";
  const std::string back = w.redirect_back(*begun);
  ASSERT_TRUE(back.starts_with("http://127.0.0.1:")) << back;
  const std::string root = back.substr(0, back.find("/oauth/callback"));
  const std::string code = query_value(back, "code"), state = query_value(back, "state");

  EXPECT_EQ(get(root + "/favicon.ico").body, kFailedPage);
  EXPECT_EQ(get(callback_base(back) + "?code=" + code + "&state=forged&iss=" + text::form_urlencode(w.base)).body,
            kFailedPage);
  EXPECT_EQ(get(callback_base(back) + "?code=" + code + "&state=" + text::form_urlencode(state) +
                "&iss=https%3A%2F%2Fother.test")
                .body,
            kFailedPage);
  auto waiting = w.pending_view();
  ASSERT_TRUE(waiting);
  EXPECT_EQ(waiting->phase, "waiting");
  EXPECT_EQ(waiting->attempt_id, begun->attempt_id);

  EXPECT_EQ(get(back).body, kConnectedPage);
  ASSERT_TRUE(w.settles(std::nullopt));
  auto page = granola_link::accounts(w.link, "acme");
  ASSERT_TRUE(page);
  ASSERT_EQ(page->accounts.size(), 1u);
  EXPECT_EQ(page->accounts[0].status, "connected");
  EXPECT_FALSE(get(back).reached) << "a replay after the save finds no listener";

  // Nothing secret reaches an answer.
  const std::string answers = write_json(*page).dump() + write_json(*begun).dump();
  for (const auto& token : w.idp->outside().granola_tokens())
    EXPECT_EQ(answers.find(token), std::string::npos);
  EXPECT_EQ(answers.find(code), std::string::npos);

  // The second account asks Granola which account to use.
  auto second = connect_begin(w.link, "acme", std::nullopt);
  ASSERT_TRUE(second);
  EXPECT_NE(query_value(second->authorize_url, "prompt").find("select_account"), std::string::npos);
}

TEST(GranolaListener, ADeclinedSignInFailsTheAttempt) {
  StandinWorld w;
  auto begun = connect_begin(w.link, "acme", std::nullopt);
  ASSERT_TRUE(begun);
  w.idp->outside().deny_next_consent();
  const std::string back = w.redirect_back(*begun);
  ASSERT_EQ(query_value(back, "error"), "access_denied");
  EXPECT_EQ(get(back).body, kFailedPage);
  ASSERT_TRUE(w.settles("failed"));
  auto view = w.pending_view();
  EXPECT_EQ(view->reason, kSignInFailed);
  EXPECT_TRUE(w.accounts().empty());
}

TEST(GranolaListener, AFailedExchangeGetsTheFailurePageAndFailsTheAttempt) {
  StandinWorld w;
  auto begun = connect_begin(w.link, "acme", std::nullopt);
  ASSERT_TRUE(begun);
  const std::string back = w.redirect_back(*begun);
  const std::string state = query_value(back, "state");
  EXPECT_EQ(get(callback_base(back) + "?code=not_issued&state=" + text::form_urlencode(state)).body, kFailedPage);
  ASSERT_TRUE(w.settles("failed"));
  EXPECT_TRUE(w.accounts().empty());
  EXPECT_FALSE(get(back).reached) << "the attempt has ended";
}

TEST(GranolaListener, NoRedirectBeforeTheDeadlineEndsTheAttempt) {
  StandinWorld w(300ms);
  auto begun = connect_begin(w.link, "acme", std::nullopt);
  ASSERT_TRUE(begun);
  const std::string back = w.redirect_back(*begun);
  ASSERT_TRUE(w.settles("failed"));
  EXPECT_FALSE(get(back).reached) << "the listener is gone";
}

TEST(GranolaListener, ACancelStopsTheListener) {
  StandinWorld w;
  auto begun = connect_begin(w.link, "acme", std::nullopt);
  ASSERT_TRUE(begun);
  const std::string back = w.redirect_back(*begun);
  ASSERT_TRUE(connect_cancel(w.link, "acme", begun->attempt_id));
  EXPECT_FALSE(w.pending_view());
  bool gone = false;
  for (int i = 0; i < 40 && !gone; ++i) {
    gone = !get(back).reached;
    if (!gone) std::this_thread::sleep_for(50ms);
  }
  EXPECT_TRUE(gone);
  EXPECT_TRUE(w.accounts().empty());
}

TEST(GranolaListener, ASecondBeginCancelsTheFirstAttempt) {
  StandinWorld w;
  auto first = connect_begin(w.link, "acme", std::nullopt);
  ASSERT_TRUE(first);
  const std::string first_back = w.redirect_back(*first);
  auto second = connect_begin(w.link, "acme", std::nullopt);
  ASSERT_TRUE(second);
  EXPECT_EQ(w.pending_view()->attempt_id, second->attempt_id);
  std::this_thread::sleep_for(200ms);
  EXPECT_FALSE(get(first_back).reached) << "the first listener stopped";
}

}  // namespace
}  // namespace velmoria::commands::granola_link
