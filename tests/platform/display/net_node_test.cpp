// A program on the display queues the animation of its start document as a network
// job on a render folder; a second program, started as a render node with the
// switch "slave", takes the job's frames and renders each one into its file, while
// the farm's test node holds the master's duty beside it.

#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/platform/display/ProgramOnXvfb.h"

namespace {

using namespace xdisplay;

// A cube in the start view (a surface, which the final render draws), a 2-frame range at 10 frames a second (0 and 0.1 s)
// drawn by the final renderer into Windows bitmaps (the first image format, kind 2),
// all queued under the job name "Clip".
std::string NetNodeScript(const std::string& folder) {
  return "long p[2]; real a[3]; real b[3]; real c[3]; real rng[3]; long extra[2]; long s;\n"
         "SetMVarText(GetPrefs(), \"" +
         folder +
         "\", \"NetPath\");\n"
         "SetMVarText(GetPrefs(), \"ProgramNode\", \"ServerName\");\n"
         "PrefsChanged(); WritePrefs(); NetRendPathChanged(); ServerNameChanged();\n"
         "p[0] = 60; p[1] = 40; s = Snap(p, a);\n"
         "p[0] = 200; p[1] = 120; s = Snap(p, b);\n"
         "c[0] = (a[0] + b[0]) / 2; c[1] = (a[1] + b[1]) / 2; c[2] = (a[2] + b[2]) / 2;\n"
         "CreateCube(c, 1.0);\n"
         "rng[0] = 0.0; rng[1] = 0.1; rng[2] = 0.0; extra[0] = 0; extra[1] = 0;\n"
         "SetRenderAnimVars1(rng, 2, 2, extra);\n"
         "SetRenderAnimVars2(2, 10, 0, 0);\n"
         "if (JobNameIsOk(\"Clip\") == 1) {\n  QueueNetworkJob();\n}\n";
}

std::vector<uint8_t> NetNodeFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

bool NetNodeFileHas(const std::filesystem::path& path, const std::string& text) {
  const std::vector<uint8_t> bytes = NetNodeFile(path);
  return std::string(bytes.begin(), bytes.end()).find(text) != std::string::npos;
}

int32_t NetNodeLong(const std::vector<uint8_t>& b, size_t at) {
  return static_cast<int32_t>(b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24));
}

class NetNodeTest : public ProgramOnXvfb {
 protected:
  void TearDown() override {
    if (master_ > 0) {
      std::ofstream(folder_ / "stop").put('\n');
      int status = 0;
      if (!WaitExit(master_, 10000, &status)) {
        kill(master_, SIGKILL);
        waitpid(master_, nullptr, 0);
      }
    }
    ProgramOnXvfb::TearDown();
  }

  std::filesystem::path folder_;
  pid_t master_ = -1;
};

TEST_F(NetNodeTest, AProgramStartedAsARenderNodeRendersEveryFrameOfAQueuedJob) {
  folder_ = config_ / "farm";
  std::filesystem::create_directories(folder_);
  const std::filesystem::path job = folder_ / "Clip";
  ASSERT_NO_FATAL_FAILURE(StartProgram(7, NetNodeScript(folder_.string() + "/")));
  // The job is ready once its task list holds the render tasks: the placeholder list
  // written first already says "Renderer:" in its description, and a submitter
  // killed then leaves a job that no node can take.
  ASSERT_TRUE(Await([&] { return NetNodeFileHas(job / "task.q", "Render frame "); }, 60)) << "no job was queued";
  ASSERT_TRUE(std::filesystem::exists(job / "job.mdl")) << "the job has no document";
  kill(program_, SIGKILL);
  waitpid(program_, nullptr, 0);
  program_ = -1;
  // The node runs the shipped application script, not the one that queued the job.
  std::filesystem::copy_file(std::filesystem::path(RUN_DATA_DIR) / "Zentora.YES", config_ / "data" / "Zentora.YES",
                             std::filesystem::copy_options::overwrite_existing);

  master_ = Spawn({NETRENDER_NODE_PROGRAM, folder_.string() + "/", "Master", "100", "20"}, {}, -1, true);
  ASSERT_GT(master_, 0);
  const std::string data = (config_ / "data").string();
  const std::string supp =
      std::string("LSAN_OPTIONS=suppressions=") + ZENTORA_SOURCE_DIR + "/tests/platform/display/display.supp";
  program_ = Spawn({ZENTORA_PROGRAM, data, "slave"},
                   {"DISPLAY=" + display_, supp, "ZENTORA_CONFIG_DIR=" + config_.string(),
                    "ASAN_OPTIONS=log_path=" + (config_ / "sanitizer").string(),
                    "UBSAN_OPTIONS=log_path=" + (config_ / "sanitizer").string()},
                   -1, true);
  ASSERT_GT(program_, 0);

  // PC-like names (the preference's default): four letters of the folder, the frame, ".bmp".
  const std::filesystem::path frames[] = {job / "Clip0000.bmp", job / "Clip0001.bmp"};
  ASSERT_TRUE(Await(
      [&] {
        for (const auto& f : frames)
          if (!std::filesystem::exists(f)) return false;
        return true;
      },
      120))
      << "the node did not render both frames" << Reports();
  for (const auto& f : frames) {
    const std::vector<uint8_t> bmp = NetNodeFile(f);
    ASSERT_GT(bmp.size(), 54u) << f;
    EXPECT_EQ(bmp[0], 'B');
    EXPECT_EQ(bmp[1], 'M');
    const int32_t width = NetNodeLong(bmp, 18);
    const int32_t height = NetNodeLong(bmp, 22);
    EXPECT_GT(width, 100) << f;
    EXPECT_GT(height, 50) << f;
    // The whole file is there, and the rectangle stands out from the background.
    EXPECT_EQ(static_cast<size_t>(NetNodeLong(bmp, 2)), bmp.size());
    const size_t pixels = static_cast<size_t>(NetNodeLong(bmp, 10));
    const size_t step = bmp[28] / 8u;
    ASSERT_GE(step, 3u) << f;
    ASSERT_LT(pixels + step, bmp.size());
    bool differs = false;
    for (size_t i = pixels + step; i + 2 < bmp.size() && !differs; i += step)
      differs = bmp[i] != bmp[pixels] || bmp[i + 1] != bmp[pixels + 1] || bmp[i + 2] != bmp[pixels + 2];
    EXPECT_TRUE(differs) << f << " is one colour";
  }
}

}  // namespace
