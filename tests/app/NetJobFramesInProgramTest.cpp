// The started program submits its animation as a network job and renders it as the
// farm's only node: a job in an image-writer plug-in's format comes out through that
// plug-in, and a job at an output size other than the view's comes out at that size.
#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "netrender/RenderNode.h"
#include "netrender/front/NetJobs.h"
#include "platform/win/ControlDefs.h"
#include "platform/win/WinTest.h"
#include "render/plugin/PluginCatalog.h"
#include "render/plugin/RuvDictionary.h"
#include "render/plugin/RuvSession.h"
#include "render/plugin/VextFormats.h"
#include "tests/app/ScriptBodyRun.h"
#include "tests/app/ScriptedProgramTest.h"

namespace {

namespace fs = std::filesystem;

int32_t NetFramesBody(const std::string& body) {
  const int32_t space = IntrprtSpaceNew(4096);
  if (space == 0) return -1;
  const ScriptBodyOutcome out = RunScriptBody(body, space);
  IntrprtSpaceFree(space);
  return out.error;
}

// A cube in the middle of the view (unless `empty`; a surface, which the final render
// draws), queued as the job "Shot" in format kind
// `kind` (2 the bitmap writer, 4 the pixmap plug-in) over `frames` frames at ten a
// second; `size` sets the output size first ("" keeps the view's).
std::string NetFramesQueueScript(const std::string& folder, int32_t kind, int32_t frames, const std::string& size,
                                 bool empty, uint32_t options) {
  const std::string end = frames > 1 ? "0." + std::to_string(frames - 1) : "0.0";
  return "long p[2]; real a[3]; real b[3]; real c[3]; real rng[3]; long extra[2]; long s;\n"
         "SetMVarText(GetPrefs(), \"" + folder + "\", \"NetPath\"); NetRendPathChanged();\n"
         "SetMVarText(GetPrefs(), \"Studio\", \"ServerName\");\n" + size +
         "p[0] = 60; p[1] = 40; s = Snap(p, a); p[0] = 200; p[1] = 120; s = Snap(p, b);\n"
         + std::string(empty ? "" : "c[0] = (a[0] + b[0]) / 2; c[1] = (a[1] + b[1]) / 2; c[2] = (a[2] + b[2]) / 2;\n"
                                    "CreateCube(c, 1.0);\n") +
         "rng[0] = 0.0; rng[1] = " + end + "; rng[2] = 0.0; extra[0] = 0; extra[1] = 0;\n"
         "SetRenderAnimVars1(rng, 2, 2, extra); SetRenderAnimVars2(" + std::to_string(kind) + ", 10, 0, " +
         std::to_string(options) + ");\n"
         "if (JobNameIsOk(\"Shot\") == 1) { QueueNetworkJob(); }\n";
}

// The job folder the node is waited on, the frames it must hold, and the rounds of
// the node's timer it is given.
std::string gNetFramesJobFolder;
size_t gNetFramesWanted = 0;
int32_t gNetFramesRounds = 0;

// The job's frame files, by name: "Shot.0000", or "Shot0000.ppm" with PC-like names.
std::vector<std::string> NetFramesFound() {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(gNetFramesJobFolder, ec))
    if (const std::string n = e.path().filename().string(); n.rfind("Shot", 0) == 0) names.push_back(n);
  std::sort(names.begin(), names.end());
  return names;
}

void NetFramesClickStop(HWND dialog) {
  RECT r{};
  GetWindowRect(GetDlgItem(dialog, IDCANCEL), &r);
  WinTestClick((r.left + r.right) / 2, (r.top + r.bottom) / 2);
}

// Lets the node's timer run out until the frames are there (or the rounds are
// spent), then closes the status window, which ends slave mode.
void NetFramesWait(HWND dialog, void*) {
  if (NetFramesFound().size() >= gNetFramesWanted || --gNetFramesRounds <= 0) {
    NetFramesClickStop(dialog);
    return;
  }
  WinTestAdvanceClock(7000);
  WinTestQueueDialogAction(NetFramesWait);
}

std::string NetFramesFileText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A binary pixmap's size and pixels; -1 when the file is not one whole.
struct NetFramesPicture {
  int32_t width = -1, height = -1;
  std::vector<uint8_t> rgb;  // three bytes a pixel, top row first
};

NetFramesPicture ReadNetFramesPixmap(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  int32_t width = -1, height = -1, maximum = -1;
  in >> magic >> std::ws;
  // Comment lines of the header ("# ...").
  for (std::string comment; in.peek() == '#';) std::getline(in, comment), in >> std::ws;
  in >> width >> height >> maximum;
  if (magic != "P6" || maximum != 255 || width <= 0 || height <= 0) return {};
  in.get();
  const std::string pixels((std::istreambuf_iterator<char>(in)), {});
  if (pixels.size() != static_cast<size_t>(width) * static_cast<size_t>(height) * 3) return {};
  return {width, height, std::vector<uint8_t>(pixels.begin(), pixels.end())};
}

// An uncompressed 24-bit Windows bitmap read the same way.
NetFramesPicture ReadNetFramesBitmap(const fs::path& path) {
  const std::string b = NetFramesFileText(path);
  auto u32 = [&](size_t at) {
    return static_cast<uint32_t>(static_cast<uint8_t>(b[at])) | static_cast<uint32_t>(static_cast<uint8_t>(b[at + 1])) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(b[at + 2])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(b[at + 3])) << 24;
  };
  if (b.size() < 54 || b[0] != 'B' || b[1] != 'M') return {};
  const auto width = static_cast<int32_t>(u32(18));
  const auto height = static_cast<int32_t>(u32(22));
  const int32_t bits = static_cast<uint8_t>(b[28]) | static_cast<uint8_t>(b[29]) << 8;
  const uint32_t offset = u32(10);
  if (width <= 0 || height <= 0 || bits != 24 || u32(30) != 0) return {};
  const size_t stride = (static_cast<size_t>(width) * 3 + 3) / 4 * 4;
  if (offset + stride * static_cast<size_t>(height) > b.size()) return {};
  NetFramesPicture p{width, height, {}};
  for (int32_t row = height - 1; row >= 0; --row)
    for (int32_t x = 0; x < width; ++x) {
      const size_t at = offset + static_cast<size_t>(row) * stride + static_cast<size_t>(x) * 3;
      p.rgb.insert(p.rgb.end(), {static_cast<uint8_t>(b[at + 2]), static_cast<uint8_t>(b[at + 1]),
                                 static_cast<uint8_t>(b[at])});
    }
  return p;
}

// Either kind of frame, told by its first bytes.
NetFramesPicture ReadNetFramesFrame(const fs::path& path) {
  const std::string head = NetFramesFileText(path).substr(0, 2);
  return head == "BM" ? ReadNetFramesBitmap(path) : ReadNetFramesPixmap(path);
}

// Pixels unlike the first (the background): the scene's rectangle was drawn.
size_t NetFramesDrawnPixels(const NetFramesPicture& p) {
  size_t n = 0;
  for (size_t i = 3; i + 2 < p.rgb.size(); i += 3)
    n += p.rgb[i] != p.rgb[0] || p.rgb[i + 1] != p.rgb[1] || p.rgb[i + 2] != p.rgb[2] ? 1 : 0;
  return n;
}

class NetJobFramesInProgramTest : public ScriptedProgramTest {
 protected:
  void SetUp() override {
    ScriptedProgramTest::SetUp();
    char pattern[] = "/tmp/zentora-netframes-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    folder = std::string(pattern) + "/";
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(folder, ec);
    ScriptedProgramTest::TearDown();
  }

  // Queues the job, then renders it as the only node until its frames are there.
  // `comment`, when not empty, is the pixmap writer's option "Comment" for the job.
  std::vector<std::string> QueueAndRender(int32_t kind, int32_t frames, const std::string& size, bool empty = false,
                                          const std::string& comment = "") {
    gNetFramesJobFolder = folder + "Shot/";
    gNetFramesWanted = static_cast<size_t>(frames);
    gNetFramesRounds = 40;
    EXPECT_EQ(Run("",
                  [&](Applicat* app) {
                    Settle(app);
                    uint32_t options = 0;
                    if (!comment.empty()) {
                      RuvSession* session = PluginSession();
                      EXPECT_NE(session, nullptr);
                      if (session == nullptr) return 0;
                      RuvDictionary* d = RuvDictionary::Create(session->allocator, session->strings, 4);
                      EXPECT_EQ(d->PutValue(kRuvTypeString, comment.c_str(), 0, "Comment"), 0u);
                      options = KeepVextOptions(d);
                    }
                    EXPECT_EQ(NetFramesBody(NetFramesQueueScript(folder, kind, frames, size, empty, options)), 0);
                    // The options leave this process: the job carries its own copy.
                    if (options != 0) ForgetVextOptions(options);
                    // The job's file type as the task list carries it, before a node runs.
                    const std::string tasks = NetFramesFileText(folder + "Shot/task.q");
                    const size_t second = tasks.find('\n') + 1;
                    fileTypeLine = tasks.substr(second, tasks.find('\r', second) - second);
                    const size_t third = tasks.find('\n', second) + 1;
                    settingsCountLine = tasks.substr(third, tasks.find('\r', third) - third);
                    writerCount = VextFormatCount(VextFormatList::kImageWriters);
                    ProgramTaskRenderer().CloseJobDocuments(1);
                    WinTestQueueDialogAction(NetFramesWait);
                    EXPECT_EQ(NetFramesBody("NetEnterSlaveMode();"), 0);
                    return 0;
                  }),
              0);
    return NetFramesFound();
  }

  std::string folder;
  std::string fileTypeLine;
  std::string settingsCountLine;  // the byte count of the writer's options in the job
  int32_t writerCount = 0;
};

TEST_F(NetJobFramesInProgramTest, AJobInAPluginFormatIsRenderedThroughThePlugin) {
  const std::vector<std::string> frames = QueueAndRender(4, 2, "");
  ASSERT_EQ(frames.size(), 2u);
  ASSERT_GE(writerCount, 1) << "the pixmap plug-in is not in the catalog";
  // The job names the plug-in's own class, not an empty id.
  EXPECT_EQ(fileTypeLine.rfind("File type: ", 0), 0u) << fileTypeLine;
  EXPECT_NE(fileTypeLine, "File type: 00000000-0000-0000-00-00-00-00-00-00-00-00");
  // Written through scratch files that took the frames' names: none is left.
  for (const auto& e : fs::directory_iterator(folder + "Shot"))
    EXPECT_NE(e.path().filename().string()[0], '.') << e.path();
  for (const std::string& name : frames) {
    const NetFramesPicture p = ReadNetFramesFrame(folder + "Shot/" + name);
    EXPECT_GT(p.width, 0) << name << " is not a whole pixmap";
    EXPECT_GT(NetFramesDrawnPixels(p), 0u) << name << " shows nothing of the scene";
  }
}

// The writer's options travel with the job: the node writes the frame with the
// comment chosen where the job was queued, after the queuing side let go of them.
TEST_F(NetJobFramesInProgramTest, AJobCarriesItsWritersOptionsToTheNode) {
  const std::string comment = "shot 12, take 3";
  const std::vector<std::string> frames = QueueAndRender(4, 1, "", false, comment);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_NE(settingsCountLine, "0") << "the job holds no options";
  const std::string text = NetFramesFileText(folder + "Shot/" + frames[0]);
  EXPECT_EQ(text.rfind("P6\n# " + comment + "\n", 0), 0u) << text.substr(0, 40);
  const NetFramesPicture p = ReadNetFramesFrame(folder + "Shot/" + frames[0]);
  EXPECT_GT(NetFramesDrawnPixels(p), 0u);
  // A job queued without options writes the plain header.
  std::error_code ec;
  fs::remove_all(folder + "Shot", ec);
  fs::remove(folder + "job.q", ec);
  const std::vector<std::string> plain = QueueAndRender(4, 1, "");
  ASSERT_EQ(plain.size(), 1u);
  EXPECT_EQ(settingsCountLine, "0");
  EXPECT_EQ(NetFramesFileText(folder + "Shot/" + plain[0]).rfind("P6\n", 0), 0u);
  EXPECT_EQ(NetFramesFileText(folder + "Shot/" + plain[0]).find('#'), std::string::npos);
}

// The output size is not the view's: the frames still come out whole at 40 by 30,
// with the scene scaled into them (a crop of the view's corner would be empty).
TEST_F(NetJobFramesInProgramTest, AJobAtAnotherSizeThanTheViewComesOutAtItsSize) {
  struct Case {
    int32_t kind;
    bool pixmap;
    bool empty;  // nothing to draw: the frame is the view's background at the job's size
  };
  for (const Case c : {Case{2, false, false}, Case{4, true, false}, Case{2, false, true}}) {
    const std::vector<std::string> frames = QueueAndRender(c.kind, 1, "SetOutputResolution(40, 30);\n", c.empty);
    ASSERT_EQ(frames.size(), 1u) << "kind " << c.kind;
    const NetFramesPicture p = ReadNetFramesFrame(folder + "Shot/" + frames[0]);
    EXPECT_EQ(NetFramesFileText(folder + "Shot/" + frames[0]).substr(0, 2), c.pixmap ? "P6" : "BM");
    EXPECT_EQ(p.width, 40) << "kind " << c.kind;
    EXPECT_EQ(p.height, 30) << "kind " << c.kind;
    if (c.empty)
      EXPECT_EQ(NetFramesDrawnPixels(p), 0u) << "an empty scene";
    else
      EXPECT_GT(NetFramesDrawnPixels(p), 0u) << "kind " << c.kind << ": the frame shows nothing of the scene";
    std::error_code ec;
    fs::remove_all(folder + "Shot", ec);
    fs::remove(folder + "job.q", ec);
  }
}

}  // namespace
