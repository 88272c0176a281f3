// The launch-time checks (minimum client version against a loopback runtime, where the install
// folder lives), the signed update manifest with the update stand-in, the periodic check, and the
// reliability commands through the real registry.
#include <gtest/gtest.h>

#include <future>
#include <mutex>

#include <httplib.h>

#include "app/backend.h"
#include "app/reliability_hooks.h"
#include "app/updater.h"
#include "auth/keyring.h"
#include "commands/app/bundle_location.h"
#include "commands/app/client_update.h"
#include "reliability/signing.h"
#include "reliability/update_check.h"
#include "standins/updates/update_standin.h"
#include "support/backend_call.h"
#include "support/endless_server.h"
#include "support/log_capture.h"
#include "support/recording_events.h"
#include "support/temp_dir.h"

namespace velmoria {
namespace {
namespace fs = std::filesystem;
using velmoria::testing::LogCapture;
using velmoria::testing::TempDir;

TEST(ClientUpdate, ComparesNumericVersionsAndFailsOpen) {
  using commands::evaluate_requirements;
  auto body = [](std::string min) { return Json{{"min_client_version", min}}.dump(); };
  // `min` is the minimum as the server sent it, padding and prefix included; it is empty where the
  // reply gives no usable text.
  struct Case {
    std::uint16_t status;
    std::string body;
    bool required;
    std::optional<std::string> min;
  };
  const Case cases[] = {
      {200, body("0.0.125"), true, "0.0.125"},
      {200, body("0.0.124"), false, "0.0.124"},
      {200, body("0.0.99"), false, "0.0.99"},
      {200, body(" v0.1.0-beta.2 "), true, " v0.1.0-beta.2 "},
      {200, body("V0.1.0"), true, "V0.1.0"},
      {200, body("0.1"), false, "0.1"},
      {200, body("0.1.0.0"), false, "0.1.0.0"},
      {200, body("0.x.0"), false, "0.x.0"},
      // Unicode white space pads like ASCII space: no-break, ideographic and line separator.
      {200, body("\u00a00.1.0\u00a0"), true, "\u00a00.1.0\u00a0"},
      {200, body("\u30000.0.125\u2028"), true, "\u30000.0.125\u2028"},
      {200, body("\t0.0.124\n"), false, "\t0.0.124\n"},
      {200, body("   "), false, std::nullopt},
      {200, body("\u00a0\u3000"), false, std::nullopt},
      // A zero-width space is not white space: the text does not parse.
      {200, body("\u200b0.1.0"), false, "\u200b0.1.0"},
      {200, "{}", false, std::nullopt},
      {200, R"({"min_client_version":"9.0.0","min_client_version":"9.0.0"})", false, std::nullopt},
      {200, R"({"min_client_version":9})", false, std::nullopt},
      {426, body("0.1.0"), true, "0.1.0"},
      {500, body("0.1.0"), false, std::nullopt},
      {404, body("0.1.0"), false, std::nullopt},
  };
  for (const auto& c : cases) {
    // The running version is passed in, so the table does not change meaning when the build's own
    // version moves on.
    auto status = evaluate_requirements(c.status, c.body, "0.0.124");
    EXPECT_EQ(status.update_required, c.required) << c.body;
    EXPECT_EQ(status.min_version, c.min) << c.body;
    EXPECT_EQ(status.current_version, "0.0.124");
  }
}

TEST(ClientUpdate, AsksTheRuntimeWithTheClientVersionAndNothingElse) {
  httplib::Server server;
  // The handler runs on the server's thread, so its writes to the two header strings are guarded.
  std::mutex mutex;
  std::string version_header, authorization;
  server.Get("/client/requirements", [&](const httplib::Request& request, httplib::Response& response) {
    std::lock_guard lock(mutex);
    version_header = request.get_header_value("X-Velmoria-Client-Version");
    authorization = request.get_header_value("Authorization");
    // A 426 reply is read for its minimum like a 200 one; it is not treated as a failed request.
    response.status = 426;
    response.set_content(R"({"min_client_version":"99.0.0"})", "application/json");
  });
  // Binding comes before the serving thread starts, because the port number is needed for the URL
  // below.
  int port = server.bind_to_any_port("127.0.0.1");
  std::thread serving([&] { server.listen_after_bind(); });
  auto env = std::make_shared<MapEnvironment>();
  // The extra slashes must be trimmed before the path is joined on, since the server answers only
  // at exactly /client/requirements.
  env->set("VELMORIA_RUNTIME_URL", fmt::format("http://127.0.0.1:{}///", port));
  Context context(env, std::make_shared<SystemClock>());
  auto status = commands::fetch_requirements(context, "1.0.0");
  // Stopping and joining come before the header strings are read: after the join no handler can
  // still be writing, so the checks need no lock.
  server.stop();
  serving.join();
  ASSERT_TRUE(status) << status.error();
  EXPECT_TRUE(status->update_required);
  EXPECT_EQ(version_header, "1.0.0");
  // httplib gives an empty string for a header that is absent, so this shows that no credentials
  // went along.
  EXPECT_EQ(authorization, "");

  // The context holds this same environment object, so the next call sees the new address without
  // a new context.
  env->set("VELMORIA_RUNTIME_URL", "http://runtime.example.com");
  EXPECT_FALSE(commands::fetch_requirements(context, "1.0.0"));  // refused URL: the command fails open
  env->set("VELMORIA_RUNTIME_URL", fmt::format("http://127.0.0.1:{}", port));  // nobody listens now
  auto unreachable = commands::fetch_requirements(context, "1.0.0");
  // A runtime that cannot be reached is a successful answer of "no update required", unlike the
  // refused URL above, which is an error that the caller has to handle.
  ASSERT_TRUE(unreachable);
  EXPECT_EQ(*unreachable, (commands::ClientUpdateStatus{false, "1.0.0", std::nullopt}));
}

TEST(ClientUpdate, AnEndlessRequirementsReplyFailsOpenWithoutReadingItAll) {
  velmoria::testing::EndlessServer server;
  auto env = std::make_shared<MapEnvironment>();
  env->set("VELMORIA_RUNTIME_URL", server.base_url());
  Context context(env, std::make_shared<SystemClock>());
  const auto started = std::chrono::steady_clock::now();
  auto status = commands::fetch_requirements(context, "1.0.0");
  // Without a bound on the reply the fetch would go on for as long as the server keeps sending, so
  // the elapsed time is checked as well as the result.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
  ASSERT_TRUE(status) << status.error();
  EXPECT_EQ(*status, (commands::ClientUpdateStatus{false, "1.0.0", std::nullopt}));
  // Staying under a quarter of the amount at which the server gives up shows that the client ended
  // the transfer, not the server.
  EXPECT_LT(server.bytes_sent(), server.give_up_after() / 4);

  // The update manifest fetch has its own bound, and says so.
  auto manifest = https_fetch()(server.base_url() + "/updates/manifest.json");
  // An oversized manifest is an error with a reason, whereas an oversized requirements reply is
  // quietly taken as no requirement. The bound of 1048576 bytes is 1024 × 1024.
  ASSERT_FALSE(manifest);
  EXPECT_NE(manifest.error().find("the reply is longer than 1048576 bytes"), std::string::npos) << manifest.error();
}

TEST(BundleLocation, ProbesForRealAndGuessesOnlyAfterAFailure) {
  using commands::BundleLocationKind;
  TempDir temp("location");
  fs::create_directories(temp / "opt/studio/bin");
  std::ofstream(temp / "opt/studio/bin/velmoria-studio") << "x";
  std::ofstream(temp / "opt/studio/velmoria-bundle.manifest") << "{}";
  // A default status means that the folder can be updated in place. The build path and the missing
  // path below get the same answer, so a program that is not an installed bundle raises no notice.
  EXPECT_EQ(commands::bundle_location_for(temp / "opt/studio/bin/velmoria-studio"), commands::BundleLocationStatus{});
  EXPECT_EQ(commands::bundle_location_for(temp / "build/velmoria-studio"), commands::BundleLocationStatus{});
  EXPECT_EQ(commands::bundle_location_for(std::nullopt), commands::BundleLocationStatus{});
  // The probe writes a real file to find out whether the folder is writable; none may be left
  // behind, in the install folder or anywhere above it in the temp tree.
  for (const auto& entry : fs::recursive_directory_iterator(temp.path()))
    EXPECT_FALSE(entry.path().filename().string().starts_with(".velmoria-writability-probe-"));

  // The folder that holds it accepts files, the folder itself cannot be written (it is not there).
  EXPECT_EQ(commands::location_status_of(temp / "opt/gone"),
            (commands::BundleLocationStatus{false, BundleLocationKind::app_management_restricted}));
  // Neither this folder nor the one that would hold it accepts files, so no more exact reason can
  // be given than `other`.
  EXPECT_EQ(commands::location_status_of("/proc/1/studio"), (commands::BundleLocationStatus{false, BundleLocationKind::other}));
  // The mount folder is recognised whatever its letter case, and from the path alone: nothing has
  // to exist there.
  EXPECT_EQ(commands::location_status_of("/MEDIA/usb/studio"),
            (commands::BundleLocationStatus{false, BundleLocationKind::mounted_volume}));
  // The path lies under /media as well, so the `.mount_` part has to be tested before the
  // mounted-volume rule.
  EXPECT_EQ(commands::location_status_of("/media/usb/.mount_abc/studio"),
            (commands::BundleLocationStatus{false, BundleLocationKind::app_translocation}));
}

// ---- signed updates -----------------------------------------------------------------------------

struct PublishedUpdates {
  // A fresh key for each fixture, so a signature made in one test can never pass in another.
  reliability::SecretKey key = reliability::generate_secret_key();
  std::unique_ptr<standin::updates::UpdateStandin> standin = std::move(standin::updates::UpdateStandin::start().value());
  // Version 1.5.0 is above the 1.4.2 that updater() claims to run, and the platform key matches
  // the one given there; both are needed for a find.
  std::string manifest = Json{{"version", "1.5.0"},
                              {"platforms", {{"linux-x86_64", {{"url", "https://updates.example/v.tar.gz"}, {"signature", "c2ln"}}}}}}
                             .dump();
  std::string endpoint() const { return standin->base_url() + "/updates/manifest.json"; }
  std::string public_key() const { return reliability::public_key_file(key.public_key()); }
  // The served body and the signed body are separate arguments: equal texts give a valid pair,
  // different ones stand for a manifest altered after signing. The signature is served at the
  // manifest's path with .minisig added.
  void publish(const std::string& body, const std::string& signed_body) {
    standin->publish("/updates/manifest.json", body);
    standin->publish("/updates/manifest.json.minisig", reliability::sign_message(key, signed_body, "manifest"));
  }
  // The same key goes to the settings and to the verifying fetch, so a test that passes another
  // key changes the trust of the whole updater.
  Updater updater(std::string pubkey) const {
    UpdateSettings settings{{endpoint()}, pubkey, "1.4.2", "linux-x86_64"};
    return Updater(settings, reliability::verified_manifest_fetch(pubkey, https_fetch()));
  }
};

TEST(SignedUpdates, OnlyAManifestSignedWithTheBuildsKeyIsBelieved) {
  PublishedUpdates updates;
  updates.publish(updates.manifest, updates.manifest);
  auto found = updates.updater(updates.public_key()).check();
  ASSERT_TRUE(found) << found.error();
  // Two layers are opened here: the outer one says that the check worked, the inner one that it
  // found a newer version.
  ASSERT_TRUE(*found);
  EXPECT_EQ((*found)->version, "1.5.0");

  // A manifest altered after signing, one signed by someone else, one without its signature.
  updates.publish(updates.manifest, "something else");
  auto tampered = updates.updater(updates.public_key()).check();
  ASSERT_FALSE(tampered);
  EXPECT_EQ(tampered.error(), "the update manifest's signature is refused: the signature does not match the signed content");
  updates.publish(updates.manifest, updates.manifest);
  // Manifest and signature match again here, so the key alone causes the refusal, and its text
  // differs from that for altered content.
  auto stranger = updates.updater(reliability::public_key_file(reliability::generate_secret_key().public_key())).check();
  ASSERT_FALSE(stranger);
  EXPECT_NE(stranger.error().find("another key"), std::string::npos);
  // Only the signature is withdrawn. The manifest is still served, and must not be accepted on its
  // own.
  updates.standin->withdraw("/updates/manifest.json.minisig");
  auto unsigned_manifest = updates.updater(updates.public_key()).check();
  ASSERT_FALSE(unsigned_manifest);
  EXPECT_TRUE(unsigned_manifest.error().starts_with("the update manifest has no signature: ")) << unsigned_manifest.error();
}

TEST(PeriodicCheck, ARoundAskedForNowAnnouncesOnlyASignedNewerVersion) {
  LogCapture log;
  PublishedUpdates updates;
  Pools pools(1, 1);
  auto events = std::make_shared<testing::RecordingEvents>();
  {
    // The handle lives in an inner scope, so it is gone before the recorded events are counted;
    // the recorder is shared and outlives it.
    AppHandle app(Context::process(), pools, events);
    app.manage(std::make_shared<Updater>(updates.updater(updates.public_key())));

    // Altered after signing: one log line, no announcement.
    updates.publish(updates.manifest, "something else");
    check_for_updates_now(app);
    // The round runs in the background. Waiting for its log line keeps the valid manifest
    // published below from reaching the first round.
    ASSERT_TRUE(log.wait_for("[updater] periodic check failed: the update manifest's signature is refused", std::chrono::seconds(20)));

    updates.publish(updates.manifest, updates.manifest);
    check_for_updates_now(app);
    ASSERT_TRUE(events->wait_for(reliability::kUpdateAvailableEvent));
    // The round's own copies: the pool is done with the application before it goes.
    pools.blocking.shutdown();
  }
  EXPECT_EQ(events->payloads(reliability::kUpdateAvailableEvent), std::vector<Json>{Json("1.5.0")});
  // One event in total, so the refused round announced nothing under any other name either.
  EXPECT_EQ(events->all().size(), 1u);
}

TEST(PeriodicCheck, LogsFailuresAndAnnouncesFoundVersionsEveryTime) {
  LogCapture log;
  std::vector<std::string> announced;
  Expected<std::optional<std::string>, std::string> answer = std::unexpected(std::string("endpoint unreachable"));
  // Both callbacks capture by reference: assigning `answer` between cycles decides what the next
  // check returns.
  reliability::PeriodicUpdateCheck check([&] { return answer; }, [&](const std::string& v) { announced.push_back(v); });
  check.run_one_cycle();
  answer = std::optional<std::string>();
  check.run_one_cycle();
  answer = std::optional<std::string>("1.5.0");
  check.run_one_cycle();
  check.run_one_cycle();
  auto lines = log.all();
  EXPECT_EQ(announced, (std::vector<std::string>{"1.5.0", "1.5.0"}));
  // Four cycles give three lines: the failure, nothing for the cycle without a new version, and
  // one line for each find. A version found twice is announced twice, as there is no memory of
  // earlier rounds.
  EXPECT_EQ(lines, (std::vector<std::string>{"[updater] periodic check failed: endpoint unreachable",
                                             "[updater] periodic check (no webview required) found 1.5.0",
                                             "[updater] periodic check (no webview required) found 1.5.0"}));
}

// ---- the commands through the registry ----------------------------------------------------------

class ReliabilityCommands : public ::testing::Test {
 protected:
  Reply call(std::string name, const char* json) {
    return testing::call_command(backend_, std::move(name), Json::parse(json));
  }
  // The order of these members matters: the folder feeds the environment, the environment the
  // context, and the context the backend. They are destroyed in reverse, so the backend goes while
  // its folder still exists.
  TempDir home_{"reliability-commands"};
  // The cap of 1 MB is the 1048576 bytes that the footprint cases count against.
  std::shared_ptr<MapEnvironment> env_ = std::make_shared<MapEnvironment>(
      std::initializer_list<std::pair<const std::string, std::string>>{
          {"HOME", home_.path().string()}, {"VELMORIA_CACHE_CAP_MB", "1"}, {"VELMORIA_DISABLE_BOOT_WATCHDOG", ""}});
  Context context_{env_, std::make_shared<SystemClock>()};
  Backend backend_{context_, nullptr, testing::test_backend_options()};
};

TEST_F(ReliabilityCommands, AnswerTheirShapesAndRefusalTexts) {
  struct Case {
    const char* name;
    const char* payload;
    bool ok;
    std::string reply;
  };
  // The rows run in order on one backend. A reservation of 1048577 bytes is one over the cap and
  // is refused, while 1024 fits. Arming with the version "1/2" is not a failed command: it
  // succeeds and reports `unprotected` with a reason, so the caller can go on with an update that
  // cannot be rolled back.
  const Case cases[] = {
      {"crash_take_pending_reports", "{}", true, "[]"},
      {"boot_take_pending_records", "{}", true, "[]"},
      {"hang_watchdog_report_context", R"({"surface":"/home","scopeType":"personal"})", true, "null"},
      {"diagnostics_export_bundle", R"({"ids":["hang-1.txt"],"consented":false})", false,
       R"("diagnostics error: diagnostic reports are only shared when you choose to share them")"},
      {"diagnostics_export_bundle", R"({"ids":[],"consented":true})", false,
       R"("diagnostics error: no reports selected to export")"},
      {"footprint_reserve_cache", R"({"incomingBytes":1048577})", false,
       R"("io error: cache write of 1048577 B exceeds the cache budget of 1048576 B; refusing")"},
      {"footprint_reserve_cache", R"({"incomingBytes":-1})", false, ""},
      {"footprint_reserve_cache", R"({"incomingBytes":1024})", true, "null"},
      {"boot_watchdog_frontend_painted", R"({"surface":"root_error"})", true, "null"},
      {"update_rollback_take_events", "{}", true, "[]"},
      {"update_rollback_relaunching", R"({"version":"2.0.0"})", true, "null"},
      {"update_rollback_disarm", "{}", true, "null"},
      {"update_rollback_arm", R"({"toVersion":"1/2"})", true,
       R"({"status":"unprotected","reason":"invalid_version","detail":"the update did not name a usable version, so it cannot be tracked"})"},
      {"bundle_location_status", "{}", true, R"({"updatable_in_place":true,"kind":null})"},
  };
  for (const auto& c : cases) {
    auto reply = call(c.name, c.payload);
    EXPECT_EQ(reply.ok, c.ok) << c.name << " " << reply.json;
    // An empty expected reply means that only success or failure is checked, as for the negative
    // byte count.
    if (!c.reply.empty()) {
      EXPECT_EQ(reply.json, c.reply) << c.name;
    }
  }
  auto inbox = parse_json(call("diagnostics_inbox", "{}").json);
  ASSERT_TRUE(inbox);
  // The refused exports above must leave no report behind in the inbox.
  EXPECT_EQ((*inbox)["total"], 0);
  auto status = parse_json(call("footprint_status", "{}").json);
  ASSERT_TRUE(status);
  EXPECT_EQ((*status)["cache_cap_bytes"], 1048576);
  auto mcp = parse_json(call("footprint_mcp_status", "{}").json);
  ASSERT_TRUE(mcp);
  EXPECT_EQ((*mcp)["process_count"], 0);
}

}  // namespace
}  // namespace velmoria
