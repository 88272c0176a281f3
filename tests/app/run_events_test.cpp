// Run events: the application outlives its last window, a second activation brings the main
// window back (or rebuilds it, or explains in one notice why it cannot), and a clean exit removes
// this run's crash sentinel.
#include <gtest/gtest.h>

#include <fstream>

#include "app/run_events.h"
#include "support/log_capture.h"

namespace velmoria {
namespace {

// In-memory window host that the tests drive RunEvents against. It appends window operations to
// calls in the order they arrive and answers them from scripted error texts, where an empty text
// means success. The tests fire on_reopen or on_exit, then compare calls, notices, the captured
// log and the modal count they share with the handler.
class FakeWindows final : public WindowHost {
 public:
  struct Window {
    std::string show_error, unminimize_error, focus_error, visible_error;
    bool visible = false;
  };
  // Sets no unminimize_error, so windows built here never fail that step. The three texts are
  // taken in the order show, focus, visible.
  static Window window(std::string show_error, std::string focus_error, std::string visible_error, bool visible) {
    Window w;
    w.show_error = std::move(show_error);
    w.focus_error = std::move(focus_error);
    w.visible_error = std::move(visible_error);
    w.visible = visible;
    return w;
  }
  std::map<std::string, Window> windows;
  std::vector<std::string> calls;
  std::string create_error;
  std::string notice_error;
  std::vector<std::string> notices;
  // Callback of the latest notice that was raised. It stays set after being called, so a test can
  // fire the same dismissal twice.
  std::function<void()> dismiss;

  bool has(std::string_view label) const override { return windows.contains(std::string(label)); }
  // The map iterates in ascending byte order, so reversing gives the least helpful order: windows
  // alpha and zeta come back as zeta, alpha.
  std::vector<std::string> labels() const override {
    std::vector<std::string> out;
    for (const auto& [label, w] : windows) out.push_back(label);
    std::reverse(out.begin(), out.end());  // the handler must sort, not trust the order
    return out;
  }
  // Records the call before looking at the error, so a failed attempt shows up in calls just like
  // a successful one.
  Expected<void, std::string> step(std::string_view what, std::string_view label, const std::string& error) {
    calls.push_back(std::string(what) + " " + std::string(label));
    if (!error.empty()) return std::unexpected(error);
    return {};
  }
  // Indexing the map adds a default entry for an unknown label. Such a call succeeds and has()
  // then reports the window, so a test that expects no window should check calls as well.
  Expected<void, std::string> show(std::string_view l) override { return step("show", l, windows[std::string(l)].show_error); }
  Expected<void, std::string> unminimize(std::string_view l) override {
    return step("unminimize", l, windows[std::string(l)].unminimize_error);
  }
  Expected<void, std::string> focus(std::string_view l) override { return step("focus", l, windows[std::string(l)].focus_error); }
  Expected<bool, std::string> is_visible(std::string_view l) override {
    calls.push_back("is_visible " + std::string(l));
    const auto& w = windows[std::string(l)];
    if (!w.visible_error.empty()) return std::unexpected(w.visible_error);
    return w.visible;
  }
  Expected<void, std::string> create(const WindowConfig& config) override {
    calls.push_back("create " + config.label);
    if (!create_error.empty()) return std::unexpected(create_error);
    // Replaces any entry under the same label, scripted errors included, so a rebuilt window works
    // even when the old one did not.
    windows[config.label] = {};
    return {};
  }
  // Notices are kept apart from calls, so call lists compared in the tests do not show them. When
  // notice_error is set, neither the message nor the callback is stored, and dismiss still holds
  // the one from an earlier notice.
  Expected<void, std::string> raise_notice(std::string title, std::string message, std::function<void()> dismissed) override {
    EXPECT_EQ(title, "Velmoria could not open its window");
    if (!notice_error.empty()) return std::unexpected(notice_error);
    notices.push_back(std::move(message));
    dismiss = std::move(dismissed);
    return {};
  }
};

class RunEventsTest : public ::testing::Test {
 protected:
  std::vector<std::string> log() const { return log_.all(); }

  FakeWindows host_;
  std::atomic<std::uint64_t> modal_{0};
  // Takes references to host_ and modal_, so both must be declared above it. The single default
  // WindowConfig carries the label main, which is why a rebuild appears as "create main".
  RunEvents events_{host_, {WindowConfig{}}, {}, modal_};
  testing::LogCapture log_;  // after the handler: what building it logs is not under test
};

TEST_F(RunEventsTest, OnlyAnExitRequestWithoutACodeIsPrevented) {
  EXPECT_TRUE(RunEvents::prevent_exit(std::nullopt));
  EXPECT_FALSE(RunEvents::prevent_exit(0));
  EXPECT_FALSE(RunEvents::prevent_exit(3));
}

TEST_F(RunEventsTest, VisibleWindowsMeanNothingToDo) {
  host_.windows["main"] = {};
  events_.on_reopen(true);
  EXPECT_TRUE(host_.calls.empty());
  EXPECT_TRUE(log().empty());
}

TEST_F(RunEventsTest, TheMainWindowIsShownUnminimisedAndFocusedSilently) {
  host_.windows["main"] = {};
  // alpha sorts before main, so this second window proves that main is preferred by name and not
  // because it comes first.
  host_.windows["alpha"] = {};
  events_.on_reopen(false);
  EXPECT_EQ(host_.calls, (std::vector<std::string>{"show main", "unminimize main", "focus main"}));
  EXPECT_TRUE(log().empty());
}

TEST_F(RunEventsTest, WithoutAMainWindowTheFirstLabelInByteOrderIsTheTarget) {
  host_.windows["zeta"] = {};
  host_.windows["alpha"] = {};
  events_.on_reopen(false);
  EXPECT_EQ(host_.calls, (std::vector<std::string>{"show alpha", "unminimize alpha", "focus alpha"}));
}

TEST_F(RunEventsTest, AClosedWindowIsRebuiltFromItsConfiguration) {
  // The host has no windows at all, so there is nothing to show and the handler goes straight to
  // create.
  events_.on_reopen(false);
  EXPECT_EQ(host_.calls, (std::vector<std::string>{"create main"}));
  EXPECT_EQ(log(), (std::vector<std::string>{"[reopen] recreated the main window (it had been closed)"}));
  EXPECT_TRUE(host_.has("main"));
}

TEST_F(RunEventsTest, AFailedShowFallsBackToTheVisibilityQuestion) {
  struct Case {
    FakeWindows::Window window;
    std::vector<std::string> calls;
    std::vector<std::string> log;
  };
  // In the first case show fails but the window is visible, so the handler carries on with
  // unminimize and focus. In the second the visibility question itself fails, which counts as not
  // visible and leads to a rebuild. In the third show works, focus is refused and the window is
  // not visible, so it is rebuilt too; the focus error uses the same "could not show" log line.
  const Case cases[] = {
      {FakeWindows::window("no surface", "", "", true),
       {"show main", "is_visible main", "unminimize main", "focus main"},
       {"[reopen] could not show the existing window (no surface)"}},
      {FakeWindows::window("no surface", "", "gone", false),
       {"show main", "is_visible main", "create main"},
       {"[reopen] could not show the existing window (no surface)", "[reopen] the window did not appear; rebuilding instead",
        "[reopen] recreated the main window (it had been closed)"}},
      {FakeWindows::window("", "refused", "", false),
       {"show main", "unminimize main", "focus main", "is_visible main", "create main"},
       {"[reopen] could not show the existing window (refused)", "[reopen] the window did not appear; rebuilding instead",
        "[reopen] recreated the main window (it had been closed)"}},
  };
  for (const auto& c : cases) {
    // The earlier case may have rebuilt main without its errors, so the whole map is set again.
    // The same handler serves all cases, which works because none of them leaves a notice
    // outstanding.
    host_.windows = {{"main", c.window}};
    host_.calls.clear();
    log_.clear();
    events_.on_reopen(false);
    EXPECT_EQ(host_.calls, c.calls);
    EXPECT_EQ(log(), c.log);
    EXPECT_TRUE(host_.notices.empty());
  }
}

TEST_F(RunEventsTest, AVisibleWindowThatWillNotComeForwardRaisesTheNotice) {
  // Both show and focus fail, yet the window reports itself visible, so the notice says it is open
  // but will not come forward. The reason given is the later focus error, not "x".
  host_.windows["main"] = FakeWindows::window("x", "focus denied", "", true);
  events_.on_reopen(false);
  ASSERT_EQ(host_.notices.size(), 1u);
  EXPECT_EQ(log().back(), "[reopen] the dock click produced no window: the window is open but would not come forward "
                          "(focus denied)");
}

TEST_F(RunEventsTest, OneNoticeAtATimeAndTheModalCountFollowsIt) {
  // An empty window list leaves nothing to show and nothing to rebuild from, which reaches the
  // notice without any host error. This handler shares host_ and modal_ with the fixture's own.
  RunEvents empty_config(host_, {}, {}, modal_);
  empty_config.on_reopen(false);
  ASSERT_EQ(host_.notices.size(), 1u);
  EXPECT_EQ(host_.notices[0],
            "Velmoria is still running, but it could not open a window.\n\n"
            "Quit Velmoria (right-click its icon in the Dock and choose Quit), then open it again. It should come back "
            "within a few seconds.\n\n"
            "What went wrong: this build has no window configuration to rebuild from");
  EXPECT_EQ(log(), (std::vector<std::string>{
                       "[reopen] the dock click produced no window: this build has no window configuration to rebuild from"}));
  EXPECT_EQ(modal_.load(), 1u);
  EXPECT_TRUE(empty_config.notice_outstanding());

  // With the first notice still up, a second failure only logs: no new notice, and the count stays
  // at 1, so one dismissal is enough to bring it back to 0.
  empty_config.on_reopen(false);
  EXPECT_EQ(host_.notices.size(), 1u);
  EXPECT_EQ(log().back(), "[reopen] a stuck notice is already on screen; not stacking another");
  EXPECT_EQ(modal_.load(), 1u);

  host_.dismiss();
  EXPECT_EQ(modal_.load(), 0u);
  EXPECT_FALSE(empty_config.notice_outstanding());
  empty_config.on_reopen(false);
  EXPECT_EQ(host_.notices.size(), 2u);
  host_.dismiss();
  // The count is unsigned, so a plain decrement from 0 would wrap to 18446744073709551615. Firing
  // the used callback again must leave it at 0.
  modal_ = 0;
  host_.dismiss();  // never below zero
  EXPECT_EQ(modal_.load(), 0u);
}

TEST_F(RunEventsTest, ARebuildFailureNamesTheShellsError) {
  host_.create_error = "display closed";
  events_.on_reopen(false);
  ASSERT_EQ(host_.notices.size(), 1u);
  EXPECT_TRUE(host_.notices[0].ends_with("What went wrong: the window could not be rebuilt (display closed)"));
}

// If the failed notice kept its claim, the count would stay at 1 and the next reopen would take
// the "already on screen" path with nothing on screen.
TEST_F(RunEventsTest, ANoticeThatCannotBeRaisedReleasesTheCountAtOnce) {
  host_.create_error = "display closed";
  host_.notice_error = "no display";
  events_.on_reopen(false);
  EXPECT_EQ(modal_.load(), 0u);
  EXPECT_FALSE(events_.notice_outstanding());
  EXPECT_EQ(log().back(), "[reopen] the stuck notice could not be raised: no display");
  host_.notice_error.clear();
  // create_error is still set, so the rebuild fails again; only the notice works this time.
  events_.on_reopen(false);  // the next failure can raise one again
  EXPECT_EQ(host_.notices.size(), 1u);
  EXPECT_EQ(modal_.load(), 1u);
}

TEST_F(RunEventsTest, ACleanExitRemovesOnlyASentinelWithoutACrash) {
  auto folder = std::filesystem::path(::testing::TempDir()) / "run-events-exit";
  std::filesystem::create_directories(folder);
  struct Case {
    std::string text;
    bool removed;
  };
  // The probe's answer has three values: false (no crash) lets the file go, true (crash recorded)
  // keeps it, and nullopt (not a sentinel) keeps it. The last text would get false from the probe,
  // since it has the header and no "kind=", so its survival shows that the handler turns down the
  // invalid byte itself.
  const Case cases[] = {
      {"VELMORIA-CRASH-V1\npid=1\n", true},
      {"VELMORIA-CRASH-V1\npid=1\nkind=signal\n", false},
      {"not a sentinel", false},
      {"VELMORIA-CRASH-V1\npid=1\n\xff", false},  // not text: unreadable
  };
  for (const auto& c : cases) {
    auto path = folder / "pending-1.crash";
    // The temporary stream closes at the end of this statement, so the text is on disk before
    // on_exit reads it. Opening it also truncates a file that the previous case left behind.
    std::ofstream(path, std::ios::binary) << c.text;
    int boots = 0;
    ExitProbes probes;
    probes.pending_crash_path = [&] { return std::optional(path); };
    probes.crash_recorded = [](std::string_view text) -> std::optional<bool> {
      if (!text.starts_with("VELMORIA-CRASH-V1\n")) return std::nullopt;
      return text.find("kind=") != std::string_view::npos;
    };
    probes.record_unpainted_boot = [&] { ++boots; };
    log_.clear();
    RunEvents(host_, {}, probes, modal_).on_exit();
    EXPECT_EQ(!std::filesystem::exists(path), c.removed) << c.text;
    EXPECT_EQ(log().size(), c.removed ? 1u : 0u);
    if (c.removed) {
      EXPECT_EQ(log()[0], "[crash] clean exit — removed this run's arm-time sentinel");
    }
    // The boot probe runs once per exit, whether or not the sentinel was removed.
    EXPECT_EQ(boots, 1);
  }
  // Crash capture not armed: nothing to read, and no failure either.
  ExitProbes unarmed;
  // With no path, the crash probe must not be called, and it fails the test if it is. The boot
  // probe is left unset here, and the last handler below has no probes at all, so on_exit has to
  // skip the ones that are missing.
  unarmed.pending_crash_path = [] { return std::optional<std::filesystem::path>(); };
  unarmed.crash_recorded = [](std::string_view) -> std::optional<bool> { ADD_FAILURE(); return false; };
  RunEvents(host_, {}, unarmed, modal_).on_exit();
  RunEvents(host_, {}, {}, modal_).on_exit();
}

}  // namespace
}  // namespace velmoria
