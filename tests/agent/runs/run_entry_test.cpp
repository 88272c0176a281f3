// The entry of an agent run on its blocking worker: the pin it applies and how the shell's outcome
// becomes the answer.
#include <gtest/gtest.h>

#include <future>

#include "agent/runs/run_entry.h"
#include "core/pools.h"

namespace velmoria::agent {
namespace {

// Turns the entry's callback into a blocking call so the tests can check a plain result. The
// callback may run on a pool thread, and it refers to the local promise, so this function must not
// return before get() has received the answer. The null third argument gives the handle no event
// sink.
Expected<AgentRunResult, IpcError> run(AgentRunRequest request, RunShell shell) {
  Pools pools(1, 1);
  AppHandle app(Context::process(), pools, nullptr);
  std::promise<Expected<AgentRunResult, IpcError>> answered;
  auto answer = answered.get_future();
  agent_run_entry(std::move(request), app, std::move(shell))
      .start(pools, [&](Expected<AgentRunResult, IpcError> r) { answered.set_value(std::move(r)); });
  return answer.get();
}

TEST(AgentRunEntry, TheShellSeesThePinnedRequestOnAWorkerAndItsAnswerIsPassedOn) {
  AgentRunRequest request;
  request.run_id = "r";
  request.persona_slug = " sales ";
  const auto caller = std::this_thread::get_id();
  std::optional<AgentRunRequest> seen;
  bool on_worker = false;
  auto result = run(request, [&](AppHandle&, AgentRunRequest pinned) -> Expected<AgentRunResult, IpcError> {
    // Copied out because the shell's parameter ends with the call, while the checks run after the
    // answer is back.
    seen = pinned;
    on_worker = std::this_thread::get_id() != caller;
    AgentRunResult done;
    done.final_answer = "ok";
    return done;
  });
  ASSERT_TRUE(result);
  EXPECT_EQ(result->final_answer, "ok");
  ASSERT_TRUE(seen);
  // The request set no provider, so this value can only come from the pin. The slug is compared
  // without its surrounding spaces yet handed on with them.
  EXPECT_EQ(seen->provider_override, "claude-max");
  EXPECT_EQ(seen->persona_slug, " sales ");
  EXPECT_TRUE(on_worker);
}

TEST(AgentRunEntry, ARefusalIsAnsweredUnchangedAndFailedWorkAsTheWorkerFailure) {
  auto refused = run({}, [](AppHandle&, AgentRunRequest) -> Expected<AgentRunResult, IpcError> {
    return std::unexpected(IpcError::folder_not_allowed("That folder could not be found."));
  });
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().display(), "That folder could not be found.");
  auto failed = run({}, [](AppHandle&, AgentRunRequest) -> Expected<AgentRunResult, IpcError> {
    // The exception's own text, "boom", does not reach the answer; a fixed sentence replaces it,
    // unlike the refusal above, whose words pass through.
    throw std::runtime_error("boom");
  });
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().display(), "runtime error: agent run worker failed");
}

}  // namespace
}  // namespace velmoria::agent
