// Rendering an animation to disk: the frames of a range, frame file names, runs that
// write numbered BMP and Targa files and AVI movies of the renderer library's
// pictures (read back by ImageMagick and FFmpeg), runs that stop, and the words.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "interchange/AnimationDisk.h"
#include "anim/AnimationModule.h"
#include "anim/CGTimeBase.h"
#include "anim/Playback.h"
#include "interchange/MovieOutput.h"
#include "platform/korvath/Beeper.h"
#include "platform/korvath/ErrorClasses.h"
#include "platform/korvath/Errors.h"
#include "platform/korvath/Stream.h"
#include "platform/win/WinTest.h"
#include "render/RendererFacade.h"
#include "render/ModelRenderServices.h"
#include "render/RendererLibrary.h"
#include "tests/model/WordTestSupport.h"

namespace {

namespace fs = std::filesystem;

// The picture is wide enough for the longest run here: at frame 23 the square covers columns 46 to
// 53 of 0 to 63.
constexpr int32_t kDiskWidth = 64, kDiskHeight = 48;

// The times the run showed, and the frame it draws: a white 8 x 8 square on black
// that moves two pixels right per frame.
std::vector<double> gDiskShown;
// Counted against gDiskShown, so a test that runs twice must clear that list or set this back to a
// negative value, which means Escape is never struck.
int32_t gDiskEscapeAfter = -1;  // frames after which Escape is struck
// A negative value means no limit; zero makes each sink opened from then on a full disk.
int32_t gDiskSinksBeforeFull = -1;  // file sinks that work before the disk is full

void DiskDrawSquare(int32_t left) {
  const double black[3] = {0, 0, 0};
  RdrSetBackColor(black);
  RdrClearRect(nullptr);
  RdrSetRenderStyle(RSTYLE_SHADE);
  RdrSetColor(RdrRGB(255, 255, 255));
  // Screen corners in 1/1024 of a pixel: the square covers pixels left..left+7, rows 8..15.
  auto corner = [](int32_t x, int32_t y, int32_t* out) {
    out[0] = x * 1024;
    out[1] = y * 1024;
    out[2] = 0;
  };
  int32_t a[3], b[3], c[3], d[3];
  corner(left, 8, a);
  corner(left + 8, 8, b);
  corner(left + 8, 16, c);
  corner(left, 16, d);
  // Two triangles sharing the diagonal from a to c fill the square. The corners at left + 8 and
  // row 16 are outer edges, so the pixel at left + 8 stays black.
  RdrDrawTriangle(a, b, c, 0, 3);
  RdrDrawTriangle(a, c, d, 0, 3);
}

void DiskShowTime(double time, int32_t) {
  gDiskShown.push_back(time);
  // The time is turned back into a frame number at 24 a second, rounded because the product may
  // fall just short of a whole number: 5/24 gives frame 5 and left edge 10.
  DiskDrawSquare(static_cast<int32_t>(std::lround(time * 24.0)) * 2);
}

// The same square drawn as a face of a final render, so that the renderer can render
// it again at the output size: view space is the screen in a parallel view.
MemHandle gDiskQuad = 0;

// The renderer calls this without arguments, so the mesh reaches it through gDiskQuad, which must
// hold a live handle for as long as the render runs.
void DiskDrawQuad() {
  RdrSetColor(RdrRGB(255, 255, 255));
  RdrDrawFacets(gDiskQuad);
}

void DiskShowTimeFinal(double time, int32_t) {
  gDiskShown.push_back(time);
  const double left = static_cast<double>(std::lround(time * 24.0) * 2);
  // These are whole pixels, not the 1/1024 units of DiskDrawSquare, because the points pass
  // through the camera matrix and projection set below.
  const double reals[] = {left, 8, 0, left + 8, 8, 0, left + 8, 16, 0, left, 16, 0};
  const int32_t faces[] = {-1, 0, 1, 2, 3, -2, -4};
  // A mesh record: its header, the points, the faces.
  gDiskQuad = MemNewHandle(static_cast<int32_t>(72 + sizeof reals + sizeof faces));
  auto* b = static_cast<uint8_t*>(MemHandleLock(gDiskQuad));
  std::memset(b, 0, 72);
  // The header holds the 4 points and the 7 entries of the face list. It fills 24 of the 72 bytes,
  // and the memset leaves the rest zero.
  const int32_t header[6] = {0, 1, 0, 4, static_cast<int32_t>(std::size(faces)), 0};
  std::memcpy(b, header, sizeof header);
  std::memcpy(b + 72, reals, sizeof reals);
  std::memcpy(b + 72 + sizeof reals, faces, sizeof faces);
  MemHandleUnlock(gDiskQuad);
  RdrSetProjection(1);
  const int32_t centre[2] = {0, 0};
  RdrSetViewCenter(centre);
  const double identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  RdrSetCameraMatrix(identity);
  const double black[3] = {0, 0, 0};
  RdrSetBackColor(black);
  RdrSetRenderStyle(RSTYLE_SHADE);
  // The callback reads the mesh during this call, so the handle may be released only after it
  // returns.
  RdrRenderFinal(&DiskDrawQuad, nullptr, 0, 1, 1);
  MemHandleRelease(gDiskQuad);
  gDiskQuad = 0;
}

int32_t DiskEscape() {
  // The frame just shown is already in the list, so a limit of 2 answers yes once two frames have
  // been drawn.
  return gDiskEscapeAfter >= 0 && static_cast<int32_t>(gDiskShown.size()) >= gDiskEscapeAfter ? 1 : 0;
}

// A disk that fills in the middle of a file.
class DiskFullSink : public OutputSink {
 public:
  bool Write(const void*, size_t count) override {
    // Small writes succeed and the first one over ten bytes fails, so the error arrives after the
    // file has been opened and perhaps begun, not at the opening.
    if (count > 10) return false;
    return true;
  }
  bool WriteAt(uint64_t, const void*, size_t) override { return false; }
  // Failing here as well means that a file whose earlier write error was ignored still cannot be
  // completed.
  bool Finish() override { return false; }
  void Abandon() override {}
};

std::unique_ptr<OutputSink> DiskOpenSink(const std::string& path) {
  // Zero is tested before the count goes down, so a count of 3 gives three real files and then
  // full disks for every later call; a negative count is never touched.
  if (gDiskSinksBeforeFull == 0) return std::make_unique<DiskFullSink>();
  if (gDiskSinksBeforeFull > 0) --gDiskSinksBeforeFull;
  return OpenFileSink(path);
}

// What the run told the progress display.
std::vector<std::string> gDiskProgress;
// All four callbacks append to one list, so a comparison checks their order as well as their
// texts; percentages are stored as decimal text.
const AnimDiskProgress kDiskProgress{[] { gDiskProgress.emplace_back("begin"); },
                                     [](const char* text) { gDiskProgress.emplace_back(text); },
                                     [](int32_t percent) { gDiskProgress.push_back(std::to_string(percent)); },
                                     [] { gDiskProgress.emplace_back("end"); }};

// The final render of each frame is the showing step's own here.
const AnimDiskOps kDiskFinalOps{nullptr,     &DiskShowTimeFinal, nullptr, nullptr, nullptr, &DiskEscape,
                                &DiskOpenSink, nullptr,          [] {}};
// Like kDiskFinalOps, this replaces the showing of a time, the Escape test and the opening of
// files. The two tables differ only in the function that shows a time.
const AnimDiskOps kDiskOps{nullptr, &DiskShowTime, nullptr, nullptr, nullptr, &DiskEscape, &DiskOpenSink, nullptr, [] {}};

// Gives the command's standard output without its trailing line ends. Error output is dropped and
// a command that cannot start gives an empty string, so a missing tool shows up as a failed
// comparison. Callers put paths and formats in single quotes, since the formats hold characters
// the shell would read.
std::string DiskRun(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen((command + " 2>/dev/null").c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
  ::pclose(pipe);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

class AnimationDiskTest : public WordTest {
 protected:
  void SetUp() override {
    WordTest::SetUp();
    StartAnimation();
    InstallAnimationDiskWords();
    // Each entry gives a word, its argument types and its result type; pr, pi and pc stand where
    // the scripts below pass real, long and char arrays.
    StartWords({{"RenderAnimationToDisk", "", nullptr},
                {"GetRenderAnimVars1", "pr,pi,pi,pi", nullptr},
                {"SetRenderAnimVars1", "pr,i,i,pi", nullptr},
                {"GetRenderAnimVars2", "pi,pi,pi,pi", nullptr},
                {"SetRenderAnimVars2", "i,i,i,i", nullptr},
                {"GetAnimOutStream", "i,i,pc,pi", "i"},
                {"CheckMoviesEnabled", "", "i"},
                {"CheckForWeirdMovieSettings", "i", "i"}});
    // The settings and the counters are global, so they are put back before each test as well as
    // after it.
    ResetRenderAnimSettings();
    CheckVideoLibrary();
    gDiskShown.clear();
    gDiskEscapeAfter = -1;
    gDiskSinksBeforeFull = -1;
    // The process id and the test's name keep runs going on at the same time out of each other's
    // folders, which matters because the tests compare whole folder listings.
    dir = fs::temp_directory_path() / ("zentora-disk-" + std::to_string(::getpid()) + "-" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir);
    base = TimeBaseOf(model);
  }
  void TearDown() override {
    SetAnimDiskOps(nullptr);
    SetAnimDiskProgress(nullptr);
    // Tests that release the stream themselves set it to 0, which keeps it from being released
    // twice here.
    if (stream > 0) ReleaseStream(stream);
    // The renderer is closed before its library is unloaded, because closing it may still run the
    // library's code.
    CloseRenderer();
    UnloadRendererLibrary();
    SetRendererLibraryFolder(nullptr);
    UnloadVideoLibrary();
    ResetRenderAnimSettings();
    fs::remove_all(dir);
    ResetGlobalTime();
    RemoveAnimationDiskWords();
    QuitAnimation();
    WordTest::TearDown();
  }
  // The renderer library's renderer of the depth, current and open on 64 x 48 pixels.
  void OpenRenderer(int32_t depth) {
    SetRendererLibraryFolder(GLIMRA_DIR);
    ASSERT_EQ(LoadRendererLibrary("glimra8.dll"), 0);
    handle = MemNewHandle(kRendererRecordSize);
    record = static_cast<Renderer*>(MemHandleLock(handle));
    int32_t style = 0;
    // Any depth other than 8 takes the 24-bit entry. A 16-bit renderer is therefore set up as a
    // 24-bit one and gets its real depth from the assignment after init.
    RendererInitEntry init = RendererInitEntryFor(BUILTIN_INTERACTIVE_RENDERER, depth == 8 ? 8 : 24, &style);
    ASSERT_NE(init, nullptr);
    init(handle);
    record->bitsPerPixel = depth;
    RdrSetCurrent(record);
    // The corners are inclusive: 0 to 63 and 0 to 47 make 64 x 48 pixels.
    const RdrRect rect{0, 0, kDiskWidth - 1, kDiskHeight - 1};
    RdrOpen(handle, 6000, &rect);
    ASSERT_EQ(RdrGetError(), 0);
  }
  void CloseRenderer() {
    // Tests that never open a renderer come through here too, from TearDown.
    if (handle == 0) return;
    RdrSetCurrent(record);
    RdrClose(handle);
    // The current renderer is cleared before its memory is released, so that the library is not
    // left with a pointer to freed memory.
    RdrSetCurrent(nullptr);
    MemHandleUnlock(handle);
    MemHandleRelease(handle);
    handle = 0;
  }
  // Settings for 24 frames at 24 a second to the named output in the folder.
  void Settings(int32_t kind, const std::string& name) {
    RenderAnimSettings& s = GetRenderAnimSettings();
    // Start, end and current time. Both ends count, so 23/24 of a second at 24 a second gives 23
    // steps and 24 frames.
    s.range = RenderAnimRange{0.0, 23.0 / 24.0, 0.0};
    // Mode 2 renders from start to end; mode 1 renders the current time alone.
    s.rangeMode = 2;
    s.redrawMode = 2;
    // Kind 1 is a movie, 2 numbered bitmaps and 3 numbered Targa files.
    s.formatKind = kind;
    s.frameRate = 24;
    // Each call makes a new stream and overwrites the member, so a test that loops must release
    // the previous one first.
    stream = NewStream(kStreamFile);
    ASSERT_EQ(SetStreamName(stream, (dir / name).string().c_str()), 0);
    s.stream = stream;
    SetAnimDiskOps(&kDiskOps);
  }
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    // A directory is listed in no fixed order, so the names are sorted before they are compared
    // with lists.
    std::sort(names.begin(), names.end());
    return names;
  }
  // Both ends are included, so equal bounds give a single name. Numbers are padded to at least
  // four digits: "anim", 7 gives anim0007.
  static std::vector<std::string> Numbered(const char* prefix, const char* extension, int32_t from, int32_t to) {
    std::vector<std::string> names;
    for (int32_t i = from; i <= to; ++i) {
      char name[64];
      std::snprintf(name, sizeof name, "%s%04d%s", prefix, i, extension);
      names.push_back(name);
    }
    return names;
  }
  static int32_t ViewsError() {
    // Answers 0 when no error of the views class is waiting, so tests can compare one number for
    // both success and failure.
    ErrRecord record{};
    return ErrGet(kErrViews, &record) != 0 ? record.code : 0;
  }

  fs::path dir;
  CGTimeBase* base = nullptr;
  int32_t stream = 0;
  MemHandle handle = 0;
  Renderer* record = nullptr;
};

TEST(AnimationDiskPlanTest, FramesOfARange) {
  struct Case {
    RenderAnimRange range;
    int32_t rangeMode, rate;
    int32_t count;
    double first, step;
    int32_t firstNumber;
  } cases[] = {
      {{0.0, 1.0, 0.5}, 2, 30, 31, 0.0, 1.0 / 30, 0},     // both ends: 31 frames numbered 0..30
      {{2.0, 1.0, 0.5}, 2, 10, 11, 2.0, -0.1, 10},        // backwards: numbered from the end's frame
      {{0.0, 1.0, 0.25}, 1, 30, 1, 0.25, 0.0, 0},         // the current time alone
      {{1.0, 1.0, 1.0}, 2, 24, 1, 1.0, 1.0 / 24, 24},     // an empty range: one frame
      {{0.5, 1.49, 0.0}, 2, 10, 11, 0.5, 0.1, 5},         // 9.9 frames round to 10 steps
  };
  for (const Case& c : cases) {
    // The count is the length times the rate, rounded, plus one, and the step stays one frame
    // long. For 0.5 to 1.49 at 10 a second, 9.9 rounds to 10 steps and 11 frames, the last at 1.5,
    // a little past the end. Numbering starts at the lower time's frame: 0.5 * 10 = 5.
    const AnimFramePlan p = PlanAnimFrames(c.range, c.rangeMode, c.rate);
    EXPECT_EQ(p.count, c.count) << c.range.start << " " << c.range.end;
    EXPECT_DOUBLE_EQ(p.first, c.first);
    EXPECT_DOUBLE_EQ(p.step, c.step);
    EXPECT_EQ(p.firstNumber, c.firstNumber) << c.range.start << " " << c.range.end;
  }
}

TEST(AnimationDiskPlanTest, FrameFileNames) {
  struct Case {
    const char* prefix;
    int32_t type, frame, plugin, withExtension;
    const char* name;  // null: no name
  } cases[] = {
      {"walk", kFrameTypeBitmap, 7, 0, 1, "walk0007.bmp"},
      {"walk", kFrameTypeBitmap, 1234, 0, 0, "walk1234.bmp"},  // bitmaps always take their extension
      {"walk", kFrameTypeBitmap, 10000, 0, 1, "walk10000.bmp"},
      {"walk", kFrameTypeBitmap, 99, 0, 1, "walk0099.bmp"},
      {"walk", kFrameTypeTarga, 100, 0, 1, "walk0100.tga"},
      {"walk", kFrameTypeTarga2, 5, 0, 1, "walk0005.tga"},
      {"flig", kFrameTypePlugin, 0, kImageWriterBmp, 1, "flig0000.bmp"},
      {"flig", kFrameTypePlugin, 12, kImageWriterTga, 1, "flig0012.tga"},
      {"flightpath", kFrameTypePlugin, 3, kImageWriterBmp, 1, "fligh0003.bmp"},  // five bytes of prefix
      {"walk", kFrameTypePlugin, 7, kImageWriterTga, 0, "walk.0007"},
      {"a_very_long_prefix_of_thirty", kFrameTypePlugin, 7, 0, 0, "a_very_long_prefix_of_t.0007"},
      {"walk", kFrameTypePlugin, 7, 9, 1, nullptr},  // a writer that is not there
  };
  for (const Case& c : cases) {
    // The preset text shows that a refused name leaves the caller's buffer as it was.
    char name[64] = "untouched";
    const int32_t made = MakeFrameFileName(c.prefix, c.type, name, sizeof name, c.frame, c.plugin, c.withExtension);
    if (c.name == nullptr) {
      EXPECT_EQ(made, 0);
      EXPECT_STREQ(name, "untouched");
    } else {
      EXPECT_EQ(made, 1);
      EXPECT_STREQ(name, c.name);
    }
  }
  char small[8] = {};
  // walk0007.bmp needs 13 bytes with its terminating zero, so a buffer of 8 is refused; the name
  // is not cut short to fit.
  EXPECT_EQ(MakeFrameFileName("walk", kFrameTypeBitmap, small, sizeof small, 7, 0, 1), 0);
}

TEST_F(AnimationDiskTest, NumberedFilesOfEachWriter) {
  struct Case {
    int32_t kind;
    const char* output;
    // The prefix is the first four letters of the output's name: "animation" gives anim and
    // "flight" gives flig.
    const char* prefix;
    const char* extension;
  } cases[] = {{2, "animation.bmp", "anim", ".bmp"}, {3, "flight.tga", "flig", ".tga"}};
  OpenRenderer(24);
  for (const Case& c : cases) {
    gDiskShown.clear();
    Settings(c.kind, c.output);
    EXPECT_EQ(RenderAnimationToDisk(), 24);
    ASSERT_EQ(gDiskShown.size(), 24u);
    // The last time is the range's end itself, so both ends were shown.
    EXPECT_DOUBLE_EQ(gDiskShown[23], 23.0 / 24.0);
    for (const std::string& name : Numbered(c.prefix, c.extension, 0, 23)) ASSERT_TRUE(fs::exists(dir / name)) << name;
    for (int32_t frame : {0, 23}) {
      const std::string path = (dir / Numbered(c.prefix, c.extension, frame, frame)[0]).string();
      EXPECT_EQ(DiskRun("identify -format '%w %h %z' '" + path + "'"), "64 48 8") << path;
      // The square of frame n starts at x = 2n, eight rows from the top.
      const std::string at = "identify -format '%[pixel:p{" + std::to_string(2 * frame) + ",8}] %[pixel:p{" +
                             std::to_string(2 * frame + 8) + ",8}]' '" + path + "'";
      EXPECT_EQ(DiskRun(at), "srgb(255,255,255) srgb(0,0,0)") << path;
    }
    ReleaseStream(stream);
    stream = 0;
  }
  // Both formats wrote into the same folder: 2 * 24 files and nothing else.
  EXPECT_EQ(Names().size(), 48u);
  EXPECT_EQ(ViewsError(), 0);
}

TEST_F(AnimationDiskTest, MovieOfTheRange) {
  OpenRenderer(24);
  Settings(1, "flight.avi");
  EXPECT_EQ(RenderAnimationToDisk(), 24);
  EXPECT_EQ(Names(), std::vector<std::string>{"flight.avi"});
  // With -count_frames ffprobe decodes the stream and counts what it finds, so the 24 does not
  // rest on a number stored in the file's header.
  const std::string probe = DiskRun(
      "ffprobe -v error -count_frames -select_streams v:0 -show_entries "
      "stream=width,height,r_frame_rate,nb_read_frames -of default=noprint_wrappers=1 '" +
      (dir / "flight.avi").string() + "'");
  EXPECT_EQ(probe, "width=64\nheight=48\nr_frame_rate=24/1\nnb_read_frames=24");
  EXPECT_EQ(ViewsError(), 0);
}

TEST_F(AnimationDiskTest, TheCompressorChosenForTheMovie) {
  OpenRenderer(24);
  struct Case {
    // The chooser answers 1 to go on with the codec it stored, or 0 to cancel.
    MovieCodecChooser chooser;
    const char* codec;  // what ffprobe reads, null: no movie
    bool refused;       // reported as a failure (a cancel is the user's answer)
  } cases[] = {{[](AviCodec* c) {
                 *c = AviCodec::Uncompressed;
                 return 1;
               }, "rawvideo", false},
               {[](AviCodec*) { return 0; }, nullptr, false},
               {[](AviCodec* c) {
                 *c = static_cast<AviCodec>(7);
                 return 1;
               }, nullptr, true}};
  for (const Case& c : cases) {
    Settings(1, "clip.avi");
    // The known text lets the test tell whether the file was replaced or left alone.
    std::ofstream(dir / "clip.avi") << "an older movie";
    SetMovieCodecChooser(c.chooser);
    const int32_t beeps = pBeeperCount();
    EXPECT_EQ(RenderAnimationToDisk(), c.codec != nullptr ? 24 : 0);
    SetMovieCodecChooser(nullptr);
    if (c.codec != nullptr) {
      EXPECT_EQ(DiskRun("ffprobe -v error -select_streams v:0 -show_entries stream=codec_name "
                        "-of default=noprint_wrappers=1:nokey=1 '" + (dir / "clip.avi").string() + "'"),
                c.codec);
    } else {
      // A cancelled or refused movie leaves the older one whole, and nothing beside it.
      EXPECT_EQ(Names(), std::vector<std::string>{"clip.avi"});
      std::ifstream in(dir / "clip.avi");
      EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), "an older movie");
    }
    // Only the refused codec beeps and posts an error; the cancelled run ends with neither.
    EXPECT_EQ(pBeeperCount(), beeps + (c.refused ? 1 : 0));
    EXPECT_EQ(ViewsError(), c.refused ? 49 : 0);
    // The error is cleared and the folder made anew, because the next case expects no waiting
    // error and compares the whole listing.
    ResetErrorHandler(kErrViews);
    fs::remove_all(dir);
    fs::create_directories(dir);
    ReleaseStream(stream);
    stream = 0;
  }
  // Choosing Uncompressed for a run does not change the stored codec.
  EXPECT_EQ(GetMovieCodec(), AviCodec::Video1);
}

TEST_F(AnimationDiskTest, MovieRefusedForSixteenBitPictures) {
  OpenRenderer(16);
  Settings(1, "flight.avi");
  std::ofstream(dir / "flight.avi") << "an older movie";
  const int32_t beeps = pBeeperCount();
  EXPECT_EQ(RenderAnimationToDisk(), 0);
  // The refusal comes before the first frame is shown, so nothing is rendered for a movie that
  // cannot be made, and the older file keeps its size.
  EXPECT_TRUE(gDiskShown.empty());
  EXPECT_EQ(pBeeperCount(), beeps + 1);
  EXPECT_EQ(ViewsError(), 49);
  EXPECT_EQ(Names(), std::vector<std::string>{"flight.avi"});
  EXPECT_EQ(fs::file_size(dir / "flight.avi"), std::string("an older movie").size());
}

TEST_F(AnimationDiskTest, AFullDiskStopsTheRunAndKeepsTheFramesWritten) {
  OpenRenderer(24);
  Settings(3, "anim.tga");
  // Frames 0 to 2 get real files and the fourth sink is the full disk.
  gDiskSinksBeforeFull = 3;
  EXPECT_EQ(RenderAnimationToDisk(), 3);
  // Four frames shown against three returned: a frame is drawn before it is written, and only
  // written frames count.
  EXPECT_EQ(gDiskShown.size(), 4u);
  EXPECT_EQ(Names(), Numbered("anim", ".tga", 0, 2));
  EXPECT_EQ(ViewsError(), 24);
  // The frames written are whole.
  EXPECT_EQ(DiskRun("identify -format '%w %h %z' '" + (dir / "anim0002.tga").string() + "'"), "64 48 8");
}

// An output size other than the view's: the renderer writes each frame at that size,
// the square where the view shows it; the run's output stream is given back.
TEST_F(AnimationDiskTest, FramesAtTheOutputSize) {
  OpenRenderer(24);
  InstallModelRenderServices();
  RdrSetOutputResolution(2 * kDiskWidth, 2 * kDiskHeight);
  Settings(2, "big.bmp");
  GetRenderAnimSettings().range = RenderAnimRange{0.0, 1.0 / 24.0, 0.0};
  // This has to follow Settings, which installs kDiskOps.
  SetAnimDiskOps(&kDiskFinalOps);
  const int32_t before = GetOutputStream();
  EXPECT_EQ(RenderAnimationToDisk(), 2);
  EXPECT_EQ(GetOutputStream(), before);
  // The services are removed before the next fatal assertion, which would otherwise leave them
  // installed for later tests.
  RemoveModelRenderServices();
  ASSERT_EQ(Names(), Numbered("big", ".bmp", 0, 1));
  for (int32_t frame : {0, 1}) {
    const std::string path = (dir / Numbered("big", ".bmp", frame, frame)[0]).string();
    EXPECT_EQ(DiskRun("identify -format '%w %h' '" + path + "'"), "128 96") << path;
    // The view's square of frame n, x from 2n and rows 8 to 15, twice as large.
    const int32_t x = 4 * frame;
    const std::string at = "identify -format '%[pixel:p{" + std::to_string(x) + ",16}] %[pixel:p{" +
                           std::to_string(x + 15) + ",31}] %[pixel:p{" + std::to_string(x + 16) + ",16}] %[pixel:p{" +
                           std::to_string(x) + ",32}]' '" + path + "'";
    EXPECT_EQ(DiskRun(at), "srgb(255,255,255) srgb(255,255,255) srgb(0,0,0) srgb(0,0,0)") << path;
  }
  // The view kept its own size.
  EXPECT_EQ(RdrGetImage()->columns, kDiskWidth);
  RdrReleaseImage();
  EXPECT_EQ(ViewsError(), 0);
}

// A picture at the output size that cannot be written stops the run with the error.
TEST_F(AnimationDiskTest, AnOutputSizedFrameThatCannotBeWrittenStopsTheRun) {
  OpenRenderer(24);
  InstallModelRenderServices();
  RdrSetOutputResolution(2 * kDiskWidth, 2 * kDiskHeight);
  Settings(3, "big.tga");
  SetAnimDiskOps(&kDiskFinalOps);
  // The first frame is written and the second meets the full disk, so one is returned while two
  // were shown; the error code is the same 24 as at the view's own size.
  gDiskSinksBeforeFull = 1;
  EXPECT_EQ(RenderAnimationToDisk(), 1);
  RemoveModelRenderServices();
  EXPECT_EQ(gDiskShown.size(), 2u);
  EXPECT_EQ(Names(), Numbered("big", ".tga", 0, 0));
  EXPECT_EQ(ViewsError(), 24);
}

TEST_F(AnimationDiskTest, EscapeEndsTheRunAfterTheCurrentFrame) {
  OpenRenderer(24);
  Settings(2, "anim.bmp");
  gDiskEscapeAfter = 2;
  EXPECT_EQ(RenderAnimationToDisk(), 2);
  // Files already written stay when Escape ends the run, unlike a movie, which is dropped if it is
  // not complete.
  EXPECT_EQ(Names(), Numbered("anim", ".bmp", 0, 1));
}

// A movie stopped by Escape part way never takes the older movie's place, and leaves
// nothing beside it; one run to its end replaces it whole.
TEST_F(AnimationDiskTest, AMovieStoppedPartWayKeepsTheOlderMovie) {
  OpenRenderer(24);
  Settings(1, "flight.avi");
  std::ofstream(dir / "flight.avi") << "an older movie";
  gDiskEscapeAfter = 3;
  RenderAnimationToDisk();
  EXPECT_EQ(Names(), std::vector<std::string>{"flight.avi"});
  EXPECT_EQ(fs::file_size(dir / "flight.avi"), std::string("an older movie").size());
  // The three times from the stopped run are still in gDiskShown, so Escape has to be switched off
  // or the second run would stop at once.
  gDiskEscapeAfter = -1;
  EXPECT_EQ(RenderAnimationToDisk(), 24);
  EXPECT_EQ(Names(), std::vector<std::string>{"flight.avi"});
  // The older text is only 14 bytes long, so a size over 1000 means that the new movie took its
  // place.
  EXPECT_GT(fs::file_size(dir / "flight.avi"), 1000u);
}

TEST_F(AnimationDiskTest, ARangeShowsItsProgressFrameByFrame) {
  // The progress texts are put together from these strings, with frames counted from 1 for the
  // user.
  gTestStrings[1278] = "Rendering frame ";
  gTestStrings[1279] = " of ";
  gTestStrings[1271] = "Done";
  SetAnimDiskProgress(&kDiskProgress);
  OpenRenderer(24);
  struct Case {
    const char* what;
    int32_t kind, rangeMode, escapeAfter;
    double end;
    // The percentage is the share of frames finished before the current one, cut to a whole
    // number: for three frames 0, 33 and 66. "Done" and "end" come after an Escape too, so the
    // display is always closed, while a single image shows no progress.
    std::vector<std::string> told;
  } cases[] = {
      {"three frames", 2, 2, -1, 2.0 / 24.0,
       {"begin", "Rendering frame 1 of 3", "0", "Rendering frame 2 of 3", "33", "Rendering frame 3 of 3", "66", "Done",
        "end"}},
      {"a movie stopped by Escape", 1, 2, 1, 23.0 / 24.0, {"begin", "Rendering frame 1 of 24", "0", "Done", "end"}},
      {"one image", 2, 1, -1, 23.0 / 24.0, {}},
  };
  for (const Case& c : cases) {
    gDiskProgress.clear();
    // DiskEscape counts this list, so times left from the case before would strike Escape too
    // early.
    gDiskShown.clear();
    gDiskEscapeAfter = c.escapeAfter;
    Settings(c.kind, c.kind == 1 ? "clip.avi" : "anim.bmp");
    GetRenderAnimSettings().rangeMode = c.rangeMode;
    GetRenderAnimSettings().range.end = c.end;
    EXPECT_GT(RenderAnimationToDisk(), 0) << c.what;
    EXPECT_EQ(gDiskProgress, c.told) << c.what;
    ReleaseStream(stream);
    stream = 0;
  }
}

TEST_F(AnimationDiskTest, FilesThatWouldBeReplacedAreAskedForOnce) {
  OpenRenderer(24);
  Settings(2, "anim.bmp");
  // Two of the 24 names are taken, yet the run asks with one message box for the whole range,
  // before any frame is shown.
  std::ofstream(dir / "anim0003.bmp") << "old";
  std::ofstream(dir / "anim0004.bmp") << "old";
  WinTestQueueMessageBoxAnswer(IDCANCEL);
  EXPECT_EQ(RenderAnimationToDisk(), 0);
  EXPECT_TRUE(gDiskShown.empty());
  EXPECT_EQ(fs::file_size(dir / "anim0003.bmp"), 3u);
  const size_t boxes = WinTestMessageBoxes().size();
  WinTestQueueMessageBoxAnswer(IDOK);
  EXPECT_EQ(RenderAnimationToDisk(), 24);
  // Exactly one more box than after the cancelled run, even though both old files are replaced.
  EXPECT_EQ(WinTestMessageBoxes().size(), boxes + 1);
  EXPECT_GT(fs::file_size(dir / "anim0003.bmp"), 3u);
}

TEST_F(AnimationDiskTest, ASingleImageTakesTheOutputsOwnName) {
  OpenRenderer(24);
  Settings(3, "still.tga");
  GetRenderAnimSettings().rangeMode = 1;
  // Frame 5 puts the square's left edge at column 10, so pixel (10, 8) read below is its top left
  // corner.
  GetRenderAnimSettings().range.current = 5.0 / 24.0;
  EXPECT_EQ(RenderAnimationToDisk(), 1);
  EXPECT_EQ(gDiskShown, std::vector<double>{5.0 / 24.0});
  EXPECT_EQ(Names(), std::vector<std::string>{"still.tga"});
  EXPECT_EQ(DiskRun("identify -format '%[pixel:p{10,8}]' '" + (dir / "still.tga").string() + "'"),
            "srgb(255,255,255)");
}

TEST_F(AnimationDiskTest, NothingWithoutAModelOrAnOutput) {
  OpenRenderer(24);
  Settings(2, "anim.bmp");
  // Only the settings lose the stream; the fixture keeps its number, to put it back for the second
  // check and to release it in TearDown.
  GetRenderAnimSettings().stream = 0;
  EXPECT_EQ(RenderAnimationToDisk(), 0);
  SetCurrentModel(nullptr);
  GetRenderAnimSettings().stream = stream;
  EXPECT_EQ(RenderAnimationToDisk(), 0);
  // The model is made current again before anything else, so that TearDown finds the state SetUp
  // left.
  SetCurrentModel(model);
  EXPECT_TRUE(gDiskShown.empty());
  EXPECT_TRUE(Names().empty());
}

TEST_F(AnimationDiskTest, SettingWordsTakeTheModelsTimesFirst) {
  // Four values unlike each other, so the script's output shows which one came from where: start,
  // end and current time first, and the rate of 12 last.
  base->SetStart(1.0);
  base->SetEnd(3.0);
  base->SetCurrent(2.0);
  base->SetFPS(12);
  EXPECT_EQ(Run("real r[3]; long a[1]; long b[1]; long l[2]; GetRenderAnimVars1(r, a, b, l);"
                "Print(r[0]); Print(r[1]); Print(r[2]); Print(a[0]); Print(b[0]);"
                "long k[1]; long f[1]; long s[1]; long e[1]; GetRenderAnimVars2(k, f, s, e); Print(k[0]); Print(f[0]);")
                .output,
            "1.000000\r\n3.000000\r\n2.000000\r\n2\r\n2\r\n3\r\n12\r\n");
  // Once the script has set a range, reading gives that range and no longer the model's times: the
  // end is 1.5, not 3.
  EXPECT_EQ(Run("real r[3]; r[0] = 0.5; r[1] = 1.5; r[2] = 1.0; long l[2]; l[0] = 7; l[1] = 8;"
                "SetRenderAnimVars1(r, 1, 1, l); SetRenderAnimVars2(2, 25, 0, 0);"
                "long a[1]; long b[1]; long m[2]; GetRenderAnimVars1(r, a, b, m); Print(r[1]); Print(m[1]);"
                "long k[1]; long f[1]; long s[1]; long e[1]; GetRenderAnimVars2(k, f, s, e); Print(k[0]); Print(f[0]);")
                .output,
            "1.500000\r\n8\r\n2\r\n25\r\n");
  struct Case {
    // Refused are formats outside 1 to 3, a rate of zero, and a range of a billion seconds.
    const char* text;
  } refused[] = {{"SetRenderAnimVars2(0, 24, 0, 0);"},
                 {"SetRenderAnimVars2(4, 24, 0, 0);"},
                 {"SetRenderAnimVars2(2, 0, 0, 0);"},
                 {"real r[3]; r[0] = 0.0; r[1] = 1000000000.0; r[2] = 0.0; long l[2]; SetRenderAnimVars1(r, 2, 2, l);"}};
  for (const Case& c : refused) EXPECT_EQ(Run(c.text).error, kScrErrTypeMismatch) << c.text;
  // The refused calls changed nothing: the end and the format are still those of the accepted
  // calls above.
  EXPECT_DOUBLE_EQ(GetRenderAnimSettings().range.end, 1.5);
  EXPECT_EQ(GetRenderAnimSettings().formatKind, 2);
}

TEST_F(AnimationDiskTest, MovieWords) {
  EXPECT_EQ(Run("Print(CheckMoviesEnabled()); Print(CheckForWeirdMovieSettings(0));").output, "1\r\n1\r\n");
  const int32_t beeps = pBeeperCount();
  WinTestQueueMessageBoxAnswer(IDCANCEL);
  // With argument 1 the word asks in a message box and answers 0 for Cancel and 1 for OK; with 0,
  // as above, it answers 1 without asking. The answer is queued before the script runs because the
  // box takes it at once.
  EXPECT_EQ(Run("Print(CheckForWeirdMovieSettings(1));").output, "0\r\n");
  WinTestQueueMessageBoxAnswer(IDOK);
  EXPECT_EQ(Run("Print(CheckForWeirdMovieSettings(1));").output, "1\r\n");
  // Each of the two questions beeped once, and the calls before them were silent.
  EXPECT_EQ(pBeeperCount(), beeps + 2);
  // Without movies the error is posted (which ends the script).
  UnloadVideoLibrary();
  Run("CheckMoviesEnabled();");
  EXPECT_EQ(pBeeperCount(), beeps + 3);
  EXPECT_EQ(ViewsError(), 40);
}

TEST_F(AnimationDiskTest, OutputStreamFromTheFileDialog) {
  // The dialog names the file; cancelling it answers no stream.
  static std::string gDiskChosen;
  gDiskChosen = (dir / "chosen.avi").string();
  SetPutStreamFileHook(
      [](int32_t s, int32_t kind, const char*, void*) {
        // The hook answers 0 when the stream has been named and 1 for a cancelled dialog. Any kind
        // other than the two expected counts as cancelled, so a wrong kind fails the test.
        if (kind != 14 && kind != 15) return 1;
        return SetStreamName(s, gDiskChosen.c_str()) == 0 ? 0 : 1;
      },
      nullptr);
  // The word gives the stream and writes the file's name, without its folder, into n.
  WordOutcome out = Run("char n[80]; long e[1]; long s; s = GetAnimOutStream(0, 1, n, e); Print(n); Print(s > 0);");
  EXPECT_EQ(out.output, "chosen.avi\r\n1\r\n");
  // The movie's file is only named: it is made when the movie is complete.
  EXPECT_FALSE(fs::exists(dir / "chosen.avi"));
  gDiskChosen = (dir / "frames.bmp").string();
  // e starts at 5, so the 0 printed at the end shows that the word wrote to it.
  out = Run("char n[80]; long e[1]; e[0] = 5; Print(GetAnimOutStream(0, 2, n, e) > 0); Print(n); Print(e[0]);");
  EXPECT_EQ(out.output, "1\r\nframes.bmp\r\n0\r\n");
  EXPECT_FALSE(fs::exists(dir / "frames.bmp"));
  // No such format, and a cancelled dialog.
  EXPECT_EQ(Run("char n[80]; long e[1]; Print(GetAnimOutStream(0, 9, n, e));").output, "0\r\n");
  SetPutStreamFileHook(nullptr, nullptr);
  // Without a hook the answer is the same as for a cancelled dialog: no stream.
  EXPECT_EQ(Run("char n[80]; long e[1]; Print(GetAnimOutStream(0, 1, n, e));").output, "0\r\n");
}

}  // namespace
