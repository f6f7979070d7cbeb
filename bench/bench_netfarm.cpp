// A CPU-bound job of 24 frames on a farm of 1, 2 and 4 render nodes on this machine,
// each node its own process on one render folder. The peer is the same job on one
// node: the speed-up of N nodes is frames_per_s(N) / frames_per_s(1), and the goal is
// at least 0.8 x N (on a machine with N idle cores). The nodes' own processor time
// shows what share of a core each node had: on a busy machine the nodes wait for a
// core, not for each other.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "netrender/Submit.h"
#include "tests/netrender/FarmFrames.h"

namespace {

class BenchFarmSource : public NetJobSource {
 public:
  ResultCode SaveDocumentCopy(const std::string& path) override { return SafeWriteFile(path, "bench\r\n"); }
};

int32_t BenchQueuedJobs(const std::string& folder) {
  JobQueue queue(folder);
  if (queue.LoadList(5000) != kNetOk) return -1;
  const auto n = static_cast<int32_t>(queue.CountLive());
  queue.Abandon();
  return n;
}

void BM_FarmJob(benchmark::State& state) {
  const auto nodeCount = static_cast<int>(state.range(0));
  constexpr int32_t kFrames = 24;
  double nodeSeconds = 0;  // processor time of all nodes
  double farmSeconds = 0;  // from the nodes' start until they stopped
  for (auto _ : state) {
    state.PauseTiming();
    char pattern[] = "/tmp/zentora-bench-farm-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) {
      state.SkipWithError("no temporary folder");
      return;
    }
    const std::string folder = std::string(pattern) + "/";
    std::vector<pid_t> pids;
    const auto started = std::chrono::steady_clock::now();
    for (int i = 0; i < nodeCount; ++i) {
      const pid_t pid = ::fork();
      if (pid == 0) {
        const std::string name = "Node" + std::to_string(i);
        ::execl(NETRENDER_NODE_PROGRAM, NETRENDER_NODE_PROGRAM, folder.c_str(), name.c_str(), "50", "10", "600000",
                "100000", static_cast<char*>(nullptr));
        ::_exit(127);
      }
      pids.push_back(pid);
    }
    ::usleep(300000);
    state.ResumeTiming();
    RenderNode submitter;
    submitter.SetNetPath(folder.c_str());
    NetJobRequest request;
    request.jobNameText = "Bench";
    request.frames = ComputeJobFrames(0, (kFrames - 1) / farm_frames::kFarmFramesPerSecond, 0, 0,
                                   farm_frames::kFarmFramesPerSecond);
    request.fileType = farm_frames::FarmWriterClass();
    request.extension = ".png";
    BenchFarmSource source;
    if (BuildNetworkJob(submitter, request, source) != kNetOk) state.SkipWithError("the job was not queued");
    while (BenchQueuedJobs(folder) != 0) ::usleep(20000);
    state.PauseTiming();
    SafeWriteFile(folder + "stop", "");
    for (pid_t pid : pids) {
      struct rusage used {};
      if (::wait4(pid, nullptr, 0, &used) != pid) continue;
      nodeSeconds += static_cast<double>(used.ru_utime.tv_sec + used.ru_stime.tv_sec) +
                     static_cast<double>(used.ru_utime.tv_usec + used.ru_stime.tv_usec) * 1e-6;
    }
    farmSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::system(("rm -rf '" + folder + "'").c_str());
    state.ResumeTiming();
  }
  // Processor seconds a frame took, and the share of a core each node had while the
  // farm ran.
  state.counters["node_cpu_per_frame_s"] = nodeSeconds / (kFrames * static_cast<double>(state.iterations()));
  state.counters["core_share"] = farmSeconds > 0 ? nodeSeconds / (farmSeconds * nodeCount) : 0;
  state.counters["frames_per_s"] = benchmark::Counter(static_cast<double>(kFrames) * static_cast<double>(state.iterations()),
                                                      benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FarmJob)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

}  // namespace
