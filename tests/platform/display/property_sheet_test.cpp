// The object, light and camera panels of the shipped interface on a real X display: with a rectangle
// made by a script and selected by a click on its side, Scene > Object Properties
// opens the panel, a
// position typed into its drawn page with real keys moves the rectangle in the start
// view, its Visible box hides and shows it, and its Close button closes it.

#include <X11/keysym.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/platform/display/ProgramOnXvfb.h"

namespace {

using namespace xdisplay;

using PropertySheetTest = ProgramOnXvfb;

// A rectangle from view point (20, 20) to (70, 70).
constexpr char kRectangleScript[] =
    "long p[2]; real a[3]; real b[3]; long s; long k;\n"
    "p[0] = 20; p[1] = 20; s = Snap(p, a);\n"
    "p[0] = 70; p[1] = 70; s = Snap(p, b);\n"
    "k = MakeRectangle(a, b, 0); AttachObj(k, 0);\n";

// The panel's items, as its description places them in its client area: the sheet
// at (10, 10), its page one tab lower, the Position X field at (140, 6) on the page.
constexpr POINT kPositionX{10 + 140 + 60, 10 + 19 + 6 + 10};
// The Visible box's caption at (10, 176) on the page.
constexpr POINT kVisible{10 + 10 + 40, 10 + 19 + 176 + 9};
constexpr POINT kClose{295, 261};
// The height of a separator in a dropped menu.
constexpr int32_t kSeparator = 8;

TEST_F(PropertySheetTest, ATypedPositionMovesTheSelectedRectangle) {
  ASSERT_NO_FATAL_FAILURE(StartProgram(7, kRectangleScript));
  const std::vector<int32_t> titles = BarTitles();
  ASSERT_EQ(titles.size(), 7u);
  const auto screen = [&] { return Grab(RECT{0, 0, frame_.right, frame_.bottom}); };
  RECT view{};
  ASSERT_TRUE(Await([&] { return FindActiveView(screen(), &view); })) << "no active view";
  const int32_t top = view.top + 20;
  ASSERT_TRUE(Await([&] { return InkNear(screen(), view.left + 24, view.left + 66, top) == 43; }))
      << "the rectangle did not show";

  // The select tool is current: a click on the rectangle's left side selects it.
  const auto selected = [&] { return InkColour(screen(), view.left + 45, top) != kBlack; };
  for (int attempt = 0; attempt < 3 && !selected(); ++attempt) {
    Click(view.left + 20, view.top + 45);
    Await(selected, 3);
  }

  // Scene > Object Properties..., after the Scene menu's first fifteen items and four
  // separators.
  Window panel = 0;
  RECT box{};
  ASSERT_NO_FATAL_FAILURE(ChooseMenuItem(titles[5], kMenuFrame + 15 * kMenuItem + 4 * kSeparator + kMenuItem / 2));
  ASSERT_TRUE(Await([&] { return FindTopLevel("Object Properties", &panel, &box); }))
      << "the menu did not open the object panel";
  const POINT client{box.left + kFrame, box.top + kFrame + kCaption};

  // Position X: where the rectangle's middle comes 125 pixels right of the view's left
  // edge, in units (72 pixels) from the world's origin, the view's middle, typed key by
  // key; the rectangle starts with its middle 45 pixels from that edge.
  const double units = (125.0 - (view.right - view.left - 1) / 2) / 72.0;
  char typed[16];
  std::snprintf(typed, sizeof typed, "%.2f", units);
  const auto key = [&](KeySym k) {
    const KeyCode code = XKeysymToKeycode(x_, k);
    XTestFakeKeyEvent(x_, code, True, CurrentTime);
    XTestFakeKeyEvent(x_, code, False, CurrentTime);
    XSync(x_, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(80));
  };
  bool moved = false;
  for (int attempt = 0; attempt < 3 && !moved; ++attempt) {
    Click(client.x + kPositionX.x, client.y + kPositionX.y);
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    key(XK_Home);
    const KeyCode shift = XKeysymToKeycode(x_, XK_Shift_L);
    XTestFakeKeyEvent(x_, shift, True, CurrentTime);
    key(XK_End);
    XTestFakeKeyEvent(x_, shift, False, CurrentTime);
    for (const char* c = typed; *c != 0; ++c)
      key(*c == '-' ? XK_minus : *c == '.' ? XK_period : static_cast<KeySym>(XK_0 + (*c - '0')));
    key(XK_Tab);
    moved = Await([&] { return InkNear(screen(), view.left + 24, view.left + 66, top) < 10; }, 5);
  }
  EXPECT_TRUE(moved) << "the rectangle did not leave its place";
  // It shows further right on the same rows, left of the panel.
  EXPECT_TRUE(Await([&] { return InkNear(screen(), view.left + 70, box.left - 1, top) >= 40; }))
      << "the rectangle did not show at its new place";

  // A click on Visible hides the rectangle in the view at once; a second shows it.
  // The panel is long mapped: one click each, as a retry would toggle the box back.
  Click(client.x + kVisible.x, client.y + kVisible.y);
  EXPECT_TRUE(Await([&] { return InkNear(screen(), view.left + 70, box.left - 1, top) < 10; }))
      << "a click on Visible left the rectangle in the view";
  Click(client.x + kVisible.x, client.y + kVisible.y);
  const bool again = Await([&] { return InkNear(screen(), view.left + 70, box.left - 1, top) >= 40; });
  EXPECT_TRUE(again) << "a second click on Visible did not show the rectangle";

  Click(client.x + kClose.x, client.y + kClose.y);
  EXPECT_TRUE(Await([&] { return !FindTopLevel("Object Properties", &panel, &box); })) << "Close left the panel open";

  kill(program_, SIGTERM);
  EXPECT_EQ(ExitStatus(), 0) << Reports();
}

// A sphere in the shaded style with a point light made by a script, the light
// selected: its panel makes it a spot light whose cone lights the sphere as it is
// typed: a wide one lights it, a narrow one along the light's axis leaves it dark.
constexpr char kLitSphereScript[] =
    "real c[3]; c[0] = -8.0; c[2] = -30.0; CreateSphere(c, 3.0); SetRenderStyle(16); MakeLocalLight();\n";

// The light panel's items in its client area: the Spot light box's caption at
// (10, 88) on the page, the Cone angle field at (140, 114), Close at (250, 260).
constexpr POINT kSpotLight{10 + 10 + 40, 10 + 19 + 88 + 9};
constexpr POINT kConeAngle{10 + 140 + 60, 10 + 19 + 114 + 10};
constexpr POINT kLightClose{295, 271};

TEST_F(PropertySheetTest, TheSpotLightsConeChangesTheLitSphere) {
  ASSERT_NO_FATAL_FAILURE(StartProgram(7, kLitSphereScript));
  const std::vector<int32_t> titles = BarTitles();
  ASSERT_EQ(titles.size(), 7u);
  const auto screen = [&] { return Grab(RECT{0, 0, frame_.right, frame_.bottom}); };
  RECT view{};
  ASSERT_TRUE(Await([&] { return FindActiveView(screen(), &view); })) << "no active view";
  // The sphere lies left of the view's middle, clear of the panel that opens there.
  const int32_t right = view.left + (view.right - view.left) / 4 + 50;
  const auto sphere = [&](const GdiImage& shot, int64_t* luminance) {
    int64_t sum = 0, count = 0;
    for (int32_t y = view.top; y < view.bottom; ++y)
      for (int32_t x = view.left; x < right; ++x)
        if (shot.At(x, y) != kWhite) {
          sum += Luminance(shot.At(x, y));
          ++count;
        }
    *luminance = count > 0 ? sum / count : 255;
    return count;
  };
  const auto brightness = [&] {
    int64_t luminance = 255;
    sphere(screen(), &luminance);
    return luminance;
  };
  int64_t unused = 0;
  ASSERT_TRUE(Await([&] { return sphere(screen(), &unused) > 2000; })) << "the sphere did not show";

  // Scene > Light Properties..., after the Scene menu's first seventeen items and four
  // separators.
  Window panel = 0;
  RECT box{};
  ASSERT_NO_FATAL_FAILURE(ChooseMenuItem(titles[5], kMenuFrame + 17 * kMenuItem + 4 * kSeparator + kMenuItem / 2));
  ASSERT_TRUE(Await([&] { return FindTopLevel("Light", &panel, &box); })) << "the menu did not open the light panel";
  const POINT client{box.left + kFrame, box.top + kFrame + kCaption};
  const auto key = [&](KeySym k) {
    const KeyCode code = XKeysymToKeycode(x_, k);
    XTestFakeKeyEvent(x_, code, True, CurrentTime);
    XTestFakeKeyEvent(x_, code, False, CurrentTime);
    XSync(x_, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(80));
  };
  const auto typeCone = [&](std::initializer_list<KeySym> keys) {
    Click(client.x + kConeAngle.x, client.y + kConeAngle.y);
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    key(XK_Home);
    const KeyCode shift = XKeysymToKeycode(x_, XK_Shift_L);
    XTestFakeKeyEvent(x_, shift, True, CurrentTime);
    key(XK_End);
    XTestFakeKeyEvent(x_, shift, False, CurrentTime);
    for (KeySym k : keys) key(k);
    key(XK_Tab);
  };

  // The panel is long mapped: one click makes the point light a spot light.
  Click(client.x + kSpotLight.x, client.y + kSpotLight.y);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  typeCone({XK_1, XK_7, XK_0});
  int64_t wide = 0;
  ASSERT_TRUE(Await([&] {
    const int64_t a = brightness();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    wide = brightness();
    return a == wide && wide < 250;
  })) << "the view did not settle";
  typeCone({XK_2});
  int64_t narrow = wide;
  // The document's default light lights the sphere as well, from far off: the spot
  // alone makes the difference.
  EXPECT_TRUE(Await([&] { return (narrow = brightness()) + 10 < wide; }))
      << "a cone of 2 degrees left the sphere as bright (" << narrow << ") as one of 170 (" << wide << ")";
  typeCone({XK_1, XK_7, XK_0});
  EXPECT_TRUE(Await([&] { return brightness() == wide; })) << "the wide cone did not light the sphere again";

  Click(client.x + kLightClose.x, client.y + kLightClose.y);
  EXPECT_TRUE(Await([&] { return !FindTopLevel("Light", &panel, &box); })) << "Close left the panel open";

  kill(program_, SIGTERM);
  EXPECT_EQ(ExitStatus(), 0) << Reports();
}

// A camera placed with the camera tool and selected with a click: its panel's focal
// length, typed with real keys, goes back with Ctrl+Z while the panel is open, and the
// sheet shows each value of the moment; Ctrl+Z again redoes the change.
constexpr POINT kCameraTool{47, 302};
constexpr POINT kSelectTool{18, 99};
// The Focal length field at (140, 10) on the camera panel's page.
constexpr RECT kFocalField{10 + 140, 10 + 19 + 10, 10 + 299, 10 + 19 + 31};
constexpr POINT kCameraClose{295, 131};

TEST_F(PropertySheetTest, TheOpenCameraSheetFollowsUndoAndRedo) {
  ASSERT_NO_FATAL_FAILURE(StartProgram(7));
  const std::vector<int32_t> titles = BarTitles();
  ASSERT_EQ(titles.size(), 7u);
  const auto screen = [&] { return Grab(RECT{0, 0, frame_.right, frame_.bottom}); };
  RECT view{};
  ASSERT_TRUE(Await([&] { return FindActiveView(screen(), &view); })) << "no active view";
  // The camera stands low at the left and looks up to the right; its body shows
  // where the drag began.
  Click(kCameraTool.x, kCameraTool.y);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  Drag(view.left + 75, view.top + 246, 180, -100);
  const auto body = [&] { return InkNear(screen(), view.left + 40, view.left + 70, view.top + 262) > 0; };
  ASSERT_TRUE(Await(body)) << "the camera tool placed no camera";
  Click(kSelectTool.x, kSelectTool.y);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));

  // Scene > Camera Properties..., after the Scene menu's first sixteen items and four
  // separators; greyed until the click on the camera's body has selected it.
  Window panel = 0;
  RECT box{};
  bool open = false;
  for (int attempt = 0; attempt < 3 && !open; ++attempt) {
    Click(view.left + 50, view.top + 262);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ASSERT_NO_FATAL_FAILURE(ChooseMenuItem(titles[5], kMenuFrame + 16 * kMenuItem + 4 * kSeparator + kMenuItem / 2));
    open = Await([&] { return FindTopLevel("Camera", &panel, &box); }, 5);
  }
  ASSERT_TRUE(open) << "the menu did not open the camera panel";
  const POINT client{box.left + kFrame, box.top + kFrame + kCaption};
  const RECT field{client.x + kFocalField.left, client.y + kFocalField.top, client.x + kFocalField.right,
                   client.y + kFocalField.bottom};
  const auto key = [&](KeySym k, KeySym held = 0) {
    const KeyCode modifier = held != 0 ? XKeysymToKeycode(x_, held) : 0;
    if (modifier != 0) XTestFakeKeyEvent(x_, modifier, True, CurrentTime);
    const KeyCode code = XKeysymToKeycode(x_, k);
    XTestFakeKeyEvent(x_, code, True, CurrentTime);
    XTestFakeKeyEvent(x_, code, False, CurrentTime);
    if (modifier != 0) XTestFakeKeyEvent(x_, modifier, False, CurrentTime);
    XSync(x_, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(80));
  };
  const auto same = [](const GdiImage& a, const GdiImage& b) { return a.pixels == b.pixels; };
  // The field as it opens, its text highlighted while it has the keyboard.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const GdiImage opened = Grab(field);

  Click(client.x + (kFocalField.left + kFocalField.right) / 2, client.y + (kFocalField.top + kFocalField.bottom) / 2);
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  key(XK_Home);
  key(XK_End, XK_Shift_L);
  key(XK_2);
  key(XK_0);
  key(XK_Tab);
  GdiImage typed;
  ASSERT_TRUE(Await([&] {
    typed = Grab(field);
    return !same(typed, opened);
  })) << "the typed focal length did not show";
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  typed = Grab(field);

  // Ctrl+Z (Edit > Undo, which turns into Redo) shows another value, the one the
  // panel opened with; a second the typed one again, a third the undone one.
  key(XK_z, XK_Control_L);
  GdiImage undone;
  EXPECT_TRUE(Await([&] {
    undone = Grab(field);
    return !same(undone, typed);
  })) << "Ctrl+Z left the typed focal length in the sheet";
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  undone = Grab(field);
  key(XK_z, XK_Control_L);
  EXPECT_TRUE(Await([&] { return same(Grab(field), typed); })) << "Redo did not show the typed focal length again";
  key(XK_z, XK_Control_L);
  EXPECT_TRUE(Await([&] { return same(Grab(field), undone); })) << "a second Undo did not show the old value";

  Click(client.x + kCameraClose.x, client.y + kCameraClose.y);
  EXPECT_TRUE(Await([&] { return !FindTopLevel("Camera", &panel, &box); })) << "Close left the panel open";

  kill(program_, SIGTERM);
  EXPECT_EQ(ExitStatus(), 0) << Reports();
}

}  // namespace
