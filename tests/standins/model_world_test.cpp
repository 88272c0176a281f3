// ModelWorld hands the back end the stand-ins' addresses before it starts.
#include <gtest/gtest.h>

#include "core/child_process.h"
#include "runtime/http.h"
#include "support/model_world.h"

namespace velmoria::testing {
namespace {

class ModelWorldTest : public ModelWorld {};

TEST_F(ModelWorldTest, TheBackEndsSettingsReachTheStandins) {
  for (const char* name : {"VELMORIA_ANTHROPIC_API_URL", "VELMORIA_OPENAI_API_URL", "VELMORIA_GEMINI_API_URL"})
    EXPECT_EQ(context_.env().get(name), models->api_url()) << name;
  EXPECT_EQ(context_.env().get("VELMORIA_OLLAMA_PORT"), std::to_string(models->ollama_port()));
  EXPECT_EQ(context_.env().get("VELMORIA_LMSTUDIO_PORT"), std::to_string(models->lmstudio_port()));
  // The runtime stand-in of BackendWorld stays in place beside them.
  EXPECT_EQ(context_.env().get("VELMORIA_RUNTIME_URL"), standin_->base_url());

  // A child program gets the same settings, and they lead to a working Ollama.
  std::string ollama;
  for (const auto& setting : model_settings())
    if (setting.starts_with("VELMORIA_OLLAMA_PORT=")) ollama = "http://127.0.0.1:" + setting.substr(21);
  runtime::HttpRequest show;
  show.method = "POST";
  show.url = ollama + "/api/show";
  show.timeout = std::chrono::seconds(10);
  show.json_body(Json{{"model", "llama3.1"}});
  auto reply = show.send();
  ASSERT_TRUE(reply) << reply.error().display();
  EXPECT_TRUE(models->wait_for_requests("/api/show", 1, std::chrono::seconds(5)));
}

TEST_F(ModelWorldTest, TheMembersProgramsAreFoundOnTheBackEndsPath) {
  // A program looked up by name, as the back end looks them up, is the stand-in in <home>/bin, and
  // the login shell is the stand-in's.
  ChildOptions options;
  options.env = std::vector<std::string>{"HOME=" + home_.path().string(), "PATH=" + *context_.env().get("PATH")};
  auto version = run_child({"claude", "--version"}, options);
  ASSERT_TRUE(version.has_value());
  EXPECT_TRUE(version->succeeded()) << version->stderr_text;
  EXPECT_NE(version->stdout_text.find("(Claude Code)"), std::string::npos) << version->stdout_text;
  EXPECT_EQ(context_.env().get("SHELL"), (home_.path() / "bin" / "login-shell").string());
  auto runs = clis->wait_for_invocations(1);
  ASSERT_TRUE(runs.has_value()) << runs.error();
  EXPECT_EQ(runs->back().program, "claude");
}

}  // namespace
}  // namespace velmoria::testing
