#include <gtest/gtest.h>

#include "auth/keyring.h"
#include "core/atomic_file.h"
#include "core/text/sha256.h"
#include "standins/updates/update_standin.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "whatsapp/db_key.h"
#include "whatsapp/saved_state.h"
#include "whatsapp/supervisor.h"

namespace velmoria::whatsapp {
namespace {

using namespace std::chrono_literals;
using standin::updates::UpdateStandin;
using testing::TempDir;

// The release stand-in serving the stand-in bridge and tools wheel under the release's names.
class WhatsAppStartBridge : public ::testing::Test {
 protected:
  void SetUp() override {
    auto started = UpdateStandin::start();
    ASSERT_TRUE(started) << started.error();
    host_ = std::move(*started);
    auto bridge = read_file(VELMORIA_STANDIN_WHATSAPP_BRIDGE);
    auto wheel = read_file(VELMORIA_STANDIN_WHATSAPP_WHEEL);
    ASSERT_TRUE(bridge && wheel);
    host_->publish("/v0.6.0/" + std::string(bridge_asset_name()), *bridge);
    host_->publish("/v0.6.0/" + std::string(tools_wheel_name()), *wheel);
    release_.base = host_->base_url();
    // The pins are computed from the same bytes that were published, so an install passes unless a
    // test changes the host.
    release_.bridge = ReleaseAsset{std::string(bridge_asset_name()), text::sha256_hex(*bridge)};
    release_.tools = ReleaseAsset{std::string(tools_wheel_name()), text::sha256_hex(*wheel)};
    paths_ = Paths::under(dir_.path());
  }

  // The environment the bridge saw at its last start.
  Json last_start_env() {
    // Takes the last line of a file that ends in a newline. The search starts at size - 2 to step
    // over that final newline: in "A\nB\n" it begins at index 2, finds the newline at 1, and the
    // line starts at 2. With a single line nothing is found, and npos + 1 wraps to 0, the start of
    // the text. A missing file gives a null value.
    auto text = read_file(paths_.store / "standin-starts.jsonl");
    if (!text) return nullptr;
    auto last = text->substr(text->rfind('\n', text->size() - 2) + 1);
    return Json::parse(last)["env"];
  }

  TempDir dir_;
  std::unique_ptr<UpdateStandin> host_;
  ReleaseSettings release_;
  Paths paths_;
  // Declared before the keyring, which is built from it, just as clock_ comes before supervisor_.
  // The test keeps its own pointer so that it can make the store fail after the keyring has been
  // built.
  std::shared_ptr<auth::MemorySecretStore> store_ = std::make_shared<auth::MemorySecretStore>();
  auth::Keyring keyring_{store_};
  FakeClock clock_;
  Supervisor supervisor_{clock_};
};

TEST_F(WhatsAppStartBridge, InstallsStartsAndHandsTheBridgeItsVariables) {
  auto wheel = start_bridge(paths_, release_, keyring_, supervisor_);
  ASSERT_TRUE(wheel) << wheel.error().display();
  EXPECT_EQ(*wheel, paths_.bin / tools_wheel_name());
  // Success from start_bridge() is not taken as proof that the bridge is listening, so the test
  // waits for its port before it reads what the bridge recorded.
  ASSERT_TRUE(supervisor_.wait_until([](const auto& s) { return s.port.has_value(); }, 20s));

  auto key = get_mcp_secret(keyring_, kBridgeSecretServer, kDbKeyVariable);
  // Two layers are checked: the first says that the keyring could be read, the second that a key
  // was found in it.
  ASSERT_TRUE(key && *key);
  EXPECT_TRUE(is_db_key(**key));
  const std::string store = paths_.store.string();
  // The whole object is compared, so a variable added, dropped or changed in the recorded set
  // fails here and this list must change with it.
  EXPECT_EQ(last_start_env(), Json({{"WHATSAPP_API_TOKEN", api_token()},
                                    {"WHATSAPP_BACKUP_PATH", store + "/backups"},
                                    {"WHATSAPP_BRIDGE_HOST", "127.0.0.1"},
                                    {"WHATSAPP_BRIDGE_PORT", "0"},
                                    {"WHATSAPP_DAILY_SEND_LIMIT", "10"},
                                    {"WHATSAPP_DB_KEY", **key},
                                    {"WHATSAPP_DB_PATH", store + "/messages.db"},
                                    {"WHATSAPP_DEVICE_NAME", "Velmoria"},
                                    {"WHATSAPP_EXIT_WITH_PARENT", "true"},
                                    {"WHATSAPP_FULL_HISTORY", "true"},
                                    {"WHATSAPP_KEEP_VOICE_AUDIO", "false"},
                                    {"WHATSAPP_MEDIA_PATH", paths_.media.string()},
                                    {"WHATSAPP_WHISPER_BACKEND", "off"}}));

  // Again while it runs: the release and the key are checked, the bridge is left alone.
  ASSERT_TRUE(start_bridge(paths_, release_, keyring_, supervisor_));
  EXPECT_EQ(supervisor_.snapshot().spawns, 1u);
  EXPECT_EQ(host_->requested_paths().size(), 2u);
}

// A stored key is kept if it has exactly 64 hex digits in either letter case, unlike the release
// digests, which must be lower case. Anything else is replaced by a fresh key.
TEST_F(WhatsAppStartBridge, KeepsOnlyAWellFormedDatabaseKey) {
  const std::string upper(64, 'A');
  const std::vector<std::pair<std::optional<std::string>, bool>> cases = {
      {std::nullopt, false},
      {std::string(63, 'a'), false},
      {std::string(63, 'a') + "g", false},
      {std::string(65, 'a'), false},
      {upper, true},
      {"0123456789abcdefABCDEF0123456789abcdef0123456789abcdef0123456789", true},
  };
  for (const auto& [stored, kept] : cases) {
    SCOPED_TRACE(stored.value_or("(none)"));
    // Clears the key left by the previous case, so that the case without one truly starts from an
    // empty entry.
    ASSERT_TRUE(delete_db_key(keyring_));
    if (stored) {
      ASSERT_TRUE(store_mcp_secret(keyring_, kBridgeSecretServer, kDbKeyVariable, *stored));
    }
    auto key = ensure_db_key(keyring_);
    ASSERT_TRUE(key);
    EXPECT_TRUE(is_db_key(*key));
    if (kept) {
      EXPECT_EQ(*key, *stored);
    } else {
      // Wrapping the key in an optional lets the case with nothing stored use the same comparison;
      // a value never equals an empty optional.
      EXPECT_NE(std::optional(*key), stored);
    }
    EXPECT_EQ(**get_mcp_secret(keyring_, kBridgeSecretServer, kDbKeyVariable), *key) << "what is used is stored";
  }
}

TEST_F(WhatsAppStartBridge, AKeychainFailureIsARuntimeErrorAndStartsNothing) {
  store_->fail_everything(auth::BackendCode::NoKeyring);
  auto started = start_bridge(paths_, release_, keyring_, supervisor_);
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error().kind(), IpcError::Kind::Runtime);
  EXPECT_EQ(supervisor_.snapshot().spawns, 0u);
  EXPECT_EQ(supervisor_.phase(), BridgePhase::stopped());
}

// Without the bridge asset the install ends in a 404, and its error must come through as it is.
// The absent store folder shows that the install comes before any preparation of the bridge's
// data.
TEST_F(WhatsAppStartBridge, AFailedInstallIsReturnedUnchanged) {
  host_->withdraw("/v0.6.0/" + std::string(bridge_asset_name()));
  testing::LogCapture log;
  auto started = start_bridge(paths_, release_, keyring_, supervisor_);
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error(), IpcError::runtime(std::string(kDownloadFailed)));
  EXPECT_FALSE(std::filesystem::exists(paths_.store));
  EXPECT_EQ(supervisor_.phase(), BridgePhase::stopped());
}

}  // namespace
}  // namespace velmoria::whatsapp
