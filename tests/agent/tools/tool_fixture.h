// A workspace on a fresh temporary folder, with a sibling folder outside it, for the tool tests.
#pragma once

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "agent/tools/tool.h"
#include "agent/tools/workspace_record.h"
#include "runtime/client.h"
#include "runtime/token_store.h"
#include "standins/runtime/standin.h"
#include "support/file_text.h"
#include "support/temp_dir.h"

namespace velmoria::agent::testing_support {

// Long texts are compared without printing them whole.
#define EXPECT_SAME_TEXT(got, want)                                                                \
  do {                                                                                             \
    const std::string g_ = (got), w_ = (want);                                                     \
    EXPECT_TRUE(g_ == w_) << "got (" << g_.size() << " bytes): " << g_.substr(0, 300)              \
                          << "\nwant (" << w_.size() << " bytes): " << w_.substr(0, 300);          \
  } while (0)

// Waits until the workspace's file system stamps a change later than the last change of `files`
// (its clock moves in ticks), so that what changed before the wait is clearly older than what
// changes after it.
inline ::testing::AssertionResult clock_moved_past(int root_fd, const std::vector<std::filesystem::path>& files) {
  FsTime latest;
  for (const std::filesystem::path& file : files) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) return ::testing::AssertionFailure() << "cannot stat " << file;
    latest = std::max(latest, FsTime{st.st_ctim.tv_sec, st.st_ctim.tv_nsec});
  }
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (std::chrono::steady_clock::now() < give_up) {
    std::optional<FsTime> now = file_system_now(root_fd);
    if (!now) return ::testing::AssertionFailure() << "the file system makes no nameless file";
    if (*now > latest) return ::testing::AssertionSuccess();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return ::testing::AssertionFailure() << "the file system's clock did not move in 5 s";
}

class ToolTestBase : public ::testing::Test {
 protected:
  ToolTestBase() {
    std::filesystem::create_directory(dir_ / "ws");
    std::filesystem::create_directory(dir_ / "outside");
    workspace_.emplace(Workspace::create(dir_ / "ws").value());
  }

  const Workspace& ws() const { return *workspace_; }
  ToolContext context() const { return ToolContext::of(*workspace_); }
  std::filesystem::path root() const { return workspace_->root(); }
  std::filesystem::path outside() const { return std::filesystem::canonical(dir_ / "outside"); }

  void put(const std::filesystem::path& relative, const std::string& content) const {
    std::filesystem::path path = root() / relative;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
  }
  std::string text(const std::filesystem::path& relative) const { return velmoria::testing::file_text(root() / relative); }

  Expected<std::string, ToolError> call(const Tool& tool, const Json& input) const { return tool.run(input, context()); }

  velmoria::testing::TempDir dir_{"velmoria-tools"};
  std::optional<Workspace> workspace_;
};

// The same with the runtime stand-in on loopback, the seed tenant's bearer stored, and a context
// pointing at the stand-in.
class RuntimeToolTestBase : public ToolTestBase {
 protected:
  void SetUp() override {
    auto started = standin::RuntimeStandin::start();
    ASSERT_TRUE(started) << started.error();
    standin_ = std::move(*started);
    tokens_ = std::make_shared<runtime::MemoryTokenStore>();
    ASSERT_TRUE(tokens_->store(tenant(), standin_->seed().bearer));
  }
  std::string tenant() const { return standin_->seed().tenant_id; }
  Context runtime_context() const {
    return Context(std::make_shared<MapEnvironment>(std::initializer_list<std::pair<const std::string, std::string>>{
                       {std::string(runtime::kRuntimeUrlVariable), standin_->base_url()}}),
                   std::make_shared<SystemClock>());
  }

  std::unique_ptr<standin::RuntimeStandin> standin_;
  std::shared_ptr<runtime::MemoryTokenStore> tokens_;
};

}  // namespace velmoria::agent::testing_support
