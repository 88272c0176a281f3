// A run's registration for its lifetime and how its result settles.
#include <gtest/gtest.h>

#include <fstream>

#include "agent/runs/run_settle.h"
#include "support/temp_dir.h"

namespace velmoria::agent {
namespace {

namespace fs = std::filesystem;

TEST(RunSettling, ChangesGoToTheResultAndTheUndoRecordAndTheRunLeavesTheRegistry) {
  testing::TempDir dir;
  // The temporary stream closes at the end of this statement, so the text is on disk before the
  // root is pinned and opened. It equals the after text recorded below.
  std::ofstream(dir / "notes.md") << "after";
  auto pin = PinnedRoot::pin(dir.path());
  ASSERT_TRUE(pin);
  auto root = RunRoot::open(*pin);
  ASSERT_TRUE(root);
  auto workspace = root->workspace();
  ASSERT_TRUE(workspace);
  workspace->record_change("notes.md", "before", "after");

  FakeClock clock;
  AgentRuns runs(clock);
  RecordedRunChanges records;
  RunRegistration registration(runs, "run-1");
  // Accepted because the run is registered, and never taken up by an engine here, so settling has
  // to hand it back in undrained_steers.
  EXPECT_TRUE(runs.steer("run-1", "one more thing"));
  AgentRunResult engine_answer;
  engine_answer.final_answer = "done";
  auto settled = settle_run(engine_answer, registration, *workspace, *pin, records);

  EXPECT_EQ(settled.final_answer, "done");
  EXPECT_EQ(settled.file_changes, (std::vector<FileChange>{FileChange{"notes.md", "before", "after", false, false}}));
  EXPECT_EQ(settled.undrained_steers, std::vector<std::string>{"one more thing"});
  EXPECT_FALSE(runs.is_live("run-1"));
  // Settling takes the changes out of the workspace, so settling again would find none.
  EXPECT_TRUE(workspace->changes().empty());
  auto found = records.find("run-1", "notes.md");
  ASSERT_TRUE(found);
  EXPECT_EQ(found->change.fingerprint, Fingerprint::of("after"));
  // Finishing again after settling is harmless and returns no steers, since the first finish
  // already gave them out.
  EXPECT_TRUE(registration.finish().empty());
}

TEST(RunRegistrationLifetime, EveryPathLeavesTheRegistryButALaterRunKeepsItsPlace) {
  FakeClock clock;
  AgentRuns runs(clock);
  {
    // Nothing calls finish() in this block, so leaving the registry is the destructor's work.
    RunRegistration registration(runs, "r");
    EXPECT_TRUE(runs.is_live("r"));
  }
  EXPECT_FALSE(runs.is_live("r"));
  {
    RunRegistration earlier(runs, "r");
    // The same id registered twice: the later run takes the place. Finishing the earlier one must
    // not remove it, and a cancel by id reaches the later control alone.
    RunRegistration later(runs, "r");
    EXPECT_TRUE(earlier.finish().empty());
    EXPECT_TRUE(runs.is_live("r"));
    EXPECT_TRUE(runs.cancel("r"));
    EXPECT_FALSE(earlier.control()->is_cancelled());
    EXPECT_TRUE(later.control()->is_cancelled());
  }
  EXPECT_FALSE(runs.is_live("r"));
}

}  // namespace
}  // namespace velmoria::agent
