// Image-writer plug-ins in the started program: rendering to disk offers the shipped
// "Portable pixmap" writer after the program's own two, a frame written through it
// holds the same picture as the bitmap writer's (ImageMagick compares them), a range
// gives numbered files, at an output size the renderer writes through it, the Scene
// menu reaches it, the export file-type words answer from the same table, and
// LoadPicture reads a picture through the picture-loading dialog.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>
#include <unistd.h>

#include "interchange/AnimationDisk.h"
#include "anim/Playback.h"
#include "app/MainFrame.h"
#include "app/Menu.h"
#include "core/GlobVars.h"
#include "model/document/CGModel.h"
#include "platform/korvath/Errors.h"
#include "platform/korvath/Memory.h"
#include "platform/korvath/Profile.h"
#include "platform/korvath/Stream.h"
#include "platform/win/CommonDialogs.h"
#include "render/RendererFacade.h"
#include "render/plugin/FormatAbi.h"
#include "render/plugin/VextFormats.h"
#include "tests/app/ScriptedProgramTest.h"

namespace {

namespace fs = std::filesystem;

using ImageWriterPluginsInProgramTest = ScriptedProgramTest;

// The file the output dialog answers, and the filter it was shown with.
std::string gWriterPluginFile;
std::string gWriterPluginFilter;

int32_t WriterPluginAnswer(int32_t stream, int32_t kind, const char* filter, void*) {
  gWriterPluginFilter.clear();
  if (filter != nullptr) {
    const char* end = filter;
    while (*end != 0 || end[1] != 0) ++end;  // two zeros end the list
    gWriterPluginFilter.assign(filter, end + 1);
  }
  return kind == 15 && SetStreamName(stream, gWriterPluginFile.c_str()) == 0 ? 0 : 1;
}

// Renders with format kind `kind` (2 bitmap, 4 the pixmap plug-in) to `file`: the
// current time alone (range 1) or from 0 to 0.1 s at ten frames a second (range 2).
std::string WriterPluginRenderScript(int32_t kind, int32_t range) {
  const std::string k = std::to_string(kind);
  return "long s; long redraw[1]; long mode[1]; long settings[1]; long longs[2]; real times[3]; char name[256];"
         "s = GetAnimOutStream(0, " + k + ", name, settings);"
         "GetRenderAnimVars1(times, redraw, mode, longs);"
         "times[0] = 0.0; times[1] = 0.1; times[2] = 0.0;"
         "SetRenderAnimVars1(times, 2, " + std::to_string(range) + ", longs);"
         "SetRenderAnimVars2(" + k + ", 10, s, settings[0]);"
         "RenderAnimationToDisk();";
}

// The long a script left in v[0], handed out through the render settings' two longs
// that are kept for scripts.
int32_t WriterPluginAnswerOf(const std::string& script) {
  const std::string text = "long v[2]; real t[3]; long r[1]; long m[1]; long l[2]; v[0] = 12345; " + script +
                           " GetRenderAnimVars1(t, r, m, l); SetRenderAnimVars1(t, r[0], m[0], v);";
  EXPECT_EQ(ScriptedProgramTest::RunScript(text), 0) << script;
  return GetRenderAnimSettings().scriptLongs[0];
}

std::string WriterPluginRun(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen((command + " 2>/dev/null").c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
  ::pclose(pipe);
  return out;
}

bool WriterPluginHaveIdentify() { return std::system("command -v identify > /dev/null 2>&1") == 0; }

// A binary P6 file's width and height, -1 when it is not one whole.
std::pair<int, int> WriterPluginPixmapSize(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::string magic;
  int width = -1, height = -1, maximum = -1;
  in >> magic >> width >> height >> maximum;
  if (magic != "P6" || maximum != 255 || width <= 0 || height <= 0) return {-1, -1};
  in.get();
  const std::string pixels((std::istreambuf_iterator<char>(in)), {});
  if (pixels.size() != static_cast<size_t>(width) * height * 3) return {-1, -1};
  return {width, height};
}

class WriterPluginFolder {
 public:
  WriterPluginFolder() : path(fs::temp_directory_path() / ("zentora_writer_plugin_" + std::to_string(::getpid()))) {
    fs::remove_all(path);
    fs::create_directories(path);
  }
  ~WriterPluginFolder() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  fs::path path;
};

TEST_F(ImageWriterPluginsInProgramTest, AFrameThroughThePluginHoldsTheBitmapWritersPicture) {
  WriterPluginFolder folder;
  EXPECT_EQ(Run("",
                [&](Applicat* app) {
                  Settle(app);
                  if (GetCurrentModel() == nullptr) return 1;
                  // The program's bitmap and Targa writers, then the shipped plug-in.
                  EXPECT_EQ(ImageFormatCount(), 3);
                  EXPECT_EQ(VextFormatName(VextFormatList::kImageWriters, 0), "Portable pixmap");
                  EXPECT_EQ(RunScript("real a[3]; real b[3]; b[0] = 2.0; b[1] = 1.0; MakeLine(a, b); DrawDLineObj();"),
                            0);
                  SetPutStreamFileHook(&WriterPluginAnswer, nullptr);
                  gWriterPluginFile = (folder.path / "frame.bmp").string();
                  EXPECT_EQ(RunScript(WriterPluginRenderScript(2, 1)), 0);
                  gWriterPluginFile = (folder.path / "frame.ppm").string();
                  EXPECT_EQ(RunScript(WriterPluginRenderScript(4, 1)), 0);
                  SetPutStreamFileHook(nullptr, nullptr);
                  EXPECT_EQ(ErrAnyPending(), 0);
                  // The output dialog offered the plug-in's own file type.
                  EXPECT_EQ(gWriterPluginFilter, std::string("Portable pixmap\0*.ppm\0", 22));
                  return 0;
                }),
            0);
  const auto [width, height] = WriterPluginPixmapSize(folder.path / "frame.ppm");
  EXPECT_GT(width, 0);
  EXPECT_GT(height, 0);
  ASSERT_TRUE(fs::exists(folder.path / "frame.bmp"));
  if (!WriterPluginHaveIdentify()) GTEST_SKIP() << "ImageMagick is not installed";
  // The same pixels: ImageMagick's signature is taken over the pixels alone.
  const std::string bmp = WriterPluginRun("identify -format '%w %h %#' '" + (folder.path / "frame.bmp").string() + "'");
  const std::string ppm = WriterPluginRun("identify -format '%m %w %h %#' '" + (folder.path / "frame.ppm").string() + "'");
  EXPECT_EQ(ppm, "PPM " + bmp);
  EXPECT_EQ(ppm.rfind("PPM " + std::to_string(width) + " " + std::to_string(height) + " ", 0), 0u) << ppm;
}

TEST_F(ImageWriterPluginsInProgramTest, ARangeThroughThePluginGivesNumberedFiles) {
  WriterPluginFolder folder;
  EXPECT_EQ(Run("",
                [&](Applicat* app) {
                  Settle(app);
                  if (GetCurrentModel() == nullptr) return 1;
                  SetPutStreamFileHook(&WriterPluginAnswer, nullptr);
                  gWriterPluginFile = (folder.path / "clip.ppm").string();
                  EXPECT_EQ(RunScript(WriterPluginRenderScript(4, 2)), 0);
                  SetPutStreamFileHook(nullptr, nullptr);
                  EXPECT_EQ(ErrAnyPending(), 0);
                  return 0;
                }),
            0);
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder.path)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"clip0000.ppm", "clip0001.ppm"}));
  for (const std::string& name : names) EXPECT_GT(WriterPluginPixmapSize(folder.path / name).first, 0) << name;
}

// The command of the description's menu item.
UINT WriterPluginMenuCommand(const char* name) {
  auto* root = dynamic_cast<Link*>(GetTemplate());
  if (root == nullptr) return 0;
  TNode* top = root;
  for (TNode* n = FirstPostorderNode(top); n != nullptr; n = n == top ? nullptr : NextPostorderNode(n))
    if (MenuItem* item = AsMenuItem(n);
        item != nullptr && item->interpName != nullptr && std::string(item->interpName) == name)
      return item->command;
  return 0;
}

TEST_F(ImageWriterPluginsInProgramTest, TheSceneMenuRendersThroughThePlugin) {
  WriterPluginFolder folder;
  EXPECT_EQ(Run("",
                [&](Applicat* app) {
                  Settle(app);
                  const UINT frame = WriterPluginMenuCommand("SceneRenderPluginFrame");
                  const UINT animation = WriterPluginMenuCommand("SceneRenderPluginAnimation");
                  EXPECT_NE(frame, 0u);
                  EXPECT_NE(animation, 0u);
                  if (frame == 0 || animation == 0 || GetCurrentModel() == nullptr) return 1;
                  SetPutStreamFileHook(&WriterPluginAnswer, nullptr);
                  gWriterPluginFile = (folder.path / "still.ppm").string();
                  SendMessage(MainFrameWindow(), WM_COMMAND, frame, 0);
                  EXPECT_EQ(RunScript("SetEndTime(0.1); SetFPS(10.0);"), 0);
                  gWriterPluginFile = (folder.path / "walk.ppm").string();
                  SendMessage(MainFrameWindow(), WM_COMMAND, animation, 0);
                  SetPutStreamFileHook(nullptr, nullptr);
                  EXPECT_EQ(ErrAnyPending(), 0);
                  return 0;
                }),
            0);
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder.path)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"still.ppm", "walk0000.ppm", "walk0001.ppm"}));
  for (const std::string& name : names) EXPECT_GT(WriterPluginPixmapSize(folder.path / name).first, 0) << name;
}

// A run at an output size other than the view's: the renderer's final render writes
// each picture itself, at that size, through the writer the run gave it.
void WriterPluginEmptyScene() {}
void WriterPluginShowFinal(double time, int32_t fullRedraw) {
  SetGlobalTime(time, fullRedraw);
  RdrSetOutputResolution(40, 30);
  RdrRenderFinal(&WriterPluginEmptyScene, nullptr, 0, 0, 0);
}

TEST_F(ImageWriterPluginsInProgramTest, AtTheOutputSizeTheRendererWritesThroughThePlugin) {
  WriterPluginFolder folder;
  EXPECT_EQ(Run("",
                [&](Applicat* app) {
                  Settle(app);
                  if (GetCurrentModel() == nullptr) return 1;
                  const AnimDiskOps ops{nullptr, &WriterPluginShowFinal, nullptr, nullptr, nullptr, nullptr, nullptr,
                                        [] { return int32_t{1}; }, [] {}};
                  const AnimDiskOps* previous = SetAnimDiskOps(&ops);
                  SetPutStreamFileHook(&WriterPluginAnswer, nullptr);
                  gWriterPluginFile = (folder.path / "big.ppm").string();
                  EXPECT_EQ(RunScript(WriterPluginRenderScript(4, 1)), 0);
                  SetPutStreamFileHook(nullptr, nullptr);
                  SetAnimDiskOps(previous);
                  EXPECT_EQ(ErrAnyPending(), 0);
                  // The renderer is given the pixmap writer by the word too: a final
                  // render then writes to the output stream through it.
                  const int32_t stream = NewStream(kStreamFile);
                  EXPECT_EQ(SetStreamName(stream, (folder.path / "word.ppm").string().c_str()), 0);
                  const int32_t before = GetOutputStream();
                  SetOutputStream(stream);
                  EXPECT_EQ(RunScript("SetImageFileFormat(2);"), 0);
                  WriterPluginShowFinal(0.0, 1);
                  RdrSetImageFormat(nullptr);
                  SetOutputStream(before);
                  ReleaseStream(stream);
                  return 0;
                }),
            0);
  EXPECT_EQ(WriterPluginPixmapSize(folder.path / "big.ppm"), std::make_pair(40, 30));
  EXPECT_EQ(WriterPluginPixmapSize(folder.path / "word.ppm"), std::make_pair(40, 30));
}

TEST_F(ImageWriterPluginsInProgramTest, TheExportFileTypeWordsAnswerFromTheFormatTable) {
  EXPECT_EQ(Run("",
                [&](Applicat* app) {
                  Settle(app);
                  struct Case {
                    const char* script;
                    int32_t want;
                  };
                  const Case cases[] = {
                      // No file type chosen yet: the options cannot be asked.
                      {"v[0] = GetVextOptionsFromUser();", static_cast<int32_t>(0x80040001u)},
                      // A number past the table chooses nothing.
                      {"SetVextFileType(9); v[0] = GetVextOptionsFromUser();", static_cast<int32_t>(0x80040001u)},
                      // None of the writers puts an animation into one file.
                      {"v[0] = CanVextAnimate(2) + CanVextAnimate(3) + CanVextAnimate(4);", 0},
                      {"v[0] = CanVextAnimate(1) + CanVextAnimate(5) + CanVextAnimate(-7);", 0},
                      // The pixmap plug-in asks nothing: no options, and success.
                      {"SetVextFileType(4); v[0] = GetVextOptionsFromUser();", 0},
                      {"v[0] = 99; GetVextOptions(v);", 0},
                      // The program's own writers have no options either.
                      {"SetVextFileType(2); v[0] = GetVextOptionsFromUser() + 5;", 5},
                      // The renderer takes any writer of the table; a number past it is ignored.
                      {"SetImageFileFormat(2); SetImageFileFormat(0); SetImageFileFormat(44); v[0] = 1;", 1},
                  };
                  for (const Case& c : cases) EXPECT_EQ(WriterPluginAnswerOf(c.script), c.want) << c.script;
                  // The export probe: the writer takes a picture; a number past the list has no writer.
                  EXPECT_EQ(ProbeVextExport(0, nullptr), 0u);
                  EXPECT_EQ(ProbeVextExport(3, nullptr), kFormatNoWriter);
                  return 0;
                }),
            0);
}

TEST_F(ImageWriterPluginsInProgramTest, LoadPictureReadsThroughThePictureDialog) {
  WriterPluginFolder folder;
  const fs::path file = folder.path / "dots.ppm";
  {
    // Three by one: red, green, blue.
    std::ofstream out(file, std::ios::binary);
    out << "P6\n3 1\n255\n";
    const unsigned char pixels[9] = {255, 0, 0, 0, 255, 0, 0, 0, 255};
    out.write(reinterpret_cast<const char*>(pixels), sizeof pixels);
  }
  const fs::path damaged = folder.path / "damaged.ppm";
  std::ofstream(damaged, std::ios::binary) << "P6\n3 1\n255\nxy";
  EXPECT_EQ(Run("",
                [&](Applicat* app) {
                  Settle(app);
                  // The folder the dialogs open in comes from the profile at first need.
                  AppWriteProfileString("Zentora", "CurrentPath", "/nowhere/in/particular/");
                  EXPECT_EQ(VextCurrentFolder(), "/nowhere/in/particular/");
                  WinTestQueueFileAnswer(file.string());
                  const auto picture = static_cast<MemHandle>(WriterPluginAnswerOf("char n[8]; n[0] = 0; v[0] = LoadPicture(n);"));
                  EXPECT_EQ(ErrAnyPending(), 0);
                  EXPECT_TRUE(MemHandleValid(picture));
                  if (!MemHandleValid(picture)) return 1;
                  // A bitmap of three by one: blue, green, red bytes, the row padded to four bytes.
                  const auto* bytes = static_cast<const uint8_t*>(MemHandleDref(picture));
                  int32_t header[3] = {};
                  std::memcpy(header, bytes, sizeof header);
                  EXPECT_EQ(std::vector<int32_t>(header, header + 3), (std::vector<int32_t>{40, 3, 1}));
                  EXPECT_EQ(std::vector<uint8_t>(bytes + 40, bytes + 49),
                            (std::vector<uint8_t>{0, 0, 255, 0, 255, 0, 255, 0, 0}));
                  // Freed once; a number LoadPicture did not give is left alone.
                  EXPECT_EQ(WriterPluginAnswerOf("v[0] = 0; DeletePicture(" + std::to_string(picture) +
                                                 "); DeletePicture(" + std::to_string(picture) + "); DeletePicture(0);"),
                            0);
                  EXPECT_FALSE(MemHandleValid(picture));
                  // The folder of the file is kept as the current one, in the profile too.
                  EXPECT_EQ(VextCurrentFolder(), folder.path.string() + "/");
                  char kept[261] = {};
                  AppGetProfileString("Zentora", "CurrentPath", "", kept, sizeof kept);
                  EXPECT_EQ(std::string(kept), folder.path.string() + "/");
                  // Cancelling gives no picture and no error.
                  EXPECT_EQ(WriterPluginAnswerOf("char n[8]; n[0] = 0; v[0] = LoadPicture(n) + 3;"), 3);
                  EXPECT_EQ(ErrAnyPending(), 0);
                  // A damaged file: the reader's failure is the application's error (an
                  // import that failed for good: class 17, code 6).
                  WinTestQueueFileAnswer(damaged.string());
                  RunScript("char n[8]; n[0] = 0; LoadPicture(n);");
                  ErrRecord record{};
                  EXPECT_NE(ErrGet(17, &record), 0);
                  EXPECT_EQ(record.code, 6);
                  ResetErrorHandler(17);
                  return 0;
                }),
            0);
}

}  // namespace
