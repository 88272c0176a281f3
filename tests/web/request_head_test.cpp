// The interface server's request-head reader on its own: what it takes, what it refuses with which
// status, and that it judges a head still arriving without waiting for the rest.
#include <gtest/gtest.h>

#include "request_head.h"

namespace velmoria::headless {
namespace {

using Verdict = RequestHead::Verdict;

TEST(RequestHead, ReadsAWholeHeadAndSaysWhereTheBodyStarts) {
  const std::string head =
      "POST /__velmoria/invoke?x=1 HTTP/1.1\r\nHost: 127.0.0.1:8\r\ncontent-length:  2 \r\n"
      "Cookie: a=b; c=d\r\nX-Empty:\r\n\r\n";
  auto parsed = parse_request_head(head + "{}");
  ASSERT_EQ(parsed.verdict, Verdict::complete) << parsed.why;
  EXPECT_EQ(parsed.method, "POST");
  EXPECT_EQ(parsed.target, "/__velmoria/invoke?x=1");
  EXPECT_EQ(parsed.path(), "/__velmoria/invoke");
  EXPECT_EQ(parsed.version, "HTTP/1.1");
  EXPECT_EQ(parsed.size, head.size());
  EXPECT_EQ(parsed.content_length, 2u);
  EXPECT_EQ(parsed.field("HOST"), "127.0.0.1:8");
  EXPECT_EQ(parsed.field("cookie"), "a=b; c=d");
  EXPECT_EQ(parsed.field("x-empty"), "");
  EXPECT_EQ(parsed.field("Origin"), std::nullopt);

  // Bare line feeds end lines too; HTTP/1.0 needs no host.
  auto bare = parse_request_head("GET / HTTP/1.0\nAccept: */*\n\n");
  ASSERT_EQ(bare.verdict, Verdict::complete) << bare.why;
  EXPECT_EQ(bare.size, 28u);
  EXPECT_EQ(bare.content_length, std::nullopt);

  // Every beginning of a good head waits for the rest.
  for (std::size_t size = 0; size < head.size(); ++size)
    EXPECT_EQ(parse_request_head(std::string_view(head).substr(0, size)).verdict, Verdict::incomplete) << size;
}

TEST(RequestHead, RefusesWhatBreaksALimitOrTheGrammarAsSoonAsItShows) {
  const RequestHeadLimits limits{.request_line = 64, .head = 256, .fields = 4};
  const std::string host = "Host: h\r\n";
  struct Case {
    std::string why;
    std::string received;
    int status;  // 0: incomplete
  };
  const Case cases[] = {
      {"a long request line still arriving", "GET /" + std::string(70, 'a'), 414},
      {"a long request line, whole", "GET /" + std::string(70, 'a') + " HTTP/1.1\r\n", 414},
      {"a request line at the limit", "GET /" + std::string(64 - 14, 'a') + " HTTP/1.1\r\n", 0},
      {"a long header value still arriving", "GET / HTTP/1.1\r\nX: " + std::string(300, 'a'), 431},
      {"a head over its size", "GET / HTTP/1.1\r\n" + std::string(20, 'X') + ": " + std::string(240, 'a') + "\r\n\r\n", 431},
      {"too many fields", "GET / HTTP/1.1\r\n" + host + "A: 1\r\nB: 2\r\nC: 3\r\nD: 4\r\n\r\n", 431},
      {"a TLS greeting", std::string("\x16\x03\x01\x02\x00", 5), 400},
      {"a lower-case version still arriving", "GET / http/", 400},
      {"a control character in the target", std::string("GET /a\0b HTTP/1.1\r\n", 19), 400},
      {"no target", "GET HTTP/1.1\r\n" + host + "\r\n", 400},
      {"two spaces", "GET  / HTTP/1.1\r\n" + host + "\r\n", 400},
      {"no version", "GET /\r\n\r\n", 400},
      {"another major version", "GET / HTTP/2.0\r\n" + host + "\r\n", 505},
      {"a version with more after it", "GET / HTTP/1.1x\r\n" + host + "\r\n", 400},
      {"a folded header", "GET / HTTP/1.1\r\n" + host + " more\r\n\r\n", 400},
      {"a header without a colon", "GET / HTTP/1.1\r\n" + host + "Broken\r\n\r\n", 400},
      {"a space before the colon", "GET / HTTP/1.1\r\n" + host + "X : 1\r\n\r\n", 400},
      {"a NUL in a value", std::string("GET / HTTP/1.1\r\nHost: h\0x\r\n\r\n", 29), 400},
      {"a CR inside a value", "GET / HTTP/1.1\r\nHost: h\rx\r\n\r\n", 400},
      {"no host", "GET / HTTP/1.1\r\n\r\n", 400},
      {"two hosts", "GET / HTTP/1.1\r\n" + host + host + "\r\n", 400},
      {"a length that is not a number", "POST / HTTP/1.1\r\n" + host + "Content-Length: -1\r\n\r\n", 400},
      {"a length too long to hold", "POST / HTTP/1.1\r\n" + host + "Content-Length: 99999999999999999999\r\n\r\n", 400},
      {"two different lengths", "POST / HTTP/1.1\r\n" + host + "Content-Length: 1\r\nContent-Length: 2\r\n\r\n", 400},
      {"a body in chunks", "POST / HTTP/1.1\r\n" + host + "Transfer-Encoding: chunked\r\n\r\n", 501},
      {"chunks and a length", "POST / HTTP/1.1\r\n" + host + "Transfer-Encoding: chunked\r\nContent-Length: 2\r\n\r\n", 400},
  };
  for (const auto& c : cases) {
    auto parsed = parse_request_head(c.received, limits);
    if (c.status == 0) {
      EXPECT_EQ(parsed.verdict, Verdict::incomplete) << c.why << ": " << parsed.why;
      continue;
    }
    EXPECT_EQ(parsed.verdict, Verdict::refused) << c.why;
    EXPECT_EQ(parsed.status, c.status) << c.why << ": " << parsed.why;
    EXPECT_FALSE(parsed.why.empty()) << c.why;
  }

  auto same = parse_request_head("POST / HTTP/1.1\r\nHost: h\r\nContent-Length: 3\r\ncontent-length: 3\r\n\r\n", limits);
  EXPECT_EQ(same.verdict, Verdict::complete) << "a repeated length that agrees";
  EXPECT_EQ(same.content_length, 3u);
}

}  // namespace
}  // namespace velmoria::headless
