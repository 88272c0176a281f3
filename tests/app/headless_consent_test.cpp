// The consent dialog through the headless driver: each question comes out as a line, and a
// queued {"dialog_answer":…} line answers it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "core/child_process.h"
#include "core/json.h"
#include "support/app_home.h"
#include "support/temp_dir.h"

namespace velmoria {
namespace {

namespace fs = std::filesystem;
using ::testing::StartsWith;

// Launches the headless program once per test with its whole input supplied up front, then checks
// the JSON lines it printed. The fixture's temporary home is both the program's home and the place
// where the git repository is built, so the folder in question lies under the home. Nothing can be
// sent after the launch, so an answer has to stand in the input before the request that raises the
// question.
struct HeadlessConsent : ::testing::Test {
  testing::TempDir home{"velmoria-consent"};

  // A failed launch or exit is recorded without stopping the test, and a launch that failed gives
  // an empty list. Callers therefore assert the number of lines before they index them.
  std::vector<Json> run(const std::string& input) {
    ChildOptions options;
    options.stdin_bytes = input;
    options.timeout = std::chrono::seconds(60);
    // The repository path is built from the same canonical home, so the two still share a prefix
    // where the temporary directory is reached through a symbolic link.
    options.env = testing::child_environment(fs::canonical(home.path()));
    auto result = run_child({VELMORIA_HEADLESS_PATH}, options);
    EXPECT_TRUE(result && result->succeeded()) << (result ? result->stderr_text : result.error().display());
    std::vector<Json> lines;
    if (!result) return lines;
    std::istringstream out(result->stdout_text);
    for (std::string line; std::getline(out, line);) lines.push_back(Json::parse(line));
    return lines;
  }
  fs::path repository() {
    const fs::path repo = fs::canonical(home.path()) / "code" / "site";
    fs::create_directories(repo);
    std::ofstream(repo / "index.txt") << "hello\n";
    // The three steps leave one commit on main. The commit carries its own identity because the
    // temporary home has no git configuration to supply one.
    for (std::vector<std::string> args : {std::vector<std::string>{"init", "-q", "-b", "main"},
                                          std::vector<std::string>{"add", "."},
                                          std::vector<std::string>{"-c", "user.name=Ada", "-c", "user.email=a@example.com",
                                                                   "commit", "-q", "-m", "first"}}) {
      // Each step gets the same prefix: "add ." runs as "git -C <repo> add .", which leaves the
      // test's own working directory alone.
      args.insert(args.begin(), {"git", "-C", repo.string()});
      ChildOptions options;
      options.env = std::vector<std::string>{"PATH=/usr/bin:/bin", "HOME=" + home.path().string(), "GIT_CONFIG_NOSYSTEM=1"};
      auto ran = run_child(args, options);
      EXPECT_TRUE(ran && ran->succeeded());
    }
    return repo;
  }
  // dump() without an indent writes no line breaks, so the request stays one input line. Its id is
  // fixed at 1, which is the id to expect in the reply.
  static std::string ensure_line(const fs::path& folder) {
    return Json{{"id", 1}, {"cmd", "thread_worktree_ensure"}, {"args", {{"folder", folder.string()}, {"threadId", "t"}}}}
               .dump() +
           "\n";
  }
};

TEST_F(HeadlessConsent, AQueuedAnswerAllowsAndTheQuestionIsPrinted) {
  const fs::path repo = repository();
  std::vector<Json> lines = run(R"({"dialog_answer":"Allow"})" "\n" + ensure_line(repo));
  // Two lines in and two out, but not one for one: the answer line prints nothing itself, while
  // the request prints the question and then its reply.
  ASSERT_EQ(lines.size(), 2u);
  ASSERT_TRUE(lines[0].contains("dialog")) << lines[0].dump();
  const Json& dialog = lines[0]["dialog"];
  EXPECT_EQ(dialog["title"], "Allow your teammate to work in this folder?");
  EXPECT_EQ(dialog["buttons"], Json::parse(R"(["Allow","Don't Allow"])"));
  EXPECT_THAT(dialog["message"].get<std::string>(), StartsWith("Your teammate wants to work in ~/code/site. "));
  EXPECT_EQ(lines[1]["id"], 1);
  ASSERT_TRUE(lines[1].contains("ok")) << lines[1].dump();
  EXPECT_EQ(lines[1]["ok"]["repo"], repo.string());
}

TEST_F(HeadlessConsent, WithoutAQueuedAnswerTheQuestionIsNotShown) {
  // The folder is the home itself, which draws a different question from the one for a repository
  // inside it. With no answer queued, the question line is still printed and the request then ends
  // in an error instead of waiting.
  std::vector<Json> lines = run(ensure_line(home.path()));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0]["dialog"]["title"], "This folder holds more than a project");
  EXPECT_EQ(lines[0]["dialog"]["buttons"], Json::parse(R"(["Don't Allow","Allow Anyway","Cancel"])"));
  EXPECT_EQ(lines[1]["err"], "Velmoria could not ask you about this folder just now. Send your message again to try once more.");
}

TEST_F(HeadlessConsent, AnswerLinesOfOtherShapesAreRefused) {
  std::vector<Json> lines = run(R"({"id":1,"dialog_answer":5})" "\n"
                                R"({"id":2,"cmd":"documents_list","dialog_answer":"Allow"})" "\n"
                                R"({"dialog_answer":null})" "\n");
  // Three lines in, two out: the number is refused, the line with both keys is refused although
  // its answer is a text, and null is accepted without output.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0]["err"], "\"dialog_answer\" must be a text or null");
  EXPECT_EQ(lines[1]["err"], "an input line carries either \"cmd\" or \"dialog_answer\", not both");
}

}  // namespace
}  // namespace velmoria
