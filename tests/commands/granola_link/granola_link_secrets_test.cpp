// The meeting-notes link for agents through the back end's commands, against the issuer stand-in:
// no token, authorization code or state of a sign-in reaches an answer, the application log, the
// audit log or any other file the back end writes, whether the sign-in links, is forged, declined
// or fails its exchange, and through the page, permission, disconnect and cancel commands after.
#include <gtest/gtest.h>

#include <thread>

#include "calls/own_call_world.h"
#include "commands/granola/granola_link_listener.h"
#include "core/log.h"
#include "granola_browser.h"
#include "support/secret_scan.h"
#include "support/standin_process.h"

namespace velmoria::commands::granola_link {
namespace {

using namespace std::chrono_literals;
using calls::testing::kTenant;

// The meeting-notes service a linked account's tool server reaches: the tool-server stand-in,
// a protected resource of the identity stand-in. Started before the back end, which is told of it.
struct NotesService {
  std::unique_ptr<testing::StandinProcess> process;
  std::string url;
};

class GranolaLinkSecrets : protected NotesService, public calls::testing::OwnCallWorld {
 protected:
  GranolaLinkSecrets()
      : OwnCallWorld([this](MapEnvironment& env, const standin::idp::IdpStandin& idp) {
          process = std::make_unique<testing::StandinProcess>(
              VELMORIA_STANDIN_MCP_PATH,
              std::vector<std::string>{"http", "--scenario", "granola", "--issuer", idp.base_url()});
          url = process->next_line() + "/mcp";
          env.set("VELMORIA_GRANOLA_ISSUER", idp.base_url());
          env.set("VELMORIA_GRANOLA_MCP_URL", url);
        }) {
    runtime::HttpRequest request;
    request.method = "POST";
    request.url = idp->base_url() + "/__standin/granola/settings";
    request.json_body(Json{{"resource", url}});
    auto set = request.send();
    EXPECT_TRUE(set && set->status == 200);
  }

  // Every answer goes to the scan.
  Json answered(const std::string& name, const Json& args) {
    auto reply = call(name, args.dump());
    scan_.scan("answer of " + name, reply.json);
    return Json{{"ok", reply.ok}, {"value", Json::parse(reply.json)}};
  }

  Json begin() {
    auto begun = answered("granola_connect_begin", Json{{"tenantId", kTenant}, {"accountId", nullptr}});
    EXPECT_TRUE(begun["ok"].get<bool>()) << begun;
    return begun["value"];
  }

  // The consent page, then the issuer's redirect back to the listener; its code and state are secrets.
  std::string consent(const Json& begun) {
    const std::string consent = get(begun.value("authorize_url", "")).location;
    EXPECT_TRUE(consent.starts_with("/consent?")) << consent;
    const std::string back = get(idp->base_url() + consent).location;
    scan_.add("authorization code", query_value(back, "code"));
    scan_.add("state", query_value(back, "state"));
    return back;
  }

  // Until no attempt is waiting, for at most ten seconds.
  void settled() {
    for (int i = 0; i < 200; ++i) {
      const Json page = answered("granola_accounts", Json{{"tenantId", kTenant}});
      if (!page["ok"].get<bool>() || page["value"]["pending"].is_null() || page["value"]["pending"]["phase"] != "waiting")
        return;
      std::this_thread::sleep_for(50ms);
    }
    ADD_FAILURE() << "the attempt kept waiting";
  }

  testing::SecretScan scan_;
};

TEST_F(GranolaLinkSecrets, NoTokenCodeOrStateReachesAnAnswerOrAFile) {
  log_line("[granola] secret scan starts");
  // Linked: a stray and a forged callback first, then the right one.
  const Json first = begin();
  const std::string back = consent(first);
  ASSERT_TRUE(back.starts_with("http://127.0.0.1:")) << back;
  const std::string callback = back.substr(0, back.find('?'));
  EXPECT_EQ(get(callback + "?code=" + text::form_urlencode(query_value(back, "code")) + "&state=forged").body, kFailedPage);
  get(back);
  settled();
  const Json linked = answered("granola_accounts", Json{{"tenantId", kTenant}});
  ASSERT_EQ(linked["value"]["accounts"].size(), 1u) << linked;
  EXPECT_EQ(linked["value"]["accounts"][0]["status"], "connected") << linked;

  // Declined at the consent page.
  const Json second = begin();
  idp->outside().deny_next_consent();
  get(consent(second));
  settled();

  // An exchange the issuer refuses.
  const Json third = begin();
  const std::string third_back = consent(third);
  EXPECT_EQ(get(third_back.substr(0, third_back.find('?')) + "?code=not_issued&state=" + text::form_urlencode(query_value(third_back, "state"))).body,
            kFailedPage);
  settled();

  // Cancelled while waiting.
  const Json fourth = begin();
  consent(fourth);
  answered("granola_connect_cancel", Json{{"tenantId", kTenant}, {"attemptId", fourth.value("attempt_id", "")}});

  const Json page = answered("granola_permissions", Json{{"tenantId", kTenant}, {"notesEnabled", false}, {"transcriptsEnabled", false}});
  if (page["ok"].get<bool>())
    for (const auto& account : page["value"]["accounts"])
      answered("granola_disconnect", Json{{"tenantId", kTenant}, {"accountId", account["id"]}});
  answered("granola_accounts", Json{{"tenantId", kTenant}});

  const auto tokens = idp->outside().granola_tokens();
  ASSERT_FALSE(tokens.empty()) << "the issuer handed out tokens: the scan is of a real sign-in";
  for (const auto& token : tokens) scan_.add("Granola token", token);
  log_line("[granola] secret scan ends");
  backend_->shutdown();
  scan_.scan_tree(home_.path(), [](const std::filesystem::path&) { return true; });
  EXPECT_TRUE(scan_.looked_at("app.log"));
  EXPECT_GE(scan_.secret_count(), 7u);
  EXPECT_EQ(scan_.findings(), std::vector<std::string>{});
}

}  // namespace
}  // namespace velmoria::commands::granola_link
