// Requests keep their connections for the next request to the same peer, and nothing of a kept
// connection leaks into another request, a child process, or past a peer that hung up.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <filesystem>
#include <thread>

#include <httplib.h>

#include "runtime/http.h"
#include "standins/common/loopback_server.h"
#include "support/counting_http_server.h"

namespace velmoria::runtime {
namespace {

using velmoria::testing::CountingHttpServer;
using AfterReply = CountingHttpServer::AfterReply;

HttpRequest post_to(const CountingHttpServer& server, std::string body) {
  HttpRequest request;
  request.method = "POST";
  request.url = server.url("/call");
  request.body = std::move(body);
  request.timeout = std::chrono::seconds(10);
  return request;
}

TEST(KeptConnections, RequestsToOnePeerOneAfterTheOtherShareOneConnection) {
  CountingHttpServer server;
  for (int i = 0; i < 3; ++i) {
    auto reply = post_to(server, "call " + std::to_string(i)).send();
    ASSERT_TRUE(reply) << reply.error().display();
    EXPECT_EQ(reply->body, "ok");
  }
  // The agent's requests go on the same kept connections.
  HttpAgent agent(std::chrono::seconds(10));
  auto reply = agent.send(post_to(server, "through the agent"));
  ASSERT_TRUE(reply) << reply.error().display();
  EXPECT_EQ(server.accepted(), 1);
  EXPECT_EQ(server.bodies_received(),
            (std::vector<std::string>{"call 0", "call 1", "call 2", "through the agent"}));
}

// A kept connection the peer has let go of must cost the caller nothing: whether the close was
// seen before the request went out, or the request was read and then left unanswered, every
// request is answered once, body and all.
TEST(KeptConnections, APeerThatHangsUpBetweenRequestsStillAnswersEveryOne) {
  for (AfterReply after : {AfterReply::Close, AfterReply::DropNextOne}) {
    SCOPED_TRACE(after == AfterReply::Close ? "closes after each reply" : "drops the second request");
    CountingHttpServer server(after);
    std::vector<std::string> sent;
    for (int i = 0; i < 4; ++i) {
      sent.push_back("call " + std::to_string(i));
      auto reply = post_to(server, sent.back()).send();
      ASSERT_TRUE(reply) << reply.error().display();
      EXPECT_EQ(reply->body, "ok");
    }
    EXPECT_EQ(server.bodies_received(), sent);
    EXPECT_EQ(server.accepted(), 4);
  }
}

// A reply cut at the body limit leaves the rest of it unread on the wire; the next request must not
// read those bytes as its own reply.
TEST(KeptConnections, AReplyCutAtTheLimitLeavesNothingForTheNextRequest) {
  CountingHttpServer server(AfterReply::Keep, {std::string(200000, 'x'), "second"});
  HttpRequest first = post_to(server, "first");
  first.body_limit = 10;
  auto cut = first.send();
  ASSERT_TRUE(cut) << cut.error().display();
  EXPECT_TRUE(cut->body_cut);
  EXPECT_EQ(cut->body, std::string(10, 'x'));

  auto next = post_to(server, "next").send();
  ASSERT_TRUE(next) << next.error().display();
  EXPECT_EQ(next->body, "second");
  EXPECT_FALSE(next->body_cut);
}

// The kept socket outlives its request, so it must not be inherited by a program started later.
TEST(KeptConnections, AKeptSocketIsClosedOnExec) {
  CountingHttpServer server;
  auto reply = post_to(server, "call").send();
  ASSERT_TRUE(reply) << reply.error().display();

  int found = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    const int fd = std::stoi(entry.path().filename().string());
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0 || peer.sin_family != AF_INET ||
        ntohs(peer.sin_port) != server.port())
      continue;
    ++found;
    EXPECT_TRUE(::fcntl(fd, F_GETFD) & FD_CLOEXEC) << "socket " << fd << " would pass to a child";
  }
  EXPECT_EQ(found, 1) << "the connection should be kept, and only one";
}

// Many threads at once on the shared cache: every request answered with its own reply.
TEST(KeptConnections, ConcurrentRequestsAreEachAnsweredOnTheSharedCache) {
  CountingHttpServer server;
  constexpr int kThreads = 8, kEach = 25;
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < kEach; ++i) {
        auto reply = post_to(server, "call").send();
        if (!reply || reply->body != "ok") ++wrong;
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(server.answered(), kThreads * kEach);
  // Never more calls in flight than threads, so never a reason for more connections.
  EXPECT_LE(server.accepted(), kThreads);
}

// Small replies on a kept connection to a stand-in must come back at once, not after the client's
// delayed acknowledgement (up to 40 ms each) as they do with Nagle's rule on the server's side: the
// stand-in's own end of the connection sends without delay.
TEST(KeptConnections, AStandInAnswersOnAKeptConnectionWithoutWaiting) {
  standin::LoopbackServer server;
  server.http().Post("/", [](const httplib::Request&, httplib::Response& response) {
    response.set_content("ok", "text/plain");
  });
  ASSERT_TRUE(server.listen(0));
  HttpRequest request;
  request.method = "POST";
  request.url = server.base_url() + "/";
  request.body = "call";
  request.timeout = std::chrono::seconds(10);
  ASSERT_TRUE(request.send());

  int found = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    const int fd = std::stoi(entry.path().filename().string());
    sockaddr_in local{}, peer{};
    socklen_t length = sizeof local, peer_length = sizeof peer;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) != 0 || local.sin_family != AF_INET ||
        ntohs(local.sin_port) != server.port() ||
        ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peer_length) != 0)
      continue;  // not the stand-in's end of a connection
    ++found;
    int nodelay = 0;
    socklen_t size = sizeof nodelay;
    ASSERT_EQ(::getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &nodelay, &size), 0);
    EXPECT_NE(nodelay, 0) << "the stand-in's socket " << fd << " holds small writes back";
  }
  EXPECT_EQ(found, 1);
}

// A stand-in's stop waits for the server thread a kept connection holds; it must not wait out a
// keep-alive limit of seconds for a client that will never send on it again.
TEST(KeptConnections, AStandInStopsPromptlyWhileAClientKeepsAConnectionToIt) {
  standin::LoopbackServer server;
  server.http().Get("/", [](const httplib::Request&, httplib::Response& response) {
    response.set_content("ok", "text/plain");
  });
  ASSERT_TRUE(server.listen(0));
  HttpRequest request;
  request.url = server.base_url() + "/";
  request.timeout = std::chrono::seconds(10);
  for (int i = 0; i < 2; ++i) {
    auto reply = request.send();
    ASSERT_TRUE(reply) << reply.error().display();
  }
  const auto start = std::chrono::steady_clock::now();
  server.stop();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
}

}  // namespace
}  // namespace velmoria::runtime
