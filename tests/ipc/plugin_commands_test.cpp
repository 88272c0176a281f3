// The shell's plugin commands: the one capability the interface holds (which keys, which window,
// which pages), and the dispatcher's route for them (a refusal before any plugin runs, a granted
// key answered by its plugin on the blocking pool, a granted key without a plugin not found).
#include <gtest/gtest.h>

#include <future>

#include "ipc/dispatcher.h"

namespace velmoria {
namespace {

CallingWindow ours(std::string label = "main") {
  CallingWindow window;
  window.label = std::move(label);
  window.embedded_page = true;
  return window;
}

TEST(PluginCapability, GrantsTheInterfaceItsHundredAndTwoCommands) {
  auto grant = PluginCapability::of_this_build();
  EXPECT_EQ(grant.commands.size(), 102u);
  auto in_group = [&](std::string_view group) {
    std::size_t n = 0;
    for (const auto& key : grant.commands)
      if (key.starts_with(fmt::format("plugin:{}|", group))) ++n;
    return n;
  };
  EXPECT_EQ(in_group("app"), 8u);
  EXPECT_EQ(in_group("event"), 4u);
  EXPECT_EQ(in_group("image"), 5u);
  EXPECT_EQ(in_group("menu"), 22u);
  EXPECT_EQ(in_group("path"), 8u);
  EXPECT_EQ(in_group("resources"), 1u);
  EXPECT_EQ(in_group("tray"), 12u);
  EXPECT_EQ(in_group("webview"), 4u);
  EXPECT_EQ(in_group("window"), 28u);
  EXPECT_EQ(in_group("deep-link"), 1u);
  EXPECT_EQ(in_group("notification"), 3u);
  EXPECT_EQ(in_group("process"), 2u);
  EXPECT_EQ(in_group("updater"), 4u);
  EXPECT_EQ(in_group("dialog"), 0u);
  EXPECT_EQ(in_group("opener"), 0u);
}

TEST(PluginCapability, AllowsTheUpdaterFromTheMainWindowsOwnPagesOnly) {
  auto grant = PluginCapability::of_this_build();
  for (const char* key : {"plugin:updater|check", "plugin:updater|download", "plugin:updater|install",
                          "plugin:updater|download_and_install", "plugin:notification|notify", "plugin:process|restart",
                          "plugin:window|title", "plugin:window|internal_toggle_maximize"})
    EXPECT_TRUE(grant.allows(key, ours())) << key;
  // Another window, even one whose label merely starts like the grant's, and a page from elsewhere.
  for (const char* label : {"settings", "main2", "Main", ""})
    EXPECT_FALSE(grant.allows("plugin:updater|check", ours(label))) << label;
  CallingWindow foreign;
  EXPECT_FALSE(grant.allows("plugin:updater|check", foreign));
}

TEST(PluginCapability, RefusesWhatTheGrantLeavesOut) {
  auto grant = PluginCapability::of_this_build();
  for (const char* key : {"plugin:dialog|open", "plugin:dialog|message", "plugin:opener|open_url", "plugin:notification|show",
                          "plugin:window|set_title", "plugin:window|close", "plugin:window|minimize", "plugin:window|hide",
                          "plugin:webview|create_webview", "plugin:updater|Check", "plugin:updater|check ",
                          "plugin:updater|", "plugin:|check", "updater|check"})
    EXPECT_FALSE(grant.allows(key, ours())) << key;
}

class PluginRouteTest : public ::testing::Test {
 protected:
  PluginRouteTest() : pools_(1, 1), app_(Context::process(), pools_, nullptr) {
    plugins_.add("plugin:updater|check", [this](const Json& args, AppHandle&) -> Expected<Json, std::string> {
      ++runs_;
      worker_ = std::this_thread::get_id();
      if (args.is_object() && args.value("fail", false)) return std::unexpected(std::string("the update host is unreachable"));
      return Json{{"version", "9.9.9"}};
    });
    plugins_.add("plugin:dialog|open", [this](const Json&, AppHandle&) -> Expected<Json, std::string> {
      ++runs_;
      return Json("/picked");
    });
  }

  // Dispatches; the reply when the name was handled, nothing when it was not found.
  std::optional<Reply> call(std::string name, CallingWindow window, Json args = nullptr) {
    auto promise = std::make_shared<std::promise<Reply>>();
    Invocation inv{std::move(name), std::move(args), std::move(window), [promise](Reply r) { promise->set_value(std::move(r)); }};
    auto future = promise->get_future();
    if (!Dispatcher(table_, app_, &plugins_).dispatch(std::move(inv))) return std::nullopt;
    EXPECT_EQ(future.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    return future.get();
  }

  Pools pools_;
  AppHandle app_;
  CommandTable table_;
  PluginCommands plugins_;
  std::atomic<int> runs_{0};
  std::thread::id worker_;
};

TEST_F(PluginRouteTest, AnswersAGrantedCommandFromItsPluginOffTheCallingThread) {
  auto reply = call("plugin:updater|check", ours());
  ASSERT_TRUE(reply);
  EXPECT_TRUE(reply->ok);
  EXPECT_EQ(reply->json, R"({"version":"9.9.9"})");
  EXPECT_NE(worker_, std::this_thread::get_id());

  auto failed = call("plugin:updater|check", ours(), Json{{"fail", true}});
  ASSERT_TRUE(failed);
  EXPECT_FALSE(failed->ok);
  EXPECT_EQ(failed->json, R"("the update host is unreachable")");
  EXPECT_EQ(runs_, 2);
}

TEST_F(PluginRouteTest, RefusesBeforeAnyPluginRuns) {
  // A plugin this build has, but the grant leaves out.
  auto dialog = call("plugin:dialog|open", ours());
  ASSERT_TRUE(dialog);
  EXPECT_FALSE(dialog->ok);
  EXPECT_EQ(dialog->json, R"("plugin:dialog|open is not allowed for this window")");
  CallingWindow foreign;
  auto elsewhere = call("plugin:updater|check", foreign);
  ASSERT_TRUE(elsewhere);
  EXPECT_FALSE(elsewhere->ok);
  auto other_window = call("plugin:updater|check", ours("settings"));
  ASSERT_TRUE(other_window);
  EXPECT_FALSE(other_window->ok);
  EXPECT_EQ(runs_, 0);
}

TEST_F(PluginRouteTest, AGrantedKeyWithoutItsPluginIsNotFound) {
  EXPECT_FALSE(call("plugin:updater|download_and_install", ours()).has_value());
  EXPECT_FALSE(call("plugin:window|title", ours()).has_value());
  // Without a plugin table every plugin key is not found, and no command of the table answers one.
  Invocation inv{"plugin:updater|check", Json(nullptr), ours(), [](Reply) { ADD_FAILURE() << "replied"; }};
  EXPECT_FALSE(Dispatcher(table_, app_).dispatch(std::move(inv)));
  EXPECT_EQ(runs_, 0);
}

}  // namespace
}  // namespace velmoria
