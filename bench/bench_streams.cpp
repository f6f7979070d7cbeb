// 100 MB of longs and reals written and read back through a file stream of the common
// library, against plain fwrite/fread of the same bytes. Each run reports both times
// and their ratio (stream / stdio); the aim is a ratio of at most 1.5.
//
// Arguments: values per call (1 is the worst case: one call per value) and the byte
// order (0 the default little-endian, 1 swapped on this machine).

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <bit>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/korvath/Errors.h"
#include "platform/korvath/Memory.h"
#include "platform/korvath/Stream.h"

namespace {

constexpr int64_t kTotalBytes = 100LL * 1000 * 1000;
// Half the bytes are longs, half reals, in alternating runs of `perCall` values.
constexpr int64_t kPairs = kTotalBytes / 12;

std::string ScratchFile(const char* what) {
  const char* tmp = std::getenv("TMPDIR");
  return std::string(tmp && *tmp ? tmp : "/tmp") + "/zentora-bench-" + what + "-" + std::to_string(::getpid());
}

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point from) { return std::chrono::duration<double>(Clock::now() - from).count(); }

// Values from the position, so the reader can check what it got.
void Fill(std::vector<int32_t>& longs, std::vector<double>& reals, int64_t at) {
  for (size_t i = 0; i < longs.size(); ++i) {
    longs[i] = static_cast<int32_t>(at + static_cast<int64_t>(i));
    reals[i] = static_cast<double>(at + static_cast<int64_t>(i)) * 0.5;
  }
}

double StreamRun(int32_t perCall, int32_t order, int64_t* checksum) {
  const std::string path = ScratchFile("stream");
  std::vector<int32_t> longs(static_cast<size_t>(perCall));
  std::vector<double> reals(static_cast<size_t>(perCall));
  const auto start = Clock::now();
  int32_t s = NewStream(kStreamFile);
  if (NewStreamFile(s, path.c_str()) != 0) std::abort();
  SetStreamByteOrder(s, order);
  SetOutputStream(s);
  for (int64_t at = 0; at + perCall <= kPairs; at += perCall) {
    Fill(longs, reals, at);
    WriteLongs(longs.data(), perCall);
    WriteReals(reals.data(), perCall);
  }
  if (CloseStreamFile(s) != 0) std::abort();
  if (OpenStreamFile(s) != 0) std::abort();
  SetInputStream(s);
  int64_t sum = 0;
  for (int64_t at = 0; at + perCall <= kPairs; at += perCall) {
    if (ReadLongs(longs.data(), perCall) || ReadReals(reals.data(), perCall)) std::abort();
    sum += longs[0] + static_cast<int64_t>(reals[static_cast<size_t>(perCall - 1)]);
  }
  ReleaseStream(s);
  const double seconds = Seconds(start);
  std::remove(path.c_str());
  *checksum = sum;
  return seconds;
}

template <typename T>
void SwapAll(T* values, int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    if constexpr (sizeof(T) == 4) {
      values[i] = std::bit_cast<T>(__builtin_bswap32(std::bit_cast<uint32_t>(values[i])));
    } else {
      values[i] = std::bit_cast<T>(__builtin_bswap64(std::bit_cast<uint64_t>(values[i])));
    }
  }
}

double StdioRun(int32_t perCall, int32_t order, int64_t* checksum) {
  const std::string path = ScratchFile("stdio");
  std::vector<int32_t> longs(static_cast<size_t>(perCall));
  std::vector<double> reals(static_cast<size_t>(perCall));
  const auto start = Clock::now();
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) std::abort();
  for (int64_t at = 0; at + perCall <= kPairs; at += perCall) {
    Fill(longs, reals, at);
    if (order) {  // the same work as the stream: swap a copy
      SwapAll(longs.data(), perCall);
      SwapAll(reals.data(), perCall);
    }
    std::fwrite(longs.data(), 4, static_cast<size_t>(perCall), f);
    std::fwrite(reals.data(), 8, static_cast<size_t>(perCall), f);
  }
  if (std::fclose(f) != 0) std::abort();
  f = std::fopen(path.c_str(), "rb");
  if (!f) std::abort();
  int64_t sum = 0;
  for (int64_t at = 0; at + perCall <= kPairs; at += perCall) {
    if (std::fread(longs.data(), 4, static_cast<size_t>(perCall), f) != static_cast<size_t>(perCall) ||
        std::fread(reals.data(), 8, static_cast<size_t>(perCall), f) != static_cast<size_t>(perCall)) {
      std::abort();
    }
    if (order) {
      SwapAll(longs.data(), perCall);
      SwapAll(reals.data(), perCall);
    }
    sum += longs[0] + static_cast<int64_t>(reals[static_cast<size_t>(perCall - 1)]);
  }
  std::fclose(f);
  const double seconds = Seconds(start);
  std::remove(path.c_str());
  *checksum = sum;
  return seconds;
}

void BM_Streams100MB(benchmark::State& state) {
  const auto perCall = static_cast<int32_t>(state.range(0));
  const auto order = static_cast<int32_t>(state.range(1));
  ErrInit(1);
  MemInit();
  InitStream();
  double streamTotal = 0;
  double stdioTotal = 0;
  for (auto _ : state) {
    int64_t a = 0, b = 0;
    const double stdio = StdioRun(perCall, order, &b);
    const double stream = StreamRun(perCall, order, &a);
    if (a != b) state.SkipWithError("the stream read back other values");
    streamTotal += stream;
    stdioTotal += stdio;
    state.SetIterationTime(stream);
  }
  state.counters["stream_s"] = streamTotal / static_cast<double>(state.iterations());
  state.counters["stdio_s"] = stdioTotal / static_cast<double>(state.iterations());
  state.counters["ratio"] = stdioTotal > 0 ? streamTotal / stdioTotal : 0;
  state.SetBytesProcessed(state.iterations() * 2 * (kPairs * 12));
  QuitStream();
  MemQuit();
  ErrQuit();
}

BENCHMARK(BM_Streams100MB)
    ->ArgNames({"per_call", "msb"})
    ->Args({1, 0})
    ->Args({16, 0})
    ->Args({4096, 0})
    ->Args({16, 1})
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
