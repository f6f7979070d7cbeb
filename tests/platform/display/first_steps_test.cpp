// A new user's first steps with real X input, each checked by the screen's pixels
// or by the files written: a closed profile drawn with the polyline tool, lathed, given
// a material, turned at frame 24 (keyed), frame 12 rendered to a picture file, the
// animation rendered to a movie with the compressor the dialog offers, the document saved, the program quit, started again and the document opened.
// With ZENTORA_GUIDE_PICTURES set to a folder, the steps' screenshots go there (the
// pictures of the README's guide).

#include <X11/keysym.h>

#include <cstdio>
#include <cstdlib>

#include "tests/platform/display/BitmapFile.h"
#include "tests/platform/display/ProgramOnXvfb.h"

namespace {

using namespace xdisplay;
namespace fs = std::filesystem;

// In the material panel, from its frame's corner past its border (4) and caption
// (19): the middle of the colour swatch of its sheet (the sheet at (10, 10) of the
// client area, the swatch 150 right and 35 down in it) and of its Close button.
constexpr POINT kFirstStepsSwatch{4 + 160, 4 + 19 + 45};
constexpr POINT kFirstStepsClose{4 + 295, 4 + 19 + 141};

// How many pixels of the square of side 9 about (x, y) differ between two shots.
int32_t FirstStepsChanged(const GdiImage& a, const GdiImage& b, int32_t x, int32_t y) {
  int32_t n = 0;
  for (int32_t dy = -4; dy <= 4; ++dy)
    for (int32_t dx = -4; dx <= 4; ++dx) n += a.At(x + dx, y + dy) != b.At(x + dx, y + dy) ? 1 : 0;
  return n;
}

// How many materials a document file holds: each writes first a description that
// readers skip, fifteen reals of 0.01 and a zero.
int32_t FirstStepsMaterials(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::string mark;
  for (int i = 0; i < 16; ++i) {
    const double v = i < 15 ? 0.01 : 0.0;
    mark.append(reinterpret_cast<const char*>(&v), sizeof v);
  }
  int32_t n = 0;
  for (size_t at = bytes.find(mark); at != std::string::npos; at = bytes.find(mark, at + 1)) ++n;
  return n;
}

// What FFmpeg reads of a movie's video: its codec and the frames decoded.
std::string FirstStepsMovie(const fs::path& file) {
  std::string out;
  const std::string command = "ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                              "stream=codec_name,nb_read_frames -of default=noprint_wrappers=1 '" +
                              file.string() + "' 2>/dev/null";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
  ::pclose(pipe);
  return out;
}

class FirstStepsTest : public ProgramOnXvfb {
 protected:
  GdiImage Screen() { return Grab(RECT{0, 0, frame_.right, frame_.bottom}); }

  // The guide's picture of this moment, when asked for.
  void GuidePicture(const char* name) {
    const char* folder = std::getenv("ZENTORA_GUIDE_PICTURES");
    if (folder == nullptr || *folder == '\0') return;
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    GdiSavePng(Grab(RECT{frame_.left, frame_.top, std::min<int32_t>(frame_.right, 800),
                         std::min<int32_t>(frame_.bottom, 600)}),
               (fs::path(folder) / name).string().c_str());
  }


  void ChooseTool(POINT first, int32_t index) {
    Click(first.x + kToolSize / 2, first.y + index * kToolStep + kToolSize / 2);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }
};

// The menu bar: File, Edit, Options, View, Window, Scene, Help.
constexpr size_t kFirstStepsScene = 5;
// Items of the dropped Scene menu, from its top: Lathe, Deform, New Material, a separator,
// First, Next and Previous Frame, Animation, a separator, Render Frame to File, Render Animation
// to File, Render Animation to Movie. SceneItem counts the items other than separators.
constexpr int32_t kFirstStepsSeparator = 8;
int32_t SceneItem(int32_t index, int32_t separators) {
  return kMenuFrame + index * kMenuItem + separators * kFirstStepsSeparator + kMenuItem / 2;
}

// Off for now: after the polyline tool's curve is ended and clicked with the select
// tool, Scene > Lathe stays grey (no selected curve counts), and a closed outline
// goes from the view when the tool ends it; the steps after the profile wait for that.
TEST_F(FirstStepsTest, AProfileLathedKeyedRenderedSavedAndOpenedAgain) {
  ASSERT_NO_FATAL_FAILURE(StartProgram(7));
  const std::vector<int32_t> titles = BarTitles();
  ASSERT_EQ(titles.size(), 7u);
  POINT tools{};
  ASSERT_TRUE(Await([&] { return FindTools(&tools); })) << "no tool box";
  RECT view{};
  ASSERT_TRUE(Await([&] { return FindActiveView(Screen(), &view); })) << "no active view";
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  ASSERT_TRUE(FindTools(&tools));
  const GdiImage empty = Screen();
  GuidePicture("start.png");

  // The profile: a closed outline right of the working plane's upright axis, which
  // runs through the middle of the view, on the grid's points (18 pixels apart), the
  // first point clicked again at the end. Another tool ends the polyline, which then
  // shows selected.
  const int32_t cx = (view.left + view.right) / 2, cy = (view.top + view.bottom) / 2;
  const POINT outline[] = {
      {cx + 18, cy - 54}, {cx + 36, cy - 54}, {cx + 36, cy + 54}, {cx + 18, cy + 54}, {cx + 18, cy - 54}};
  ChooseTool(tools, 2);
  for (const POINT& p : outline) {
    Click(p.x, p.y);
    // Apart in time, so that no two clicks make a double click.
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
  }
  ChooseTool(tools, 0);
  // Its upright sides show in the selection's red, clear of the grid's rows.
  const auto red = [&](const GdiImage& s, int32_t x, int32_t y) {
    for (int32_t dx = -2; dx <= 2; ++dx) {
      const uint32_t c = s.At(x + dx, y);
      if (((c >> 16) & 0xFF) > 150 && ((c >> 8) & 0xFF) < 100) return true;
    }
    return false;
  };
  ASSERT_TRUE(Await([&] {
    const GdiImage s = Screen();
    return red(s, cx + 36, cy + 9) && red(s, cx + 18, cy + 9) && red(s, cx + 36, cy - 45) && red(s, cx + 18, cy - 45);
  })) << "the profile does not show";
  GuidePicture("profile.png");
  // Nothing yet left of the axis.
  EXPECT_EQ(FirstStepsChanged(Screen(), empty, cx - 30, cy), 0);

  // Scene > Lathe: the profile turned about the axis covers its mirror image too.
  ASSERT_NO_FATAL_FAILURE(ChooseMenuItem(titles[kFirstStepsScene], SceneItem(0, 0)));
  ASSERT_TRUE(Await([&] { return FirstStepsChanged(Screen(), empty, cx - 30, cy) > 60; }))
      << "no lathe left of the axis";
  const GdiImage lathed = Screen();
  GuidePicture("lathe.png");

  // Scene > New Material..., for the selected lathe: the material panel shows it. A
  // click on its colour swatch opens the colour dialog, where the keys choose pure
  // blue (each field reached after its slider), and the lathe shows it.
  ASSERT_NO_FATAL_FAILURE(ChooseMenuItem(titles[kFirstStepsScene], SceneItem(2, 0)));
  Window panel = 0;
  RECT sheet{};
  ASSERT_TRUE(Await([&] { return FindTopLevel("Material", &panel, &sheet); })) << "no material panel";
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  Click(sheet.left + kFirstStepsSwatch.x, sheet.top + kFirstStepsSwatch.y);
  ASSERT_TRUE(AwaitTopLevel("Color", true)) << "the swatch did not open the colour dialog";
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const KeyCode shift = XKeysymToKeycode(x_, XK_Shift_L);
  for (const std::vector<KeySym>& digits : std::vector<std::vector<KeySym>>{{XK_0}, {XK_0}, {XK_2, XK_5, XK_5}}) {
    Keys({XK_Tab, XK_Tab, XK_Home});
    XTestFakeKeyEvent(x_, shift, True, CurrentTime);
    Keys({XK_End});
    XTestFakeKeyEvent(x_, shift, False, CurrentTime);
    XSync(x_, False);
    Keys(digits);
  }
  Keys({XK_Return});
  ASSERT_TRUE(AwaitTopLevel("Color", false)) << "the colour dialog stays";
  GuidePicture("material.png");
  Click(sheet.left + kFirstStepsClose.x, sheet.top + kFirstStepsClose.y);
  ASSERT_TRUE(AwaitTopLevel("Material", false)) << "the material panel stays";
  // Shaded, the blue is dark; the default material's grey has as much red and green.
  const auto blue = [](uint32_t c) { return (c & 0xFF) > 40 && ((c >> 16) & 0xFF) < 16 && ((c >> 8) & 0xFF) < 16; };
  EXPECT_TRUE(Await([&] {
    const GdiImage s = Screen();
    int32_t n = 0;
    for (int32_t dy = -30; dy <= 30; ++dy)
      for (int32_t x = cx - 34; x <= cx + 34; ++x) n += blue(s.At(x, cy + dy)) ? 1 : 0;
    return n > 200;
  })) << "the lathe does not show its new material's blue";

  // To frame 24 with Scene > Next Frame, and the turn tool dragged 90 pixels: a
  // quarter turn about the middle, keyed there. The tube (72 wide, 108 high) lies on
  // its side.
  const auto covered = [&](int32_t x, int32_t y) { return FirstStepsChanged(Screen(), empty, x, y) > 60; };
  const auto bare = [&](int32_t x, int32_t y) { return FirstStepsChanged(Screen(), empty, x, y) < 10; };
  // Upright, both diagonals 45 pixels out are inside the tube.
  EXPECT_TRUE(covered(cx + 32, cy - 32));
  EXPECT_TRUE(covered(cx + 32, cy + 32));
  EXPECT_TRUE(bare(cx + 48, cy));
  // Next Frame by its key, F6, right after a panel and a dialog closed.
  Keys(std::vector<KeySym>(24, XK_F6));
  ChooseTool(tools, 3);
  Drag(cx, cy, 90, 0);
  ASSERT_TRUE(Await([&] { return covered(cx - 48, cy) && covered(cx + 48, cy) && bare(cx, cy - 45); }))
      << "the lathe did not turn a quarter";
  GuidePicture("turned.png");

  // Back to frame 12: half way, an eighth of a turn; one diagonal 45 pixels out runs
  // along the tube's length, the other crosses its width and leaves it.
  // Previous Frame: six times from the menu, then six times by its key, F5, after
  // the menu closed.
  for (int i = 0; i < 6; ++i) ASSERT_NO_FATAL_FAILURE(ChooseMenuItem(titles[kFirstStepsScene], SceneItem(5, 1)));
  Keys(std::vector<KeySym>(6, XK_F5));
  ASSERT_TRUE(Await([&] {
    return (covered(cx + 32, cy - 32) && bare(cx + 32, cy + 32)) || (bare(cx + 32, cy - 32) && covered(cx + 32, cy + 32));
  })) << "frame 12 does not show the lathe half turned";
  // Scene > Render Frame to File...
  const GdiImage atFrame12 = Screen();
  const fs::path pictures = config_ / "pictures";
  fs::create_directories(pictures);
  ASSERT_NO_FATAL_FAILURE(ChooseMenuItem(titles[kFirstStepsScene], SceneItem(7, 2)));
  ASSERT_TRUE(AnswerFileDialog("Save", pictures / "frame.bmp")) << "no file dialog for the picture";
  ASSERT_TRUE(Await([&] { return std::distance(fs::directory_iterator(pictures), fs::directory_iterator()) > 0; }))
      << "no picture written";
  GdiImage frame12;
  const fs::path written = fs::directory_iterator(pictures)->path();
  ASSERT_TRUE(Await([&] { return ReadBitmapFile(written, &frame12); })) << written;
  // The picture is the final render at the render settings' size: the view's scene
  // fitted to it with one scale about the middle. The lathe's blue covers about as
  // much of it as of the view, times the scale's square (give or take the grid and
  // the selection's lines over the lathe in the view, which the picture leaves out).
  const double scale = std::min(static_cast<double>(frame12.width) / (view.right - view.left),
                                static_cast<double>(frame12.height) / (view.bottom - view.top));
  const auto blueOf = [](const GdiImage& picture, RECT area) {
    int32_t n = 0;
    for (int32_t y = area.top; y < area.bottom; ++y)
      for (int32_t x = area.left; x < area.right; ++x) {
        const uint32_t c = picture.At(x, y);
        const int32_t r = (c >> 16) & 0xFF, g = (c >> 8) & 0xFF, b = c & 0xFF;
        n += b > 40 && b > r + 30 && b > g + 30 ? 1 : 0;
      }
    return n;
  };
  const int32_t inView = blueOf(atFrame12, view);
  const int32_t inPicture = blueOf(frame12, RECT{0, 0, frame12.width, frame12.height});
  EXPECT_GT(inView, 3000);
  EXPECT_NEAR(inPicture, inView * scale * scale, inView * scale * scale * 0.4) << "the picture does not show the lathe";
  // And it shows frame 12's pose, the one on the screen: about the picture's middle,
  // the tube covers the same one of the two diagonals 45 view pixels out and leaves
  // the other (upright, at frame 0, it would cover both).
  const uint32_t paper = frame12.At(2, 2);
  const auto inked = [&](int32_t x, int32_t y) {
    int32_t n = 0;
    for (int32_t dy = -4; dy <= 4; ++dy)
      for (int32_t dx = -4; dx <= 4; ++dx) n += frame12.At(x + dx, y + dy) != paper ? 1 : 0;
    return n;
  };
  const int32_t px = frame12.width / 2, py = frame12.height / 2, d = static_cast<int32_t>(32 * scale);
  const bool risingShown = covered(cx + 32, cy - 32);
  EXPECT_GT(inked(px + d, risingShown ? py - d : py + d), 60) << "the picture misses the half-turned tube";
  EXPECT_LT(inked(px + d, risingShown ? py + d : py - d), 30) << "the picture is not of frame 12";
  if (const char* folder = std::getenv("ZENTORA_GUIDE_PICTURES"); folder != nullptr && *folder != '\0')
    GdiSavePng(frame12, (fs::path(folder) / "frame12.png").string().c_str());

  // Scene > Render Animation to Movie...: the file, then the compressor dialog, whose
  // offer (Microsoft Video 1) Enter takes; every frame goes into one movie.
  const fs::path movie = config_ / "turn.avi";
  ASSERT_NO_FATAL_FAILURE(ChooseMenuItem(titles[kFirstStepsScene], SceneItem(9, 2)));
  ASSERT_TRUE(AnswerFileDialog("Save", movie)) << "no file dialog for the movie";
  ASSERT_TRUE(AwaitTopLevel("Video Compression", true)) << "no compression dialog";
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  Keys({XK_Return});
  ASSERT_TRUE(AwaitTopLevel("Video Compression", false)) << "the compression dialog stays";
  std::string probed;
  EXPECT_TRUE(Await(
      [&] {
        probed = FirstStepsMovie(movie);
        return probed.find("codec_name=msvideo1\n") == 0 && probed.find("nb_read_frames=0") == std::string::npos;
      },
      60))
      << probed;

  // File > Save As... and File > Exit.
  const fs::path document = config_ / "firststeps.ztx";
  ASSERT_NO_FATAL_FAILURE(ChooseMenuItem(titles.front(), kMenuFrame + 4 * kMenuItem + 8 + kMenuItem / 2));
  ASSERT_TRUE(AnswerFileDialog("Save As", document)) << "no Save As dialog";
  ASSERT_TRUE(Await([&] { return fs::exists(document) && fs::file_size(document) > 0; })) << "nothing saved";
  // The new material went into the document beside the start document's own.
  const int32_t startMaterials = FirstStepsMaterials(fs::path(RUN_DATA_DIR) / "default.ztx");
  EXPECT_GE(startMaterials, 1);
  EXPECT_TRUE(Await([&] { return FirstStepsMaterials(document) == startMaterials + 1; }))
      << FirstStepsMaterials(document) << " materials saved";
  ASSERT_NO_FATAL_FAILURE(ChooseMenuItem(titles.front(), -1));
  ASSERT_EQ(ExitStatus(), 0) << Reports();

  // Started again, File > Open... brings the lathe back.
  ASSERT_NO_FATAL_FAILURE(Restart(7));
  RECT start{};
  ASSERT_TRUE(Await([&] { return FindActiveView(Screen(), &start); })) << "no active view";
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const GdiImage fresh = Screen();
  ASSERT_NO_FATAL_FAILURE(ChooseMenuItem(titles.front(), kMenuFrame + kMenuItem + kMenuItem / 2));
  ASSERT_TRUE(AnswerFileDialog("Open", document)) << "no Open dialog";
  RECT opened{};
  ASSERT_TRUE(Await([&] { return FindActiveView(Screen(), &opened); })) << "no view of the opened document";
  const int32_t ox = (opened.left + opened.right) / 2, oy = (opened.top + opened.bottom) / 2;
  EXPECT_TRUE(Await([&] {
    const GdiImage s = Screen();
    return FirstStepsChanged(s, fresh, ox - 30, oy) > 60 || FirstStepsChanged(s, fresh, ox, oy - 30) > 60;
  })) << "the opened document shows no lathe";
  GuidePicture("opened.png");
  ASSERT_NO_FATAL_FAILURE(ChooseMenuItem(titles.front(), -1));
  EXPECT_EQ(ExitStatus(), 0) << Reports();
}

}  // namespace
