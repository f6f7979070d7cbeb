// A render node of the farm tests and the benchmark: a separate process that enters
// slave mode on a render folder and ticks until the folder holds the file "stop" or
// the master tells it to stop. Its frames are small PNGs that say which frame they
// are (tests/netrender/FarmFrames.h).
//
//   netrender_node <folder> <name> [idle ms] [busy ms] [node time-out ms] [work per pixel]

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "netrender/RenderNode.h"
#include "tests/netrender/FarmFrames.h"

namespace {

class FarmRenderer : public TaskRenderer {
 public:
  explicit FarmRenderer(int32_t workPerPixel) : work(workPerPixel) {}

  ResultCode RenderFrameToFile(RenderNode& node, const std::string& outputPath, const std::string&, uint32_t,
                               const TaskList&, double time) override {
    const auto frame = static_cast<int32_t>(std::lround(time * farm_frames::kFarmFramesPerSecond));
    // The work in slices, polling for a cancel as the abort poll does in a render.
    for (int32_t slice = 0; slice < 8; ++slice) {
      farm_frames::EncodeFrame(frame, work / 8);
      if (node.NodeCheckCancel() != 0) return kNetCancelled;
    }
    const std::vector<uint8_t> png = farm_frames::EncodeFrame(frame, 0);
    if (png.empty()) return kNetFailed;
    return SafeWriteFile(outputPath, std::string(png.begin(), png.end())) == kNetOk ? kNetOk : kNetNoDisk;
  }

  // Appending a frame that is already in the file changes nothing, so a task that is
  // run again after its node died does not add it twice.
  ResultCode AssembleFrame(RenderNode&, const std::string& sourcePath, int32_t frame, const std::string& outputPath,
                           const TaskList&) override {
    std::vector<uint8_t> existing = farm_frames::ReadWholeFile(outputPath);
    bool complete = true;
    std::vector<farm_frames::AnimationEntry> entries = farm_frames::ReadAnimation(existing, &complete);
    bool present = false;
    for (const auto& e : entries) present = present || e.frame == frame;
    if (present) return kNetOk;
    if (frame == 0) entries.clear();
    const std::vector<uint8_t> png = farm_frames::ReadWholeFile(sourcePath);
    if (png.empty()) return kNetFailed;
    std::string out;
    for (const auto& e : entries) {
      farm_frames::AppendWord(out, static_cast<uint32_t>(e.frame));
      farm_frames::AppendWord(out, static_cast<uint32_t>(e.png.size()));
      out.append(e.png.begin(), e.png.end());
    }
    farm_frames::AppendWord(out, static_cast<uint32_t>(frame));
    farm_frames::AppendWord(out, static_cast<uint32_t>(png.size()));
    out.append(png.begin(), png.end());
    return SafeWriteFile(outputPath, out);
  }

 private:
  int32_t work;
};

// Writes the node's own progress into the shared log as well, and, while it holds
// the folder lock, its process id into the folder's file "holder" (so that a test can
// kill whoever holds the lock).
class FarmListener : public NetListener {
 public:
  FarmListener(std::string nodeName, std::string holderPath) : name(std::move(nodeName)), holder(std::move(holderPath)) {}
  void SlaveTaskStarted(RenderNode&, const NetMessage& a) override { Line("started", a); }
  void SlaveTaskDone(RenderNode&, const NetMessage& a) override { Line("finished", a); }
  void SlaveTaskStopped(RenderNode&, const NetMessage& a) override { Line("stopped", a); }
  void FolderLockChanged(int32_t taken) override {
    const int fd = ::open(holder.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return;
    if (taken != 0) {
      const std::string pid = std::to_string(::getpid());
      if (::write(fd, pid.data(), pid.size()) < 0) {
      }
    }
    ::close(fd);
  }

 private:
  void Line(const char* what, const NetMessage& a) {
    WriteEventLine("Node " + name + " " + what + " job " + a.jobName.Str() + " " + TaskText(a.tasks) + ".");
  }
  std::string name;
  std::string holder;
};

bool FileExists(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

long ArgOr(int argc, char** argv, int i, long fallback) { return argc > i ? std::strtol(argv[i], nullptr, 10) : fallback; }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: netrender_node <folder> <name> [idle ms] [busy ms] [node time-out ms] [work]\n");
    return 2;
  }
  const long idle = ArgOr(argc, argv, 3, 100);
  const long busy = ArgOr(argc, argv, 4, 20);
  const long nodeTimeout = ArgOr(argc, argv, 5, 600000);
  FarmRenderer renderer(static_cast<int32_t>(ArgOr(argc, argv, 6, 2000)));
  RenderNode node;
  node.SetNetPath(argv[1]);
  node.SetServerName(argv[2]);
  node.timeouts.idlePeriod = static_cast<uint32_t>(idle);
  node.timeouts.busyPeriod = static_cast<uint32_t>(busy);
  node.timeouts.nodeTimeout = static_cast<uint32_t>(nodeTimeout);
  node.SetRenderer(&renderer);
  node.SetListener(std::make_unique<FarmListener>(argv[2], node.Folder() + "holder"));
  node.Listener()->SetLogPath(node.Folder() + "log.txt");
  if (node.EnterSlaveMode({farm_frames::FarmWriterClass()}) != kNetOk) return 3;
  const std::string stopFile = node.Folder() + "stop";
  while (!FileExists(stopFile) && !node.GetUserAbort()) {
    const int32_t wasBusy = node.SlaveTick();
    ::usleep(static_cast<useconds_t>((wasBusy != 0 ? busy : idle) * 1000));
  }
  node.ExitSlaveMode();
  return 0;
}
