// The deep-link router: which form each link is, what it emits, logs and records, and where it
// sends the work it cannot do itself.
#include <gtest/gtest.h>

#include <condition_variable>
#include <future>

#include "app/deep_link.h"
#include "commands/app/pending_nav.h"
#include "support/log_capture.h"
#include "support/recording_events.h"

namespace velmoria {
namespace {

// Feeds links to the deep-link router and checks where each one ends: a service call, an event, a
// log line or a recorded row. The fixture replaces the router's services with lambdas that note
// their arguments, and holders_ plays the part of the pending sign-ins. route() returns once the
// work posted to the one blocking thread has run, so tests can read results straight after it.
// Later tests use no fixture: they cover row order with many workers, the text helpers, the
// register of handled keys and the plugin that holds early links.
class DeepLinkRouter : public ::testing::Test {
 protected:
  DeepLinkRouter() {
    // The router reaches the pending navigation through the app handle, so the object is
    // registered there while the fixture keeps its own pointer for peek and acknowledge.
    app_.manage(pending_);
    services_.complete_sign_in = [this](AppHandle&, std::string code, std::string state) {
      std::lock_guard lock(mutex_);
      handed_.push_back("sign-in " + code + " " + state);
    };
    // State comes before code here, although the link itself carries the code first.
    services_.github_handback = [this](AppHandle&, std::string tenant, std::string state, std::string code) {
      std::lock_guard lock(mutex_);
      handed_.push_back("github " + tenant + " " + state + " " + code);
    };
    services_.google_handback = [this](AppHandle&, std::string tenant, std::string claim) {
      std::lock_guard lock(mutex_);
      handed_.push_back("google " + tenant + " " + claim);
    };
    // Looks up who waits for a state and removes the entry, so a state can be taken once. Each
    // question is noted in offered_, including those that find nobody.
    services_.take_pending_sign_in = [this](std::string_view state) {
      std::lock_guard lock(mutex_);
      offered_.emplace_back(state);
      auto it = holders_.find(std::string(state));
      if (it == holders_.end()) return PendingSignInHolder::unclaimed;
      auto holder = it->second;
      holders_.erase(it);
      return holder;
    };
    // The kind is checked here because just the row is kept.
    services_.record = [this](std::string_view kind, const Json& row) {
      EXPECT_EQ(kind, "deep_link_dispatch");
      std::lock_guard lock(mutex_);
      rows_.push_back(row);
    };
  }

  // Routes one delivery and waits until the work it handed to the blocking pool has run (the pool
  // has one thread and takes jobs in order).
  void route(std::vector<std::string> urls) {
    // The marker job is posted after routing, so on a single thread it runs behind the jobs the
    // router queued. With more workers this wait would prove nothing.
    route_deep_links(app_, services_, urls);
    std::promise<void> done;
    pools_.blocking.post([&] { done.set_value(); });
    done.get_future().wait();
  }
  // Returns a copy made under the lock, since the services append from a pool thread.
  std::vector<std::string> handed() {
    std::lock_guard lock(mutex_);
    return handed_;
  }
  std::vector<Json> rows() {
    std::lock_guard lock(mutex_);
    return rows_;
  }
  std::vector<std::string> log() const { return log_.all(); }

  std::shared_ptr<testing::RecordingEvents> sink_ = std::make_shared<testing::RecordingEvents>();
  // One blocking thread; route() relies on it.
  Pools pools_{1, 1};
  // Declared after pools_ and sink_, because members are built in declaration order and this one
  // takes both.
  AppHandle app_{Context::process(), pools_, sink_};
  std::shared_ptr<commands::PendingDeepLinkNav> pending_ = std::make_shared<commands::PendingDeepLinkNav>();
  DeepLinkServices services_;
  // Guards the four containers below, which the service lambdas fill or search.
  std::mutex mutex_;
  std::vector<std::string> handed_;
  std::vector<std::string> offered_;
  // Keyed by state. Tests put an entry in before routing an error callback, and the router's
  // lookup takes it out.
  std::map<std::string, PendingSignInHolder> holders_;
  std::vector<Json> rows_;
  // Last, so it captures from the constructor's body on and stops before the pools are taken down.
  testing::LogCapture log_;
};

TEST_F(DeepLinkRouter, CallbacksGoToTheirOwnersAndNothingElseHappens) {
  struct Case {
    std::string url;
    std::string handed;
  };
  // The order of code and state is free and the path is ignored, but the last code given wins. The
  // 128-character claim is the longest accepted; the next test sends 129.
  const Case cases[] = {
      {"velmoria-studio://callback?code=abc&state=xyz", "sign-in abc xyz"},
      {"velmoria-studio://callback?state=xyz&code=abc", "sign-in abc xyz"},
      {"velmoria-studio://some/other/path?code=abc&state=xyz", "sign-in abc xyz"},
      {"velmoria-studio://callback?code=a&state=b&code=c", "sign-in c b"},
      {"velmoria-studio://callback?code=a%2Fb&state=s", "sign-in a%2Fb s"},  // taken raw
      {"velmoria-studio://callback?github_code=A1&github_state=B-2&tenant=t_3", "github t_3 B-2 A1"},
      {"velmoria-studio-dev://callback?google_claim=c9&tenant=acme", "google acme c9"},
      {"velmoria-studio://callback?google_claim=" + std::string(128, 'x') + "&tenant=acme",
       "google acme " + std::string(128, 'x')},
  };
  for (const auto& c : cases) {
    // Cleared without the lock, which works because route() has already waited for the pool.
    handed_.clear();
    route({c.url});
    EXPECT_EQ(handed(), std::vector<std::string>{c.handed}) << c.url;
  }
  // A callback that finds its owner leaves no event, row or log line from the router.
  EXPECT_TRUE(sink_->all().empty());
  EXPECT_TRUE(rows().empty());
  EXPECT_TRUE(log().empty());
}

TEST_F(DeepLinkRouter, NearMissCallbacksEndAsRejectedNavigationOfCallback) {
  const std::string rests[] = {
      "callback?code=&state=xyz",
      "callback?github_state=B-2&github_code=A1&tenant=t_3",  // order matters
      "callback?github_code=A1&github_state=B-2&tenant=t_3&extra=1",
      "callback?github_code=A1&github_state=B-2&tenant=t_3&",  // trailing "&"
      "callback?github_code=&github_state=B-2&tenant=t_3",
      "callback?google_claim=" + std::string(129, 'x') + "&tenant=acme",
      "callback?google_claim=c.9&tenant=acme",
      "callback?google_claim=c9",
  };
  // All go out before any check, so the count of events below shows that each link produced
  // exactly one.
  for (const auto& rest : rests) route({"velmoria-studio://" + rest});
  EXPECT_TRUE(handed().empty());
  auto events = sink_->all();
  ASSERT_EQ(events.size(), std::size(rests));
  for (const auto& [event, payload] : events) {
    EXPECT_EQ(event, "app:deep-link-received");
    // The path stops at the query, so codes, states and claims are not repeated in the event.
    EXPECT_EQ(payload, (Json{{"allowed", false}, {"path", "callback"}}));
  }
  for (const auto& row : rows()) EXPECT_EQ(row, (Json{{"classification", "rejected_nav"}, {"path", "callback"}, {"emit", nullptr}}));
}

TEST_F(DeepLinkRouter, ErrorCallbacksFailThePendingSignInThatHoldsTheirState) {
  struct Case {
    PendingSignInHolder holder;
    std::string event;
    Json payload;
    std::string routed_to;
  };
  // The error code, a colon and the decoded description: "+" becomes a blank and %21 becomes "!".
  const std::string message = "access_denied: User cancelled!";
  // Personal recovery gets the bare word unknown and the account case an object with the state;
  // the others get the message. Identity and org share an event, so routed_to in the row is what
  // tells them apart.
  const Case cases[] = {
      {PendingSignInHolder::personal_recovery, "auth:personal-recovery-failed", "unknown", "personal_recovery"},
      {PendingSignInHolder::personal_account, "auth:personal-account-provision-failed",
       Json{{"reason", message}, {"state", "s1"}}, "personal_account"},
      {PendingSignInHolder::personal, "auth:personal-provision-failed", message, "personal"},
      {PendingSignInHolder::identity, "auth:sign-in-failed", message, "identity"},
      {PendingSignInHolder::org, "auth:sign-in-failed", message, "org"},
  };
  for (const auto& c : cases) {
    // Set again for each case, since routing the callback removes it.
    holders_["s1"] = c.holder;
    rows_.clear();
    auto before = sink_->all().size();
    route({"velmoria-studio://callback?error=access_denied&error_description=User+cancelled%21&state=s1"});
    auto events = sink_->all();
    ASSERT_EQ(events.size(), before + 1);
    EXPECT_EQ(events.back().first, c.event);
    EXPECT_EQ(events.back().second, c.payload);
    ASSERT_EQ(rows().size(), 1u);
    // The dump fixes the key order too. The row says that a state was present without giving it.
    EXPECT_EQ(rows()[0].dump(), Json({{"classification", "callback_error"},
                                      {"routed_to", c.routed_to},
                                      {"event", c.event},
                                      {"error", "access_denied"},
                                      {"detail", message},
                                      {"state_present", true},
                                      {"emit", "ok"}})
                                    .dump());
    EXPECT_TRUE(holders_.empty()) << "the pending sign-in is removed";
  }
  // The first line belongs to the personal recovery case, so the log has the full message even
  // where the event said unknown.
  EXPECT_EQ(log().front(), "[workos] sign-in error callback: " + message);
}

TEST_F(DeepLinkRouter, UnclaimedAndSupersededStatesAnswerWithTheirSentences) {
  route({"velmoria-studio://callback?error=access_denied"});
  holders_["old"] = PendingSignInHolder::identity_superseded;
  route({"velmoria-studio://callback?error=Access-Denied&state=old"});
  // Lower-case letters throughout, so length is the one thing that makes this code nonstandard.
  route({"velmoria-studio://callback?error=" + std::string(41, 'a') + "&state=new"});
  route({"velmoria-studio://callback?error=%FF&state=new"});

  // The lookup is asked once per error callback, with an empty string when the link has no state.
  EXPECT_EQ(offered_, (std::vector<std::string>{"", "old", "new", "new"}));
  auto events = sink_->all();
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[0], (std::pair<std::string, Json>{"auth:sign-in-failed", std::string(kUnclaimedSignInText)}));
  EXPECT_EQ(events[1], (std::pair<std::string, Json>{"auth:sign-in-failed", std::string(kSupersededSignInText)}));
  auto r = rows();
  ASSERT_EQ(r.size(), 4u);
  EXPECT_EQ(r[0]["routed_to"], "unclaimed");
  EXPECT_EQ(r[0]["state_present"], false);
  EXPECT_EQ(r[0]["detail"], "");
  EXPECT_EQ(r[1]["routed_to"], "identity_superseded");
  EXPECT_EQ(r[1]["detail"], "");
  EXPECT_EQ(r[1]["error"], "nonstandard");  // capital letters and "-"
  EXPECT_EQ(r[2]["error"], "nonstandard");  // 41 characters
  EXPECT_EQ(r[3]["error"], "nonstandard");
  // %FF decodes to a single byte that is not valid UTF-8, and the log shows the three bytes of
  // U+FFFD in its place.
  EXPECT_EQ(log()[3], "[workos] sign-in error callback: \xEF\xBF\xBD");
}

TEST_F(DeepLinkRouter, BytesThatAreNotUtf8ReachTheInterfaceAsReplacementCharacters) {
  // The key holds the raw byte: the lookup must use the state as it arrived, and the replacement
  // is made for the event. The account case is used because its payload carries the state.
  holders_["s\xff"] = PendingSignInHolder::personal_account;
  route({"velmoria-studio://onboarding/team-admin?x=\xff", "velmoria-studio://bad\xfe/path",
         "velmoria-studio://callback?error=denied&state=s\xff"});
  auto events = sink_->all();
  // Two for the allowed page, then one each for the rejected path and the callback.
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[1].second["path"], "/onboarding/team-admin?x=\xEF\xBF\xBD");
  EXPECT_EQ(events[2].second["path"], "bad\xEF\xBF\xBD/path");
  EXPECT_EQ(events[3].second["state"], "s\xEF\xBF\xBD");
  // The pending navigation is what a command answers later: it must be writable as JSON.
  for (const auto& [event, payload] : events) EXPECT_TRUE(dump_json(payload).has_value()) << event;
  ASSERT_TRUE(pending_->peek());
  // Checked apart from the events, because the pending entry is stored separately and would fail
  // later, when it is read.
  EXPECT_TRUE(dump_json(write_json(*pending_->peek())).has_value());
}

TEST_F(DeepLinkRouter, AllowedPagesNavigateAndStayPendingUntilAcknowledged) {
  route({"velmoria-studio://onboarding/team-admin"});
  route({"velmoria-studio-dev://onboarding/team-member?invite=x%20y"});
  route({"velmoria-studio://onboarding/team-admin?"});

  auto events = sink_->all();
  // An allowed link gives two events, received and then navigate, so the odd indexes below are the
  // navigations.
  ASSERT_EQ(events.size(), 6u);
  EXPECT_EQ(events[0], (std::pair<std::string, Json>{"app:deep-link-received",
                                                     Json{{"allowed", true}, {"path", "onboarding/team-admin"}}}));
  EXPECT_EQ(events[1].first, "app:navigate");
  EXPECT_EQ(events[1].second.dump(), R"({"path":"/onboarding/team-admin","generation":"1"})");
  // The query is passed on undecoded, and the generation is a string that rises by one per
  // navigation.
  EXPECT_EQ(events[3].second.dump(), R"({"path":"/onboarding/team-member?invite=x%20y","generation":"2"})");
  // A lone "?" with nothing behind it is dropped from the path.
  EXPECT_EQ(events[5].second.dump(), R"({"path":"/onboarding/team-admin","generation":"3"})");

  auto r = rows();
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(r[0].dump(), R"({"classification":"allowlisted_nav","path":"/onboarding/team-admin","emit":"ok"})");
  EXPECT_EQ(r[1]["path"], "/onboarding/team-member");  // recorded without its query
  EXPECT_EQ(log()[0], "[deep-link] routing to /onboarding/team-admin");

  auto entry = pending_->peek();
  ASSERT_TRUE(entry);
  // A newer navigation replaces the pending one; there is no queue.
  EXPECT_EQ(entry->generation, "3");
  // Acknowledging an older generation must not clear the newer entry, so a late answer for 2
  // leaves 3 in place.
  EXPECT_FALSE(pending_->acknowledge("2"));
  EXPECT_TRUE(pending_->acknowledge("3"));
}

TEST_F(DeepLinkRouter, OtherPagesAreRejectedAndLongOrOddPathsRedactedInTheRow) {
  // 69 characters of otherwise ordinary path, so it is the length that gets it redacted.
  const std::string long_path = "settings/" + std::string(60, 'a');
  // The match is exact: a trailing slash or a bare parent is refused. The percent sign is what
  // gets the last path redacted.
  const std::pair<std::string, std::string> cases[] = {
      {"onboarding/team-admin/", "onboarding/team-admin/"},
      {"onboarding", "onboarding"},
      {"settings?tab=audit", "settings"},
      {long_path, "redacted"},
      {"set%20tings", "redacted"},
  };
  for (const auto& [rest, recorded] : cases) {
    rows_.clear();
    route({"velmoria-studio://" + rest});
    ASSERT_EQ(rows().size(), 1u) << rest;
    EXPECT_EQ(rows()[0], (Json{{"classification", "rejected_nav"}, {"path", recorded}, {"emit", nullptr}})) << rest;
    // With no "?" find gives npos and substr keeps the whole text. The event and the log show this
    // full path; the redaction applies to the row.
    std::string path = rest.substr(0, rest.find('?'));
    EXPECT_EQ(sink_->all().back().second, (Json{{"allowed", false}, {"path", path}}));
    EXPECT_EQ(log().back(), "[deep-link] rejected non-allowlist path: " + path);
  }
  // A rejected link must not leave a navigation for the interface to pick up later.
  EXPECT_FALSE(pending_->peek());
}

TEST_F(DeepLinkRouter, MalformedLinksAreOnlyLoggedAndRecorded) {
  // In turn: nothing after the scheme, a query without a path, a foreign scheme, capitals in the
  // scheme, and one slash instead of two.
  route({"velmoria-studio://", "velmoria-studio://?x=1", "https://example.com/onboarding/team-admin",
         "Velmoria-Studio://onboarding/team-admin", "velmoria-studio:/onboarding/team-admin"});
  EXPECT_TRUE(sink_->all().empty());
  auto r = rows();
  ASSERT_EQ(r.size(), 5u);
  for (const auto& row : r) EXPECT_EQ(row, (Json{{"classification", "malformed"}, {"path", ""}, {"emit", nullptr}}));
  // The line is the same for all five and doesn't quote the link.
  for (const auto& line : log()) EXPECT_EQ(line, "[deep-link] malformed url (no allowlist path, no workos callback)");
}

TEST_F(DeepLinkRouter, OneDeliveryHandlesEveryLinkInOrder) {
  route({"velmoria-studio://", "velmoria-studio://onboarding/team-admin", "velmoria-studio://callback?code=c&state=s"});
  // Three links but two rows, because the sign-in callback goes to its service without being
  // recorded.
  EXPECT_EQ(rows().size(), 2u);
  EXPECT_EQ(rows()[0]["classification"], "malformed");
  EXPECT_EQ(rows()[1]["classification"], "allowlisted_nav");
  EXPECT_EQ(handed(), std::vector<std::string>{"sign-in c s"});
}

// The rows are recorded in the order the router wrote them, across deliveries, even with many
// blocking workers: the first row's recording is held until every link has been routed, so rows
// handed to other workers on their own would overtake it.
TEST(DeepLinkRows, RecordedInRoutingOrderWhateverWorkerTakesThem) {
  // Eight blocking workers, so order can't come from the pool as it does in the fixture.
  Pools pools{1, 8};
  AppHandle app{Context::process(), pools, std::make_shared<testing::RecordingEvents>()};
  app.manage(std::make_shared<commands::PendingDeepLinkNav>());
  std::mutex mutex;
  std::condition_variable changed;
  bool routed = false;
  std::vector<std::string> paths;
  DeepLinkServices services = DeepLinkServices::unwired();
  services.record = [&](std::string_view, const Json& row) {
    std::unique_lock lock(mutex);
    // The wait releases the mutex, so the main thread can set routed. Later rows find paths filled
    // and pass straight through.
    if (paths.empty()) changed.wait(lock, [&] { return routed; });
    paths.push_back(row["path"]);
    // Workers and the main thread wait on the same variable for different conditions, so all are
    // woken.
    changed.notify_all();
  };
  std::vector<std::string> sent;
  {
    testing::LogCapture quiet;
    for (int i = 0; i < 12; ++i) {
      sent.push_back("page-" + std::to_string(i));
      std::vector<std::string> urls{"velmoria-studio://" + sent.back()};
      route_deep_links(app, services, urls);
    }
  }
  std::unique_lock lock(mutex);
  // Set under the mutex, so a worker can't test the flag and then miss the wake-up before it
  // sleeps.
  routed = true;
  changed.notify_all();
  // The time limit turns a lost row into a failure instead of a hang.
  ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(30), [&] { return paths.size() == sent.size(); }))
      << paths.size() << " rows recorded";
  // Unlocked before the shutdown, since a recording still in progress needs the mutex to finish.
  // With the workers stopped, paths can be read without it.
  lock.unlock();
  pools.blocking.shutdown();
  EXPECT_EQ(paths, sent);
}

TEST_F(DeepLinkRouter, UnwiredServicesRefuseCallbacksAsUnknownToThisProcess) {
  // Replaces the fixture's lambdas as a whole, so the answers have to be read from sink_.
  services_ = DeepLinkServices::unwired();
  // Each delivery settles before the next: the callbacks' answers come from the blocking pool.
  route({"velmoria-studio://callback?code=abc&state=xyz"});
  route({"velmoria-studio://callback?github_code=A1&github_state=B-2&tenant=t_3"});
  route({"velmoria-studio://callback?google_claim=c9&tenant=acme"});
  route({"velmoria-studio://callback?error=x&state=y"});
  auto events = sink_->all();
  // Each callback gets an answer, so an interface waiting for one isn't left hanging.
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[0], (std::pair<std::string, Json>{"auth:sign-in-failed", std::string(kUnclaimedSignInText)}));
  // The tenant comes from the link, so the failure can be matched to its workspace.
  EXPECT_EQ(events[1].second.dump(), R"({"tenantId":"t_3","ok":false,"reason":"failed"})");
  EXPECT_EQ(events[1].first, "connect:github-sign-in");
  EXPECT_EQ(events[2].first, "connect:google-claim");
  EXPECT_EQ(events[3], (std::pair<std::string, Json>{"auth:sign-in-failed", std::string(kUnclaimedSignInText)}));
}

TEST(DeepLinkText, PercentDecodingKeepsWhatIsNotAnEscape) {
  // A "%" without two hex digits stays and the scan moves on by one character, so %%41 gives %A.
  // UTF-8 is judged after decoding: e2 9c 93 form one character, while a lone FF is replaced. %2B
  // stays a plus, because decoded text isn't decoded again.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"%41%42", "AB"},  {"a+b", "a b"},       {"%2B", "+"},           {"100%", "100%"},
      {"%4", "%4"},      {"%zz1", "%zz1"},     {"%FF", "\xEF\xBF\xBD"}, {"%e2%9c%93", "\xE2\x9C\x93"},
      {"", ""},          {"%%41", "%A"},
  };
  for (auto [in, out] : cases) EXPECT_EQ(percent_decode(in), out) << in;
}

TEST(DeepLinkText, QueryValuesTakeTheLastNonEmptyValue) {
  EXPECT_EQ(query_value("a=1&a=2", "a"), "2");
  // An empty value doesn't override an earlier one, which is also why an empty code is no sign-in
  // callback.
  EXPECT_EQ(query_value("a=1&a=", "a"), "1");
  EXPECT_EQ(query_value("a&b=2", "a"), std::nullopt);
  EXPECT_EQ(query_value("A=1", "a"), std::nullopt);
  // The split is at the first "=", so later ones belong to the value.
  EXPECT_EQ(query_value("a==1", "a"), "=1");
  EXPECT_EQ(strip_scheme_prefix("velmoria-studio-dev://x"), "x");
  // The scheme must match in full; sharing a beginning with a known one isn't enough.
  EXPECT_EQ(strip_scheme_prefix("velmoria-studio-devx://x"), std::nullopt);
}

TEST(Handbacks, AKeyIsIgnoredForFifteenMinutesAfterEachClaim) {
  HandbackRegister handbacks;
  // Times are passed in, so fifteen minutes go by without sleeping.
  auto t0 = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
  EXPECT_TRUE(handbacks.first("google:c9", t0));
  EXPECT_FALSE(handbacks.first("google:c9", t0 + std::chrono::seconds(600)));
  // The repeat started the window again.
  EXPECT_FALSE(handbacks.first("google:c9", t0 + std::chrono::seconds(1499)));
  // 2399 seconds is exactly 900 after the repeat at 1499, and the key is free again: the window
  // excludes its end. At 1499 it was still held, 899 seconds after the repeat at 600.
  EXPECT_TRUE(handbacks.first("google:c9", t0 + std::chrono::seconds(1499 + 900)));
  handbacks.forget("google:c9");
  // One second after the claim at 2399, so this succeeds just because of the forget.
  EXPECT_TRUE(handbacks.first("google:c9", t0 + std::chrono::seconds(2400)));
  // Keys are independent: a claim on one doesn't hold another.
  EXPECT_TRUE(handbacks.first("github:s", t0 + std::chrono::seconds(2400)));
  // Forgetting an unknown key must do no harm.
  handbacks.forget("never-claimed");
}

TEST(DeepLinkPluginTest, KeepsLinksUntilTheRouterIsRegisteredAndPassesOnlyOurSchemes) {
  DeepLinkPlugin plugin;
  std::vector<std::string> seen;
  plugin.deliver({"velmoria-studio://a"});
  plugin.deliver({"velmoria-studio://b", "velmoria-studio://c"});
  // Registering hands over the links held so far, in order of arrival; d, delivered afterwards,
  // goes to the handler directly.
  plugin.register_handler([&](std::span<const std::string> urls) { seen.insert(seen.end(), urls.begin(), urls.end()); });
  plugin.deliver({"velmoria-studio://d"});
  EXPECT_EQ(seen, (std::vector<std::string>{"velmoria-studio://a", "velmoria-studio://b", "velmoria-studio://c",
                                            "velmoria-studio://d"}));
  std::vector<std::string> args{"/usr/bin/velmoria-studio", "--flag", "/tmp/file.txt", "velmoria-studio-dev://x",
                                "https://example.com", "velmoria-studio://y"};
  // Picks our two schemes out of a command line and keeps their order; the program path, the flag,
  // the file and the web address are left out.
  EXPECT_EQ(DeepLinkPlugin::links_among(args), (std::vector<std::string>{"velmoria-studio-dev://x", "velmoria-studio://y"}));
}

}  // namespace
}  // namespace velmoria
