// A whole back end against the stand-in bridge and tools package, served under the release's names
// by the release stand-in with their digests pinned through the settings; three workspaces in the
// tenants index (two personal, one team). Tear-down switches WhatsApp off again.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "auth/tenants_index.h"
#include "core/app_paths.h"
#include "core/atomic_file.h"
#include "core/text/sha256.h"
#include "standins/updates/update_standin.h"
#include "support/backend_world.h"
#include "whatsapp/connection/lifecycle.h"

namespace velmoria::testing {

namespace wa = whatsapp;

class WhatsAppWorld : public BackendWorld {
 protected:
  void SetUp() override {
    auto started = standin::updates::UpdateStandin::start();
    ASSERT_TRUE(started) << started.error();
    release_ = std::move(*started);
    auto bridge = read_file(VELMORIA_STANDIN_WHATSAPP_BRIDGE);
    auto wheel = read_file(VELMORIA_STANDIN_WHATSAPP_WHEEL);
    ASSERT_TRUE(bridge && wheel);
    release_->publish("/v0.6.0/" + std::string(wa::bridge_asset_name()), *bridge);
    release_->publish("/v0.6.0/" + std::string(wa::tools_wheel_name()), *wheel);
    env_->set(std::string(wa::kReleaseBaseVariable), release_->base_url());
    env_->set(std::string(wa::kBridgeDigestVariable), text::sha256_hex(*bridge));
    env_->set(std::string(wa::kToolsDigestVariable), text::sha256_hex(*wheel));

    app_data_ = resolve_app_data(context_).value();
    paths_ = wa::Paths::under(app_data_);
    auto index = auth::tenants_index();
    for (const auto& [id, personal] : {std::pair{"personal-a", true}, {"personal-b", true}, {"team", false}}) {
      ASSERT_TRUE(index->upsert_inner(id, auth::LabelUpdate::replace(id), false));
      ASSERT_TRUE(index->set_requires_personal_credential(id, personal));
    }
  }
  void TearDown() override {
    // The bridge and the tools server are the process's: a tools start in flight settles first, so
    // that nothing it starts outlives the test.
    EXPECT_TRUE(tools_settled());
    (void)call("whatsapp_disconnect");
  }

  // A tools start runs on its own thread and outlives a disconnect (which only turns the state off),
  // so a test waits for it to settle before switching off: nothing it starts may outlive the test.
  bool tools_settled() {
    return wa::Connection::process().tools.wait_until(
        [](const wa::WhatsAppTools& t) { return t.kind != wa::WhatsAppTools::Kind::starting; }, std::chrono::seconds(120));
  }
  void scenario(const Json& body) {
    std::filesystem::create_directories(paths_.store);
    ASSERT_TRUE(write_file_atomic(paths_.store / "standin-scenario.json", body.dump()));
  }
  bool bridge_running() {
    return wa::Supervisor::process().wait_until([](const auto& s) { return s.port.has_value(); }, std::chrono::seconds(30));
  }
  // The bridge requests the stand-in recorded, as "METHOD target".
  std::vector<std::string> bridge_requests() {
    std::vector<std::string> out;
    std::ifstream in(paths_.store / "standin-requests.jsonl");
    for (std::string line; std::getline(in, line);) {
      auto j = Json::parse(line);
      EXPECT_EQ(j["authorized"], true) << line;
      out.push_back(j["method"].get<std::string>() + " " + j["target"].get<std::string>());
    }
    return out;
  }
  static long count(const std::vector<std::string>& list, std::string_view item) {
    return std::count(list.begin(), list.end(), item);
  }

  std::unique_ptr<standin::updates::UpdateStandin> release_;
  std::filesystem::path app_data_;
  wa::Paths paths_;
};

}  // namespace velmoria::testing
