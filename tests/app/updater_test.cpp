// The updater's check: which manifests announce an update, and which endpoints it will ask.
#include <gtest/gtest.h>

#include "app/updater.h"

namespace velmoria {
namespace {

// Each test starts from these values: one HTTPS endpoint, a key, the running version 1.4.2 and the
// platform linux-x86_64. The expectations below hang on them: 1.5.0 counts as newer, 1.4.2 and
// 1.3.0 do not, and a manifest's "platforms" object needs a linux-x86_64 entry to offer a build.
UpdateSettings settings(std::vector<std::string> endpoints = {"https://updates.example/updates/manifest.json"}) {
  return UpdateSettings{std::move(endpoints), "UFVCS0VZ", "1.4.2", "linux-x86_64"};
}

TEST(Updater, ComparesVersionsNumerically) {
  struct Case {
    std::string_view a, b;
    // Holds the sign of a against b, or nullopt when either text is not a version, so a malformed
    // version never passes for an equal or older one.
    std::optional<int> order;
  };
  // Parts compare as numbers: 1.4.10 is above 1.4.9, though as text "1" sorts before "9". A
  // leading v is dropped, a pre-release ranks below its release and build metadata does not count.
  // Two or four parts, or a letter in place of a number, give no order.
  const Case cases[] = {
      {"1.4.2", "1.4.2", 0},      {"1.4.10", "1.4.9", 1},   {"v2.0.0", "1.99.99", 1}, {"1.5.0-beta.1", "1.5.0", -1},
      {"1.5.0+build.7", "1.5.0", 0}, {"1.4", "1.4.0", std::nullopt}, {"1.4.x", "1.4.0", std::nullopt},
      {"", "1.0.0", std::nullopt}, {"1.2.3.4", "1.2.3", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(compare_versions(c.a, c.b), c.order) << c.a << " vs " << c.b;
}

TEST(Updater, AnnouncesOnlyANewerSignedBuildForThisPlatform) {
  auto manifest = [](std::string version, Json platforms) {
    return Json{{"version", version}, {"notes", "Fixes"}, {"pub_date", "2025-01-02T03:04:05Z"}, {"platforms", platforms}}
        .dump();
  };
  Json linux_build{{"linux-x86_64", {{"url", "https://updates.example/v.tar.gz"}, {"signature", "c2ln"}}}};

  // The result has two layers: the outer one says whether the manifest could be read, the inner
  // one whether it holds an update. Both must be checked before the fields are used.
  auto newer = read_update_manifest(manifest("1.5.0", linux_build), settings());
  ASSERT_TRUE(newer && *newer);
  EXPECT_EQ((*newer)->version, "1.5.0");
  EXPECT_EQ((*newer)->url, "https://updates.example/v.tar.gz");
  EXPECT_EQ((*newer)->signature, "c2ln");
  EXPECT_EQ((*newer)->notes, "Fixes");

  auto current = read_update_manifest(manifest("1.4.2", linux_build), settings());
  ASSERT_TRUE(current);
  EXPECT_FALSE(*current);
  // The version is weighed before the platforms are looked at: an older manifest with no builds is
  // "no update", while a newer one without a fitting build is an error, as the first refused case
  // shows.
  auto older = read_update_manifest(manifest("1.3.0", Json::object()), settings());
  ASSERT_TRUE(older);
  EXPECT_FALSE(*older);

  // Apart from the last body, each case breaks one thing in an otherwise good manifest: the
  // platform, the URL scheme, the signature or the version.
  const std::pair<std::string, std::string_view> refused[] = {
      {manifest("1.5.0", Json{{"darwin-aarch64", linux_build["linux-x86_64"]}}), "the update 1.5.0 has no build for linux-x86_64"},
      {manifest("1.5.0", Json{{"linux-x86_64", {{"url", "http://updates.example/v.tar.gz"}, {"signature", "c2ln"}}}}),
       "the update 1.5.0 has no signed HTTPS archive for linux-x86_64"},
      {manifest("1.5.0", Json{{"linux-x86_64", {{"url", "https://updates.example/v.tar.gz"}}}}),
       "the update 1.5.0 has no signed HTTPS archive for linux-x86_64"},
      {manifest("latest", linux_build), "the update manifest names no valid version (latest)"},
      {"[1]", "the update manifest is not a JSON object"},
  };
  for (const auto& [body, error] : refused) {
    auto result = read_update_manifest(body, settings());
    ASSERT_FALSE(result) << body;
    EXPECT_EQ(result.error(), error);
  }
}

TEST(Updater, AsksOnlyHttpsEndpointsAndNothingWithoutAKey) {
  std::vector<std::string> asked;
  auto fetch = [&](const std::string& url) -> Expected<std::string, std::string> {
    // Recorded before the answer is chosen, so that an endpoint that fails is listed too.
    asked.push_back(url);
    if (url.find("down") != std::string::npos) return std::unexpected(url + ": Couldn't connect to server");
    return Json{{"version", "1.4.2"}}.dump();
  };
  Updater updater(settings({"http://plain.example/m.json", "https://down.example/m.json", "https://up.example/m.json"}),
                  fetch);
  auto result = updater.check();
  ASSERT_TRUE(result) << result.error();
  EXPECT_FALSE(*result);
  // The plain HTTP endpoint is passed over without a request, the failing one does not end the
  // check, and the third one's 1.4.2 settles it as no update.
  EXPECT_EQ(asked, (std::vector<std::string>{"https://down.example/m.json", "https://up.example/m.json"}));

  asked.clear();
  auto keyless = settings();
  keyless.pubkey.clear();
  auto refused = Updater(keyless, fetch).check();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "this build takes no updates: it carries no update verification key");
  EXPECT_TRUE(asked.empty());

  // With no HTTPS endpoint to ask, the check is an error and not "no update".
  auto none = Updater(settings({"http://plain.example/m.json"}), fetch).check();
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), "the update endpoint is not HTTPS: http://plain.example/m.json");
}

TEST(Updater, AnswersThePluginCheckAsTheInterfaceReadsIt) {
  Json linux_build{{"linux-x86_64", {{"url", "https://updates.example/v.tar.gz"}, {"signature", "c2ln"}}}};
  std::string published = Json{{"version", "1.5.0"}, {"notes", "Fixes"}, {"pub_date", "2025-01-02T03:04:05Z"},
                               {"platforms", linux_build}}
                              .dump();
  // Captures published by reference, so assigning a new manifest below changes what the next check
  // receives.
  auto fetch = [&](const std::string&) -> Expected<std::string, std::string> { return published; };
  auto found = updater_check_answer(Updater(settings(), fetch));
  ASSERT_TRUE(found);
  // Comparing the dumped text pins the key order as well as the names: pub_date becomes date,
  // notes becomes body, and currentVersion comes from the settings.
  EXPECT_EQ(found->dump(), R"({"version":"1.5.0","currentVersion":"1.4.2","date":"2025-01-02T03:04:05Z","body":"Fixes"})");

  published = Json{{"version", "1.4.2"}, {"platforms", linux_build}}.dump();
  auto current = updater_check_answer(Updater(settings(), fetch));
  ASSERT_TRUE(current);
  // No update is a JSON null, distinct from the failed check below, which stays an error with the
  // fetch's own text.
  EXPECT_TRUE(current->is_null());

  auto down = [](const std::string& url) -> Expected<std::string, std::string> { return std::unexpected(url + " answered HTTP 503"); };
  auto failed = updater_check_answer(Updater(settings(), down));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "https://updates.example/updates/manifest.json answered HTTP 503");
}

TEST(Updater, ReadsItsSettingsFromTheContext) {
  const AssetCollection none{};
  ContextSettings s;
  s.bundle_identifier = "com.velmoria.studio";
  s.version = "0.3.0";
  s.update_host = "https://updates.example";
  s.update_pubkey = "UFVCS0VZ";
  auto u = update_settings(generate_context(none, s));
  // The context carries only the host; the manifest path is appended to it here.
  EXPECT_EQ(u.endpoints, std::vector<std::string>{"https://updates.example/updates/manifest.json"});
  EXPECT_EQ(u.pubkey, "UFVCS0VZ");
  EXPECT_EQ(u.current_version, "0.3.0");
}

TEST(Updater, TheRealFetchRefusesPlainHttp) {
  auto body = https_fetch()("http://127.0.0.1:9/updates/manifest.json");
  ASSERT_FALSE(body);
  // Only the URL is looked for, so the rest of the message may be reworded.
  EXPECT_NE(body.error().find("http://127.0.0.1:9/updates/manifest.json"), std::string::npos) << body.error();
}

}  // namespace
}  // namespace velmoria
