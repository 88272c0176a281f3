// The four WhatsApp commands as the interface sends them: JSON lines through the headless driver
// over a whole back end, against the stand-in bridge and tools package from the release stand-in.
// Each reply is one line echoing its id, with the same fields and closed codes the card reads.
#include <gtest/gtest.h>

#include "support/driver_reply.h"
#include "whatsapp/connection/whatsapp_world.h"

namespace velmoria {
namespace {

namespace fs = std::filesystem;
namespace wa = whatsapp;

class WhatsAppThroughTheDriver : public testing::WhatsAppWorld {
 protected:
  // The reply line less its id, which must come back exactly as it was written.
  Json line(const std::string& command, Json args = Json::object()) {
    const std::string id = "wa-" + std::to_string(++next_id_);
    auto exchange = testing::driver_exchange(*backend_, Json{{"id", id}, {"cmd", command}, {"args", std::move(args)}});
    EXPECT_EQ(exchange.reply.value("id", Json()), id) << command;
    EXPECT_EQ(exchange.reply.contains("ok") + exchange.reply.contains("err"), 1) << exchange.reply;
    Json reply = exchange.reply;
    reply.erase("id");
    return reply;
  }
  static Json ok(Json value) { return Json{{"ok", std::move(value)}}; }
  static Json err(std::string text) { return Json{{"err", std::move(text)}}; }

  int next_id_ = 0;
};

TEST_F(WhatsAppThroughTheDriver, ConnectScanPairLinkAndDisconnect) {
  const Json before = line("whatsapp_status");
  ASSERT_TRUE(before.contains("ok")) << before;
  EXPECT_EQ(before["ok"]["enabled"], false);
  EXPECT_EQ(before["ok"]["available"], true);
  EXPECT_EQ(before["ok"]["bridge"], Json({{"kind", "stopped"}}));
  EXPECT_EQ(before["ok"]["link"], nullptr);

  // Refusals, each its closed text, with nothing switched on.
  struct Refusal {
    const char* command;
    Json args;
    std::string text;
  };
  const Refusal refusals[] = {
      {"whatsapp_connect", {{"scopeId", "team"}}, "runtime error: whatsapp:personal_only"},
      {"whatsapp_connect", {{"scopeId", "no such/scope"}}, "runtime error: invalid scope id"},
      {"whatsapp_pair_phone", {{"phoneNumber", "34600000000"}}, "runtime error: whatsapp:still_starting"},
  };
  for (const auto& r : refusals) EXPECT_EQ(line(r.command, r.args), err(r.text)) << r.command << " " << r.args;
  EXPECT_FALSE(fs::exists(paths_.state_file()));

  scenario({{"auth_states", {"qr_pending", "qr_pending", "paired"}},
            {"qr_codes", {"2@standin-driver-code"}},
            {"qr_expires_in", 60},
            {"chats", 250}});
  EXPECT_EQ(line("whatsapp_connect", {{"scopeId", "personal-a"}}), ok(nullptr));
  ASSERT_TRUE(bridge_running());
  EXPECT_EQ(line("whatsapp_connect", {{"scopeId", "personal-b"}}), err("runtime error: whatsapp:connected_elsewhere"));

  const Json scanning = line("whatsapp_status");
  EXPECT_EQ(scanning["ok"]["enabled"], true);
  EXPECT_EQ(scanning["ok"]["bridge"], Json({{"kind", "running"}}));
  EXPECT_EQ(scanning["ok"]["link"], "qr_pending");
  ASSERT_TRUE(scanning["ok"]["qr_svg"].is_string()) << scanning;
  EXPECT_TRUE(scanning["ok"]["qr_svg"].get<std::string>().starts_with("<svg"));
  EXPECT_EQ(line("whatsapp_pair_phone", {{"phoneNumber", "+34 600 000 000"}}), ok("ABCD1234"));

  // The tools server comes up for the workspace; the phone pairs and the chats are counted up to 200.
  ASSERT_TRUE(tools_settled());
  auto link_of = [](const Json& reply) { return reply.contains("ok") ? reply["ok"].value("link", Json()) : Json(); };
  Json paired = line("whatsapp_status");
  for (int polls = 1; polls < 5 && link_of(paired) != "paired"; ++polls) paired = line("whatsapp_status");
  ASSERT_EQ(paired["ok"]["link"], "paired") << paired;
  EXPECT_EQ(paired["ok"]["connected"], true);
  EXPECT_EQ(paired["ok"]["chats"], 200);
  EXPECT_EQ(paired["ok"]["sends_today"], 0);
  EXPECT_EQ(paired["ok"]["daily_send_limit"], 10);
  EXPECT_EQ(paired["ok"]["qr_svg"], nullptr);
  EXPECT_EQ(paired["ok"]["tools"], Json({{"kind", "ready"}}));
  ASSERT_EQ(paired["ok"]["tools_servers"].size(), 1u) << paired;
  EXPECT_EQ(paired["ok"]["tools_servers"][0]["tenant_id"], "personal-a");
  EXPECT_EQ(wa::load(paths_.root), (wa::Saved{true, "personal-a", true}));

  // Switching off: the log-out was confirmed, so no linked-devices note; twice is fine.
  EXPECT_EQ(line("whatsapp_disconnect"), ok(false));
  const Json after = line("whatsapp_status");
  EXPECT_EQ(after["ok"]["enabled"], false);
  EXPECT_EQ(after["ok"]["bridge"], Json({{"kind", "stopped"}}));
  EXPECT_EQ(after["ok"]["tools_servers"], Json::array());
  EXPECT_FALSE(fs::exists(paths_.store));
  EXPECT_EQ(line("whatsapp_disconnect"), ok(false));
}

TEST_F(WhatsAppThroughTheDriver, ARefusedLogOutAndPairingRefusalsAnswerTheirCodes) {
  scenario({{"auth_states", {"paired"}},
            {"logout", {{"status", 500}, {"body", {{"error", "busy"}}}}},
            {"pairing", {{{"status", 400}, {"body", {{"error", "pairing_code_unavailable"}}}},
                         {{"status", 400}, {"body", {{"error", "invalid phone"}}}}}}});
  EXPECT_EQ(line("whatsapp_connect", {{"scopeId", "personal-b"}}), ok(nullptr));
  ASSERT_TRUE(bridge_running());
  EXPECT_EQ(line("whatsapp_pair_phone", {{"phoneNumber", "1"}}), err("runtime error: whatsapp:pairing_unavailable"));
  EXPECT_EQ(line("whatsapp_pair_phone", {{"phoneNumber", "2"}}), err("runtime error: whatsapp:bad_phone"));
  // The link is recorded when a status read sees it; then a refused log-out means the phone may
  // still list this computer.
  EXPECT_EQ(line("whatsapp_status")["ok"]["link"], "paired");
  EXPECT_TRUE(wa::load(paths_.root).linked);
  ASSERT_TRUE(tools_settled());
  EXPECT_EQ(line("whatsapp_disconnect"), ok(true));
  EXPECT_EQ(wa::load(paths_.root), wa::Saved{});
}

}  // namespace
}  // namespace velmoria
