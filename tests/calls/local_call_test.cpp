// The local call commands through the back end's dispatcher, against the runtime stand-in's call
// pipeline: end states, the live processor's reuse and retirement, and calls carried to COMPLETE.
#include <gtest/gtest.h>

#include <future>
#include <stdexcept>

#include "calls/own_call_world.h"
#include "commands/calls/local_call.h"
#include "calls/unit_fixtures.h"
#include "router_invoke/call_consumer/consumer_state.h"
#include "standins/runtime/routes_calls.h"

namespace velmoria::calls {
namespace {

using testing::kMember;
using testing::kTenant;

const std::string kOwner = "6f1c2d3e-4b5a-4c6d-8e7f-a0b1c2d3e4f5";
// Braced and in upper case on purpose: the last check of the busy test expects the live record to
// hold this exact text, so an owner id is not rewritten to a common form.
const std::string kOtherOwner = "{0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D}";
const std::string kCall = "call_" + std::string(64, 'c');

class LocalCallCommands : public testing::OwnCallWorld {
 protected:
  Json cycle(const std::string& owner = kOwner, const std::string& tenant = kTenant) {
    return ok("local_call_cycle", Json{{"tenantId", tenant}, {"ownerId", owner}}.dump());
  }
  static Json view(std::string state, Json cause = nullptr) {
    return Json{{"state", std::move(state)}, {"max_cause", std::move(cause)}};
  }
  CallConsumerState& consumer() { return *app().state<CallConsumerState>(); }
  std::vector<std::string> targets() {
    std::vector<std::string> out;
    for (const auto& r : standin_->requests())
      if (r.path.starts_with("/calls")) out.push_back(r.method + " " + r.path);
    return out;
  }
};

TEST_F(LocalCallCommands, ArgumentsOutsideTheirFormAreRefusedWithoutTouchingTheState) {
  const std::pair<std::string, std::string> cases[] = {
      {"not-a-uuid", kTenant}, {"", kTenant}, {kOwner, "bad tenant"}, {kOwner, ""}, {kOwner + "0", kTenant},
      // The URN and braced forms wrap the hyphenated text, never the bare 32 digits.
      {"urn:uuid:6f1c2d3e4b5a4c6d8e7fa0b1c2d3e4f5", kTenant}, {"{6f1c2d3e4b5a4c6d8e7fa0b1c2d3e4f5}", kTenant}};
  for (const auto& [owner, tenant] : cases)
    EXPECT_EQ(err("local_call_cycle", Json{{"tenantId", tenant}, {"ownerId", owner}}.dump()),
              "runtime error: call_processing_unavailable")
        << owner << " / " << tenant;
  // A refusal must come before any processor is created and before any call request is sent.
  EXPECT_FALSE(consumer().live);
  EXPECT_TRUE(targets().empty());
  // Every UUID text form is an owner id.
  for (auto owner : {kOwner, kOtherOwner, std::string("urn:uuid:") + kOwner, std::string("6f1c2d3e4b5a4c6d8e7fa0b1c2d3e4f5")})
    EXPECT_EQ(cycle(owner), view("WAITING")) << owner;
}

TEST_F(LocalCallCommands, AnotherWorkspaceWaitsAndNoSessionCloses) {
  EXPECT_EQ(cycle(kOwner, "other-team"), view("WAITING"));
  EXPECT_EQ(cycle(), view("WAITING")) << "an empty listing";
  ASSERT_TRUE(consumer().live);
  // Holding a shared pointer keeps the record alive after the consumer drops it, so its drain flag
  // can still be read below.
  auto first = consumer().live;
  EXPECT_EQ(cycle(kOwner, "other-team"), view("WAITING"));
  EXPECT_TRUE(first->drain->load()) << "the processor of that owner is drained";
  EXPECT_FALSE(consumer().live) << "and dropped, being idle";

  EXPECT_EQ(cycle(), view("WAITING"));
  // The session goes but the workspace stays active. That is what separates CLOSED from the
  // WAITING given for a workspace that is not the active one.
  app().state<auth::ActiveWorkOSSession>()->set(std::nullopt);
  auto live = consumer().live;
  EXPECT_EQ(cycle(), view("CLOSED"));
  // Losing the session sets the stop flag, where the change of workspace above set the drain flag.
  EXPECT_TRUE(live->stop->load());
}

TEST_F(LocalCallCommands, SignOutStopsTheLiveProcessorOfAnyOwner) {
  // The processor belongs to another owner than the default one, and sign-out names no owner, so
  // it has to stop whichever processor is live.
  EXPECT_EQ(cycle(kOtherOwner), view("WAITING"));
  auto live = consumer().live;
  ASSERT_TRUE(live);
  ok("auth_sign_out");
  EXPECT_TRUE(live->stop->load());
  EXPECT_FALSE(consumer().live);
  // Sign-out keeps the active workspace; with its session gone the call closes.
  EXPECT_EQ(cycle(), view("CLOSED")) << "the workspace stays active after sign-out, without a session";
}

TEST_F(LocalCallCommands, ACycleOfARunningProcessorAnswersBusyAndCloseSetsAFlag) {
  EXPECT_EQ(cycle(), view("WAITING"));
  auto live = consumer().live;
  {
    // The test holds the lock while it runs cycles. A cycle that waited for the lock would hang
    // here, so BUSY has to be answered without waiting.
    std::lock_guard running(live->mutex);  // as a cycle in another window holds it
    EXPECT_EQ(cycle(), view("BUSY"));
    EXPECT_EQ(cycle(kOtherOwner), view("BUSY")) << "another window cannot replace a running processor";
    // The refused replacement still leaves its mark: the running processor has been told to drain.
    EXPECT_TRUE(live->drain->load());
    // Closing must not wait for the lock either. With drain false it sets the stop flag and leaves
    // the record in place.
    EXPECT_EQ(ok("local_call_close", Json{{"ownerId", kOwner}, {"drain", false}}.dump()), Json(nullptr));
    EXPECT_TRUE(live->stop->load());
    EXPECT_EQ(consumer().live, live) << "kept until idle";
  }
  // An owner that matches nothing gets the same null answer and changes nothing, even though the
  // processor is idle by now.
  EXPECT_EQ(ok("local_call_close", Json{{"ownerId", "no-such-owner"}, {"drain", true}}.dump()), Json(nullptr));
  EXPECT_EQ(consumer().live, live);
  EXPECT_EQ(cycle(kOtherOwner), view("WAITING"));
  EXPECT_NE(consumer().live, live) << "replaced once idle";
  EXPECT_EQ(consumer().live->owner, kOtherOwner);
}

TEST_F(LocalCallCommands, ACallWithoutUnitsLeftIsCommittedToComplete) {
  // Seeded without leases, so the call has no unit to work on and can go from READY straight to
  // COMPLETE in the second cycle.
  standin::seed_call(standin_->store(), {.member = kMember, .call_id = kCall});
  EXPECT_EQ(cycle(), view("WAITING"));
  // The claim starts the job; with no unit to lease it answers a status and the call is let go.
  EXPECT_EQ(standin::call_phase(standin_->store(), kCall), "READY");
  EXPECT_EQ(cycle(), view("WAITING"));
  EXPECT_EQ(standin::call_phase(standin_->store(), kCall), "COMPLETE");
  const auto sent = targets();
  EXPECT_NE(std::find(sent.begin(), sent.end(), "POST /calls/" + kCall + "/processing/commit"), sent.end());
  // The discovery file lives under the application data folder, named for member and workspace.
  auto key = processor_key(kTenant, kMember);
  ASSERT_TRUE(key);
  bool found = false;
  // The search is recursive because the test fixes the file's name, the processor key with
  // ".json", and not its folder below the home directory.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(home_.path()))
    found = found || entry.path().filename() == *key + ".json";
  EXPECT_TRUE(found);
}

TEST_F(LocalCallCommands, ACallOutsideAutomationIsNeverClaimed) {
  // A lease is seeded too, so there is work waiting and the missing authorization is what keeps
  // the call from being claimed.
  standin::seed_call(standin_->store(),
                     {.member = kMember, .call_id = kCall, .automation_authorized = false,
                      .leases = {testing::lease_json("scan")}});
  EXPECT_EQ(cycle(), view("WAITING"));
  EXPECT_EQ(standin::call_phase(standin_->store(), kCall), "NOT_STARTED");
  for (const auto& t : targets()) EXPECT_EQ(t.find("/claim"), std::string::npos) << t;
}

TEST_F(LocalCallCommands, StatusRepliesOutsideTheVocabularyCountAgainstTheCall) {
  standin::seed_call(standin_->store(), {.member = kMember, .call_id = kCall});
  standin::arm_call_fault(standin_->store(), kMember, "bad_status", 3);
  // Each bad reply makes its cycle UNAVAILABLE. The processor itself stays live afterwards; what
  // it gives up is its current call.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(cycle(), view("UNAVAILABLE")) << i;
  ASSERT_TRUE(consumer().live);
  EXPECT_FALSE(consumer().live->processor->discovery().current) << "given up after three failed cycles";
}

TEST_F(LocalCallCommands, ACycleThatThrowsAnswersUnavailableOnceAndLeavesTheRecordBusy) {
  standin::seed_call(standin_->store(), {.member = kMember, .call_id = kCall, .leases = {testing::lease_json("scan")}});
  // The production services are kept and just the model factory is replaced, so the throw passes
  // through the ordinary cycle code.
  auto services = commands::production_cycle_services(app());
  auto models = std::make_shared<std::atomic<int>>(0);
  services.model = [models](const std::string&, std::shared_ptr<std::atomic<bool>>) -> decltype(Io::model) {
    return [models](const std::string&, Kind, LeasedAttempt&) -> Expected<void, Failure> {
      // Counted before the throw, since nothing after it would run.
      ++*models;
      throw std::runtime_error("model client broke");
    };
  };
  // Shared ownership lets a late callback still reach the counter and the promise after run has
  // given up waiting.
  auto replies = std::make_shared<std::atomic<int>>(0);
  auto run = [&]() -> std::optional<Expected<commands::CallCycleView, IpcError>> {
    auto promise = std::make_shared<std::promise<Expected<commands::CallCycleView, IpcError>>>();
    replies->store(0);
    commands::local_call_cycle_with(app(), kTenant, kOwner, services)
        .start(app().pools(), [replies, promise](Expected<commands::CallCycleView, IpcError> r) {
          // Setting a promise twice would throw, so just the first answer is stored. Further ones
          // are still counted and would fail the check for one answer.
          if (replies->fetch_add(1) == 0) promise->set_value(std::move(r));
        });
    auto future = promise->get_future();
    // A cycle that never answers yields an empty result after 30 seconds, which the loop reports,
    // instead of hanging the test.
    if (future.wait_for(std::chrono::seconds(30)) != std::future_status::ready) return std::nullopt;
    EXPECT_EQ(replies->load(), 1) << "one answer per cycle";
    return future.get();
  };
  // The claim comes first; the unit's model call runs within the next cycles.
  std::optional<Expected<commands::CallCycleView, IpcError>> answered;
  int cycles = 0;
  // The loop ends as soon as the model has been called, so the answer it leaves behind is that of
  // the cycle that threw. Running on would meet the poisoned record and overwrite it with BUSY.
  for (; cycles < 3 && models->load() == 0; ++cycles) {
    answered = run();
    ASSERT_TRUE(answered) << "no answer";
  }
  ASSERT_FALSE(*answered);
  EXPECT_EQ(answered->error().display(), "runtime error: call_processing_unavailable");
  EXPECT_EQ(models->load(), 1);
  ASSERT_TRUE(consumer().live);
  auto live = consumer().live;
  // The poisoned mark explains the BUSY answers that follow, although no cycle is running any
  // more.
  EXPECT_TRUE(live->poisoned);
  // The broken record stays; every later cycle of it, or a replacement from another window, is BUSY.
  EXPECT_EQ(cycle(), view("BUSY"));
  EXPECT_EQ(cycle(kOtherOwner), view("BUSY"));
  EXPECT_EQ(consumer().live, live);
}

}  // namespace
}  // namespace velmoria::calls
