// Render Frame to File in the started program: the picture is taken at the time
// the model shows, not at the start of the animation. Render Animation to Movie
// asks for the compressor; cancelling it leaves no file.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>
#include <unistd.h>

#include "app/AppUtilities.h"
#include "app/MainFrame.h"
#include "app/Menu.h"
#include "app/MovieCodecDialog.h"
#include "core/GlobVars.h"
#include "platform/korvath/Beeper.h"
#include "platform/win/WinTest.h"

#include "interchange/AnimationDisk.h"
#include "anim/Playback.h"
#include "model/document/CGModel.h"
#include "model/objects/CGObj.h"
#include "model/editing/CGSelect.h"
#include "platform/korvath/Stream.h"
#include "render/RendererFacade.h"
#include "tests/app/ScriptedProgramTest.h"

namespace {

namespace fs = std::filesystem;

using RenderFrameInProgramTest = ScriptedProgramTest;

// Where the keyed line stood each time a frame's picture was taken.
CGObj* gRenderFrameLine = nullptr;
// Filled by the image spy and read by the test; both are globals because the spy is a plain
// function without a context argument.
std::vector<double> gRenderFrameXs;
// The file name the put-file hooks hand out. Each test sets it before its run, since the hook
// lambdas capture nothing.
std::string gRenderFrameFile;

// Notes the line's x translation (element 12 of its matrix) at the moment a picture is fetched,
// then passes on the renderer's real image. While gRenderFrameLine is null it only passes the
// image on.
const RdrImage* RenderFrameImageSpy() {
  if (gRenderFrameLine != nullptr) gRenderFrameXs.push_back(gRenderFrameLine->localMatrix[12]);
  return RdrGetImage();
}

// The script of Scene > Render Frame to File... as the application's description runs
// it (the dialog's answer is a file here).
constexpr char kRenderFrameScript[] =
    "long s; long rate; long redraw[1]; long mode[1]; long settings[1]; long longs[2];"
    "real times[3]; real now; real first; real last; char name[256];"
    "now = GetGlobalTime(); first = GetStartTime(); last = GetEndTime();"
    "s = GetAnimOutStream(0, 2, name, settings);"
    "  GetRenderAnimVars1(times, redraw, mode, longs);"
    "  times[0] = first; times[1] = last; times[2] = now;"
    "  SetRenderAnimVars1(times, 1, 1, longs);"
    "  rate = GetFPS();"
    "  SetRenderAnimVars2(2, rate, s, 0);"
    "  RenderAnimationToDisk();";

TEST_F(RenderFrameInProgramTest, TheFrameRenderedIsTheOneTheModelShows) {
  // The process id in the name keeps test processes running at the same time out of each other's
  // folder.
  const fs::path folder = fs::temp_directory_path() / ("zentora_render_frame_" + std::to_string(::getpid()));
  fs::create_directories(folder);
  gRenderFrameFile = (folder / "frame.bmp").string();
  EXPECT_EQ(Run("",
                [](Applicat* app) {
                  Settle(app);
                  CGModel* model = GetCurrentModel();
                  if (model == nullptr) return 1;
                  EXPECT_EQ(RunScript("real a[3]; real b[3]; b[0] = 2.0; MakeLine(a, b); DrawDLineObj();"), 0);
                  CGObj* line = nullptr;
                  // Keeps the last CGObj among the root's children, not the first, to get the line
                  // just made even if other objects stand before it.
                  for (TNode* c = model->objectRoot->firstChild; IsNodeLink(c); c = c->next)
                    if (auto* o = dynamic_cast<CGObj*>(c)) line = o;
                  if (line == nullptr) return 2;
                  model->selection->SetSelectedObj(line, 0);
                  const double x0 = line->localMatrix[12];
                  // Keyed two inches along x at one second; half way at half a second.
                  EXPECT_EQ(RunScript("SetGlobalTime(1.0, 0); real v[3]; v[0] = 144.0; ApplyIdent(); "
                                      "ApplyTranslation(v); ApplyBegin(); ApplyDeltaSelect(1); ApplyEnd();"
                                      "SetGlobalTime(0.5, 1);"),
                            0);
                  // The 144 units of the script are 2.0 in the matrix at one second, so half the
                  // time gives x0 + 1.0. This checks the key itself before the render is judged by
                  // it.
                  EXPECT_NEAR(line->localMatrix[12], x0 + 1.0, 1e-9);
                  gRenderFrameLine = line;
                  gRenderFrameXs.clear();
                  // The table lives on this function's stack, so the previous one has to be put
                  // back before the lambda returns.
                  const AnimDiskOps spy{nullptr, nullptr, nullptr, &RenderFrameImageSpy, nullptr, nullptr, nullptr, nullptr, nullptr};
                  const AnimDiskOps* previous = SetAnimDiskOps(&spy);
                  SetPutStreamFileHook(
                      [](int32_t s, int32_t kind, const char*, void*) {
                        // Answers 0, a file was chosen, only for kind 15 and when the stream
                        // accepts the name; any other request gets 1. The movie test does the same
                        // with kind 14.
                        return kind == 15 && SetStreamName(s, gRenderFrameFile.c_str()) == 0 ? 0 : 1;
                      },
                      nullptr);
                  EXPECT_EQ(RunScript(kRenderFrameScript), 0);
                  SetPutStreamFileHook(nullptr, nullptr);
                  SetAnimDiskOps(previous);
                  // Stops the spy from reading the line once this check is over.
                  gRenderFrameLine = nullptr;
                  // One picture, taken with the line half way, and the model stays at that time.
                  EXPECT_EQ(gRenderFrameXs.size(), 1u);
                  // The size check above does not stop the test, so an empty vector must leave
                  // before its first element is read.
                  if (gRenderFrameXs.empty()) return 3;
                  EXPECT_NEAR(gRenderFrameXs[0], x0 + 1.0, 1e-9);
                  // The script hands the current time to the render as times[2]; the render must
                  // leave the model there and not at the start or end time.
                  EXPECT_NEAR(GetGlobalTime(), 0.5, 1e-9);
                  EXPECT_NEAR(line->localMatrix[12], x0 + 1.0, 1e-9);
                  return 0;
                }),
            0);
  std::error_code ec;
  fs::remove_all(folder, ec);
}

// The command of the description's menu item.
UINT RenderFrameMenuCommand(const char* name) {
  auto* root = dynamic_cast<Link*>(GetTemplate());
  if (root == nullptr) return 0;
  TNode* top = root;
  // In postorder the root comes last, so the walk examines it too and then ends, without running
  // on past the tree.
  for (TNode* n = FirstPostorderNode(top); n != nullptr; n = n == top ? nullptr : NextPostorderNode(n))
    if (MenuItem* item = AsMenuItem(n); item != nullptr && item->interpName != nullptr &&
                                        std::string(item->interpName) == name)
      return item->command;
  // 0 stands for no such item, which the caller checks before sending a command.
  return 0;
}

// Collects the command's standard output and throws its error output away. A pipe that cannot be
// opened, or a program that is not installed, gives an empty string, so the comparison with the
// expected text fails.
std::string RenderFrameRun(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen((command + " 2>/dev/null").c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
  ::pclose(pipe);
  return out;
}

// The compression dialog's answer: a compressor by its place in the list, or -1 to cancel.
int32_t gRenderFrameCodecPick = -1;

TEST_F(RenderFrameInProgramTest, TheMovieMenuAsksForTheCompressor) {
  const fs::path folder = fs::temp_directory_path() / ("zentora_render_movie_" + std::to_string(::getpid()));
  fs::create_directories(folder);
  gRenderFrameFile = (folder / "clip.avi").string();
  EXPECT_EQ(Run("",
                [](Applicat* app) {
                  Settle(app);
                  // Looking the item up by name and sending its command takes the same way as a
                  // click in the menu, with no command number fixed in the test.
                  const UINT command = RenderFrameMenuCommand("SceneRenderMovie");
                  EXPECT_NE(command, 0u);
                  if (command == 0 || GetCurrentModel() == nullptr) return 1;
                  // Shortens the movie to half a second; the frame count expected below depends on
                  // this value.
                  EXPECT_EQ(RunScript("SetEndTime(0.5);"), 0);
                  SetPutStreamFileHook(
                      [](int32_t s, int32_t kind, const char*, void*) {
                        return kind == 14 && SetStreamName(s, gRenderFrameFile.c_str()) == 0 ? 0 : 1;
                      },
                      nullptr);
                  struct Case {
                    int32_t pick;
                    const char* codec;  // what ffprobe reads, null: no file
                  } cases[] = {{0, "rawvideo"}, {1, "msvideo1"}, {-1, nullptr}};
                  for (const Case& c : cases) {
                    SCOPED_TRACE(c.pick);
                    // Passed through a global because the queued action is a lambda without
                    // captures.
                    gRenderFrameCodecPick = c.pick;
                    // Queued before the command is sent: SendMessage returns only when the command
                    // has been handled, so the dialog has to find its answer waiting.
                    WinTestQueueDialogAction([](HWND dialog, void*) {
                      if (gRenderFrameCodecPick < 0) {
                        SendMessage(dialog, WM_COMMAND, IDCANCEL, 0);
                        return;
                      }
                      SendDlgItemMessage(dialog, kMovieCodecList, CB_SETCURSEL,
                                         static_cast<WPARAM>(gRenderFrameCodecPick), 0);
                      SendMessage(dialog, WM_COMMAND, IDOK, 0);
                    });
                    // Taken anew for each case, so that only beeps from this command count.
                    const int32_t beeps = pBeeperCount();
                    SendMessage(MainFrameWindow(), WM_COMMAND, command, 0);
                    // A cancelled movie is no failure: no beep; the progress display is closed.
                    EXPECT_EQ(pBeeperCount(), beeps);
                    EXPECT_EQ(ProgressDepth(), 0);
                    if (c.codec == nullptr) {
                      EXPECT_FALSE(fs::exists(gRenderFrameFile));
                      continue;
                    }
                    // Half a second at the document's rate, both ends included.
                    const int32_t frames = GetRenderAnimSettings().frameRate / 2 + 1;
                    // The counted frames come from decoding the file, not from its header. At 30
                    // frames a second, for example, 30 / 2 + 1 = 16 are expected. The quotes keep
                    // the path one word for the shell.
                    EXPECT_EQ(RenderFrameRun("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                                             "stream=codec_name,nb_read_frames -of default=noprint_wrappers=1 '" +
                                             gRenderFrameFile + "'"),
                              std::string("codec_name=") + c.codec + "\nnb_read_frames=" + std::to_string(frames) +
                                  "\n");
                    std::error_code ec;
                    // The next case writes to the same name, and the cancelled case, which comes
                    // last, would otherwise find the clip of the case before it.
                    fs::remove(gRenderFrameFile, ec);
                  }
                  // The only early return stands before the hook was set, so this one place is
                  // enough to take it away again.
                  SetPutStreamFileHook(nullptr, nullptr);
                  return 0;
                }),
            0);
  std::error_code ec;
  fs::remove_all(folder, ec);
}

}  // namespace
