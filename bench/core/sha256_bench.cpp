// SHA-256 throughput over in-memory buffers: the cost of hashing a file once it has been read.
#include <cstdint>
#include <string>

#include <benchmark/benchmark.h>

#include "core/text/sha256.h"

namespace {

// Bytes that vary, so nothing can notice a constant buffer.
std::string make_buffer(std::size_t size) {
  std::string data(size, '\0');
  std::uint64_t x = 0x9e3779b97f4a7c15ull;
  for (char& c : data) {
    x ^= x << 13, x ^= x >> 7, x ^= x << 17;
    c = static_cast<char>(x);
  }
  return data;
}

void BM_Sha256OneShot(benchmark::State& state) {
  const std::string data = make_buffer(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(velmoria::text::sha256(data));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_Sha256OneShot)->Arg(1 << 20)->Arg(64 << 20)->Unit(benchmark::kMillisecond);

// In 64 KiB updates, the way a file is hashed as it streams in.
void BM_Sha256Streamed(benchmark::State& state) {
  const std::string data = make_buffer(static_cast<std::size_t>(state.range(0)));
  constexpr std::size_t kChunk = 64 << 10;
  velmoria::text::Sha256 hasher;
  for (auto _ : state) {
    for (std::size_t at = 0; at < data.size(); at += kChunk)
      hasher.update(std::string_view(data).substr(at, kChunk));
    benchmark::DoNotOptimize(hasher.finish());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_Sha256Streamed)->Arg(1 << 20)->Arg(64 << 20)->Unit(benchmark::kMillisecond);

}  // namespace
