// The setup hook and the two launch measurements it starts: what they log, what they leave alone,
// and the state the hook leaves for the commands and the router.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <condition_variable>
#include <set>
#include <thread>

#include "app/backend.h"
#include "app/launch_footprint.h"
#include "app/setup_hook.h"
#include "app/tenants_hydration.h"
#include "auth/scope_bridge.h"
#include "commands/agent/agent_run.h"
#include "commands/app/pending_nav.h"
#include "core/text/base64.h"
#include "platform/dialogs.h"
#include "core/app_paths.h"
#include "core/channel.h"
#include "support/log_capture.h"

namespace velmoria {
namespace {

// Fixture shared by the suites below through aliases: TEST_F takes the suite name from the alias,
// so LaunchFootprint, TenantsHydration and SetupHook report separately while using one class.
// Capture starts when the fixture is built, before the test body, so lines logged while a test
// sets up its objects count too unless clear_log is called.
class LoggedTest : public ::testing::Test {
 protected:
  std::vector<std::string> log() const { return log_.all(); }
  void clear_log() { log_.clear(); }

  testing::LogCapture log_;
};

class FakeFootprint final : public FootprintOperations {
 public:
  // Distinct values, so a limit passed to the wrong step shows in calls. The ull suffix matters:
  // 2048 << 20 is 2147483648, one more than a 32-bit int can hold.
  FootprintCaps caps{2048ull << 20, 500ull << 20, 10240ull << 20, std::chrono::hours(24 * 14)};
  ClearedFiles tmp, cache;
  ReclaimOutcome reclaim;
  ClearedCaches agent;
  std::optional<std::string> provider;
  std::vector<std::string> calls;
  std::mutex mutex;
  std::condition_variable agent_capped;

  FootprintCaps caps_from_env() override { return caps; }
  ClearedFiles clear_tmp(const std::filesystem::path& p) override {
    // Only the last path component is recorded, which keeps the expected text independent of where
    // the temp folder lies.
    calls.push_back("tmp " + p.filename().string());
    return tmp;
  }
  ClearedFiles evict_cache(const std::filesystem::path& p, std::uint64_t cap, std::chrono::seconds age,
                           std::chrono::system_clock::time_point) override {
    calls.push_back(fmt::format("cache {} {} {}", p.filename().string(), cap, age.count()));
    return cache;
  }
  ReclaimOutcome reclaim_app_data(const std::filesystem::path&, const std::filesystem::path& c, std::uint64_t cap) override {
    calls.push_back(fmt::format("reclaim {} {}", c.filename().string(), cap));
    return reclaim;
  }
  ClearedCaches cap_agent_caches(std::uint64_t cap) override {
    std::lock_guard lock(mutex);
    calls.push_back(fmt::format("agent {}", cap));
    agent_capped.notify_all();
    return agent;
  }
  // Not recorded in calls; whether the check took place shows only in the log.
  std::optional<std::string> cloud_sync_provider(const std::filesystem::path&, const std::filesystem::path&) override {
    return provider;
  }
};

// Empties the folder first, so files from an earlier run cannot affect permissions or counts. Each
// test needs its own name, or one would wipe the other's folder.
std::filesystem::path temp_folder(std::string_view name) {
  auto folder = std::filesystem::path(::testing::TempDir()) / name;
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  return folder;
}

// HOME is the only variable set, so folders derived from the environment land under the given home
// and nothing is read from the real user's settings.
Context context_with_home(const std::filesystem::path& home) {
  auto env = std::make_shared<MapEnvironment>();
  env->set("HOME", home.string());
  return Context(env, std::make_shared<FakeClock>());
}

using LaunchFootprint = LoggedTest;

TEST_F(LaunchFootprint, ReportsWhatTheSweepFreedAndWarnsOnce) {
  auto folder = temp_folder("footprint-app-data");
  auto context = context_with_home(folder.parent_path());
  auto ops = std::make_shared<FakeFootprint>();
  // With the cache result below, the files add up to 2 + 1 + 0 = 3 and the bytes to 300000 +
  // 224288 = 524288, exactly half of 1048576. The report shows that as 0 MB, which pins how a
  // partial megabyte is printed.
  ops->tmp = {2, 300000};
  ops->cache = {1, 224288};
  // Nothing was reclaimed, but the flag says the folder is still over its limit, which produces
  // the first warning.
  ops->reclaim = {{0, 0}, true};
  ops->agent = {2, 3u << 20};
  ops->provider = "iCloud Drive";
  LaunchFootprintSweep sweep(context, ops, folder);
  sweep.run_one_cycle();

  // The fake creates no folders, so both of these come from the sweep itself.
  EXPECT_TRUE(std::filesystem::is_directory(folder / "cache"));
  EXPECT_TRUE(std::filesystem::is_directory(folder / "tmp"));
  // The order is part of the check: tmp, cache, reclaim, agent caches. The age limit arrives in
  // seconds, 14 * 24 * 3600 = 1209600.
  EXPECT_EQ(ops->calls, (std::vector<std::string>{"tmp tmp", fmt::format("cache cache {} {}", 500ull << 20, 14 * 24 * 3600),
                                                  fmt::format("reclaim cache {}", 2048ull << 20),
                                                  fmt::format("agent {}", 10240ull << 20)}));
  EXPECT_EQ(log(), (std::vector<std::string>{
                       "[footprint] launch sweep: reclaimed 3 file(s), 0 MB (cache+tmp only; real data untouched).",
                       "[footprint] WARNING: app-data dir exceeds the 2048 MB cap and only non-evictable data remains. "
                       "Nothing was deleted.",
                       "[footprint] WARNING: app-data dir is inside iCloud Drive (consumer cloud-sync). Cache/index churn "
                       "there risks the sync-storm freeze; app data belongs on a local disk.",
                       "[footprint] removed 2 idle build cache(s), 3 MB, to stay under 10240 MB."}));

  // Later cycles only cap the agent caches.
  clear_log();
  ops->calls.clear();
  // An empty result makes the agent step silent. The reclaim flag and the provider are still set,
  // so the empty log below shows that both warnings belong to the first cycle alone.
  ops->agent = {};
  sweep.run_one_cycle();
  EXPECT_EQ(ops->calls, (std::vector<std::string>{fmt::format("agent {}", 10240ull << 20)}));
  EXPECT_TRUE(log().empty());
}

TEST_F(LaunchFootprint, NothingToRemoveLogsNothingAndWithoutAHomeNoCloudCheck) {
  auto folder = temp_folder("footprint-quiet");
  auto env = std::make_shared<MapEnvironment>();
  Context no_home(env, std::make_shared<FakeClock>());
  auto ops = std::make_shared<FakeFootprint>();
  // A provider is scripted on purpose: without HOME the sweep must not ask for it, otherwise the
  // cloud-sync warning would appear in the log.
  ops->provider = "OneDrive";
  LaunchFootprintSweep sweep(no_home, ops, folder);
  sweep.run_one_cycle();
  EXPECT_TRUE(log().empty());
}

TEST_F(LaunchFootprint, TheThreadRunsTheFirstCycleAtOnce) {
  auto folder = temp_folder("footprint-thread");
  auto ops = std::make_shared<FakeFootprint>();
  auto context = context_with_home(folder);
  LaunchFootprintSweep sweep(context, ops, folder);
  sweep.start();
  // Declared after the sweep, so it is released before the sweep's destructor joins the thread.
  // The other way round, the thread could block on this mutex in cap_agent_caches while the
  // destructor waits for it.
  std::unique_lock lock(ops->mutex);
  // A full launch cycle makes four calls. The predicate also covers a cycle that finished before
  // the wait began, and the 30 seconds are only an upper bound.
  EXPECT_TRUE(ops->agent_capped.wait_for(lock, std::chrono::seconds(30), [&] { return ops->calls.size() == 4; }));
}

// The sweep a start makes waits for the start to be over; one stopped before then touches nothing.
TEST_F(LaunchFootprint, AFirstDelayStoppedBeforeItEndsRunsNoCycle) {
  auto folder = temp_folder("footprint-delayed");
  auto ops = std::make_shared<FakeFootprint>();
  auto context = context_with_home(folder);
  {
    // The hour is far longer than the test may take, so the destructor has to wake the waiting
    // thread instead of letting the delay run out.
    LaunchFootprintSweep sweep(context, ops, folder, std::chrono::hours(1));
    sweep.start();
  }  // stopped and joined here
  std::unique_lock lock(ops->mutex);
  EXPECT_TRUE(ops->calls.empty());
  EXPECT_TRUE(log().empty());
}

TEST_F(LaunchFootprint, AFirstDelayThatEndsRunsTheLaunchCycle) {
  auto folder = temp_folder("footprint-delay-ends");
  auto ops = std::make_shared<FakeFootprint>();
  auto context = context_with_home(folder);
  // Short enough to run out during the test. All four steps must follow, which shows that the
  // delay postpones the launch cycle and does not replace it with a later, agent-only one.
  LaunchFootprintSweep sweep(context, ops, folder, std::chrono::milliseconds(50));
  sweep.start();
  std::unique_lock lock(ops->mutex);
  EXPECT_TRUE(ops->agent_capped.wait_for(lock, std::chrono::seconds(30), [&] { return ops->calls.size() == 4; }));
}

using TenantsHydration = LoggedTest;

TEST_F(TenantsHydration, CountsRowsThatDoNotKnowTheirCredentialNeed) {
  struct Case {
    // Within a row, nullopt means the need is unknown, while false is a known answer and is not
    // counted.
    Expected<std::vector<std::optional<bool>>, std::string> rows;
    std::vector<std::string> log;
  };
  // An empty index and a fully known one log nothing. The third has five rows, two of them
  // nullopt, hence "2 of 5". A read error gives a single "skipped" line that carries the error
  // text.
  const Case cases[] = {
      {std::vector<std::optional<bool>>{}, {}},
      {std::vector<std::optional<bool>>{true, false}, {}},
      {std::vector<std::optional<bool>>{true, std::nullopt, false, std::nullopt, true},
       {"[tenants-index] 2 of 5 tenant rows hydrate requires_personal_credential=None (grounding renders an Unknown "
        "scope until a routine response carries the signal; VMA-3605)"}},
      {std::unexpected(std::string("tenants.json is malformed: expected an object")),
       {"[tenants-index] hydration measurement skipped: tenants.json is malformed: expected an object"}},
  };
  for (const auto& c : cases) {
    clear_log();
    measure_tenants_index_hydration([&] { return c.rows; });
    EXPECT_EQ(log(), c.log);
  }
}

using SetupHook = LoggedTest;

ContextSettings settings(std::string bundle) {
  ContextSettings s;
  s.bundle_identifier = std::move(bundle);
  return s;
}

// The returned scheme follows from the bundle identifier in every case; the configured one is only
// compared with it. A wrong, missing or non-string scheme, such as the number 7, changes the log
// but not the result, and the latter two are reported as None.
TEST_F(SetupHook, TheLinkSchemeIsTheChannelsAndADriftIsLogged) {
  const AssetCollection none{};
  struct Case {
    std::string bundle;
    Json deep_link;  // null: no settings for the plugin
    std::string scheme;
    std::string log;
  };
  const Case cases[] = {
      {"com.velmoria.studio", Json{{"desktop", {{"schemes", {"velmoria-studio"}}}}}, "velmoria-studio", ""},
      {"com.velmoria.studio.dev", Json{{"desktop", {{"schemes", {"velmoria-studio-dev"}}}}}, "velmoria-studio-dev", ""},
      {"com.velmoria.studio.dev", Json{{"desktop", {{"schemes", {"velmoria-studio"}}}}}, "velmoria-studio-dev",
       "[workos] deep-link scheme config drift (VMA-2626): config declares Some(\"velmoria-studio\") but channel "
       "identity \"com.velmoria.studio.dev\" implies \"velmoria-studio-dev\"; using \"velmoria-studio-dev\""},
      {"com.velmoria.studio", Json{{"mobile", Json::array()}}, "velmoria-studio",
       "[workos] deep-link scheme config drift (VMA-2626): config declares None but channel identity "
       "\"com.velmoria.studio\" implies \"velmoria-studio\"; using \"velmoria-studio\""},
      {"com.velmoria.studio", nullptr, "velmoria-studio",
       "[workos] deep-link scheme config drift (VMA-2626): config declares None but channel identity "
       "\"com.velmoria.studio\" implies \"velmoria-studio\"; using \"velmoria-studio\""},
      {"com.velmoria.studio", Json{{"desktop", {{"schemes", {7}}}}}, "velmoria-studio",
       "[workos] deep-link scheme config drift (VMA-2626): config declares None but channel identity "
       "\"com.velmoria.studio\" implies \"velmoria-studio\"; using \"velmoria-studio\""},
  };
  for (const auto& c : cases) {
    clear_log();
    auto context = generate_context(none, settings(c.bundle));
    // A null entry removes the plugin's settings altogether, which differs from the "mobile" case,
    // where settings exist but have no desktop part.
    if (c.deep_link.is_null())
      context.plugin_settings.erase("deep-link");
    else
      context.plugin_settings["deep-link"] = c.deep_link;
    EXPECT_EQ(check_link_scheme(context), c.scheme);
    auto lines = log();
    if (c.log.empty()) {
      EXPECT_TRUE(lines.empty()) << c.bundle;
    } else {
      ASSERT_EQ(lines.size(), 1u);
      // Only the start of the line is compared, so wording after the chosen scheme can change
      // without breaking the test.
      EXPECT_TRUE(lines[0].starts_with(c.log)) << lines[0];
    }
  }
}

TEST_F(SetupHook, LeavesTheStateTheCommandsAndTheRouterNeed) {
  auto home = temp_folder("setup-home");
  auto context = context_with_home(home);
  // An older start left the data folder open to other users.
  const std::filesystem::path app_data = home / ".local/share" / std::string(configured_bundle_identifier());
  std::filesystem::create_directories(app_data);
  using std::filesystem::perms;
  // Replaces the mode with 0705. The folder already exists when the back end starts, so creating
  // folders with the right mode is not enough: the start must also tighten this one to 0700.
  std::filesystem::permissions(app_data, perms::owner_all | perms::others_read | perms::others_exec);
  auto ops = std::make_shared<FakeFootprint>();
  // Declared before the options whose callback refers to it, and read again after the back end is
  // gone.
  std::atomic<int> hydration_reads{0};
  BackendOptions options;
  options.opener = std::make_shared<RecordingOpener>();
  options.setup.footprint = ops;
  options.setup.tenants_index_flags = [&]() -> Expected<std::vector<std::optional<bool>>, std::string> {
    ++hydration_reads;
    return std::vector<std::optional<bool>>{};
  };
  {
    Backend backend(context, nullptr, options);
    EXPECT_EQ(backend.setup().app_data, app_data);
    // The application's own folders are the member's alone.
    for (auto folder : {resolve_app_data(context), resolve_product_folder(context), resolve_member_config_folder(context)}) {
      ASSERT_TRUE(folder);
      EXPECT_EQ(std::filesystem::status(*folder).permissions(), perms::owner_all) << folder->string();
    }
    EXPECT_EQ(backend.setup().redirect_scheme, expected_link_scheme(configured_bundle_identifier()));
    // The identity is also published through the channel namespace, for code that has no access to
    // the back end object.
    EXPECT_EQ(channel::bundle_identity(), configured_bundle_identifier());
    EXPECT_NE(backend.app().state<commands::PendingDeepLinkNav>(), nullptr);
    EXPECT_NE(backend.app().state<DeepLinkServices>(), nullptr);
    ASSERT_NE(backend.app().state<SetupThreads>(), nullptr);
    EXPECT_NE(backend.app().state<SetupThreads>()->footprint, nullptr);

    // The router is registered: an allowed link becomes the pending navigation.
    std::vector<std::string> args{"velmoria-studio", "--unrelated", "velmoria-studio://onboarding/team-member"};
    // The program name and the unknown flag must be ignored. In the link, "onboarding" stands
    // where a URL has its host, yet it becomes the first path segment, giving
    // "/onboarding/team-member".
    backend.open_links(args);
    auto pending = backend.app().state<commands::PendingDeepLinkNav>()->peek();
    ASSERT_TRUE(pending);
    EXPECT_EQ(pending->path, "/onboarding/team-member");
  }
  // A back end ended before the late starts reached the measurement never took it, nor does later.
  std::this_thread::sleep_for(LoopThread::kLateStart + std::chrono::milliseconds(500));
  // The pause above runs 500 ms past the late-start delay, so a job that had survived the back end
  // would have had time to raise this count.
  EXPECT_EQ(hydration_reads.load(), 0);
}

// The start's own jobs (the hydration measurement, the stored servers' respawn, the WhatsApp
// start) wait for the late starts: a back end that lives past them runs each once, one that ends
// first neither runs them nor waits for them.
TEST_F(SetupHook, TheStartsOwnJobsRunOnceForABackEndThatOutlivesTheLateStarts) {
  auto home = temp_folder("setup-late-home");
  auto context = context_with_home(home);
  // The first back end is destroyed right after its checks, well within the delay. The second may
  // live for three times the delay, which leaves slack on a slow machine.
  struct Case {
    const char* name;
    std::chrono::milliseconds lives;
    int reads;
  } cases[] = {
      {"ends at once", std::chrono::milliseconds(0), 0},
      {"outlives the late starts", LoopThread::kLateStart * 3, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::atomic<int> hydration_reads{0};
    BackendOptions options;
    options.opener = std::make_shared<RecordingOpener>();
    options.setup.footprint = std::make_shared<FakeFootprint>();
    options.setup.tenants_index_flags = [&]() -> Expected<std::vector<std::optional<bool>>, std::string> {
      ++hydration_reads;
      return std::vector<std::optional<bool>>{};
    };
    {
      Backend backend(context, nullptr, options);
      auto* threads = backend.app().state<SetupThreads>();
      ASSERT_NE(threads, nullptr);
      // All three jobs are held here from the start, even for the back end that ends before any of
      // them runs.
      EXPECT_EQ(threads->one_shot.size(), 3u);
      const auto until = std::chrono::steady_clock::now() + c.lives;
      // Polls every 20 ms and stops at the first read, so the passing case does not use up its
      // whole allowance.
      while (std::chrono::steady_clock::now() < until && hydration_reads.load() == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      if (c.reads) std::this_thread::sleep_for(std::chrono::milliseconds(100));  // a second run would show
    }
    // Waits until after the jobs would have been due, or a count of 0 would prove nothing.
    if (!c.reads) std::this_thread::sleep_for(LoopThread::kLateStart + std::chrono::milliseconds(500));
    EXPECT_EQ(hydration_reads.load(), c.reads);
  }
}

// Under the usual umask, every folder a start makes in a fresh home (the XDG bases it needs, the
// data and product folders, the cache and tmp folders of the launch sweep) is the member's alone.
TEST_F(SetupHook, EveryFolderAStartMakesIsTheMembersAlone) {
  auto home = temp_folder("private-start-home");
  auto context = context_with_home(home);
  auto ops = std::make_shared<FakeFootprint>();
  BackendOptions options;
  options.opener = std::make_shared<RecordingOpener>();
  options.setup.footprint = ops;
  options.setup.tenants_index_flags = []() -> Expected<std::vector<std::optional<bool>>, std::string> {
    return std::vector<std::optional<bool>>{};
  };
  // With 022 a plainly created folder gets 0755, so 0700 can only come from the code under test; a
  // stricter inherited mask such as 077 would hide a folder made carelessly. The mask belongs to
  // the whole process, so it is put back once the back end and its threads are gone.
  const mode_t umask_before = ::umask(022);
  {
    Backend backend(context, nullptr, options);
    // The launch sweep's first cycle (which makes cache and tmp) has run.
    std::unique_lock lock(ops->mutex);
    // Without this wait the back end could end before the sweep has made cache and tmp. The lock
    // is released before the back end is destroyed, so the sweep thread is not held up.
    EXPECT_TRUE(ops->agent_capped.wait_for(lock, std::chrono::seconds(30), [&] { return ops->calls.size() >= 4; }));
  }
  ::umask(umask_before);

  const auto app_data = resolve_app_data(context).value();
  for (const char* leaf : {"cache", "tmp"}) EXPECT_TRUE(std::filesystem::is_directory(app_data / leaf)) << leaf;
  std::vector<std::string> open_folders;
  std::size_t folders = 0;
  for (auto it = std::filesystem::recursive_directory_iterator(home); it != std::filesystem::recursive_directory_iterator();
       ++it) {
    // is_directory follows symbolic links, so links are left out explicitly: the mode seen would
    // be that of their target.
    if (!it->is_directory() || it->is_symlink()) continue;
    ++folders;
    // The mask drops the setuid, setgid and sticky bits and compares only the nine permission
    // bits.
    if ((it->status().permissions() & std::filesystem::perms::all) != std::filesystem::perms::owner_all)
      open_folders.push_back(it->path().string());
  }
  // Guards against passing on an empty tree. The five are .local, share, the data folder, and
  // cache and tmp inside it; the iterator does not visit home itself.
  EXPECT_GE(folders, 5u);
  EXPECT_EQ(open_folders, std::vector<std::string>{});
}

// The dialogs both programs register with their window (velmoria-headless's are scripted).
class ClosedDialogs final : public Dialogs {
 public:
  Expected<void, std::string> message(std::string, std::string, Level, std::function<void()>) override { return {}; }
  void pick_folder(std::string, Chosen chosen) override { chosen(std::nullopt); }
  void save_file(std::string, std::string, Chosen chosen) override { chosen(std::nullopt); }
};

// Builds a token of three parts joined by dots: a header and a payload, each in unpadded
// base64url, then the fixed text "sig", which is not a computed signature. The doubled braces are
// fmt's escape for literal ones, so user_me and 600 give {"sub":"user_me","exp":600}.
std::string bearer_of(std::string_view subject, std::uint64_t expires) {
  auto part = [](std::string_view json) { return text::base64url_encode(json, text::Base64Padding::without); };
  return part(R"({"alg":"none"})") + "." + part(fmt::format(R"({{"sub":"{}","exp":{}}})", subject, expires)) + ".sig";
}

// The schema is described when first asked for, once, even when two threads ask at the same time:
// every command in the table's order, with the named types they reach.
TEST_F(SetupHook, TheRegistryDescribesEveryCommandOnceWhenAsked) {
  auto home = temp_folder("schema-home");
  auto context = context_with_home(home);
  BackendOptions options;
  options.setup.footprint = std::make_shared<FakeFootprint>();
  options.setup.tenants_index_flags = []() -> Expected<std::vector<std::optional<bool>>, std::string> {
    return std::vector<std::optional<bool>>{};
  };
  options.register_window_plugins = [](AppHandle& app) { app.manage<Dialogs>(std::make_shared<ClosedDialogs>()); };
  Backend backend(context, nullptr, std::move(options));

  // Each thread writes its own element and both are read only after join, so the array needs no
  // lock. Equal addresses show that both callers got the same registry.
  const CommandRegistry* seen[2] = {};
  std::thread other([&] { seen[0] = &backend.registry(); });
  seen[1] = &backend.registry();
  other.join();
  EXPECT_EQ(seen[0], seen[1]);
  const auto& registry = backend.registry();
  const auto& entries = registry.table.entries();
  ASSERT_EQ(registry.descriptions.size(), entries.size());
  // Descriptions and table entries are matched by index, so the order has to agree as well as the
  // number.
  for (std::size_t i = 0; i < entries.size(); ++i) EXPECT_EQ(registry.descriptions[i].name, entries[i]->name());
  const auto described = studio_builder();
  // Compares against a freshly built description, so the expected number of types follows the code
  // instead of being fixed here.
  EXPECT_EQ(registry.types.size(), described->types.size());
}

// The registry and state as velmoria-headless assembles them: every managed state a command takes
// is there, and so is the state the agent run reads to start the member's GitHub relay. Only the
// studio window's own plugins are left to velmoria-studio.
TEST_F(SetupHook, EveryStateACommandTakesIsManaged) {
  auto home = temp_folder("managed-state-home");
  auto context = context_with_home(home);
  BackendOptions options;
  options.setup.footprint = std::make_shared<FakeFootprint>();
  options.setup.tenants_index_flags = []() -> Expected<std::vector<std::optional<bool>>, std::string> {
    return std::vector<std::optional<bool>>{};
  };
  options.register_window_plugins = [](AppHandle& app) { app.manage<Dialogs>(std::make_shared<ClosedDialogs>()); };
  Backend backend(context, nullptr, std::move(options));

  // States that may be absent from this assembly. Any other missing state is collected with its
  // command's name, so one run lists them all.
  const std::set<std::string_view> studio_window_only = {"ProcessControl", "Notifier", "MainLoop", "WebviewWindows"};
  std::vector<std::string> missing;
  std::size_t states = 0;
  for (const auto& entry : backend.registry().table.entries())
    for (const auto& arg : entry->args()) {
      // Other kinds of argument do not come from managed state and have no lookup to check.
      if (arg.kind != ArgKind::State) continue;
      ++states;
      ASSERT_NE(arg.managed, nullptr) << entry->name();
      if (!arg.managed(backend.app()) && !studio_window_only.contains(arg.type))
        missing.push_back(fmt::format("{}: {}", entry->name(), arg.type));
    }
  // Without this, a table with no state arguments would pass with an empty missing list.
  EXPECT_GT(states, 0u);
  EXPECT_EQ(missing, std::vector<std::string>{});

  auto* lookup = backend.app().state<commands::GithubMemberLookup>();
  ASSERT_NE(lookup, nullptr);
  ASSERT_TRUE(lookup->member);
  // Taken from the context's fake clock, so the expiry checks below do not depend on real time.
  const auto now = static_cast<std::uint64_t>(*auth::unix_seconds(context));
  // The member is returned only when one is given, the token's subject matches it and the expiry
  // lies after now. An expiry equal to now already counts as expired, and without a given member a
  // valid token is not enough.
  EXPECT_EQ(lookup->member("user_me", bearer_of("user_me", now + 600)), "user_me");
  EXPECT_EQ(lookup->member("user_me", bearer_of("user_else", now + 600)), std::nullopt);
  EXPECT_EQ(lookup->member("user_me", bearer_of("user_me", now)), std::nullopt) << "expired";
  EXPECT_EQ(lookup->member(std::nullopt, bearer_of("user_me", now + 600)), std::nullopt);
}

TEST(SetupHookDeathTest, NoApplicationDataFolderStopsTheStart) {
  // The threadsafe style runs the test binary again for the child process instead of continuing
  // from a bare fork, which matters because a back end starts threads and other tests may have
  // done so in this process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto env = std::make_shared<MapEnvironment>();  // neither HOME nor XDG_DATA_HOME
  Context context(env, std::make_shared<FakeClock>());
  BackendOptions options;
  options.opener = std::make_shared<RecordingOpener>();
  // The constructor runs in the child only, and the text is matched against what the child writes
  // to stderr before it dies.
  EXPECT_DEATH(Backend(context, nullptr, options),
               "app_data_dir resolves on supported platforms");
}

}  // namespace
}  // namespace velmoria
