// Event-stream parsing throughput: a realistic mix of activity events, heartbeats and comments,
// fed in the pieces the HTTP client hands over.
#include <cstdint>
#include <string>

#include <benchmark/benchmark.h>

#include "runtime/sse.h"

namespace {

struct Counter final : velmoria::runtime::SseHandler {
  std::uint64_t events = 0;
  bool stopped() override { return false; }
  void on_activity(std::string_view) override { ++events; }
};

std::string make_body(std::size_t bytes) {
  std::string body;
  body.reserve(bytes + 256);
  std::uint64_t i = 0;
  while (body.size() < bytes) {
    switch (i++ % 4) {
      case 0: body += "event: heartbeat\ndata: {}\n\n"; break;
      case 1: body += ": keep-alive\n\n"; break;
      default:
        body += "event: doc.updated\nid: " + std::to_string(i) +
                "\ndata: {\"doc_id\":\"3f2504e0-4f89-41d3-9a0c-0305e82c3301\",\"scope\":\"velmoria-dev\",\"rev\":" +
                std::to_string(i) + "}\n\n";
    }
  }
  return body;
}

void BM_SseRead(benchmark::State& state) {
  const std::string body = make_body(8 << 20);
  const std::size_t piece = static_cast<std::size_t>(state.range(0));
  Counter counter;
  for (auto _ : state) {
    velmoria::runtime::SseReader reader(counter, "bench");
    for (std::size_t at = 0; at < body.size(); at += piece) benchmark::DoNotOptimize(reader.feed(std::string_view(body).substr(at, piece)));
  }
  benchmark::DoNotOptimize(counter.events);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(body.size()));
}
// 16 KiB is libcurl's default receive buffer; 1 KiB stands for a trickling connection.
BENCHMARK(BM_SseRead)->Arg(1 << 10)->Arg(16 << 10)->Unit(benchmark::kMillisecond);

}  // namespace
