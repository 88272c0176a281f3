#include <gtest/gtest.h>

#include <sys/stat.h>

#include <thread>

#include "core/atomic_file.h"
#include "core/text/sha256.h"
#include "standins/updates/update_standin.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "whatsapp/release.h"

namespace velmoria::whatsapp {
namespace {

using standin::ScriptRule;
using standin::updates::UpdateStandin;
using testing::LogCapture;
using testing::TempDir;

constexpr const char* kAsset = "asset.bin";
const std::string kAssetPath = "/v0.6.0/asset.bin";

// The bytes repeat every 23 positions: seed 'a' gives a, h, o, v, f, since index 4 yields 28 % 23
// = 5. Two bodies of equal length but different seeds differ at each index, so their size gives
// nothing away and only the digest separates them.
std::string body_of(std::size_t size, char seed = 'a') {
  std::string body(size, '\0');
  for (std::size_t i = 0; i < size; ++i) body[i] = static_cast<char>(seed + (i * 7) % 23);
  return body;
}

// The mask drops the file type and keeps the permission bits along with setuid, setgid and sticky.
// A path that stat cannot read gives 0, the same answer as a file with no permission bits.
mode_t mode_of(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

// The members are public because the case table's lambdas reach them through a WhatsAppRelease&.
// Protected access from a derived test class would not allow that.
class WhatsAppRelease : public ::testing::Test {
 public:
  void SetUp() override {
    auto started = UpdateStandin::start();
    ASSERT_TRUE(started) << started.error();
    host_ = std::move(*started);
    settings_.base = host_->base_url();
  }

  ReleaseAsset asset(const std::string& body) const { return {kAsset, text::sha256_hex(body)}; }
  std::filesystem::path final_path() const { return dir_ / kAsset; }
  std::filesystem::path partial_path() const { return dir_ / (std::string(kAsset) + ".partial"); }
  std::size_t requests() const { return host_->requested_paths().size(); }

  // A chain of `hops` redirects from the asset's address, ending at the published body.
  void redirect_chain(int hops, const std::string& body) {
    // With five hops the asset's address leads to /hop/1, /hop/2, /hop/3, /hop/4 and then
    // /final/asset.bin: five redirects and a sixth request for the body. With one hop the first
    // address points straight at the final one.
    for (int i = 0; i < hops; ++i) {
      std::string from = i == 0 ? kAssetPath : "/hop/" + std::to_string(i);
      std::string to = i + 1 == hops ? "/final/asset.bin" : "/hop/" + std::to_string(i + 1);
      host_->script(ScriptRule{.path = from, .status = 302, .headers = {{"Location", to}}});
    }
    host_->publish("/final/asset.bin", body);
  }

  TempDir dir_;
  std::unique_ptr<UpdateStandin> host_;
  ReleaseSettings settings_;
};

TEST_F(WhatsAppRelease, FailedDownloadsLeaveNoFileBehind) {
  const std::string good = body_of(200000);
  struct Case {
    const char* name;
    std::function<void(WhatsAppRelease&)> arrange;
    std::string_view code;
    const char* log;  // a log line holding this, or none at all for nullptr
  };
  // Each case is judged against the digest of the good body. The 404 case arranges nothing, as the
  // loop has already withdrawn the asset, and the last case serves the right length with other
  // content, so it gets as far as the digest check and earns a different code from the rest.
  const std::vector<Case> cases = {
      {"404", [](WhatsAppRelease&) {}, kDownloadFailed, "[whatsapp] download failed: "},
      {"500", [](WhatsAppRelease& t) { t.host_->script(ScriptRule{.path = kAssetPath, .status = 500, .body = "busy"}); },
       kDownloadFailed, "[whatsapp] download failed: "},
      {"six redirects", [&](WhatsAppRelease& t) { t.redirect_chain(6, good); }, kDownloadFailed,
       "[whatsapp] download failed: "},
      {"one byte past 64 MiB",
       [](WhatsAppRelease& t) { t.host_->publish(kAssetPath, std::string(kMaxAssetBytes + 1, 'z')); }, kDownloadFailed,
       nullptr},
      {"other bytes", [&](WhatsAppRelease& t) { t.host_->publish(kAssetPath, body_of(200000, 'b')); }, kDownloadMismatch,
       "[whatsapp] asset.bin did not match its pinned SHA-256; not used"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    host_->clear_scripts();
    host_->withdraw(kAssetPath);
    // Made anew for each case and before the call, so that the checks below see just this case's
    // lines. That matters most for the oversized body, which must log no [whatsapp] line at all.
    LogCapture log;
    c.arrange(*this);
    auto result = ensure(settings_, dir_.path(), asset(good), false);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), IpcError::runtime(std::string(c.code)));
    EXPECT_FALSE(std::filesystem::exists(final_path()));
    EXPECT_FALSE(std::filesystem::exists(partial_path()));
    EXPECT_TRUE(std::filesystem::is_directory(dir_.path()));
    if (c.log)
      EXPECT_TRUE(log.contains(c.log)) << ::testing::PrintToString(log.all());
    else
      EXPECT_TRUE(log.containing("[whatsapp]").empty()) << ::testing::PrintToString(log.all());
  }
}

// Takes both limits from the accepted side; the failure table above holds their other side, with
// six redirects and one byte more than kMaxAssetBytes.
TEST_F(WhatsAppRelease, AcceptsFiveRedirectsAndExactly64MiB) {
  const std::string small = body_of(1000);
  redirect_chain(5, small);
  auto via_redirects = ensure(settings_, dir_.path(), asset(small), false);
  ASSERT_TRUE(via_redirects) << via_redirects.error().display();
  EXPECT_EQ(*read_file(final_path()), small);

  std::filesystem::remove(final_path());
  // The first half left a redirect scripted on the asset's address. It has to go before the large
  // body is published there, so that this half tests size alone.
  host_->clear_scripts();
  const std::string largest(kMaxAssetBytes, 'q');
  host_->publish(kAssetPath, largest);
  auto result = ensure(settings_, dir_.path(), asset(largest), false);
  ASSERT_TRUE(result) << result.error().display();
  EXPECT_EQ(std::filesystem::file_size(final_path()), kMaxAssetBytes);
  EXPECT_FALSE(std::filesystem::exists(partial_path()));
}

// A connection that breaks midway is an Io error and leaves its partial file, unlike the refused
// downloads above, which leave neither file. The kept bytes are not resumed: the next try begins
// the file again.
TEST_F(WhatsAppRelease, ACutBodyKeepsItsPartialFileUntilTheNextTryTruncatesIt) {
  const std::string good = body_of(300000);
  // A stale partial file, longer than anything this try will write.
  ASSERT_TRUE(write_file_atomic(partial_path(), std::string(1 << 20, 'j'), 0644));
  // The rule is spent after one request, so the second ensure() below gets the published body.
  // Only 5000 of the 300000 bytes arrive in the first try, and the 1 MiB stale file must shrink to
  // just those.
  host_->script(ScriptRule{.path = kAssetPath, .action = ScriptRule::Action::Cut, .body = good.substr(0, 5000), .times = 1});

  auto cut = ensure(settings_, dir_.path(), asset(good), false);
  ASSERT_FALSE(cut);
  EXPECT_EQ(cut.error().kind(), IpcError::Kind::Io);
  EXPECT_FALSE(std::filesystem::exists(final_path()));
  ASSERT_TRUE(std::filesystem::exists(partial_path()));
  EXPECT_EQ(*read_file(partial_path()), good.substr(0, 5000)) << "the stale bytes were truncated, not appended to";

  host_->publish(kAssetPath, good);
  auto whole = ensure(settings_, dir_.path(), asset(good), false);
  ASSERT_TRUE(whole) << whole.error().display();
  EXPECT_EQ(*whole, final_path());
  EXPECT_EQ(*read_file(final_path()), good);
  EXPECT_FALSE(std::filesystem::exists(partial_path()));
}

// With the host stopped before the call, success can come only from checking the file on disk. The
// odd mode 0640 would show up any attempt to set permissions on a file that is already there.
TEST_F(WhatsAppRelease, APresentVerifiedFileIsUsedWithoutTheNetwork) {
  const std::string good = body_of(4096);
  ASSERT_TRUE(write_file_atomic(final_path(), good, 0640));
  host_->stop();  // the network is off
  auto result = ensure(settings_, dir_.path(), asset(good), true);
  ASSERT_TRUE(result) << result.error().display();
  EXPECT_EQ(mode_of(final_path()), 0640u) << "its mode is left as it was";
}

// Three tries share one final path: a 404, a body with the wrong digest, then the right one. The
// old file must survive the first two, which means a download is checked before it takes the final
// name, and a failed try does not delete what was there.
TEST_F(WhatsAppRelease, AWrongFileIsReplacedOnlyByAVerifiedDownload) {
  const std::string good = body_of(4096);
  const std::string wrong = body_of(4096, 'm');
  ASSERT_TRUE(write_file_atomic(final_path(), wrong, 0644));

  auto failed = ensure(settings_, dir_.path(), asset(good), false);  // nothing published: 404
  ASSERT_FALSE(failed);
  EXPECT_EQ(*read_file(final_path()), wrong);

  host_->publish(kAssetPath, body_of(4096, 'n'));
  ASSERT_FALSE(ensure(settings_, dir_.path(), asset(good), false));
  EXPECT_EQ(*read_file(final_path()), wrong);

  host_->publish(kAssetPath, good);
  ASSERT_TRUE(ensure(settings_, dir_.path(), asset(good), false));
  EXPECT_EQ(*read_file(final_path()), good);
}

// The right bytes are served, so only the letter case of the pin can cause the mismatch: the
// digests are compared as text, with the computed one in lower case. The settings test below
// refuses upper-case pins at an earlier stage.
TEST_F(WhatsAppRelease, AnUpperCaseDigestNeverMatches) {
  const std::string good = body_of(4096);
  host_->publish(kAssetPath, good);
  ReleaseAsset upper = asset(good);
  for (auto& c : upper.sha256) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  auto result = ensure(settings_, dir_.path(), upper, false);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), IpcError::runtime(std::string(kDownloadMismatch)));
  EXPECT_FALSE(std::filesystem::exists(final_path()));
}

// A regular file stands where a parent folder would be needed. The zero request count shows that
// the folder is made before the network is asked for anything.
TEST_F(WhatsAppRelease, AFolderThatCannotBeCreatedIsAnIoError) {
  ASSERT_TRUE(write_file_atomic(dir_ / "blocker", "x"));
  auto result = ensure(settings_, dir_ / "blocker" / "bin", asset("x"), false);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind(), IpcError::Kind::Io);
  EXPECT_EQ(requests(), 0u);
}

// Adds two assets with bodies of different size and content, so that one can't pass for the other.
// The base SetUp must run first, since it starts the host that publish_both() uses.
class WhatsAppInstall : public WhatsAppRelease {
 public:
  void SetUp() override {
    WhatsAppRelease::SetUp();
    bridge_body_ = body_of(50000, 'c');
    wheel_body_ = body_of(7000, 'd');
    settings_.bridge = ReleaseAsset{"bridge-program", text::sha256_hex(bridge_body_)};
    settings_.tools = ReleaseAsset{"tools.whl", text::sha256_hex(wheel_body_)};
  }
  void publish_both() {
    host_->publish("/v0.6.0/bridge-program", bridge_body_);
    host_->publish("/v0.6.0/tools.whl", wheel_body_);
  }
  std::string bridge_body_;
  std::string wheel_body_;
};

TEST_F(WhatsAppInstall, MakesTheBridgeExecutableAndLeavesTheWheelPlain) {
  publish_both();
  auto installed = install(settings_, dir_.path());
  ASSERT_TRUE(installed) << installed.error().display();
  EXPECT_EQ(installed->bridge, dir_ / "bridge-program");
  EXPECT_EQ(installed->wheel, dir_ / "tools.whl");
  EXPECT_EQ(mode_of(installed->bridge) & 0111, 0111u);
  EXPECT_EQ(mode_of(installed->wheel) & 0111, 0u);
  // A second install only re-reads both files.
  ASSERT_TRUE(install(settings_, dir_.path()));
  // Two requests cover both installs, one for each asset. A second download would have made it
  // three or four.
  EXPECT_EQ(requests(), 2u);
}

// Only the wheel is published, so the bridge request gets a 404. The recorded paths prove the
// order: the bridge is asked for first, and its failure keeps the wheel from being requested.
TEST_F(WhatsAppInstall, ABridgeFailureEndsItBeforeTheWheel) {
  host_->publish("/v0.6.0/tools.whl", wheel_body_);
  auto installed = install(settings_, dir_.path());
  ASSERT_FALSE(installed);
  EXPECT_EQ(installed.error(), IpcError::runtime(std::string(kDownloadFailed)));
  EXPECT_EQ(host_->requested_paths(), std::vector<std::string>{"/v0.6.0/bridge-program"});
}

TEST_F(WhatsAppInstall, TwoInstallsAtOnceDownloadEachAssetOnce) {
  publish_both();
  // The slots start out as errors, so a thread that never stored a result would fail the loop
  // below. Each thread writes its own slot and both are joined before any is read, so no lock is
  // needed.
  std::vector<Expected<InstalledRelease, IpcError>> results(2, std::unexpected(IpcError::runtime("not run")));
  std::thread first([&] { results[0] = install(settings_, dir_.path()); });
  std::thread second([&] { results[1] = install(settings_, dir_.path()); });
  first.join();
  second.join();
  for (const auto& r : results) ASSERT_TRUE(r) << r.error().display();
  // Two installs that both downloaded would make four requests. Two means that one install used
  // the files the other had fetched.
  EXPECT_EQ(requests(), 2u);
  EXPECT_EQ(*read_file(dir_ / "bridge-program"), bridge_body_);
}

// Both bodies are there to be had, so the failure comes from the unset bridge pin alone. It
// carries the ordinary download code, yet no request is made.
TEST_F(WhatsAppInstall, NothingIsFetchedWithoutPinnedDigests) {
  publish_both();
  settings_.bridge.reset();
  EXPECT_FALSE(available(settings_));
  auto installed = install(settings_, dir_.path());
  ASSERT_FALSE(installed);
  EXPECT_EQ(installed.error(), IpcError::runtime(std::string(kDownloadFailed)));
  EXPECT_EQ(requests(), 0u);
}

TEST(WhatsAppReleaseSettings, SettingsReplaceTheBuildDefaults) {
  const std::string bridge_digest(64, 'a');
  const std::string tools_digest(64, 'b');
  auto env = std::make_shared<MapEnvironment>();
  // The trailing slash is deliberate: the folder address below must join to /v0.6.0 with a single
  // slash.
  env->set(std::string(kReleaseBaseVariable), "http://127.0.0.1:9/");
  env->set(std::string(kBridgeDigestVariable), bridge_digest);
  env->set(std::string(kToolsDigestVariable), tools_digest);
  Context context(env, std::make_shared<FakeClock>());
  auto settings = ReleaseSettings::from(context);
  EXPECT_EQ(settings.folder_address(), "http://127.0.0.1:9/v0.6.0");
  ASSERT_TRUE(settings.bridge);
  EXPECT_EQ(settings.bridge->name, bridge_asset_name());
  EXPECT_EQ(settings.bridge->sha256, bridge_digest);
  EXPECT_EQ(settings.tools.name, tools_wheel_name());
  EXPECT_EQ(settings.tools.sha256, tools_digest);
  EXPECT_TRUE(available(settings));

  // A pin counts only as 64 lower-case hex digits. The map is shared with the context, so a value
  // set here is seen by the next ReleaseSettings::from().
  const std::vector<std::pair<std::string, bool>> digests = {
      {std::string(64, 'A'), false}, {std::string(63, 'a'), false}, {std::string(63, 'a') + "g", false},
      {"", false}, {std::string(64, '0'), true}};
  for (const auto& [digest, pinned] : digests) {
    env->set(std::string(kBridgeDigestVariable), digest);
    EXPECT_EQ(available(ReleaseSettings::from(context)), pinned) << digest;
  }
  // The bridge never starts without its tools wheel (install fetches both), so a bridge pinned
  // alone is not offered either.
  env->set(std::string(kBridgeDigestVariable), bridge_digest);
  for (const std::string& digest : {std::string(63, 'b'), std::string(64, 'B')}) {
    env->set(std::string(kToolsDigestVariable), digest);
    EXPECT_FALSE(available(ReleaseSettings::from(context))) << digest;
  }
}

}  // namespace
}  // namespace velmoria::whatsapp
