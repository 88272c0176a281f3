// The four WhatsApp commands through the dispatcher of a whole back end, against the stand-in
// bridge and tools package served by the release stand-in: switching on, the QR code, pairing, the
// link recorded, the tools server for agents, and switching off; with bridge answers that are not
// JSON or refusals with a JSON body.
#include <gtest/gtest.h>

#include "whatsapp/connection/whatsapp_world.h"

namespace velmoria {
namespace {

namespace fs = std::filesystem;
namespace wa = whatsapp;
using namespace std::chrono_literals;

class WhatsAppCommands : public testing::WhatsAppWorld {};

TEST_F(WhatsAppCommands, ConnectScanPairLinkAndDisconnect) {
  // Before anything: switched off, stopped, nothing live.
  auto before = ok("whatsapp_status");
  EXPECT_EQ(before["enabled"], false);
  EXPECT_EQ(before["bridge"], Json({{"kind", "stopped"}}));
  EXPECT_EQ(before["tools"], Json({{"kind", "off"}}));
  EXPECT_EQ(before["link"], nullptr);
  EXPECT_EQ(before["daily_send_limit"], 10);
  EXPECT_EQ(before["available"], true);
  EXPECT_EQ(err("whatsapp_pair_phone", R"({"phoneNumber":"34600000000"})"), "runtime error: whatsapp:still_starting");

  // Refusals that switch nothing on.
  EXPECT_EQ(err("whatsapp_connect", R"({"scopeId":"team"})"), "runtime error: whatsapp:personal_only");
  EXPECT_EQ(err("whatsapp_connect", R"({"scopeId":"no such/scope"})"), "runtime error: invalid scope id");
  EXPECT_FALSE(fs::exists(paths_.state_file()));

  scenario({{"auth_states", {"qr_pending", "qr_pending", "paired"}},
            {"qr_codes", {"2@standin-code"}},
            {"qr_expires_in", 60},
            {"chats", 250}});
  EXPECT_EQ(ok("whatsapp_connect", R"({"scopeId":"personal-a"})"), nullptr);
  ASSERT_TRUE(bridge_running());
  EXPECT_EQ(err("whatsapp_connect", R"({"scopeId":"personal-b"})"), "runtime error: whatsapp:connected_elsewhere");

  auto scanning = ok("whatsapp_status");
  EXPECT_EQ(scanning["enabled"], true);
  EXPECT_EQ(scanning["bridge"], Json({{"kind", "running"}}));
  EXPECT_EQ(scanning["link"], "qr_pending");
  ASSERT_TRUE(scanning["qr_svg"].is_string());
  EXPECT_EQ(scanning["qr_svg"].get<std::string>().rfind("<svg", 0), 0u);
  // Counted on the back end's clock, which the world holds at its start: 60 s and the test's age.
  EXPECT_GE(scanning["qr_expires_in"].get<int>(), 60);
  EXPECT_LE(scanning["qr_expires_in"].get<int>(), 90);
  EXPECT_EQ(scanning["chats"], nullptr);

  EXPECT_EQ(ok("whatsapp_pair_phone", R"({"phoneNumber":"+34 600 000 000"})"), "ABCD1234");

  // Again for the same workspace while the bridge runs: it is asked to reconnect, not restarted.
  EXPECT_EQ(ok("whatsapp_connect", R"({"scopeId":"personal-a"})"), nullptr);
  EXPECT_EQ(count(bridge_requests(), "POST /api/auth/reconnect"), 1);
  EXPECT_EQ(wa::Supervisor::process().snapshot().spawns, 1u);

  // The tools server starts beside the QR code, through our uvx, for the workspace.
  ASSERT_TRUE(wa::Connection::process().tools.wait_until(
      [](const wa::WhatsAppTools& t) { return t.kind != wa::WhatsAppTools::Kind::starting; }, 120s));
  auto ready = ok("whatsapp_status");
  EXPECT_EQ(ready["tools"], Json({{"kind", "ready"}}));
  ASSERT_EQ(ready["tools_servers"].size(), 1u) << ready;
  EXPECT_EQ(ready["tools_servers"][0]["tenant_id"], "personal-a");
  EXPECT_EQ(ready["tools_servers"][0]["name"], "velmoria-whatsapp");
  EXPECT_GT(ready["tools_servers"][0]["tools"].get<int>(), 0);

  // The phone pairs: the link is recorded and the chats counted up to 200.
  auto paired = ok("whatsapp_status");
  EXPECT_EQ(paired["link"], "paired");
  EXPECT_EQ(paired["connected"], true);
  EXPECT_EQ(paired["chats"], 200);
  EXPECT_EQ(paired["sends_today"], 0);
  EXPECT_EQ(paired["qr_svg"], nullptr);
  EXPECT_EQ(wa::load(paths_.root), (wa::Saved{true, "personal-a", true}));
  EXPECT_EQ(count(bridge_requests(), "GET /api/chats?limit=200"), 1);

  // Switching off: the log-out is confirmed, so the phone no longer lists this computer.
  EXPECT_EQ(ok("whatsapp_disconnect"), false);
  auto after = ok("whatsapp_status");
  EXPECT_EQ(after["enabled"], false);
  EXPECT_EQ(after["bridge"], Json({{"kind", "stopped"}}));
  EXPECT_EQ(after["tools"], Json({{"kind", "off"}}));
  EXPECT_EQ(after["tools_servers"], Json::array());
  EXPECT_FALSE(fs::exists(paths_.store));
  EXPECT_FALSE(fs::exists(paths_.media));
  EXPECT_TRUE(fs::exists(paths_.bin / wa::tools_wheel_name()));
  EXPECT_EQ(wa::load(paths_.root), wa::Saved{});
  // Twice is fine.
  EXPECT_EQ(ok("whatsapp_disconnect"), false);
}

TEST_F(WhatsAppCommands, BadBridgeAnswersLeaveFieldsNullAndRefusalsBecomeCodes) {
  scenario({{"auth_states", {"paired"}},
            {"logout", {{"status", 500}, {"body", {{"error", "busy"}}}}},
            {"pairing", {{{"status", 400}, {"body", {{"error", "pairing_code_unavailable"}}}},
                         {{"status", 400}, {"body", {{"error", "invalid phone"}}}},
                         {{"status", 404}, {"body", {{"detail", "no route"}}}}}},
            {"responses", {{"/api/chats", {{"text", "not json"}}}}}});
  EXPECT_EQ(ok("whatsapp_connect", R"({"scopeId":"personal-a"})"), nullptr);
  ASSERT_TRUE(bridge_running());

  auto status = ok("whatsapp_status");
  EXPECT_EQ(status["link"], "paired");
  EXPECT_EQ(status["chats"], nullptr);  // the chat count was not JSON
  EXPECT_TRUE(wa::load(paths_.root).linked);

  EXPECT_EQ(err("whatsapp_pair_phone", R"({"phoneNumber":"1"})"), "runtime error: whatsapp:pairing_unavailable");
  EXPECT_EQ(err("whatsapp_pair_phone", R"({"phoneNumber":"2"})"), "runtime error: whatsapp:bad_phone");
  EXPECT_EQ(err("whatsapp_pair_phone", R"({"phoneNumber":"3"})"), "runtime error: whatsapp:unreachable");

  // The log-out is refused: a linked phone may still list this computer.
  ASSERT_TRUE(tools_settled());
  EXPECT_EQ(ok("whatsapp_disconnect"), true);
  EXPECT_EQ(wa::load(paths_.root), wa::Saved{});
}

TEST_F(WhatsAppCommands, ABridgeSlowerThanTenSecondsLeavesTheStatusNullAndPairingUnreachable) {
  scenario({{"responses",
             {{"/api/status", {{"delay_ms", 10500}, {"body", {{"auth_state", "paired"}}}}},
              {"/api/auth/pair-phone", {{"delay_ms", 10500}, {"body", {{"pairing_code", "LATE1234"}}}}}}}});
  EXPECT_EQ(ok("whatsapp_connect", R"({"scopeId":"personal-a"})"), nullptr);
  ASSERT_TRUE(bridge_running());
  auto status = ok("whatsapp_status");
  EXPECT_EQ(status["bridge"], Json({{"kind", "running"}}));
  EXPECT_EQ(status["link"], nullptr);
  EXPECT_EQ(status["connected"], false);
  EXPECT_FALSE(wa::load(paths_.root).linked);
  EXPECT_EQ(err("whatsapp_pair_phone", R"({"phoneNumber":"34600000000"})"), "runtime error: whatsapp:unreachable");
}

TEST_F(WhatsAppCommands, ADownloadThatDoesNotMatchReachesTheMemberAsItsCode) {
  env_->set(std::string(wa::kBridgeDigestVariable), std::string(64, '0'));
  EXPECT_EQ(err("whatsapp_connect", R"({"scopeId":"personal-a"})"), "runtime error: whatsapp:download_mismatch");
  // What was switched on stays on: the next launch tries again.
  EXPECT_EQ(wa::load(paths_.root), (wa::Saved{true, "personal-a", false}));
  EXPECT_EQ(ok("whatsapp_status")["bridge"], Json({{"kind", "stopped"}}));
}

}  // namespace
}  // namespace velmoria
