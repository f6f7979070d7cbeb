// A day's modelling with real X input, each step checked by the screen's pixels:
// the Edit words on a selected object (cut, clear and the Delete key), each undone;
// copy and paste, duplicate and the arrow keys' nudge; zoom, pan and turn; primitives
// made with the tool box; and quitting from UI-edit mode with a changed document,
// which asks first.

#include <X11/keysym.h>
#include <sys/wait.h>

#include <algorithm>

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

}  // namespace
