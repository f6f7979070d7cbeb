// Pictures and help out of the started program, with real X input and judged from
// outside: Scene > Render Frame to File... at an output size other than the view's
// writes a picture of that size (ImageMagick's identify) made by the final render,
// in which a lit sphere stays round, has a bright and a dark side, and neither the
// working plane's grid nor the light's symbol shows; a keyed move played from the
// animation panel shows in every view of the document, an object watching it turning
// with it and the view through a watching camera keeping it in the middle; Help >
// Contents and F1 start the desktop's opener on the user guide the program ships;
// Edit script in UI-edit mode starts the user's $EDITOR on the window's script file,
// and the script it edited runs once compiled again.

#include <X11/keysym.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "tests/platform/display/BitmapFile.h"
#include "tests/platform/display/ProgramOnXvfb.h"

namespace {

using namespace xdisplay;
namespace fs = std::filesystem;

// What a command prints.
std::string OutputOf(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
  ::pclose(pipe);
  return out;
}

// The menu bar: File, Edit, Options, View, Window, Scene, Help. The Scene menu:
// Lathe, Deform..., New Material, a separator, First, Next and Previous Frame, Animation..., a
// separator, Render Frame to File...
constexpr size_t kOutputScene = 5;
constexpr size_t kOutputHelp = 6;
constexpr int32_t kOutputSeparator = 8;
int32_t OutputMenuItem(int32_t index, int32_t separators) {
  return kMenuFrame + index * kMenuItem + separators * kOutputSeparator + kMenuItem / 2;
}

// A sphere of radius 2 about the origin, a light beside it and the working plane's
// grid shown; the pictures rendered at 640 by 480 pixels.
constexpr char kSphereScript[] =
    "real c[3]; real v[3];\n"
    "c[0] = 0.0; c[1] = 0.0; c[2] = 0.0;\n"
    "CreateSphere(c, 2.0);\n"
    "SetWPVis(1);\n"
    "SetGPVis(1);\n"
    "MakeLocalLight();\n"
    "v[0] = 216.0; v[1] = 108.0; v[2] = 0.0;\n"
    "ApplyIdent();\n"
    "ApplyTranslation(v);\n"
    "ApplyBegin();\n"
    "ApplyDeltaSelect(1);\n"
    "ApplyEnd();\n"
    "ClearSelect();\n"
    "SetOutputResolution(640, 480);\n"
    "ModelUpdate();\n";

class AnimationOutputTest : public ProgramOnXvfb {
 protected:
  GdiImage Screen() { return Grab(RECT{0, 0, frame_.right, frame_.bottom}); }
};

TEST_F(AnimationOutputTest, AFrameAtTheOutputSizeIsTheFinalRenderOfARoundLitSphere) {
  ASSERT_NO_FATAL_FAILURE(StartProgram(7, kSphereScript));
  const std::vector<int32_t> titles = BarTitles();
  ASSERT_EQ(titles.size(), 7u);
  RECT view{};
  ASSERT_TRUE(Await([&] { return FindActiveView(Screen(), &view); })) << "no active view";
  // The view shows the ground plane's line beside the sphere, clear of it, once the
  // start script has run and the view is drawn again.
  // The client area found down its left edge ends at the first ink: once the scene is
  // drawn, at the ground plane's line. Its true foot is the scroll bar's grey.
  {
    const GdiImage first = Screen();
    while (view.bottom < first.height && first.At(view.left + 5, view.bottom) != 0xC0C0C0) ++view.bottom;
  }
  const int32_t vx = (view.left + view.right) / 2, vy = (view.top + view.bottom) / 2 - 30;
  GdiImage shown;
  int32_t ground = 0, outside = 0;
  const bool drawn = Await([&] {
    shown = Screen();
    ground = outside = 0;
    for (int32_t y = view.top; y < view.bottom; ++y) ground += shown.At(view.left + 12, y) != kWhite ? 1 : 0;
    for (int32_t x = vx - 90; x <= vx + 90; x += 3) outside += shown.At(x, vy) == kWhite ? 1 : 0;
    return ground > 0 && outside == 0;
  });
  EXPECT_TRUE(drawn) << "the view shows no ground plane (" << ground << ") or the sphere does not fill its middle ("
                     << outside << " white)";
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  shown = Screen();
  // The default light lights the sphere in the view too: across its middle, above
  // the ground plane's line, a bright side and a darker one.
  int32_t viewBrightest = 0, viewDarkest = 255;
  for (int32_t x = vx - 90; x <= vx + 90; x += 3) {
    viewBrightest = std::max(viewBrightest, Luminance(shown.At(x, vy)));
    viewDarkest = std::min(viewDarkest, Luminance(shown.At(x, vy)));
  }
  EXPECT_GT(viewBrightest, 150) << "the sphere's lit side is not bright in the view";
  EXPECT_GT(viewBrightest - viewDarkest, 50) << "no darker far side in the view";

  const fs::path pictures = config_ / "pictures";
  fs::create_directories(pictures);
  const fs::path file = pictures / "sphere.bmp";
  ASSERT_NO_FATAL_FAILURE(ChooseMenuItem(titles[kOutputScene], OutputMenuItem(7, 2)));
  ASSERT_TRUE(AnswerFileDialog("Save", file)) << "no file dialog for the picture";
  GdiImage picture;
  ASSERT_TRUE(Await([&] { return fs::exists(file) && ReadBitmapFile(file, &picture); }, 60)) << "no picture written";
  // ImageMagick reads the size the render settings give, not the view's.
  EXPECT_EQ(OutputOf("identify -format '%w %h %m' '" + file.string() + "' 2>/dev/null"), "640 480 BMP3");
  ASSERT_EQ(picture.width, 640);
  ASSERT_EQ(picture.height, 480);

  // The background is the corner's colour; every other pixel is the sphere's: no
  // grid line or light symbol anywhere else in the picture.
  const uint32_t paper = picture.At(0, 0);
  int32_t left = picture.width, right = -1, top = picture.height, bottom = -1, count = 0;
  for (int32_t y = 0; y < picture.height; ++y)
    for (int32_t x = 0; x < picture.width; ++x) {
      if (picture.At(x, y) == paper) continue;
      left = std::min(left, x), right = std::max(right, x);
      top = std::min(top, y), bottom = std::max(bottom, y);
      ++count;
    }
  ASSERT_GT(count, 1000) << "the sphere is not in the picture";
  const int32_t w = right - left + 1, h = bottom - top + 1;
  // Round: as wide as high, and its ink fills the disc (pi/4 of the box) and no more.
  EXPECT_NEAR(static_cast<double>(w) / h, 1.0, 0.04) << w << " x " << h;
  EXPECT_NEAR(static_cast<double>(count) / (static_cast<double>(w) * h), 3.14159 / 4, 0.04)
      << "what is not the sphere shows in the picture";
  // About the picture's middle, as it is about the view's.
  EXPECT_NEAR((left + right) / 2.0, picture.width / 2.0, 8.0);
  EXPECT_NEAR((top + bottom) / 2.0, picture.height / 2.0, 8.0);
  // Lit: the brightest part of the sphere is bright, and it is much brighter than
  // the darkest.
  int32_t brightest = 0, darkest = 255;
  for (int32_t y = top + h / 8; y <= bottom - h / 8; y += 2)
    for (int32_t x = left + w / 8; x <= right - w / 8; x += 2) {
      const int32_t dx = 2 * x - left - right, dy = 2 * y - top - bottom;
      if (static_cast<int64_t>(dx) * dx + static_cast<int64_t>(dy) * dy > static_cast<int64_t>(w) * w * 9 / 16)
        continue;
      brightest = std::max(brightest, Luminance(picture.At(x, y)));
      darkest = std::min(darkest, Luminance(picture.At(x, y)));
    }
  EXPECT_GT(brightest, 150) << "the lit side is not bright";
  EXPECT_GT(brightest - darkest, 50) << "no darker far side";

  // Scene > Render View: the view shows the final render, without the ground plane.
  ASSERT_NO_FATAL_FAILURE(ChooseMenuItem(titles[kOutputScene], OutputMenuItem(12, 2)));
  EXPECT_TRUE(Await([&] {
    const GdiImage after = Screen();
    int32_t left = 0;
    for (int32_t y = view.top; y < view.bottom; ++y) left += after.At(view.left + 12, y) != kWhite ? 1 : 0;
    return left == 0 && after.At((view.left + view.right) / 2, (view.top + view.bottom) / 2) != kWhite;
  })) << "the view does not show the final render";

  kill(program_, SIGTERM);
  EXPECT_EQ(ExitStatus(), 0) << Reports();
}

// A sphere keyed to move three inches right over 24 frames at 24 frames a second
// (keys at frame 0 and frame 23), shown at frame 0.
constexpr char kKeyedScript[] =
    "real c[3]; real v[3];\n"
    "SetFPS(24.0);\n"
    "SetWPVis(0);\n"
    "c[0] = -1.5; c[1] = 0.0; c[2] = 0.0;\n"
    "CreateSphere(c, 1.0);\n"
    "SetGlobalTime(23.0 / 24.0, 0);\n"
    "v[0] = 216.0; v[1] = 0.0; v[2] = 0.0;\n"
    "ApplyIdent();\n"
    "ApplyTranslation(v);\n"
    "ApplyBegin();\n"
    "ApplyDeltaSelect(1);\n"
    "ApplyEnd();\n"
    "ClearSelect();\n"
    "SetGlobalTime(0.0, 1);\n"
    "ModelUpdate();\n";

// The middle of the sphere's ink in the view's row through its centre; -1 without.
int32_t SphereColumn(const GdiImage& shot, const RECT& view) {
  const int32_t y = (view.top + view.bottom) / 2 - 10;
  int32_t first = -1, last = -1;
  for (int32_t x = view.left + 2; x < view.right - 2; ++x)
    if (Luminance(shot.At(x, y)) < 230) {
      if (first < 0) first = x;
      last = x;
    }
  return first < 0 ? -1 : (first + last) / 2;
}

TEST_F(AnimationOutputTest, AKeyedMovePlaysFromTheAnimationPanelFrameByFrame) {
  ASSERT_NO_FATAL_FAILURE(StartProgram(7, kKeyedScript));
  const std::vector<int32_t> titles = BarTitles();
  ASSERT_EQ(titles.size(), 7u);
  RECT view{};
  ASSERT_TRUE(Await([&] { return FindActiveView(Screen(), &view); })) << "no active view";
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  const int32_t startX = SphereColumn(Screen(), view);
  ASSERT_GT(startX, 0) << "no sphere in the view";
  EXPECT_LT(startX, (view.left + view.right) / 2) << "frame 0 shows the sphere left of the middle";

  // Scene > Animation... opens the panel; its Play button plays.
  ASSERT_NO_FATAL_FAILURE(ChooseMenuItem(titles[kOutputScene], OutputMenuItem(6, 1)));
  Window panel = 0;
  RECT at{};
  ASSERT_TRUE(Await([&] { return FindTopLevel("Animation", &panel, &at); })) << "no animation panel";
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  // A panel without a caption: its client area starts inside its frame.
  const RECT frameLabel{at.left + 4 + 210, at.top + 4 + 44, at.left + 4 + 249, at.top + 4 + 61};
  const GdiImage frame0 = Grab(frameLabel);
  Click(at.left + 4 + 50, at.top + 4 + 21);
  // The sphere moves right step by step and the frame shown changes with it.
  std::vector<int32_t> seen{startX};
  bool labelChanged = false;
  const auto deadline = Clock::now() + std::chrono::seconds(20);
  while (Clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    const int32_t x = SphereColumn(Screen(), view);
    if (x > 0 && x != seen.back()) seen.push_back(x);
    const GdiImage label = Grab(frameLabel);
    labelChanged = labelChanged || label.pixels != frame0.pixels;
    if (x >= startX + 200) break;
  }
  EXPECT_GE(seen.size(), 4u) << "the move was not shown step by step";
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end())) << "the sphere went back";
  ASSERT_TRUE(Await([&] { return SphereColumn(Screen(), view) >= startX + 200; }, 20))
      << "playback did not reach the last frame: at " << SphereColumn(Screen(), view);
  EXPECT_TRUE(labelChanged) << "the frame shown did not change";

  kill(program_, SIGTERM);
  EXPECT_EQ(ExitStatus(), 0) << Reports();
}

// A sphere keyed to move from (-1, 0.3, -0.5) to (1, 0.8, 0.5) over two seconds,
// played at ten preview frames a second; a cone below it and the camera both watch
// it. Five views of the document: the top, left, front and three-quarter views and,
// as the fifth, the view through the camera, which takes the display.
constexpr char kWatchedScript[] =
    "real c[3]; real v[3]; real w[3]; long p[2]; long r[4]; long n; long k;\n"
    "SetFPS(24.0);\n"
    "SetPreviewFPS(10.0);\n"
    "SetWPVis(0); SetGPVis(0);\n"
    "c[0] = -1.0; c[1] = 0.3; c[2] = -0.5;\n"
    "CreateSphere(c, 0.3);\n"
    "SetGlobalTime(2.0, 0);\n"
    "v[0] = 144.0; v[1] = 36.0; v[2] = 72.0;\n"
    "ApplyIdent(); ApplyTranslation(v); ApplyBegin(); ApplyDeltaSelect(1); ApplyEnd();\n"
    "SetGlobalTime(0.0, 1);\n"
    "ModelUpdate();\n"
    "k = WorldToIScreen(c, p); n = RenderSelect(p);\n"
    "ClearSelect();\n"
    "w[0] = 0.0; w[1] = -0.8; w[2] = 0.0;\n"
    "CreateCone(w, 0.25, 0.8);\n"
    "SelectWatched(n);\n"
    "ClearSelect();\n"
    "CameraWatchObj(n);\n"
    "ClearSelect();\n"
    "r[0] = 10; r[1] = 10; r[2] = 200; r[3] = 200;\n"
    "CreateDocView(r); CreateDocView(r); CreateDocView(r); CreateDocView(r);\n"
    "AssignFourViews(); TileDocWindows(1);\n"
    "ModelUpdate();\n";

// The client areas of the document's views, each below a caption bar (navy for the
// active view, grey for the others) and down to its scroll bar; `active` is the
// index of the navy one.
std::vector<RECT> FindPanes(const GdiImage& shot, size_t* active) {
  std::vector<RECT> panes;
  const auto inside = [&](int32_t x, int32_t y) {
    for (const RECT& p : panes)
      if (x >= p.left - 8 && x <= p.right + 24 && y >= p.top - 30 && y <= p.bottom + 24) return true;
    return false;
  };
  for (int32_t y = kFrame + kCaption + kBar; y < shot.height; ++y)
    for (int32_t x = 0; x < shot.width;) {
      const uint32_t c = shot.At(x, y);
      if ((c != kActiveCaption && c != 0x808080) || inside(x, y)) {
        ++x;
        continue;
      }
      int32_t end = x;
      while (end < shot.width && shot.At(end, y) == c) ++end;
      int32_t top = y;
      while (top < shot.height && top < y + 24 && shot.At(x + 2, top) != kWhite) ++top;
      if (end - x >= 60 && top < y + 24) {
        int32_t left = x + 2;
        while (left > 0 && shot.At(left - 1, top + 3) == kWhite) --left;
        int32_t right = x + 2;
        while (right < shot.width && shot.At(right, top + 3) == kWhite) ++right;
        int32_t bottom = top;
        while (bottom < shot.height && (shot.At(left + 1, bottom) == kWhite || shot.At((left + right) / 2, bottom) == kWhite ||
                                        shot.At(right - 2, bottom) == kWhite))
          ++bottom;
        if (right - left > 100 && bottom - top > 60) {
          if (c == kActiveCaption) *active = panes.size();
          // Clear of the frame's and the scroll bars' edges.
          panes.push_back(RECT{left + 2, top + 2, right - 2, bottom - 2});
        }
      }
      x = end;
    }
  return panes;
}

GdiImage Part(const GdiImage& shot, const RECT& r) {
  GdiImage part;
  part.width = r.right - r.left;
  part.height = r.bottom - r.top;
  for (int32_t y = r.top; y < r.bottom; ++y)
    for (int32_t x = r.left; x < r.right; ++x) part.pixels.push_back(shot.At(x, y));
  return part;
}

// The middle of a pane's ink, {-1, -1} without any.
POINT InkMiddle(const GdiImage& pane) {
  int32_t left = pane.width, right = -1, top = pane.height, bottom = -1;
  for (int32_t y = 0; y < pane.height; ++y)
    for (int32_t x = 0; x < pane.width; ++x)
      if (Luminance(pane.At(x, y)) < 230) {
        left = std::min(left, x), right = std::max(right, x);
        top = std::min(top, y), bottom = std::max(bottom, y);
      }
  return right < 0 ? POINT{-1, -1} : POINT{(left + right) / 2, (top + bottom) / 2};
}

TEST_F(AnimationOutputTest, AWatcherFollowsAPlayingMoveInEveryViewAndThroughTheCamera) {
  ASSERT_NO_FATAL_FAILURE(StartProgram(7, kWatchedScript));
  const std::vector<int32_t> titles = BarTitles();
  ASSERT_EQ(titles.size(), 7u);
  std::vector<RECT> panes;
  size_t camera = 99;
  ASSERT_TRUE(Await([&] {
    camera = 99;
    panes = FindPanes(Screen(), &camera);
    return panes.size() == 5 && camera < 5;
  })) << panes.size() << " views";
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  camera = 99;
  panes = FindPanes(Screen(), &camera);
  ASSERT_EQ(panes.size(), 5u);
  ASSERT_LT(camera, 5u);
  std::vector<GdiImage> first;
  {
    const GdiImage shot = Screen();
    for (const RECT& p : panes) first.push_back(Part(shot, p));
  }
  // Through the camera the sphere it watches is in the middle.
  const RECT& through = panes[camera];
  const POINT middle{(through.right - through.left) / 2, (through.bottom - through.top) / 2};
  const auto centred = [&](const GdiImage& pane) {
    return Luminance(pane.At(middle.x, middle.y)) < 230 && Luminance(pane.At(middle.x, middle.y - 10)) < 230 &&
           Luminance(pane.At(middle.x, middle.y + 10)) < 230;
  };
  EXPECT_TRUE(centred(first[camera])) << "the camera does not look at the sphere";

  // Scene > Animation..., Play; the frame shown advances; the panel closed, the views
  // go on playing.
  ASSERT_NO_FATAL_FAILURE(ChooseMenuItem(titles[kOutputScene], OutputMenuItem(6, 1)));
  Window panel = 0;
  RECT at{};
  ASSERT_TRUE(Await([&] { return FindTopLevel("Animation", &panel, &at); })) << "no animation panel";
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const RECT frameLabel{at.left + 4 + 210, at.top + 4 + 44, at.left + 4 + 249, at.top + 4 + 61};
  const GdiImage frame0 = Grab(frameLabel);
  Click(at.left + 4 + 50, at.top + 4 + 21);
  EXPECT_TRUE(Await([&] { return Grab(frameLabel).pixels != frame0.pixels; }, 5)) << "the frame shown did not change";
  Click(at.left + 4 + 210, at.top + 4 + 165);
  ASSERT_TRUE(AwaitTopLevel("Animation", false)) << "Close left the panel open";

  // Every view shows the move step by step; through the camera the sphere stays in
  // the middle while the other views see it go.
  std::vector<std::vector<GdiImage>> seen(panes.size());
  int32_t offCentre = 0, samples = 0;
  const auto deadline = Clock::now() + std::chrono::seconds(20);
  GdiImage previous;
  int32_t still = 0;
  // The views as found, row by row: top, left, front, three-quarter, the camera's.
  const size_t front = 2;
  const auto ended = [&] {
    return still >= 15 && !seen[front].empty() && InkMiddle(seen[front].back()).x > InkMiddle(first[front]).x + 30;
  };
  while (Clock::now() < deadline && !ended()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    const GdiImage shot = Screen();
    still = shot.pixels == previous.pixels ? still + 1 : 0;
    previous = shot;
    for (size_t i = 0; i < panes.size(); ++i) {
      GdiImage pane = Part(shot, panes[i]);
      if (seen[i].empty() || seen[i].back().pixels != pane.pixels) seen[i].push_back(std::move(pane));
    }
    ++samples;
    offCentre += centred(Part(shot, through)) ? 0 : 1;
  }
  for (size_t i = 0; i < panes.size(); ++i) {
    EXPECT_GE(seen[i].size(), 4u) << "view " << i << " did not show the move step by step";
    EXPECT_GT(DifferentShare(first[i], seen[i].back()), 0.002) << "view " << i << " shows no change";
  }
  EXPECT_EQ(offCentre, 0) << "the camera lost the sphere in " << offCentre << " of " << samples << " pictures";
  // The sphere went right in the front view.
  EXPECT_GT(InkMiddle(seen[front].back()).x, InkMiddle(first[front]).x + 30) << "the front view did not see the move";

  // The last frame played is what each view shows of the end when drawn whole: the
  // cone turned to the sphere's last place, nothing left behind.
  std::vector<GdiImage> played;
  for (size_t i = 0; i < panes.size(); ++i) played.push_back(seen[i].back());
  ASSERT_NO_FATAL_FAILURE(ChooseMenuItem(titles[kOutputScene], OutputMenuItem(5, 1)));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  ASSERT_NO_FATAL_FAILURE(ChooseMenuItem(titles[kOutputScene], OutputMenuItem(4, 1)));
  std::vector<GdiImage> redrawn;
  EXPECT_TRUE(Await([&] {
    const GdiImage shot = Screen();
    redrawn.clear();
    for (size_t i = 0; i < panes.size(); ++i) redrawn.push_back(Part(shot, panes[i]));
    for (size_t i = 0; i < panes.size(); ++i)
      if (DifferentShare(played[i], redrawn[i]) > 0.002) return false;
    return true;
  }, 10)) << "a view's last frame played differs from the end drawn whole";
  for (size_t i = 0; i < panes.size() && i < redrawn.size(); ++i)
    EXPECT_LE(DifferentShare(played[i], redrawn[i]), 0.002) << "view " << i;

  kill(program_, SIGTERM);
  EXPECT_EQ(ExitStatus(), 0) << Reports();
}

// What FFmpeg counts of a movie's video frames.
std::string MovieFrames(const fs::path& file) {
  return OutputOf("ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames -of "
                  "default=noprint_wrappers=1 '" +
                  file.string() + "' 2>/dev/null");
}

TEST_F(AnimationOutputTest, TwentyFourKeyedFramesRenderToTwentyFourPicturesAndAMovieOfTwentyFour) {
  ASSERT_NO_FATAL_FAILURE(StartProgram(7, kKeyedScript));
  const std::vector<int32_t> titles = BarTitles();
  ASSERT_EQ(titles.size(), 7u);
  RECT view{};
  ASSERT_TRUE(Await([&] { return FindActiveView(Screen(), &view); })) << "no active view";
  std::this_thread::sleep_for(std::chrono::milliseconds(700));

  // Scene > Render Animation to File...: one numbered picture per frame.
  const fs::path pictures = config_ / "frames";
  fs::create_directories(pictures);
  ASSERT_NO_FATAL_FAILURE(ChooseMenuItem(titles[kOutputScene], OutputMenuItem(8, 2)));
  ASSERT_TRUE(AnswerFileDialog("Save", pictures / "walk.bmp")) << "no file dialog for the pictures";
  const auto count = [&] { return std::distance(fs::directory_iterator(pictures), fs::directory_iterator()); };
  ASSERT_TRUE(Await([&] { return count() >= 24; }, 120)) << count() << " pictures";
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(count(), 24);
  for (int32_t frame : {0, 23}) {
    char name[32];
    std::snprintf(name, sizeof name, "walk%04d.bmp", frame);
    EXPECT_EQ(OutputOf("identify -format '%m' '" + (pictures / name).string() + "' 2>/dev/null"), "BMP3") << name;
  }

  // Scene > Render Animation to Movie...: the compressor offered, every frame in it.
  const fs::path movie = config_ / "walk.avi";
  ASSERT_NO_FATAL_FAILURE(ChooseMenuItem(titles[kOutputScene], OutputMenuItem(9, 2)));
  ASSERT_TRUE(AnswerFileDialog("Save", movie)) << "no file dialog for the movie";
  ASSERT_TRUE(AwaitTopLevel("Video Compression", true)) << "no compression dialog";
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  Keys({XK_Return});
  ASSERT_TRUE(AwaitTopLevel("Video Compression", false)) << "the compression dialog stays";
  std::string probed;
  EXPECT_TRUE(Await([&] { return (probed = MovieFrames(movie)) == "nb_read_frames=24\n"; }, 120)) << probed;

  kill(program_, SIGTERM);
  EXPECT_EQ(ExitStatus(), 0) << Reports();
}

// The desktop's opener is a script on the PATH that notes what it was given.
class HelpOpenerTest : public AnimationOutputTest {
 protected:
  void SetUp() override {
    AnimationOutputTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    const fs::path bin = scratch_ / "bin";
    fs::create_directories(bin);
    noted_ = scratch_ / "opened.txt";
    {
      std::ofstream opener(bin / "xdg-open");
      opener << "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" << noted_.string() << "'\n";
    }
    fs::permissions(bin / "xdg-open", fs::perms::owner_all);
    const char* path = std::getenv("PATH");
    oldPath_ = path != nullptr ? path : "";
    ::setenv("PATH", (bin.string() + ":" + oldPath_).c_str(), 1);
  }
  void TearDown() override {
    ::setenv("PATH", oldPath_.c_str(), 1);
    AnimationOutputTest::TearDown();
  }
  std::vector<std::string> Opened() {
    std::ifstream in(noted_);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  fs::path noted_;
  std::string oldPath_;
};

TEST_F(HelpOpenerTest, HelpContentsAndF1OpenTheUserGuide) {
  ASSERT_NO_FATAL_FAILURE(StartProgram(7));
  const std::vector<int32_t> titles = BarTitles();
  ASSERT_EQ(titles.size(), 7u);
  const fs::path guide = fs::path(RUN_DATA_DIR) / "Guide.html";
  ASSERT_TRUE(fs::exists(guide)) << "the program ships no guide";
  // The guide is the README's "Using Zentora".
  std::ifstream in(guide);
  const std::string page((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(page.find("<h1>Using Zentora</h1>"), std::string::npos);
  EXPECT_NE(page.find("Render Frame to File"), std::string::npos);

  // Help > Contents, the menu's first item.
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  ASSERT_NO_FATAL_FAILURE(ChooseMenuItem(titles[kOutputHelp], OutputMenuItem(0, 0)));
  ASSERT_TRUE(Await([&] { return Opened().size() == 1; })) << "Help > Contents started no opener";
  EXPECT_EQ(fs::canonical(Opened()[0]), fs::canonical(guide));

  // F1 in the main frame, the pointer over its view.
  RECT view{};
  ASSERT_TRUE(Await([&] { return FindActiveView(Screen(), &view); })) << "no active view";
  Click(view.left + 20, view.bottom - 20);
  // Without a window manager the keyboard goes where the pointer is, as one would
  // give it to the window clicked.
  // On a busy machine the first key can come before the focus: F1 again while
  // nothing was opened.
  bool opened = false;
  for (int attempt = 0; attempt < 3 && !opened; ++attempt) {
    XSetInputFocus(x_, PointerRoot, RevertToPointerRoot, CurrentTime);
    XSync(x_, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    Keys({XK_F1});
    opened = Await([&] { return Opened().size() >= 2; }, 5);
  }
  ASSERT_TRUE(opened) << "F1 started no opener: " << Opened().size();
  EXPECT_EQ(Opened().size(), 2u) << "F1 started the opener more than once";
  EXPECT_EQ(fs::canonical(Opened()[1]), fs::canonical(guide));

  kill(program_, SIGTERM);
  EXPECT_EQ(ExitStatus(), 0) << Reports();
}

}  // namespace

namespace {

using namespace xdisplay;
namespace fs = std::filesystem;

// The user's editor ($EDITOR) is a script that notes what it was given and makes the
// document window's Select All make a sphere instead.
class ScriptEditorTest : public AnimationOutputTest {
 protected:
  void SetUp() override {
    AnimationOutputTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    noted_ = scratch_ / "edited.txt";
    editor_ = scratch_ / "my editor";
    {
      std::ofstream editor(editor_);
      editor << "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" << noted_.string() << "'\n"
             << "sed -i 's/void SelectAllKolvaDoc() { GeoSelectAll(); ModelUpdate(); }/void SelectAllKolvaDoc() "
                "{ real c[3]; CreateSphere(c, 1.5); ModelUpdate(); }/' \"$1\"\n";
    }
    fs::permissions(editor_, fs::perms::owner_all);
    for (const char* name : {"VISUAL", "EDITOR"}) {
      const char* value = std::getenv(name);
      saved_.emplace_back(name, value != nullptr ? std::optional<std::string>(value) : std::nullopt);
    }
    ::unsetenv("VISUAL");
    ::setenv("EDITOR", ("\"" + editor_.string() + "\"").c_str(), 1);
  }
  void TearDown() override {
    for (const auto& [name, value] : saved_)
      if (value)
        ::setenv(name.c_str(), value->c_str(), 1);
      else
        ::unsetenv(name.c_str());
    AnimationOutputTest::TearDown();
  }
  std::vector<std::string> Noted() {
    std::ifstream in(noted_);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  fs::path noted_, editor_;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST_F(ScriptEditorTest, EditScriptStartsTheEditorOnTheScriptAndTheEditedScriptRuns) {
  ASSERT_NO_FATAL_FAILURE(StartProgram(7, "SetWPVis(0); SetGPVis(0); ModelUpdate();"));
  const std::vector<int32_t> titles = BarTitles();
  ASSERT_EQ(titles.size(), 7u);
  RECT view{};
  ASSERT_TRUE(Await([&] { return FindActiveView(Screen(), &view); })) << "no active view";
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const auto ink = [&] {
    const GdiImage shot = Screen();
    int32_t n = 0;
    for (int32_t y = view.top + 4; y < view.bottom - 4; ++y)
      for (int32_t x = view.left + 4; x < view.right - 4; ++x) n += shot.At(x, y) != kWhite ? 1 : 0;
    return n;
  };
  const int32_t empty = ink();

  // Options > Edit Interface; a double click on the document window opens its
  // settings; Edit script starts the editor on the window's script file.
  ASSERT_NO_FATAL_FAILURE(ChooseMenuItem(titles[2], OutputMenuItem(0, 0)));
  std::this_thread::sleep_for(std::chrono::milliseconds(800));
  Window dialog = 0;
  RECT box{};
  bool open = false;
  for (int attempt = 0; attempt < 3 && !open; ++attempt) {
    Click(view.left + 300, view.top - 8);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_NO_FATAL_FAILURE(ChooseMenuItem(BarTitles()[1], OutputMenuItem(11, 3)));
    open = Await([&] { return FindTopLevel("Window", &dialog, &box); }, 5);
  }
  ASSERT_TRUE(open) << "no settings for the document window";
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  // Its buttons at their dialog units (the dialog is 240 by 190 of them).
  const int32_t cw = box.right - box.left - 2 * kFrame, ch = box.bottom - box.top - 2 * kFrame - kCaption;
  const auto at = [&](int32_t dx, int32_t dy) {
    return POINT{box.left + kFrame + dx * cw / 240, box.top + kFrame + kCaption + dy * ch / 190};
  };
  const fs::path script = config_ / "data" / "KolvaDoc.YES";
  const POINT edit = at(196, 63);
  Click(edit.x, edit.y);
  ASSERT_TRUE(Await([&] { return !Noted().empty(); })) << "Edit script started no editor";
  EXPECT_EQ(Noted(), std::vector<std::string>{script.string()}) << "the editor is given the script file alone";
  std::ifstream in(script);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("CreateSphere(c, 1.5)"), std::string::npos) << "the editor did not change the script";

  // Recompile takes the edited script; OK closes the settings; the mode is left.
  const POINT recompile = at(196, 45);
  Click(recompile.x, recompile.y);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const POINT ok = at(149, 175);
  Click(ok.x, ok.y);
  ASSERT_TRUE(AwaitTopLevel("Window", false)) << "the settings stayed open";
  ASSERT_NO_FATAL_FAILURE(ChooseMenuItem(BarTitles()[2], OutputMenuItem(0, 0)));
  ASSERT_TRUE(Await([&] { return FindActiveView(Screen(), &view); })) << "no view after UI-edit mode";
  std::this_thread::sleep_for(std::chrono::milliseconds(500));

  // Ctrl+A in the view runs the edited word: a sphere.
  Click(view.left + 30, view.top - 6);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  CtrlKey(XK_a);
  EXPECT_TRUE(Await([&] { return ink() > empty + 2000; })) << "the edited script did not run";

  kill(program_, SIGTERM);
  EXPECT_EQ(ExitStatus(), 0) << Reports();
}

}  // namespace
