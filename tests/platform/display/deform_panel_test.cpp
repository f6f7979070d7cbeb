// The deform panel of the shipped interface with real X input: a profile drawn with
// the polyline tool is lathed, and an open polyline is extruded; each is twisted from
// Scene > Deform (a quarter turn along the working plane's normal), which changes
// what the view shows. The document is saved, the program quit, started again and
// the document opened: its view shows the twisted shapes pixel for pixel as they were.

#include <X11/keysym.h>

#include <cstdlib>

#include "tests/platform/display/ProgramOnXvfb.h"

namespace {

using namespace xdisplay;
namespace fs = std::filesystem;

constexpr int32_t kToolSize = 28;
constexpr int32_t kToolStep = 29;
constexpr int32_t kSelectTool = 0, kPolylineTool = 2, kExtrudeTool = 14;
// The menu bar: File, Edit, Options, View, Window, Scene, Help.
constexpr size_t kSceneTitle = 5;
// Scene > Lathe and Scene > Deform..., the first two items.
constexpr int32_t kLatheItem = kMenuFrame + kMenuItem / 2;
constexpr int32_t kDeformItem = kMenuFrame + kMenuItem + kMenuItem / 2;
// In the deform panel, from its frame's corner past its border (4) and caption (19):
// the middles of the working-plane axis button, of Twist and of Close.
constexpr POINT kAlongPlane{4 + 175, 4 + 19 + 95};
constexpr POINT kTwist{4 + 57, 4 + 19 + 179};
constexpr POINT kClose{4 + 261, 4 + 19 + 281};

class DeformPanelTest : public ProgramOnXvfb {
 protected:
  GdiImage Screen() { return Grab(RECT{0, 0, frame_.right, frame_.bottom}); }

  // Ten tools a column.
  void ChooseTool(int32_t index) {
    Click(tools_.x + index / 10 * kToolStep + kToolSize / 2, tools_.y + index % 10 * kToolStep + kToolSize / 2);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }

  void ClickApart(int32_t x, int32_t y) {
    Click(x, y);
    // Apart in time, so that no two clicks make a double click.
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
  }

  // The view's pixels that differ between two shots.
  int32_t ViewChanged(const GdiImage& a, const GdiImage& b) const {
    int32_t n = 0;
    for (int32_t y = view_.top; y < view_.bottom; ++y)
      for (int32_t x = view_.left; x < view_.right; ++x) n += a.At(x, y) != b.At(x, y) ? 1 : 0;
    return n;
  }

  // The view once it has stopped changing.
  GdiImage Settled() {
    GdiImage last = Screen();
    for (int attempt = 0; attempt < 40; ++attempt) {
      std::this_thread::sleep_for(std::chrono::milliseconds(250));
      GdiImage now = Screen();
      if (ViewChanged(now, last) == 0) return now;
      last = now;
    }
    return last;
  }

  // Scene > Deform..., the working plane's normal as the axis, Twist (the panel's
  // first amount, 90 degrees), Close.
  void TwistSelection() {
    ASSERT_NO_FATAL_FAILURE(ChooseMenuItem(titles_[kSceneTitle], kDeformItem));
    Window panel = 0;
    RECT at{};
    ASSERT_TRUE(Await([&] { return FindTopLevel("Deform", &panel, &at); })) << "no deform panel";
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ClickApart(at.left + kAlongPlane.x, at.top + kAlongPlane.y);
    ClickApart(at.left + kTwist.x, at.top + kTwist.y);
    Click(at.left + kClose.x, at.top + kClose.y);
    ASSERT_TRUE(AwaitTopLevel("Deform", false)) << "the deform panel stays";
  }

  void Start() {
    ASSERT_NO_FATAL_FAILURE(StartProgram(7));
    titles_ = BarTitles();
    ASSERT_EQ(titles_.size(), 7u);
    ASSERT_TRUE(Await([&] { return FindActiveView(Screen(), &view_); })) << "no active view";
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ASSERT_TRUE(Await([&] { return FindFirstTool(Screen(), &tools_); })) << "no tool box";
  }

  std::vector<int32_t> titles_;
  POINT tools_{};
  RECT view_{};
};

TEST_F(DeformPanelTest, ALatheAndAnExtrudedPolylineTwistedFromThePanelAreSavedAndOpenedAgainTheSame) {
  ASSERT_NO_FATAL_FAILURE(Start());
  const int32_t cx = (view_.left + view_.right) / 2, cy = (view_.top + view_.bottom) / 2;

  // The profile: a closed outline right of the working plane's upright axis, on the
  // grid's points (18 pixels apart); the select tool ends it, selected. Scene > Lathe
  // turns it about the axis.
  const POINT outline[] = {
      {cx + 18, cy - 54}, {cx + 54, cy - 54}, {cx + 54, cy + 36}, {cx + 18, cy + 36}, {cx + 18, cy - 54}};
  ChooseTool(kPolylineTool);
  for (const POINT& p : outline) ClickApart(p.x, p.y);
  ChooseTool(kSelectTool);
  const GdiImage profile = Settled();
  ASSERT_NO_FATAL_FAILURE(ChooseMenuItem(titles_[kSceneTitle], kLatheItem));
  ASSERT_TRUE(Await([&] { return ViewChanged(Screen(), profile) > 500; })) << "no lathe";
  const GdiImage lathed = Settled();
  ASSERT_NO_FATAL_FAILURE(TwistSelection());
  ASSERT_TRUE(Await([&] { return ViewChanged(Screen(), lathed) > 200; })) << "the lathe shows no twist";

  // An open polyline low in the view, extruded by a drag along the view's height; a
  // click on the empty corner first leaves nothing else selected.
  ClickApart(view_.left + 8, view_.bottom - 8);
  const POINT corner[] = {{cx - 126, cy + 90}, {cx - 54, cy + 90}, {cx - 54, cy + 126}};
  ChooseTool(kPolylineTool);
  for (const POINT& p : corner) ClickApart(p.x, p.y);
  ChooseTool(kSelectTool);
  ChooseTool(kExtrudeTool);
  const GdiImage drawn = Settled();
  Drag(cx - 90, cy + 90, 0, -54);
  ASSERT_TRUE(Await([&] { return ViewChanged(Screen(), drawn) > 200; })) << "no extrusion";
  const GdiImage extruded = Settled();
  ChooseTool(kSelectTool);
  ASSERT_NO_FATAL_FAILURE(TwistSelection());
  ASSERT_TRUE(Await([&] { return ViewChanged(Screen(), extruded) > 200; })) << "the extrusion shows no twist";

  // Nothing selected, as the document shows when opened again.
  ClickApart(view_.left + 8, view_.bottom - 8);
  const GdiImage twisted = Settled();

  // File > Save As..., File > Exit.
  const fs::path document = config_ / "twisted.ztx";
  ASSERT_NO_FATAL_FAILURE(ChooseMenuItem(titles_.front(), kMenuFrame + 4 * kMenuItem + 8 + kMenuItem / 2));
  ASSERT_TRUE(AnswerFileDialog("Save As", document)) << "no Save As dialog";
  ASSERT_TRUE(Await([&] { return fs::exists(document) && fs::file_size(document) > 0; })) << "nothing saved";
  ASSERT_NO_FATAL_FAILURE(ChooseMenuItem(titles_.front(), -1));
  ASSERT_EQ(ExitStatus(), 0) << Reports();

  // Started again, File > Open...: the view shows the same picture.
  ASSERT_NO_FATAL_FAILURE(Restart(7));
  RECT start{};
  ASSERT_TRUE(Await([&] { return FindActiveView(Screen(), &start); })) << "no active view";
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  ASSERT_NO_FATAL_FAILURE(ChooseMenuItem(titles_.front(), kMenuFrame + kMenuItem + kMenuItem / 2));
  ASSERT_TRUE(AnswerFileDialog("Open", document)) << "no Open dialog";
  RECT opened{};
  int32_t differ = -1;
  GdiImage again;
  // The opened document's view, of the saved view's size, holds the saved picture.
  const auto same = [&] {
    again = Screen();
    if (!FindActiveView(again, &opened) || opened.right - opened.left != view_.right - view_.left ||
        opened.bottom - opened.top != view_.bottom - view_.top)
      return false;
    differ = 0;
    for (int32_t y = 0; y < opened.bottom - opened.top; ++y)
      for (int32_t x = 0; x < opened.right - opened.left; ++x)
        differ += again.At(opened.left + x, opened.top + y) != twisted.At(view_.left + x, view_.top + y) ? 1 : 0;
    return differ == 0;
  };
  EXPECT_TRUE(Await(same)) << differ << " pixels of the opened view differ from the saved one (-1: no view of its size)";
  if (const char* dump = std::getenv("DEFORM_PANEL_PICTURES")) {
    GdiSavePng(twisted, (fs::path(dump) / "saved.png").string().c_str());
    GdiSavePng(again, (fs::path(dump) / "opened.png").string().c_str());
    GdiSavePng(lathed, (fs::path(dump) / "lathed.png").string().c_str());
    GdiSavePng(extruded, (fs::path(dump) / "extruded.png").string().c_str());
  }
  ASSERT_NO_FATAL_FAILURE(ChooseMenuItem(titles_.front(), -1));
  EXPECT_EQ(ExitStatus(), 0) << Reports();
}

}  // namespace
