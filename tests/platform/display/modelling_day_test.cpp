// A day's modelling with real X input, each step checked by the screen's pixels:
// the Edit words on a selected object (cut, clear and the Delete key), each undone;
// copy and paste, duplicate and the arrow keys' nudge; zoom, pan and turn; primitives
// made with the tool box; quitting from UI-edit mode with a changed document,
// which asks first; rotations typed in degrees into the object sheet; and the wheel's
// zoom about the pointer and the middle button's pan; right-click menus of a view; a
// maximised view restored by its caption.
// zoom about the pointer and the middle button's pan; right-click menus of a view;
// a camera opened with a double click and orbited by dragging its eye.

#include <X11/keysym.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>

#include "tests/platform/display/ProgramOnXvfb.h"

namespace {

using namespace xdisplay;

// The menu bar: File, Edit, Options, View, Window, Scene, Help.
constexpr size_t kEditTitle = 1;
constexpr size_t kOptionsTitle = 2;
constexpr int32_t kSeparator = 8;

// The middle of a dropped menu's item, counting the items and separators above it.
int32_t MenuRow(int32_t items, int32_t separators) {
  return kMenuFrame + items * kMenuItem + separators * kSeparator + kMenuItem / 2;
}

// A cube about the view point (150, 50), its edge 50 pixels across, with neither the
// working plane's grid nor the ground plane: the view is white but for the cube. The
// position nudge is the cube's edge, so that one arrow key moves it by its width.
constexpr char kCubeScript[] =
    "long p[2]; real c[3]; real e[3]; real d; long s;\n"
    "SetWPVis(0); SetGPVis(0);\n"
    "p[0] = 150; p[1] = 50; s = Snap(p, c);\n"
    "p[0] = 175; p[1] = 50; s = Snap(p, e);\n"
    "d = 2 * Sqrt((e[0] - c[0]) * (e[0] - c[0]) + (e[1] - c[1]) * (e[1] - c[1]) + (e[2] - c[2]) * (e[2] - c[2]));\n"
    "SetMVarReal(GetPrefs(), d, \"posNudge\");\n"
    "CreateCube(c, d);\n"
    "ModelUpdate();\n";

class ModellingDayTest : public ProgramOnXvfb {
 protected:
  GdiImage Screen() { return Grab(RECT{0, 0, frame_.right, frame_.bottom}); }

  // Starts the program and finds its active view's picture.
  void StartWithView(const std::string& script = {}) {
    ASSERT_NO_FATAL_FAILURE(StartProgram(7, script));
    titles_ = BarTitles();
    ASSERT_EQ(titles_.size(), 7u);
    ASSERT_TRUE(Await([&] {
      return FindActiveView(Screen(), &view_) && view_.right - view_.left >= 260 && view_.bottom - view_.top >= 100;
    })) << "no active view of full size";
  }

  // Columns of the view's row `y` (from the picture's top) between x0 and x1 with ink.
  int32_t RowInk(int32_t x0, int32_t x1, int32_t y) { return InkNear(Screen(), view_.left + x0, view_.left + x1, view_.top + y); }

  // The cube's top edge, where the script put it, and the same edge one width right.
  bool CubeAt(int32_t shift) {
    return Await([&] { return RowInk(130 + shift, 170 + shift, 25) >= 35; }, 10);
  }
  bool NothingAt(int32_t shift) {
    return Await([&] { return RowInk(130 + shift, 170 + shift, 25) == 0; }, 10);
  }

  // A click with the select tool on the cube's middle selects it (an object brought
  // back by Undo comes back unselected).
  void SelectCube(int32_t shift = 0) {
    Click(view_.left + 150 + shift, view_.top + 50);
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
  }

  // The keyboard goes to the view: a click on its caption, which changes no selection.
  void FocusView() {
    Click(view_.left + 30, view_.top - 6);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }

  // How many pixels of the picture differ between two shots.
  int32_t Changed(const GdiImage& a, const GdiImage& b) {
    int32_t n = 0;
    for (int32_t y = view_.top; y < view_.bottom; ++y)
      for (int32_t x = view_.left; x < view_.right; ++x) n += a.At(x, y) != b.At(x, y) ? 1 : 0;
    return n;
  }

  std::vector<int32_t> titles_;
  RECT view_{};
};

TEST_F(ModellingDayTest, CutClearAndDeleteTakeTheSelectionAwayAndUndoBringsItBack) {
  ASSERT_NO_FATAL_FAILURE(StartWithView(kCubeScript));
  ASSERT_TRUE(CubeAt(0)) << "the cube did not show";
  ASSERT_TRUE(NothingAt(50));
  FocusView();

  // Cut (Ctrl+X) takes it away; Undo (Ctrl+Z) brings it back.
  CtrlKey(XK_x);
  EXPECT_TRUE(NothingAt(0)) << "Cut left the cube";
  CtrlKey(XK_z);
  ASSERT_TRUE(CubeAt(0)) << "Undo did not bring the cut cube back";
  SelectCube();

  // The Delete key, then Edit > Clear, each undone.
  Keys({XK_Delete});
  EXPECT_TRUE(NothingAt(0)) << "Delete left the cube";
  CtrlKey(XK_z);
  ASSERT_TRUE(CubeAt(0)) << "Undo did not bring the deleted cube back";
  SelectCube();
  ASSERT_NO_FATAL_FAILURE(ChooseMenuItem(titles_[kEditTitle], MenuRow(6, 1)));
  EXPECT_TRUE(NothingAt(0)) << "Edit > Clear left the cube";
  ASSERT_NO_FATAL_FAILURE(ChooseMenuItem(titles_[kEditTitle], MenuRow(0, 0)));
  FocusView();
  ASSERT_TRUE(CubeAt(0)) << "Undo did not bring the cleared cube back";
}

// Copy, Delete, Paste: the copy comes back where it was; Undo takes the pasted one
// away again, Step Back brings the deleted one back.
TEST_F(ModellingDayTest, CopyAndPasteBringAnObjectBackAndUndo) {
  ASSERT_NO_FATAL_FAILURE(StartWithView(kCubeScript));
  ASSERT_TRUE(CubeAt(0)) << "the cube did not show";
  FocusView();
  CtrlKey(XK_c);
  Keys({XK_Delete});
  ASSERT_TRUE(NothingAt(0)) << "Delete left the cube";
  CtrlKey(XK_v);
  EXPECT_TRUE(CubeAt(0)) << "Paste showed no cube";
  CtrlKey(XK_z);
  EXPECT_TRUE(NothingAt(0)) << "Undo left the pasted cube";
  // Edit > Step Back: the step before, the deletion, goes back too.
  ASSERT_NO_FATAL_FAILURE(ChooseMenuItem(titles_[kEditTitle], MenuRow(1, 0)));
  EXPECT_TRUE(CubeAt(0)) << "Step Back did not bring the deleted cube back";
}

// A duplicate nudged right with the arrow key: two cubes side by side; two steps of
// Undo leave the first alone.
TEST_F(ModellingDayTest, ADuplicateNudgedByTheArrowKeysAndUndone) {
  ASSERT_NO_FATAL_FAILURE(StartWithView(kCubeScript));
  ASSERT_TRUE(CubeAt(0)) << "the cube did not show";
  ASSERT_TRUE(NothingAt(50));
  FocusView();
  CtrlKey(XK_d);
  Keys({XK_Right});
  // The copy moved right by the nudge: ink right of the first cube, which stays.
  EXPECT_TRUE(Await([&] { return RowInk(180, 400, 25) > 20; })) << "the nudged duplicate does not show";
  EXPECT_TRUE(CubeAt(0)) << "the duplicate did not leave the first cube";
  // Edit > Step Back takes the nudge back, then the copy (which a duplicate sets beside
  // the first): the first cube alone is left. (Undo, Ctrl+Z, undoes the last step and
  // redoes it when chosen again.)
  ASSERT_NO_FATAL_FAILURE(ChooseMenuItem(titles_[kEditTitle], MenuRow(1, 0)));
  ASSERT_NO_FATAL_FAILURE(ChooseMenuItem(titles_[kEditTitle], MenuRow(1, 0)));
  EXPECT_TRUE(Await([&] { return RowInk(180, 400, 25) == 0; })) << "Undo left the duplicate";
  EXPECT_TRUE(CubeAt(0)) << "Undo took the first cube too";
}

TEST_F(ModellingDayTest, ASphereACubeAndAConeFromTheToolBox) {
  ASSERT_NO_FATAL_FAILURE(StartWithView("SetWPVis(0); SetGPVis(0); ModelUpdate();"));
  POINT tools{};
  ASSERT_TRUE(Await([&] { return FindTools(&tools); })) << "no tool box";
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const GdiImage empty = Screen();
  // The three tools at the foot of the tool box: the sphere below the light in the
  // second column, then the cube in the first and the cone in the second.
  const POINT sphere{tools.x + kToolStep, tools.y + 9 * kToolStep};
  const POINT cube{tools.x, tools.y + 10 * kToolStep};
  const POINT cone{tools.x + kToolStep, tools.y + 10 * kToolStep};
  const int32_t width = view_.right - view_.left;
  struct Case {
    const char* name;
    POINT tool;
    int32_t x;
  } cases[] = {{"sphere", sphere, width / 5}, {"cube", cube, width / 2}, {"cone", cone, 4 * width / 5}};
  GdiImage before = empty;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Click(c.tool.x + kToolSize / 2, c.tool.y + kToolSize / 2);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // A drag from the middle out to its size.
    Drag(view_.left + c.x, view_.top + 120, 25, 0);
    // Ink about where the drag started, nowhere near the others.
    EXPECT_TRUE(Await([&] {
      const GdiImage now = Screen();
      int32_t near = 0;
      for (int32_t y = view_.top + 70; y < view_.top + 170; ++y)
        for (int32_t x = view_.left + c.x - 40; x <= view_.left + c.x + 40; ++x)
          near += now.At(x, y) != before.At(x, y) ? 1 : 0;
      return near > 100;
    })) << "the tool made nothing where it was dragged";
    before = Screen();
  }
}

// A cube in the middle of the view, 80 pixels across, without the grid, the ground or
// the light's marker (the light stands far off, and Zoom to Fit would take it in too).
constexpr char kMiddleCubeScript[] =
    "long r[4]; long p[2]; real c[3]; real e[3]; real d; long s;\n"
    "SetWPVis(0); SetGPVis(0); SetObjVisibility(15, 0);\n"
    "GetViewRect(r); p[0] = (r[0] + r[2]) / 2; p[1] = (r[1] + r[3]) / 2; s = Snap(p, c);\n"
    "p[0] = p[0] + 40; s = Snap(p, e);\n"
    "d = 2 * Sqrt((e[0] - c[0]) * (e[0] - c[0]) + (e[1] - c[1]) * (e[1] - c[1]) + (e[2] - c[2]) * (e[2] - c[2]));\n"
    "CreateCube(c, d); ClearSelect(); ModelUpdate();\n";

// The left and right ends of the ink (the shaded cube, lit or not: the view is white
// but for it) in the picture.
bool InkSpan(const GdiImage& shot, const RECT& view, int32_t* left, int32_t* right) {
  *left = view.right;
  *right = view.left;
  for (int32_t y = view.top + 2; y < view.bottom - 2; ++y)
    for (int32_t x = view.left + 2; x < view.right - 2; ++x)
      if (shot.At(x, y) != kWhite) {
        *left = std::min(*left, x);
        *right = std::max(*right, x);
      }
  return *left < *right;
}

// View > Zoom In (and Undo), Zoom Out and Zoom to Fit, the zoom tool, the pan tool and
// the turn tool, each measured on the span of the shaded cube across the picture.
TEST_F(ModellingDayTest, ZoomPanAndTurnTheView) {
  ASSERT_NO_FATAL_FAILURE(StartWithView(kMiddleCubeScript));
  POINT tools{};
  ASSERT_TRUE(Await([&] { return FindTools(&tools); })) << "no tool box";
  const auto span = [&](int32_t* l, int32_t* r) { return InkSpan(Screen(), view_, l, r); };
  int32_t left = 0, right = 0;
  ASSERT_TRUE(Await([&] { return span(&left, &right) && right - left > 60; })) << "no cube";
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  ASSERT_TRUE(span(&left, &right));
  const int32_t width = right - left;
  const int32_t middle = (view_.left + view_.right) / 2;
  const auto now = [&] {
    int32_t l = 0, r = 0;
    span(&l, &r);
    return " (" + std::to_string(r - l) + " across, first " + std::to_string(width) + ")";
  };
  // Waits for the cube's span to come within 15% of `wanted` wide.
  const auto spans = [&](double wanted) {
    return Await([&] {
      int32_t l = 0, r = 0;
      return span(&l, &r) && std::abs((r - l) - wanted) < 0.15 * wanted;
    }, 10);
  };
  // View menu: Status Bar, Tool Space, a separator, Front, Top, Side, Four Views, Zoom
  // to Fit, Zoom In, Zoom Out.
  const size_t kViewTitle = 3;
  ASSERT_NO_FATAL_FAILURE(ChooseMenuItem(titles_[kViewTitle], MenuRow(7, 1)));
  EXPECT_TRUE(spans(2.0 * width)) << "View > Zoom In did not double the cube" << now();
  FocusView();
  CtrlKey(XK_z);
  EXPECT_TRUE(spans(width)) << "Undo did not give the view back" << now();
  ASSERT_NO_FATAL_FAILURE(ChooseMenuItem(titles_[kViewTitle], MenuRow(7, 1)));
  EXPECT_TRUE(spans(2.0 * width)) << "View > Zoom In did not double the cube" << now();
  ASSERT_NO_FATAL_FAILURE(ChooseMenuItem(titles_[kViewTitle], MenuRow(8, 1)));
  EXPECT_TRUE(spans(width)) << "View > Zoom Out did not halve it again" << now();

  // The zoom tool: a click in the middle zooms in.
  const POINT zoom{tools.x, tools.y + 11 * kToolStep};
  const POINT pan{tools.x + kToolStep, tools.y + 11 * kToolStep};
  const POINT turn{tools.x, tools.y + 12 * kToolStep};
  const int32_t my = (view_.top + view_.bottom) / 2;
  Click(zoom.x + kToolSize / 2, zoom.y + kToolSize / 2);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  Click(middle, my);
  EXPECT_TRUE(spans(2.0 * width)) << "a click of the zoom tool did not zoom in" << now();
  ASSERT_NO_FATAL_FAILURE(ChooseMenuItem(titles_[kViewTitle], MenuRow(8, 1)));
  EXPECT_TRUE(spans(width)) << "View > Zoom Out did not halve it again" << now();

  // Zoom to Fit fills the view with the cube, its middle on the view's.
  ASSERT_NO_FATAL_FAILURE(ChooseMenuItem(titles_[kViewTitle], MenuRow(6, 1)));
  EXPECT_TRUE(Await([&] {
    int32_t l = 0, r = 0;
    return span(&l, &r) && r - l > 2 * width && std::abs((l + r) / 2 - middle) <= 10;
  })) << "Zoom to Fit did not bring the cube near" << now();
  ASSERT_NO_FATAL_FAILURE(ChooseMenuItem(titles_[kViewTitle], MenuRow(8, 1)));
  ASSERT_NO_FATAL_FAILURE(ChooseMenuItem(titles_[kViewTitle], MenuRow(8, 1)));
  ASSERT_TRUE(Await([&] {
    int32_t l = 0, r = 0;
    return span(&l, &r) && r - l < view_.right - view_.left - 100;
  })) << "the cube does not fit the view for the pan" << now();

  // The pan tool: the picture follows a drag 40 pixels right.
  Click(pan.x + kToolSize / 2, pan.y + kToolSize / 2);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ASSERT_TRUE(span(&left, &right));
  Drag(middle - 100, my + 60, 40, 0);
  EXPECT_TRUE(Await([&] {
    int32_t l = 0, r = 0;
    return span(&l, &r) && std::abs(l - (left + 40)) <= 3 && std::abs(r - (right + 40)) <= 3;
  })) << "the pan tool did not move the picture with the drag" << now();

  // The turn tool: 45 pixels across turn the cube 45 degrees: it shows a corner,
  // wider than a face.
  Click(turn.x + kToolSize / 2, turn.y + kToolSize / 2);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  Drag(middle - 100, my + 60, 45, 0);
  EXPECT_TRUE(Await([&] {
    int32_t l = 0, r = 0;
    return span(&l, &r) && r - l > 1.25 * width;
  })) << "the turn tool did not turn the view" << now();
}

// Options > Edit Interface with a changed document, then Ctrl+Q: the question comes;
// Cancel keeps the program and the document. Back out of UI-edit mode the sphere
// still shows; File > Exit asks again and No ends the program.
TEST_F(ModellingDayTest, QuittingFromUIEditModeAsksToSaveAndCancelKeepsTheWork) {
  ASSERT_NO_FATAL_FAILURE(StartWithView("SetWPVis(0); SetGPVis(0); ModelUpdate();"));
  POINT tools{};
  ASSERT_TRUE(Await([&] { return FindTools(&tools); })) << "no tool box";
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const GdiImage empty = Screen();
  // A sphere made with the tool box changes the document.
  Click(tools.x + kToolStep + kToolSize / 2, tools.y + 9 * kToolStep + kToolSize / 2);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const int32_t mx = (view_.left + view_.right) / 2, my = (view_.top + view_.bottom) / 2;
  Drag(mx, my, 25, 0);
  ASSERT_TRUE(Await([&] { return Changed(Screen(), empty) > 200; })) << "no sphere";

  // The question box shares the frame's title and is smaller.
  const auto question = [&](Window* box) {
    *box = 0;
    ForEachShownNamed([&](Window w, const XWindowAttributes& a, const char* name) {
      if (std::strcmp(name, "Zentora") == 0 && a.width < (frame_.right - frame_.left) / 2) *box = w;
    });
    return *box != 0;
  };
  ASSERT_NO_FATAL_FAILURE(ChooseMenuItem(titles_[kOptionsTitle], MenuRow(0, 0)));
  std::this_thread::sleep_for(std::chrono::milliseconds(800));
  // Ctrl+Q.
  CtrlKey(XK_q);
  Window box = 0;
  ASSERT_TRUE(Await([&] { return question(&box); })) << "quitting from UI-edit mode asked nothing";
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  Keys({XK_Escape});
  ASSERT_TRUE(Await([&] { return !question(&box); })) << "Cancel left the question";
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  int status = 0;
  ASSERT_EQ(waitpid(program_, &status, WNOHANG), 0) << "Cancel ended the program";

  // Back from UI-edit mode: the document and its sphere are there.
  ASSERT_NO_FATAL_FAILURE(ChooseMenuItem(BarTitles()[kOptionsTitle], MenuRow(0, 0)));
  ASSERT_TRUE(Await([&] { return FindActiveView(Screen(), &view_); })) << "no view after UI-edit mode";
  EXPECT_TRUE(Await([&] { return FindTools(&tools); })) << "no tool box after UI-edit mode";
  EXPECT_TRUE(Await([&] {
    const GdiImage now = Screen();
    const int32_t x0 = (view_.left + view_.right) / 2, y0 = (view_.top + view_.bottom) / 2;
    int32_t ink = 0;
    for (int32_t y = y0 - 20; y <= y0 + 20; ++y)
      for (int32_t x = x0 - 20; x <= x0 + 45; ++x) ink += now.At(x, y) != kWhite ? 1 : 0;
    return ink > 100;
  })) << "the sphere is gone";

  // File > Exit asks again; No ends the program.
  ASSERT_NO_FATAL_FAILURE(ChooseMenuItem(titles_[0], -1));
  ASSERT_TRUE(Await([&] { return question(&box); })) << "quitting with a changed document asked nothing";
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  // The middle of the box's three buttons, Yes, No and Cancel, along its foot.
  XWindowAttributes a{};
  ASSERT_TRUE(XGetWindowAttributes(x_, box, &a));
  Click(a.x + a.width / 2, a.y + a.height - 20);
  EXPECT_EQ(ExitStatus(), 0) << Reports();
}

// With the score open and clicked, Ctrl+S still saves the changed document: the file
// dialog asks for a name and the document is written there.
TEST_F(ModellingDayTest, SavingWithTheScoreOpen) {
  ASSERT_NO_FATAL_FAILURE(StartWithView("SetWPVis(0); SetGPVis(0); ModelUpdate();"));
  POINT tools{};
  ASSERT_TRUE(Await([&] { return FindTools(&tools); })) << "no tool box";
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  // A sphere made with the tool box changes the document.
  Click(tools.x + kToolStep + kToolSize / 2, tools.y + 9 * kToolStep + kToolSize / 2);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  Click((view_.left + view_.right) / 2, (view_.top + view_.bottom) / 2);
  // Window > Score, the menu's fourth item.
  const size_t kWindowTitle = 4;
  ASSERT_NO_FATAL_FAILURE(ChooseMenuItem(titles_[kWindowTitle], MenuRow(3, 0)));
  Window score = 0;
  RECT box{};
  ASSERT_TRUE(Await([&] { return FindTopLevel("Score", &score, &box); })) << "no score";
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  Click(box.left + 40, box.top + 8);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  CtrlKey(XK_s);
  Window dialog = 0;
  RECT where{};
  ASSERT_TRUE(Await([&] { return FindTopLevel("Save As", &dialog, &where); })) << "Ctrl+S asked for no name";
  const std::filesystem::path file = config_ / "saved.zen";
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  Keys({XK_End});
  Keys(std::vector<KeySym>(32, XK_BackSpace));
  Type(file.string());
  Keys({XK_Return});
  ASSERT_TRUE(Await([&] { return !FindTopLevel("Save As", &dialog, &where); })) << "the dialog stayed";
  std::error_code ec;
  EXPECT_TRUE(Await([&] { return std::filesystem::exists(file, ec) && std::filesystem::file_size(file, ec) > 100; }))
      << "nothing saved";
}

// Scene > Object Properties turns the selected cube by the degrees typed for its
// rotation about Z: 45 turns it away, 90 shows it as it was (a quarter turn of a
// cube; 90 radians would leave it askew), and the field shows the 90 it took.
TEST_F(ModellingDayTest, TheObjectSheetTurnsAnObjectByDegrees) {
  ASSERT_NO_FATAL_FAILURE(StartWithView(kMiddleCubeScript));
  const int32_t mx = (view_.left + view_.right) / 2, my = (view_.top + view_.bottom) / 2;
  ASSERT_TRUE(Await([&] { return RowInk(mx - view_.left - 60, mx - view_.left + 60, my - view_.top) > 40; }))
      << "the cube did not show";
  Click(mx, my);
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  const GdiImage square = Screen();
  // Scene > Object Properties (below the render items), the rotation about Z typed,
  // the sheet shut with its Close button: the view is in sight again.
  const size_t kSceneTitle = 5;
  const auto typeAngle = [&](const char* degrees, int32_t* inkShown) {
    ASSERT_NO_FATAL_FAILURE(ChooseMenuItem(titles_[kSceneTitle], MenuRow(15, 4)));
    Window panel = 0;
    RECT box{};
    ASSERT_TRUE(Await([&] { return FindTopLevel("Object Properties", &panel, &box); })) << "no object sheet";
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const int32_t left = box.left + kFrame, top = box.top + kFrame + kCaption;
    // The field's middle in the sheet's page, below the page's tab.
    const int32_t fx = left + 10 + 220, fy = top + 10 + 19 + 136;
    Click(fx, fy);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    Keys({XK_Home});
    Keys({XK_End}, true);
    Type(degrees);
    Keys({XK_Tab});
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    // Dark digits in the field's left part: the angle as it was taken.
    *inkShown = InkNear(Screen(), fx - 75, fx - 20, fy);
    Click(left + 295, top + 262);
    ASSERT_TRUE(Await([&] { return !FindTopLevel("Object Properties", &panel, &box); })) << "the sheet stayed";
  };
  const auto changed = [&](const GdiImage& a) {
    int32_t n = 0;
    for (int32_t y = my - 60; y <= my + 60; ++y)
      for (int32_t x = mx - 60; x <= mx + 60; ++x) n += a.At(x, y) != square.At(x, y) ? 1 : 0;
    return n;
  };
  // The shaded cube's span across the picture: a turned square's diagonal is wider.
  const auto span = [&](const GdiImage& shot) {
    int32_t l = 0, r = 0;
    return InkSpan(shot, view_, &l, &r) ? r - l : 0;
  };
  const int32_t side = span(square);
  ASSERT_GT(side, 60);
  int32_t ink = 0;
  ASSERT_NO_FATAL_FAILURE(typeAngle("45", &ink));
  EXPECT_GT(ink, 2) << "the field shows no angle";
  EXPECT_TRUE(Await([&] { return span(Screen()) > side * 5 / 4; })) << "45 degrees did not turn the cube";
  // A quarter turn: the square again, where it was (only its facets' diagonal differs).
  ASSERT_NO_FATAL_FAILURE(typeAngle("90", &ink));
  EXPECT_TRUE(Await([&] { return std::abs(span(Screen()) - side) <= 2 && changed(Screen()) < 400; }))
      << "90 degrees did not give the square back";
}

// The wheel zooms about the pointer: turned away from the user beside the cube, the
// cube grows and moves away from the pointer, which keeps its place on the picture;
// turned back as far, the cube is as it was. A drag with the middle button carries the
// picture along, and Undo takes it back.
TEST_F(ModellingDayTest, TheWheelZoomsAboutThePointerAndTheMiddleButtonPans) {
  ASSERT_NO_FATAL_FAILURE(StartWithView(kMiddleCubeScript));
  const int32_t mx = (view_.left + view_.right) / 2, my = (view_.top + view_.bottom) / 2;
  int32_t left = 0, right = 0;
  ASSERT_TRUE(Await([&] { return InkSpan(Screen(), view_, &left, &right) && right - left > 60; }))
      << "the cube did not show";
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ASSERT_TRUE(InkSpan(Screen(), view_, &left, &right));
  const int32_t side = right - left, middle = (left + right) / 2;
  const auto spanIs = [&](int32_t wantedLeft, int32_t wantedRight, int32_t slack) {
    return Await([&] {
      int32_t l = 0, r = 0;
      return InkSpan(Screen(), view_, &l, &r) && std::abs(l - wantedLeft) <= slack &&
             std::abs(r - wantedRight) <= slack;
    }, 8);
  };
  // Two notches with the pointer 100 pixels right of the cube's middle: 1.25 squared
  // larger, about the pointer.
  const int32_t px = middle + 100;
  Wheel(px, my, 2);
  const double f = 1.5625;
  const auto grown = [&](int32_t x) { return static_cast<int32_t>(std::lround(px + (x - px) * f)); };
  EXPECT_TRUE(spanIs(grown(left), grown(right), 6)) << "the wheel did not zoom in about the pointer";
  Wheel(px, my, -2);
  EXPECT_TRUE(spanIs(left, right, 3)) << "turning the wheel back did not give the picture back";

  // The middle button drags the picture 60 pixels right; Undo takes it back.
  Drag(mx, my + 60, 60, 0, 2);
  EXPECT_TRUE(spanIs(left + 60, right + 60, 3)) << "the middle button did not pan";
  int32_t l = 0, r = 0;
  ASSERT_TRUE(InkSpan(Screen(), view_, &l, &r));
  EXPECT_NEAR(r - l, side, 2) << "the pan changed the scale";
  Click(view_.left + 30, view_.top - 6);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  CtrlKey(XK_z);
  EXPECT_TRUE(spanIs(left, right, 3)) << "Undo did not take the pan back";
}

// A right click in the view and on its caption, with nothing selected, drops the
// view's menu: Paste, Zoom to Fit, Front, Top and Camera to View, with separators only
// between groups; Zoom to Fit chosen from it shows the cube across the view.
TEST_F(ModellingDayTest, RightClickMenusOfAViewHoldOnlyWorkingItems) {
  ASSERT_NO_FATAL_FAILURE(StartWithView(kMiddleCubeScript));
  int32_t left = 0, right = 0;
  ASSERT_TRUE(Await([&] { return InkSpan(Screen(), view_, &left, &right) && right - left > 60; }))
      << "the cube did not show";
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ASSERT_TRUE(InkSpan(Screen(), view_, &left, &right));
  const int32_t side = right - left;
  // Five items and three separators.
  const int32_t height = 2 * kMenuFrame + 5 * kMenuItem + 3 * kSeparator;
  const auto dropAt = [&](int32_t x, int32_t y, Window* menu, RECT* at) {
    const auto before = PlacedWindows();
    for (int attempt = 0; attempt < 3; ++attempt) {
      Click(x, y, 3);
      if (Await([&] { return NewPlacedWindow(before, menu, at); }, 4)) return true;
    }
    return false;
  };
  Window menu = 0;
  RECT at{};
  const struct {
    const char* where;
    int32_t x, y;
  } places[] = {{"caption", view_.left + 60, view_.top - 8}, {"picture", view_.left + 40, view_.bottom - 40}};
  for (const auto& place : places) {
    SCOPED_TRACE(place.where);
    ASSERT_TRUE(dropAt(place.x, place.y, &menu, &at)) << "no menu";
    EXPECT_EQ(at.bottom - at.top, height) << "the menu holds other rows than its five items";
    Keys({XK_Escape});
    ASSERT_TRUE(Await([&] {
      for (const auto& placed : PlacedWindows())
        if (placed.first == menu) return false;
      return true;
    })) << "Escape left the menu";
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }
  // Zoom to Fit, the second item, below the first separator.
  ASSERT_TRUE(dropAt(view_.left + 40, view_.bottom - 40, &menu, &at));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  Click(at.left + 30, at.top + MenuRow(1, 1));
  EXPECT_TRUE(Await([&] {
    int32_t l = 0, r = 0;
    return InkSpan(Screen(), view_, &l, &r) && r - l > side * 3 / 2;
  })) << "Zoom to Fit from the menu did not fit the cube to the view";
}

// View > Four Views from a maximised view: four views side by side in two rows, each
// painted with the cube in ink on the light background (the fast wireframe of
// the top, left and front views too), none of them maximised.
TEST_F(ModellingDayTest, FourViewsTilesFourPaintedReadablePanes) {
  ASSERT_NO_FATAL_FAILURE(StartWithView(kMiddleCubeScript));
  int32_t left = 0, right = 0;
  ASSERT_TRUE(Await([&] { return InkSpan(Screen(), view_, &left, &right) && right - left > 60; }))
      << "the cube did not show";
  // The view maximised by a double click on its caption: it fills the workspace, out
  // to its right edge, past the margin the first view leaves there and its scroll bar.
  const int32_t firstRight = view_.right;
  DoubleClick(view_.left + 60, view_.top - 8);
  ASSERT_TRUE(Await([&] { return FindActiveView(Screen(), &view_) && view_.right > firstRight + 15; }))
      << "the view was not maximised";
  const size_t kViewTitle = 3;
  ASSERT_NO_FATAL_FAILURE(ChooseMenuItem(titles_[kViewTitle], MenuRow(5, 1)));
  // The workspace: below the menu bar, above the two bars at the foot.
  const int32_t top = frame_.top + kFrame + kCaption + kBar, bottom = frame_.bottom - 70;
  const int32_t x0 = frame_.left + kFrame, x1 = frame_.right - kFrame;
  const auto readable = [&](const GdiImage& shot, int32_t cx, int32_t cy) {
    int32_t light = 0, dark = 0;
    for (int32_t y = cy - 50; y <= cy + 50; ++y)
      for (int32_t x = cx - 50; x <= cx + 50; ++x) {
        const int32_t l = Luminance(shot.At(x, y));
        // Ink that stands clear of the background: the lit cube of the shaded view is
        // mid grey, the wireframe views' lines dark.
        light += l > 200 ? 1 : 0;
        dark += l < 160 ? 1 : 0;
      }
    return light > 101 * 101 / 2 && dark > 40;
  };
  const int32_t qx[2] = {x0 + (x1 - x0) / 4, x0 + 3 * (x1 - x0) / 4};
  const int32_t qy[2] = {top + (bottom - top) / 4, top + 3 * (bottom - top) / 4};
  EXPECT_TRUE(Await([&] {
    const GdiImage shot = Screen();
    for (int32_t row = 0; row < 2; ++row)
      for (int32_t column = 0; column < 2; ++column)
        if (!readable(shot, qx[column], qy[row])) return false;
    return true;
  })) << "not four painted, readable panes";
  // Four captions: the active one navy, three grey, along two rows.
  const GdiImage shot = Screen();
  int32_t captions = 0;
  for (int32_t row = 0; row < 2; ++row)
    for (int32_t column = 0; column < 2; ++column) {
      bool found = false;
      for (int32_t y = qy[row] - (bottom - top) / 4; y < qy[row] && !found; ++y) {
        const uint32_t c = shot.At(qx[column], y);
        found = c == kActiveCaption || c == 0x808080;
      }
      captions += found ? 1 : 0;
    }
  EXPECT_EQ(captions, 4) << "the views are not side by side in two rows";
  GdiSavePng(shot, "/tmp/h84four.png");
}

}  // namespace

// The scroll bars of a view move the view: a click on the bottom bar's right arrow
// carries the picture left by a line (a sixteenth of the picture's width), the right
// bar's down arrow carries it up by a sixteenth of its height, the bottom bar's thumb
// dragged right carries it left; each is a step of Undo. A new
// document's view fills most of the workspace.
TEST_F(ModellingDayTest, TheScrollBarsMoveTheViewAndANewViewFillsTheWorkspace) {
  ASSERT_NO_FATAL_FAILURE(StartWithView(kMiddleCubeScript));
  // The workspace: below the menu bar, above the two bars at the foot.
  const int32_t workWidth = frame_.right - frame_.left - 2 * kFrame;
  const int32_t workHeight = frame_.bottom - 70 - (frame_.top + kFrame + kCaption + kBar);
  EXPECT_GT(view_.right - view_.left, workWidth * 3 / 4) << "the view is narrow in an empty workspace";
  EXPECT_GT(view_.bottom - view_.top, workHeight * 3 / 5) << "the view is low in an empty workspace";
  const auto box = [&](RECT* r) {
    int32_t l = 0, rr = 0;
    if (!InkSpan(Screen(), view_, &l, &rr)) return false;
    // The cube's top and bottom, down its middle column.
    const GdiImage shot = Screen();
    const int32_t x = (l + rr) / 2;
    int32_t t = view_.bottom, b = view_.top;
    for (int32_t y = view_.top + 2; y < view_.bottom - 2; ++y)
      if (shot.At(x, y) != kWhite) {
        t = std::min(t, y);
        b = std::max(b, y);
      }
    *r = RECT{l, t, rr, b};
    return t < b;
  };
  RECT cube{};
  ASSERT_TRUE(Await([&] { return box(&cube) && cube.right - cube.left > 60; })) << "the cube did not show";
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  ASSERT_TRUE(box(&cube));
  const RECT first = cube;
  // The cube's top-left corner moved by (dx, dy) (its far edges show more or less of
  // its sides as it moves off the middle).
  const auto at = [&](int32_t dx, int32_t dy) {
    return Await([&] {
      RECT r{};
      return box(&r) && std::abs(r.left - (first.left + dx)) <= 2 && std::abs(r.top - (first.top + dy)) <= 2;
    }, 8);
  };
  const auto where = [&] {
    RECT r{};
    box(&r);
    return " (the cube's left and top moved by " + std::to_string(r.left - first.left) + ", " +
           std::to_string(r.top - first.top) + ")";
  };
  const int32_t lineX = (view_.right - view_.left) / 16, lineY = (view_.bottom - view_.top) / 16;
  // The bottom bar's thumb, in its middle while the world's origin is in the view's,
  // dragged 12 pixels right: the picture goes left, by more, since the bar's range
  // reaches past the picture on both sides.
  Drag((view_.left + view_.right) / 2, view_.bottom + 8, 12, 0);
  RECT thumbed{};
  EXPECT_TRUE(Await([&] {
    return box(&thumbed) && thumbed.left < first.left - 24 && std::abs(thumbed.top - first.top) <= 2;
  })) << "the thumb did not carry the picture left" << where();
  const int32_t dx = thumbed.left - first.left;
  // The bottom bar's right arrow, then the right bar's down arrow.
  Click(view_.right - 8, view_.bottom + 8);
  EXPECT_TRUE(at(dx - lineX, 0)) << "the right arrow did not carry the picture left by " << lineX << where();
  Click(view_.right + 8, view_.bottom - 8);
  EXPECT_TRUE(at(dx - lineX, -lineY)) << "the down arrow did not carry the picture up by " << lineY << where();
  // Three steps of Undo (Edit > Step Back) give the first picture back, one at a time.
  ASSERT_NO_FATAL_FAILURE(ChooseMenuItem(titles_[kEditTitle], MenuRow(1, 0)));
  EXPECT_TRUE(at(dx - lineX, 0)) << "Step Back did not take the down arrow's move back" << where();
  ASSERT_NO_FATAL_FAILURE(ChooseMenuItem(titles_[kEditTitle], MenuRow(1, 0)));
  EXPECT_TRUE(at(dx, 0)) << "Step Back did not take the right arrow's move back" << where();
  ASSERT_NO_FATAL_FAILURE(ChooseMenuItem(titles_[kEditTitle], MenuRow(1, 0)));
  EXPECT_TRUE(at(0, 0)) << "Step Back did not give the first picture back" << where();
  // After a pan by the middle button the bars move the picture on from there.
  Drag((view_.left + view_.right) / 2, view_.bottom - 40, -30, 0, 2);
  ASSERT_TRUE(at(-30, 0)) << "the middle button did not pan" << where();
  Click(view_.left + 8, view_.bottom + 8);
  EXPECT_TRUE(at(-30 + lineX, 0)) << "the left arrow did not carry the picture right" << where();
}

// A cube 60 pixels across, 160 pixels left of the view's middle, alone in the view.
constexpr char kLeftCubeScript[] =
    "long r[4]; long p[2]; real c[3]; real e[3]; real d; long s;\n"
    "SetWPVis(0); SetGPVis(0); SetObjVisibility(15, 0);\n"
    "GetViewRect(r); p[0] = (r[0] + r[2]) / 2 - 160; p[1] = (r[1] + r[3]) / 2; s = Snap(p, c);\n"
    "p[0] = p[0] + 30; s = Snap(p, e);\n"
    "d = 2 * Sqrt((e[0] - c[0]) * (e[0] - c[0]) + (e[1] - c[1]) * (e[1] - c[1]) + (e[2] - c[2]) * (e[2] - c[2]));\n"
    "CreateCube(c, d); ClearSelect(); ModelUpdate();\n";

// View > Turn About chooses what the turn-view tool turns the view about: about the
// selection, the selected cube turns where it stands; about the middle of the view,
// the cube beside the middle swings across the picture.
TEST_F(ModellingDayTest, TheTurnViewToolTurnsAboutWhatTheViewMenuChooses) {
  ASSERT_NO_FATAL_FAILURE(StartWithView(kLeftCubeScript));
  POINT tools{};
  ASSERT_TRUE(Await([&] { return FindTools(&tools); })) << "no tool box";
  int32_t left = 0, right = 0;
  ASSERT_TRUE(Await([&] { return InkSpan(Screen(), view_, &left, &right) && right - left > 40; }))
      << "the cube did not show";
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  ASSERT_TRUE(InkSpan(Screen(), view_, &left, &right));
  const int32_t side = right - left, middle = (left + right) / 2;
  const int32_t my = (view_.top + view_.bottom) / 2;
  // The cube selected with a click.
  Click(middle, my);
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  // View > Turn About (below Zoom Out), then one of its three items.
  const size_t kViewTitle = 3;
  const auto turnAbout = [&](int32_t item) {
    const auto before = PlacedWindows();
    Window menu = 0, sub = 0;
    RECT at{}, subAt{};
    bool dropped = false;
    for (int attempt = 0; attempt < 5 && !dropped; ++attempt) {
      Click(titles_[kViewTitle], frame_.top + kFrame + kCaption + kBar / 2);
      dropped = Await([&] { return NewPlacedWindow(before, &menu, &at); }, 4);
    }
    ASSERT_TRUE(dropped) << "no View menu";
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    const auto opened = PlacedWindows();
    bool shown = false;
    for (int attempt = 0; attempt < 5 && !shown; ++attempt) {
      Click(at.left + 30, at.top + MenuRow(9, 1));
      shown = Await([&] { return NewPlacedWindow(opened, &sub, &subAt); }, 3);
    }
    ASSERT_TRUE(shown) << "no Turn About submenu";
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    Click(subAt.left + 30, subAt.top + MenuRow(item, 0));
    ASSERT_TRUE(Await([&] { return PlacedWindows().empty(); })) << "the menus stayed open";
  };
  const auto turn = [&] {
    Click(tools.x + kToolSize / 2, tools.y + 12 * kToolStep + kToolSize / 2);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    Drag((view_.left + view_.right) / 2 + 100, view_.bottom - 40, 40, 0);
  };
  const auto now = [&] {
    int32_t l = 0, r = 0;
    InkSpan(Screen(), view_, &l, &r);
    return " (the cube spans " + std::to_string(l) + ".." + std::to_string(r) + ", first " + std::to_string(left) +
           ".." + std::to_string(right) + ")";
  };
  // About the selection: the cube turns in its place, showing a corner (wider).
  ASSERT_NO_FATAL_FAILURE(turnAbout(2));
  turn();
  EXPECT_TRUE(Await([&] {
    int32_t l = 0, r = 0;
    return InkSpan(Screen(), view_, &l, &r) && r - l > side + 8 && std::abs((l + r) / 2 - middle) <= 6;
  })) << "the view did not turn about the selected cube" << now();
  FocusView();
  CtrlKey(XK_z);
  ASSERT_TRUE(Await([&] {
    int32_t l = 0, r = 0;
    return InkSpan(Screen(), view_, &l, &r) && std::abs(l - left) <= 2 && std::abs(r - right) <= 2;
  })) << "Undo did not give the view back" << now();
  // About the middle of the view: the cube 160 pixels from it swings across.
  ASSERT_NO_FATAL_FAILURE(turnAbout(0));
  turn();
  EXPECT_TRUE(Await([&] {
    int32_t l = 0, r = 0;
    return InkSpan(Screen(), view_, &l, &r) && (l + r) / 2 - middle > 30;
  })) << "the view did not turn about its middle" << now();
}

// The status line: over a tool of the tool box it shows that tool's hint; while the
// move tool drags the selection it shows the distance gone, while the turn tool turns
// it the angle, each changing with the drag and staying once the button is up, until
// another tool is chosen.
TEST_F(ModellingDayTest, TheStatusLineShowsToolHintsAndTheDistanceOrAngleOfADrag) {
  ASSERT_NO_FATAL_FAILURE(StartWithView(kMiddleCubeScript));
  POINT tools{};
  ASSERT_TRUE(Await([&] { return FindTools(&tools); })) << "no tool box";
  int32_t left = 0, right = 0;
  ASSERT_TRUE(Await([&] { return InkSpan(Screen(), view_, &left, &right) && right - left > 60; }))
      << "the cube did not show";
  // The status line's text, along the foot of the frame.
  const RECT line{frame_.left + kFrame + 12, frame_.bottom - kFrame - 20, frame_.left + 420, frame_.bottom - kFrame - 4};
  const auto text = [&] { return Grab(line); };
  const auto inked = [](const GdiImage& shot) {
    int32_t dark = 0;
    for (uint32_t p : shot.pixels) dark += Luminance(p) < 80 ? 1 : 0;
    return dark > 20;
  };
  // Waits for the status line to show ink other than `before` (and than `also`).
  const auto changes = [&](const GdiImage& before, const GdiImage* also, GdiImage* now) {
    return Await([&] {
      *now = text();
      return inked(*now) && DifferentShare(*now, before) > 0.01 && (also == nullptr || DifferentShare(*now, *also) > 0.01);
    }, 8);
  };
  const auto hover = [&](int32_t x, int32_t y) {
    XTestFakeMotionEvent(x_, -1, x, y, CurrentTime);
    XSync(x_, False);
  };
  const POINT move{tools.x + kToolSize / 2, tools.y + 7 * kToolStep + kToolSize / 2};
  const POINT turn{tools.x + kToolSize / 2, tools.y + 3 * kToolStep + kToolSize / 2};
  // The hints of two tools, one after the other.
  hover(move.x, move.y);
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  GdiImage moveHint = text();
  hover(turn.x, turn.y);
  GdiImage turnHint;
  EXPECT_TRUE(changes(moveHint, nullptr, &turnHint)) << "the turn tool shows no hint of its own";
  hover(move.x, move.y);
  EXPECT_TRUE(changes(turnHint, nullptr, &moveHint)) << "the move tool shows no hint of its own";

  // The cube selected, then dragged by the move tool 40 pixels, then 80 more.
  const int32_t mx = (view_.left + view_.right) / 2, my = (view_.top + view_.bottom) / 2;
  Click(mx, my);
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  Click(move.x, move.y);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  Drag(mx, my + 80, 40, 0);
  // The drag's last step shown before the next drag begins.
  std::this_thread::sleep_for(std::chrono::milliseconds(800));
  GdiImage first;
  EXPECT_TRUE(changes(moveHint, nullptr, &first)) << "the move shows no distance";
  Drag(mx, my + 80, 80, 0);
  GdiImage second;
  EXPECT_TRUE(changes(first, &moveHint, &second)) << "a longer move shows the same as the first";
  // The turn tool: an angle, other than the distances.
  Click(turn.x, turn.y);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  hover(mx, my + 80);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const GdiImage help = text();
  Drag(mx, my + 80, 30, 0);
  GdiImage angle;
  EXPECT_TRUE(changes(help, &second, &angle)) << "the turn shows no angle";
  // Another tool chosen, the pane shows that tool's hint again.
  Click(move.x, move.y);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  hover(mx, my + 80);
  EXPECT_TRUE(Await([&] { return DifferentShare(text(), moveHint) < 0.01; }, 8))
      << "the angle stayed with another tool: the move tool's hint did not come back";
}
namespace {

using namespace xdisplay;

// A view maximised by a double click on its caption fills the workspace; a second
// double click puts it back where it was, with the cube drawn there again.
TEST_F(ModellingDayTest, AMaximisedViewRestoresByItsCaption) {
  ASSERT_NO_FATAL_FAILURE(StartWithView(kMiddleCubeScript));
  int32_t left = 0, right = 0;
  ASSERT_TRUE(Await([&] { return InkSpan(Screen(), view_, &left, &right) && right - left > 60; }))
      << "the cube did not show";
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const RECT first = view_;
  const auto same = [](const RECT& a, const RECT& b) {
    return std::abs(a.left - b.left) <= 2 && std::abs(a.top - b.top) <= 2 && std::abs(a.right - b.right) <= 2 &&
           std::abs(a.bottom - b.bottom) <= 2;
  };
  RECT now{};
  DoubleClick(first.left + 60, first.top - 8);
  ASSERT_TRUE(Await([&] { return FindActiveView(Screen(), &now) && now.right - now.left > first.right - first.left + 16 &&
                                    now.bottom - now.top > first.bottom - first.top + 16; }))
      << "the view was not maximised";
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  DoubleClick(now.left + 60, now.top - 8);
  EXPECT_TRUE(Await([&] { return FindActiveView(Screen(), &now) && same(now, first); }))
      << "the view did not go back: " << now.left << "," << now.top << " " << now.right << "," << now.bottom << " for "
      << first.left << "," << first.top << " " << first.right << "," << first.bottom;
  EXPECT_TRUE(Await([&] { return InkSpan(Screen(), first, &left, &right) && right - left > 60; }))
      << "the restored view shows no cube";

  kill(program_, SIGTERM);
  EXPECT_EQ(ExitStatus(), 0) << Reports();
}

}  // namespace

// A camera placed by the script, left of the view's middle and looking right at a point
// 160 pixels away; the start document's own camera stays hidden.
constexpr char kCameraScript[] =
    "long r[4]; long p[2]; real eye[3]; real aim[3]; real o[3]; real h[3]; real v[3]; real up[3]; long made; long s;\n"
    "SetWPVis(0); SetGPVis(0);\n"
    "GetViewRect(r); p[0] = (r[0] + r[2]) / 2 - 160; p[1] = (r[1] + r[3]) / 2; s = Snap(p, eye);\n"
    "p[0] = p[0] + 160; s = Snap(p, aim);\n"
    "GetWPOrientation(o, h, v); VectAdd(3, eye, v, up);\n"
    "made = MakeCamera(eye, aim, up, 0);\n"
    "AttachCamera(made, VectDist(3, eye, aim));\n"
    "SetObjVisibility(CAMERA_OBJECT, 1);\n"
    "ClearSelect(); ModelUpdate();\n";

// A double click with the select tool opens the camera for its handles; dragging its
// eye (handle 1) 80 pixels down orbits it about its aim, 160 pixels to its right, at
// the same distance: the camera, drawn in the main view, stands below and to the
// right of where it stood, looking up at the aim. Undo puts it back.
TEST_F(ModellingDayTest, DraggingTheEyeOfAnOpenCameraOrbitsItAboutItsAim) {
  ASSERT_NO_FATAL_FAILURE(StartWithView(kCameraScript));
  const int32_t mx = (view_.left + view_.right) / 2, my = (view_.top + view_.bottom) / 2;
  // Pixels other than the view's white in a box.
  const auto ink = [&](int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    const GdiImage shot = Screen();
    int32_t n = 0;
    for (int32_t y = y0; y <= y1; ++y)
      for (int32_t x = x0; x <= x1; ++x) n += shot.At(x, y) != kWhite ? 1 : 0;
    return n;
  };
  // The body stands behind the eye, left of it; after the orbit the eye is 160 pixels
  // from the aim towards the pointer's end, (-160, 80) scaled: (mx - 143, my + 72),
  // not where the pointer let go (mx - 160, my + 80), as a plain move would leave it.
  const auto bodyAtStart = [&] { return ink(mx - 200, my - 12, mx - 165, my + 12); };
  const auto eyeAfter = [&] { return ink(mx - 151, my + 64, mx - 135, my + 80); };
  ASSERT_TRUE(Await([&] { return bodyAtStart() > 100; })) << "the camera did not show left of the middle";
  // Where a camera moved down by the drag would look along: right of it, 80 pixels
  // below the middle.
  const auto movedSight = [&] { return ink(mx - 40, my + 78, mx - 10, my + 82); };
  ASSERT_EQ(eyeAfter(), 0) << "something stands where the orbit will take the eye";
  ASSERT_EQ(movedSight(), 0);
  DoubleClick(mx - 160, my);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  // Still where it was: the double click opened the camera and did not move it.
  EXPECT_GT(bodyAtStart(), 100);
  EXPECT_EQ(eyeAfter(), 0);
  Drag(mx - 160, my, 0, 80);
  EXPECT_TRUE(Await([&] { return eyeAfter() > 20 && bodyAtStart() == 0; }))
      << "the eye's drag did not orbit the camera (" << eyeAfter() << " pixels at the new eye, " << bodyAtStart()
      << " at the old body)";
  EXPECT_EQ(movedSight(), 0) << "the camera moved with the pointer instead of turning about its aim";
  FocusView();
  CtrlKey(XK_z);
  EXPECT_TRUE(Await([&] { return bodyAtStart() > 100 && eyeAfter() == 0; }))
      << "Undo did not put the camera back (" << eyeAfter() << " pixels at the new eye, " << bodyAtStart()
      << " at the old body)";
}
