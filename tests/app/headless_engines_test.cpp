// The engine switch and the thread checkout commands as the interface reaches them through the
// headless driver: one line in, its reply out, in order.
#include <gtest/gtest.h>

#include "core/child_process.h"
#include "core/json.h"
#include "support/app_home.h"
#include "support/headless_process.h"
#include "support/temp_dir.h"

namespace velmoria {
namespace {

namespace fs = std::filesystem;

// Talks to one running headless process step by step, because later requests depend on earlier
// ones: the switch is read, set and read again, and the checkout made by one command is handed to
// the next for removal. A git repository with one commit is prepared first. Closing the input ends
// the process, whose exit code is checked last.
TEST(HeadlessEngines, TheSwitchAndAThreadCheckoutRoundTrip) {
  testing::TempDir home("velmoria-headless-engines");
  const fs::path repo = home / "code" / "site";
  fs::create_directories(repo);
  // The empty commit gives main something to check out without needing a file in the repository.
  for (std::vector<std::string> args : {std::vector<std::string>{"init", "-q", "-b", "main"},
                                        std::vector<std::string>{"-c", "user.name=a", "-c", "user.email=a@b", "commit",
                                                                 "-q", "--allow-empty", "-m", "first"}}) {
    args.insert(args.begin(), {"git", "-C", repo.string()});
    ChildOptions options;
    options.env = std::vector<std::string>{"PATH=/usr/bin:/bin", "HOME=" + home.path().string()};
    auto ran = run_child(args, options);
    ASSERT_TRUE(ran && ran->succeeded());
  }
  auto driver = testing::HeadlessProcess::start({VELMORIA_HEADLESS_PATH}, testing::child_environment(home.path()),
                                                home / "stderr.txt");
  ASSERT_TRUE(driver);
  // Sends one request and reads exactly one line, so a request that prints more leaves the rest
  // for the caller to read. A line that does not come within 60 seconds is recorded as a failure
  // and gives a null value.
  auto ask = [&](const Json& line) -> Json {
    EXPECT_TRUE(driver->send(line.dump() + "\n"));
    auto reply = driver->next_line(std::chrono::seconds(60));
    EXPECT_TRUE(reply) << line.dump();
    return reply ? Json::parse(*reply) : Json();
  };
  EXPECT_EQ(ask({{"id", 1}, {"cmd", "claude_code_engine_get"}}).dump(), R"({"id":1,"ok":false})");
  // Setting answers null, not the new value, so only the second read shows that false became true.
  EXPECT_EQ(ask({{"id", 2}, {"cmd", "claude_code_engine_set"}, {"args", {{"enabled", true}}}}).dump(),
            R"({"id":2,"ok":null})");
  EXPECT_EQ(ask({{"id", 3}, {"cmd", "claude_code_engine_get"}}).dump(), R"({"id":3,"ok":true})");

  // The member allows the folder when asked; the question comes out before the reply.
  ASSERT_TRUE(driver->send(R"({"dialog_answer":"Allow"})" "\n"));
  // The line returned here is the question, not the reply to id 4, which is why another line is
  // read below.
  Json question =
      ask({{"id", 4}, {"cmd", "thread_worktree_ensure"}, {"args", {{"folder", repo.string()}, {"threadId", "t"}}}});
  EXPECT_EQ(question["dialog"]["title"], "Allow your teammate to work in this folder?") << question.dump();
  auto reply = driver->next_line(std::chrono::seconds(60));
  ASSERT_TRUE(reply);
  Json made = Json::parse(*reply);
  // Stops here with the reply's text if the request was refused, before the root is read from it.
  ASSERT_TRUE(made["ok"].is_object()) << made.dump();
  const fs::path root = made["ok"]["root"].get<std::string>();
  // In a linked git worktree .git is a file pointing to the main repository; a directory here
  // would mean a separate repository.
  EXPECT_TRUE(fs::is_regular_file(root / ".git"));
  // The whole object from the reply is passed back as the worktree. Nothing was changed in the
  // checkout, so it is removed and no reason for keeping it is given.
  EXPECT_EQ(ask({{"id", 5}, {"cmd", "thread_worktree_release"}, {"args", {{"worktree", made["ok"]}}}}).dump(),
            R"({"id":5,"ok":{"removed":true,"kept_because":null}})");
  EXPECT_FALSE(fs::exists(root));
  driver->close_input();
  EXPECT_EQ(driver->wait(std::chrono::seconds(60)), 0);
}

}  // namespace
}  // namespace velmoria
