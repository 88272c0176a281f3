// The shell's configuration and the entry's decisions: the policy text, the window, the plugin
// settings, which mode the arguments choose and which plugins a start registers.
#include <gtest/gtest.h>

#include "app/app_context.h"
#include "runtime/client.h"
#include "app/entry.h"

namespace velmoria {
namespace {

// Checks the configuration generate_context builds from an asset collection and a ContextSettings,
// and the choices made at start by choose_mode from the arguments and by shell_plugins from the
// environment. Most configuration tests take fixed values from settings_for, so their expected
// texts do not depend on the build; two others read ContextSettings::of_this_build for what was
// compiled in. The tests share this empty constant collection and no changing state, so they can
// run in any order.
const AssetCollection kNoAssets{};

// The origins are on different hosts, so an expected policy or endpoint shows which setting it
// came from. The development flag is passed apart from the identifier and not derived from it; the
// calls here pass matching pairs.
ContextSettings settings_for(std::string bundle_identifier, bool development) {
  ContextSettings s;
  s.bundle_identifier = std::move(bundle_identifier);
  s.version = "1.2.3";
  s.runtime_origin = "https://runtime.example";
  s.identity_provider_origin = "https://idp.example";
  s.analytics_origin = "https://analytics.example";
  s.update_host = "https://updates.example";
  s.update_pubkey = "UFVCS0VZ";
  s.development = development;
  return s;
}

TEST(AppContext, ReleasePolicyListsTheDirectivesInOrderWithTheDevelopmentServer) {
  auto context = generate_context(kNoAssets, settings_for("com.velmoria.studio", false));
  // The whole text is compared, so the order of directives and sources counts as well as their
  // presence. The runtime origin belongs to img-src, the identity and analytics origins to
  // connect-src, and the update host appears nowhere.
  EXPECT_EQ(context.content_security_policy.render(),
            "default-src 'self' velmoria:; script-src 'self'; worker-src 'self'; style-src 'self' 'unsafe-inline'; "
            "img-src 'self' data: blob: velmoria: https://runtime.example; frame-src 'none'; object-src 'none'; "
            "connect-src 'self' velmoria: http://localhost:3000 ws://localhost:3000 https://idp.example "
            "https://analytics.example");
}

// The policy is a literal of the build: both channels list the same connection origins.
TEST(AppContext, BothChannelsListTheSameConnectionOrigins) {
  const std::vector<std::string> expected{"'self'",           "velmoria:", "http://localhost:3000", "ws://localhost:3000",
                                          "https://idp.example", "https://analytics.example"};
  for (bool development : {false, true}) {
    auto context = generate_context(
        kNoAssets, settings_for(development ? "com.velmoria.studio.dev" : "com.velmoria.studio", development));
    const auto* connect = context.content_security_policy.sources("connect-src");
    // Fatal, because the next line dereferences the pointer.
    ASSERT_NE(connect, nullptr);
    EXPECT_EQ(*connect, expected) << (development ? "development" : "release");
  }
}

TEST(AppContext, ThisBuildIsDevelopmentUnlessItCarriesTheReleaseIdentifier) {
  auto s = ContextSettings::of_this_build();
  // Compares the flag with the identifier instead of a fixed value, so the test holds in a build
  // of either channel.
  EXPECT_EQ(s.development, s.bundle_identifier != "com.velmoria.studio");
  EXPECT_FALSE(s.version.empty());
}

// The shell, the runtime client's header, the update check and telemetry all report one release.
TEST(AppContext, TheVersionIsThisRelease) {
  // The literal has to move with the release number. The two sources are checked apart, so a
  // failure shows which one lagged.
  EXPECT_EQ(ContextSettings::of_this_build().version, "0.0.124");
  EXPECT_EQ(runtime::client_version(), "0.0.124");
}

TEST(AppContext, HasOneMainWindowAndThePluginSettings) {
  auto context = generate_context(kNoAssets, settings_for("com.velmoria.studio", false));
  // Fatal, since front() on an empty list is undefined.
  ASSERT_EQ(context.windows.size(), 1u);
  const auto& main = context.windows.front();
  EXPECT_EQ(main.label, "main");
  EXPECT_EQ(main.title, "Velmoria");
  EXPECT_EQ(main.width, 1200);
  EXPECT_EQ(main.height, 800);
  EXPECT_EQ(main.min_width, 800);
  EXPECT_EQ(main.min_height, 600);
  EXPECT_EQ(context.asset_origin, "velmoria://app");

  const Json* deep_link = context.plugin("deep-link");
  ASSERT_NE(deep_link, nullptr);
  // The pointer walks desktop, then schemes, then element 0; a missing step throws and fails the
  // test.
  EXPECT_EQ(deep_link->at(Json::json_pointer("/desktop/schemes/0")), "velmoria-studio");
  EXPECT_EQ(deep_link->at("mobile"), Json::array());
  const Json* updater = context.plugin("updater");
  ASSERT_NE(updater, nullptr);
  // The endpoint is the update host with the manifest path appended. Comparing the whole array
  // also rejects a second endpoint.
  EXPECT_EQ(updater->at("endpoints"), Json::array({"https://updates.example/updates/manifest.json"}));
  EXPECT_EQ(updater->at("pubkey"), "UFVCS0VZ");
  // The opener is registered by shell_plugins but has no settings, so its lookup gives null.
  EXPECT_EQ(context.plugin("opener"), nullptr);

  auto dev = generate_context(kNoAssets, settings_for("com.velmoria.studio.dev", true));
  // A development build declares the same scheme; the setup hook's channel check then notes the drift.
  EXPECT_EQ(dev.plugin("deep-link")->at(Json::json_pointer("/desktop/schemes/0")), "velmoria-studio");
}

TEST(Entry, TheFirstExactSentinelFlagChoosesTheSentinelMode) {
  struct Case {
    std::vector<std::string> args;
    bool sentinel;
    std::string arm_id;
  };
  // The flag must match a whole argument, so the form with "=" starts normally. What follows the
  // flag is taken as the id without a look at its content, even when it is the flag again.
  const Case cases[] = {
      {{"velmoria-studio"}, false, ""},
      {{"velmoria-studio", "--velmoria-rollback-sentinel", "arm-1"}, true, "arm-1"},
      {{"velmoria-studio", "--velmoria-rollback-sentinel"}, true, ""},  // last: empty arm id
      {{"velmoria-studio", "--velmoria-rollback-sentinel", "--velmoria-rollback-sentinel"},
       true,
       "--velmoria-rollback-sentinel"},
      {{"velmoria-studio", "--velmoria-rollback-sentinel=arm-1"}, false, ""},
      {{"--velmoria-rollback-sentinel", "x"}, true, "x"},  // the program's own position counts
      {{"velmoria-studio", "velmoria-studio://onboarding/team-admin"}, false, ""},
      {{}, false, ""},
  };
  for (const auto& c : cases) {
    auto mode = choose_mode(c.args);
    EXPECT_EQ(mode.rollback_sentinel, c.sentinel) << testing::PrintToString(c.args);
    EXPECT_EQ(mode.arm_id, c.arm_id) << testing::PrintToString(c.args);
  }
  EXPECT_EQ(run_rollback_sentinel("arm-1"), 0);
}

TEST(Entry, PluginsRegisterInOrderAndTheOptOutOnlyForExactlyOne) {
  struct Case {
    std::optional<std::string> value;
    bool opt_out;
  };
  // The value is compared as text, with no trimming or number parsing: " 1" and "01" do not opt
  // out. Unset and empty are separate cases with the same result.
  const Case cases[] = {{std::nullopt, false}, {"1", true},  {"0", false},   {"", false},
                        {" 1", false},         {"1 ", false}, {"01", false}, {"yes", false}};
  for (const auto& c : cases) {
    auto env = std::make_shared<MapEnvironment>();
    if (c.value) env->set("VELMORIA_PRODUCT_ANALYTICS_OPTOUT", *c.value);
    Context context(env, std::make_shared<FakeClock>());
    std::vector<std::string> names;
    for (const auto& plugin : shell_plugins(context)) names.push_back(plugin.name);
    std::vector<std::string> expected{"updater", "single-instance", "deep-link", "process", "dialog", "opener", "notification"};
    // The opt-out goes in at index 1, between updater and single-instance, making eight names out
    // of seven.
    if (c.opt_out) expected.insert(expected.begin() + 1, "analytics-optout");
    EXPECT_EQ(names, expected) << c.value.value_or("(unset)");
  }
  auto env = std::make_shared<MapEnvironment>();
  env->set("VELMORIA_PRODUCT_ANALYTICS_OPTOUT", "1");
  // The Context is a temporary that ends with this statement, so the checks below use just the
  // returned list.
  auto plugins = shell_plugins(Context(env, std::make_shared<FakeClock>()));
  ASSERT_EQ(plugins[1].page_start_scripts.size(), 1u);
  EXPECT_EQ(plugins[1].page_start_scripts[0],
            "try { localStorage.setItem(\"velmoria.studio.product-analytics.optout\", \"1\"); } catch (_) {}");
  for (const auto& plugin : plugins) {
    // Comparing the two booleans tests both directions: the opt-out plugin has a script, and no
    // other plugin brings one.
    EXPECT_EQ(plugin.page_start_scripts.empty(), plugin.name != "analytics-optout") << plugin.name;
  }
}

}  // namespace
}  // namespace velmoria
