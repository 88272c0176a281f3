// The interview seed: the answer checks that keep a bad write from leaving, the reply's reading and
// its acceptance rule, and the command against the runtime stand-in (which keeps answers verbatim)
// and against scripted replies.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <mutex>
#include <thread>

#include "commands/personal_brain/interview_seed.h"
#include "personal_brain/personal_scope_test.h"

namespace velmoria::commands {
namespace {

using K = InterviewAnswerKind;
// One sentence covers every way an answer list can be refused: too many answers, a blank or
// overlong one, or a character that is not printable. Tests compare it whole, so the wording is
// part of what they fix.
const std::string kBadAnswers =
    "runtime error: interview answers must contain at most 3 printable answers of 1-500 characters";
// Expected when the reply can be read as JSON with the right fields but its flags or memories do
// not agree with the answers that were sent.
const std::string kContradictory = "runtime error: malformed interview seed response: contradictory or incomplete success";

class InterviewSeedTest : public testing::PersonalScopeTest {
 protected:
  // Runs the command and returns its error text, or "<succeeded>" when it had none. An empty `id`
  // means the fixture's own scope, so an empty scope id cannot be tried through this helper.
  std::string seed_error(std::vector<InterviewAnswer> answers, const std::string& id = "") {
    return error_of(interview_seed(id.empty() ? scope : id, std::move(answers), state));
  }
  std::size_t sent() const { return world.runtime->requests_to("/personal/interview-seed").size(); }
};

TEST_F(InterviewSeedTest, TheStandinKeepsTheAnswersVerbatimAndTheSkipIsRecorded) {
  // The blanks and the line break around the first answer are trimmed before sending, so both the
  // request and the memory below hold "Mornings with Ada". A line break inside an answer is
  // refused instead, as a later test shows.
  auto seeded = run(interview_seed(scope, {{K::Time, "  Mornings with Ada \n"}, {K::People, "Ada and Bo"}}, state));
  ASSERT_TRUE(seeded) << seeded.error().display();
  EXPECT_TRUE(seeded->sealed);
  ASSERT_EQ(seeded->memories.size(), 2u);
  EXPECT_EQ(seeded->memories[0].verbatim, "Mornings with Ada");
  EXPECT_EQ(seeded->memories[0].entities, (std::vector<std::string>{"Mornings", "Ada"}));
  EXPECT_EQ(seeded->memories[1].kind, K::People);
  EXPECT_EQ(seeded->hints.size(), 2u);
  auto request = world.runtime->requests_to("/personal/interview-seed").at(0);
  // Compared as text, not as parsed JSON, so the key order (kind, then text) and the compact
  // spacing are fixed too.
  EXPECT_EQ(request.body, R"({"answers":[{"kind":"time","text":"Mornings with Ada"},{"kind":"people","text":"Ada and Bo"}]})");
  EXPECT_EQ(request.header("X-Personal-Credential"), "credential-1");

  // An empty list is the skip. It still sends a request, with an empty array, so that the runtime
  // can record it, and the answer comes back unsealed.
  auto skipped = run(interview_seed(scope, {}, state));
  ASSERT_TRUE(skipped) << skipped.error().display();
  EXPECT_EQ(write_json(*skipped), (Json{{"ok", true}, {"sealed", false}, {"skipped_all", true},
                                        {"memories", Json::array()}, {"hints", Json::array()}}));
  EXPECT_EQ(world.runtime->requests_to("/personal/interview-seed").at(1).body, R"({"answers":[]})");
}

// A loopback server that takes one request as the bytes that came and answers it with `reply`.
class RawOnce {
 public:
  // Binds, listens and learns its port before the thread starts. A client may therefore connect as
  // soon as the constructor returns, even if the thread has not reached accept yet: the connection
  // waits in the listen queue.
  explicit RawOnce(std::string reply) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in at{};
    // The address is zeroed, so the port is 0 and the kernel picks a free one; getsockname below
    // reads back which.
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof at;
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
    EXPECT_EQ(::listen(fd_, 1), 0);
    EXPECT_EQ(::getsockname(fd_, reinterpret_cast<sockaddr*>(&at), &size), 0);
    port_ = ntohs(at.sin_port);
    // The thread uses `this`, so the object must stay where it is until the thread is joined. It
    // starts in the constructor's body, when the mutex and `raw_`, declared after `thread_`,
    // already exist.
    thread_ = std::thread([this, reply = std::move(reply)] {
      const int peer = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (peer < 0) return;
      std::string got;
      char buffer[4096];
      // One request may arrive in several reads, so the bytes are gathered until the headers and
      // the whole body are there. With the blank line at offset 100 and a declared length of 14,
      // reading stops at 118 bytes.
      for (ssize_t n; (n = ::read(peer, buffer, sizeof buffer)) > 0;) {
        got.append(buffer, static_cast<std::size_t>(n));
        const auto head = got.find("\r\n\r\n");
        if (head == std::string::npos) continue;
        const auto length_at = got.find("Content-Length: ");
        // 16 is the length of "Content-Length: ". When the header is absent, find gives npos,
        // which is larger than `head`, and the body counts as empty.
        const std::size_t length = length_at < head ? std::stoul(got.substr(length_at + 16)) : 0;
        if (got.size() >= head + 4 + length) break;
      }
      {
        // Stored before the reply is written, so a client that has its answer can count on
        // header_names() seeing the full request.
        std::lock_guard lock(mutex_);
        raw_ = got;
      }
      const std::string answer = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                                 std::to_string(reply.size()) + "\r\nConnection: close\r\n\r\n" + reply;
      (void)!::write(peer, answer.data(), answer.size());
      ::close(peer);
    });
  }
  ~RawOnce() {
    ::shutdown(fd_, SHUT_RDWR);  // ends an accept still waiting
    // Joined before the descriptor is closed, so its number cannot be reused while accept4 still
    // holds it. Destroying a thread that is still joinable would end the process.
    thread_.join();
    ::close(fd_);
  }
  std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // The names of the request's headers, in the order they came.
  std::vector<std::string> header_names() {
    std::lock_guard lock(mutex_);
    std::vector<std::string> names;
    const auto head = raw_.find("\r\n\r\n");
    // Starts at the line break that ends the request line, so that line is left out. Each turn
    // takes the text up to the next break and moves there; the last header's break is at `head`
    // itself, which ends the loop.
    for (std::size_t at = raw_.find("\r\n"); at != std::string::npos && at < head;) {
      const auto end = raw_.find("\r\n", at + 2);
      const std::string line = raw_.substr(at + 2, end - at - 2);
      if (const auto colon = line.find(':'); colon != std::string::npos) names.push_back(line.substr(0, colon));
      at = end;
    }
    return names;
  }

 private:
  int fd_;
  int port_ = 0;
  std::thread thread_;
  // Guards `raw_`, which the server thread writes and the test reads. `port_` needs no lock, being
  // set before the thread starts.
  std::mutex mutex_;
  std::string raw_;
};

TEST_F(InterviewSeedTest, ItsHeadersGoInTheDocumentedOrder) {
  RawOnce runtime(R"({"ok":true,"sealed":false,"skipped_all":true,"memories":[],"hints":[]})");
  world.env->set("VELMORIA_RUNTIME_URL", runtime.base_url());
  auto skipped = run(interview_seed(scope, {}, state));
  ASSERT_TRUE(skipped) << skipped.error().display();
  std::vector<std::string> ours;
  // Other headers in the request are passed over; just the relative order of these three is
  // tested.
  for (const auto& name : runtime.header_names())
    if (name == "Authorization" || name == "Content-Type" || name == "X-Personal-Credential") ours.push_back(name);
  EXPECT_EQ(ours, (std::vector<std::string>{"Authorization", "Content-Type", "X-Personal-Credential"}));
}

TEST_F(InterviewSeedTest, AnswersAreCheckedBeforeTheScopeAndNothingIsSent) {
  // 500 characters that take 1,000 bytes in UTF-8. Their success at the end shows that the limit
  // counts characters, not bytes.
  std::string two_byte;
  for (int i = 0; i < 500; ++i) two_byte += "\u00e9";
  struct Case {
    std::string name;
    std::vector<InterviewAnswer> answers;
    std::string scope_id, error;
  };
  // Two rows pair bad answers with a bad scope and still expect the answers' error, which shows
  // the order of the checks. In the last row the answers pass, so the scope's own error comes
  // through.
  const std::vector<Case> cases = {
      {"four answers", {{K::Time, "a"}, {K::Time, "b"}, {K::Time, "c"}, {K::Time, "d"}}, "", kBadAnswers},
      {"501 characters", {{K::Time, std::string(501, 'a')}}, "", kBadAnswers},
      {"spaces only", {{K::People, "   "}}, "bad scope!", kBadAnswers},
      {"an interior line break", {{K::People, "two\nwords"}}, "", kBadAnswers},
      {"an interior tab", {{K::People, "two\twords"}}, "", kBadAnswers},
      {"U+0085", {{K::Dropped, "next\u0085line"}}, "", kBadAnswers},
      {"a later answer breaks", {{K::Time, "fine"}, {K::Time, "bad\x01"}}, "bad scope!", kBadAnswers},
      {"a 129-character scope after good answers", {{K::Time, "fine"}}, std::string(129, 's'),
       "runtime error: invalid scope id"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(seed_error(c.answers, c.scope_id), c.error);
  }
  // Checked before the two calls below, since those succeed and do send.
  EXPECT_EQ(sent(), 0u);
  EXPECT_EQ(seed_error({{K::Time, two_byte}}), "<succeeded>");
  // U+00A0 counts as printable, while U+0085 in the table above does not.
  EXPECT_EQ(seed_error({{K::Dropped, "no\u00a0break"}}), "<succeeded>");
}

TEST_F(InterviewSeedTest, RepliesThatDoNotProveTheSeedAreErrors) {
  // Builds a reply body; by default it is sealed, not skipped and without hints, so each row
  // changes just what it is about.
  auto reply = [](const std::string& memories, bool sealed = true, bool skipped = false, const std::string& hints = "[]") {
    return std::string(R"({"ok":true,"sealed":)") + (sealed ? "true" : "false") + R"(,"skipped_all":)" +
           (skipped ? "true" : "false") + R"(,"memories":)" + memories + R"(,"hints":)" + hints + "}";
  };
  const std::string ada = R"({"kind":"time","verbatim":"Ada","entities":["Ada"]})";
  const std::string bo = R"({"kind":"people","verbatim":"Bo","entities":[]})";
  const std::vector<InterviewAnswer> two = {{K::Time, "Ada"}, {K::People, "Bo"}};
  struct Case {
    std::string name;
    int status;
    std::string body;
    std::vector<InterviewAnswer> answers;
    std::string error;
  };
  // The first row is the accepted one. The others break one condition each: same memories in the
  // same order, sealed after answers, nothing returned after a skip, readable fields, status 200.
  // For error statuses the detail is quoted, cut from 350 to 300 characters in the 403 row, or
  // else the body itself, or "unavailable" when it is empty.
  const std::vector<Case> cases = {
      {"accepted with an unfamiliar hint", 200,
       reply("[" + ada + "," + bo + "]", true, false, R"([{"source_id":"carrier_pigeon","label":"P","reason":"r"}])"), two,
       "<succeeded>"},
      {"another order", 200, reply("[" + bo + "," + ada + "]"), two, kContradictory},
      {"a changed verbatim", 200, reply(R"([{"kind":"time","verbatim":"ada","entities":[]},)" + bo + "]"), two,
       kContradictory},
      {"one memory short", 200, reply("[" + ada + "]"), two, kContradictory},
      {"not sealed", 200, reply("[" + ada + "," + bo + "]", false), two, kContradictory},
      {"a skip with a memory", 200, reply("[" + ada + "]", false, true), {}, kContradictory},
      {"a skip with a hint", 200, reply("[]", false, true, R"([{"source_id":"x","label":"l","reason":"r"}])"), {},
       kContradictory},
      {"an unknown kind", 200, reply(R"([{"kind":"later","verbatim":"Ada","entities":[]}])"), {{K::Time, "Ada"}},
       "<prefix>runtime error: malformed interview seed response: "},
      {"a null list", 200, R"({"ok":true,"sealed":true,"skipped_all":false,"memories":null,"hints":[]})",
       {{K::Time, "Ada"}}, "<prefix>runtime error: malformed interview seed response: "},
      {"a missing key", 200, R"({"ok":true,"sealed":false,"memories":[],"hints":[]})", {},
       "runtime error: malformed interview seed response: missing field `skipped_all`"},
      {"403 with a detail", 403, R"({"detail":")" + std::string(350, 'x') + "\"}", {},
       "runtime error: personal credential required: " + std::string(300, 'x')},
      {"409", 409, R"({"detail":"back up first"})", {}, "runtime error: personal recovery backup required: back up first"},
      {"422", 422, "nope", {}, "runtime error: invalid interview seed: nope"},
      {"503 with an empty body", 503, "", {}, "runtime error: interview seed unavailable: unavailable"},
      {"500", 500, "{}", {}, "runtime error: interview seed unavailable: {}"},
      {"201", 201, reply("[]", false, true), {}, "runtime error: runtime returned status 201"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The rule serves a single request, so it is used up by its own case and cannot answer the
    // next one.
    world.runtime->script(standin::ScriptRule{.path = "/personal/interview-seed", .status = c.status, .body = c.body, .times = 1});
    const std::string error = seed_error(c.answers);
    // 8 is the length of "<prefix>". Rows marked so fix just the start of the message and leave
    // the reader's own wording open.
    if (c.error.starts_with("<prefix>")) EXPECT_TRUE(error.starts_with(c.error.substr(8))) << error;
    else EXPECT_EQ(error, c.error);
  }
}

TEST(InterviewAnswerArgument, OnlyKindAndTextAreRead) {
  // Reading is strict: the same object with an extra key, an unknown kind, a missing kind or a
  // text that is not a string is refused.
  EXPECT_TRUE(read_json<InterviewAnswer>(Json{{"kind", "time"}, {"text", "x"}}));
  EXPECT_FALSE(read_json<InterviewAnswer>(Json{{"kind", "time"}, {"text", "x"}, {"extra", 1}}));
  EXPECT_FALSE(read_json<InterviewAnswer>(Json{{"kind", "later"}, {"text", "x"}}));
  EXPECT_FALSE(read_json<InterviewAnswer>(Json{{"text", "x"}}));
  EXPECT_FALSE(read_json<InterviewAnswer>(Json{{"kind", "time"}, {"text", 1}}));
}

}  // namespace
}  // namespace velmoria::commands
