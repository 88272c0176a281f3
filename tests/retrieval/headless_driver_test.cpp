// The brain's commands through the headless driver program: the rows of the case table marked
// "headless" (ids refused before any keychain read or network call) answer the same there, and the
// runtime stand-in the driver points at receives nothing.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "standins/runtime/standin.h"
#include "support/app_home.h"
#include "support/headless_process.h"
#include "support/temp_dir.h"

namespace velmoria {
namespace {

using namespace std::chrono_literals;

TEST(RetrievalHeadless, IdsAreRefusedByTheDriverBeforeAnythingIsSent) {
  std::ifstream in(VELMORIA_RETRIEVAL_CASES);
  std::stringstream text;
  text << in.rdbuf();
  const Json table = Json::parse(text.str());

  auto standin = standin::RuntimeStandin::start().value();
  testing::TempDir home("velmoria-retrieval-headless");
  auto driver = testing::HeadlessProcess::start(
      {VELMORIA_HEADLESS_PATH}, testing::child_environment(home.path(), {"VELMORIA_RUNTIME_URL=" + standin->base_url()}),
      home / "stderr.txt");
  ASSERT_TRUE(driver);

  std::size_t sent = 0;
  for (const auto& c : table["cases"]) {
    if (!c.value("headless", false)) continue;
    SCOPED_TRACE(c["name"].get<std::string>());
    ++sent;
    Json line{{"id", sent}, {"cmd", c["command"]}, {"args", c["args"]}};
    ASSERT_TRUE(driver->send(line.dump() + "\n"));
    std::optional<Json> reply;
    while (auto out = driver->next_line(60s)) {
      auto j = Json::parse(*out);
      if (j.contains("id") && j["id"] == sent) {
        reply = std::move(j);
        break;
      }
    }
    ASSERT_TRUE(reply.has_value()) << "no reply";
    EXPECT_EQ((*reply)["err"], c["expect"]["err"]) << reply->dump();
  }
  EXPECT_GE(sent, 5u);
  driver->close_input();
  EXPECT_EQ(driver->wait(60s), 0);
  for (const auto& r : standin->requests()) ADD_FAILURE() << "sent " << r.method << " " << r.target;
}

}  // namespace
}  // namespace velmoria
