// The score on a virtual X display: Window > Score opens it with a real click on a
// document whose line is keyed at 0 s and 1 s; the line's position row shows the
// moving segment between the two keys; a real drag of the second key lands it on
// frame 20 under the pointer, which the document's track then says (a timer word
// of the document window watches the track's last key time and opens the Windows
// panel once it is there). A real drag along the time bar moves a keyed line in the
// document's view.

#include <cstring>

#include "tests/platform/display/ProgramOnXvfb.h"

namespace {

using namespace xdisplay;

bool FindKeyedSegment(const GdiImage& shot, int32_t* firstKey, int32_t* secondKey, int32_t* row);

class ScoreWindowTest : public ProgramOnXvfb {
 protected:
  // Window > Score, the menu's fourth item (after Main Window, Controls and Windows
  // Panel); then the keyed row's keys and row. The score lays itself out again once
  // shown (whole rows, the panel's size): the keys are measured when two looks a
  // moment apart agree, window and row alike.
  void OpenScoreAtKeys(RECT* box, int32_t* first, int32_t* second, int32_t* row) {
    const std::vector<int32_t> titles = BarTitles();
    ASSERT_EQ(titles.size(), 7u);
    ASSERT_NO_FATAL_FAILURE(ChooseMenuItem(titles[4], kMenuFrame + 3 * kMenuItem + kMenuItem / 2));
    Window score = 0;
    ASSERT_TRUE(Await([&] { return FindTopLevel("Score", &score, box); })) << "the menu did not open the score";
    ASSERT_TRUE(Await([&] {
      if (!FindTopLevel("Score", &score, box) || !FindKeyedSegment(Grab(*box), first, second, row)) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      RECT again{};
      int32_t first2 = 0, second2 = 0, row2 = 0;
      return FindTopLevel("Score", &score, &again) && std::memcmp(&again, box, sizeof again) == 0 &&
             FindKeyedSegment(Grab(*box), &first2, &second2, &row2) && first2 == *first && second2 == *second &&
             row2 == *row;
    })) << "the score shows no keyed position row";
  }
};

constexpr char kScoreKeysScript[] =
    "real a[3]; real b[3]; real v[3];\n"
    "b[0] = 2.0; MakeLine(a, b); DrawDLineObj();\n"
    "v[0] = 144.0;\n"
    "SetGlobalTime(1.0, 0); ApplyIdent(); ApplyTranslation(v); ApplyBegin(); ApplyDeltaSelect(1); ApplyEnd();\n"
    "SetGlobalTime(0.0, 0);\n"
    "TimerOn(KolvaDoc, 200);\n";

// Frame 20 at 30 frames a second is 0.6667 s.
constexpr char kScoreWatchWords[] =
    "void TimerKolvaDoc() {\n"
    "  real first[1]; real last[1];\n"
    "  GetBoundTimes(first, last);\n"
    "  if (last[0] > 0.6666) {\n"
    "    if (last[0] < 0.6667) {\n"
    "      TimerOff(KolvaDoc);\n"
    "      PerformEditor(WindowsPanel);\n"
    "    }\n"
    "  }\n"
    "}\n";

constexpr uint32_t kMovingSpan = 0xC0C0C0;

// The row of a track bar whose moving segment ends at a key marker: a run of the
// moving span's grey, then the marker's black edge, its white face and its black
// edge again, the same over a few rows. Answers the marker's x at the segment's
// start (the first key) and at its end (the second), and a row through them.
bool FindKeyedSegment(const GdiImage& shot, int32_t* firstKey, int32_t* secondKey, int32_t* row) {
  for (int32_t y = 2; y + 2 < shot.height; ++y) {
    int32_t x = 0;
    while (x < shot.width) {
      if (shot.At(x, y) != kMovingSpan) {
        ++x;
        continue;
      }
      const int32_t start = x;
      while (x < shot.width && shot.At(x, y) == kMovingSpan) ++x;
      const int32_t end = x - 1;
      if (end - start < 20 || end + 5 >= shot.width) continue;
      // A selected key's face carries red lines.
      const auto face = [&](int32_t at) { return shot.At(at, y) == kWhite || shot.At(at, y) == 0xFF0000; };
      const bool marker = shot.At(end + 1, y) == kBlack && face(end + 2) && face(end + 3) && shot.At(end + 5, y) == kBlack;
      const bool steady = shot.At(start, y + 2) == kMovingSpan && shot.At(end, y + 2) == kMovingSpan &&
                          shot.At(end + 1, y + 2) == kBlack;
      if (marker && steady) {
        // The first key's marker covers the segment's first five columns.
        *firstKey = start - 5;
        *secondKey = end + 2;
        *row = y + 1;
        return true;
      }
    }
  }
  return false;
}

TEST_F(ScoreWindowTest, AKeyDraggedWithTheMouseLandsOnTheFrameUnderThePointer) {
  ASSERT_NO_FATAL_FAILURE(StartProgram(7, kScoreKeysScript, kScoreWatchWords));
  Window score = 0, panel = 0;
  RECT box{}, other{};
  EXPECT_FALSE(FindTopLevel("Score", &score, &box)) << "the score opens only when asked";
  int32_t first = 0, second = 0, y = 0;
  ASSERT_NO_FATAL_FAILURE(OpenScoreAtKeys(&box, &first, &second, &y));
  // 0 s and 1 s of a view of 50 frames: the keys lie 30 frames apart.
  ASSERT_GT(second - first, 60) << first << " " << second;
  EXPECT_FALSE(FindTopLevel("Windows", &panel, &other)) << "the track changed before the drag";

  // A click on the second key selects it (its face shows red lines); repeated while
  // it has no effect, for a click that reached the panel before it could take it.
  const auto selected = [&] { return Grab(box).At(second + 1, y) == 0xFF0000; };
  bool chosen = false;
  for (int attempt = 0; attempt < 5 && !chosen; ++attempt) {
    Click(box.left + second + 1, box.top + y);
    chosen = Await(selected, 3);
  }
  ASSERT_TRUE(chosen) << "a click on the key does not select it";

  // Frame 20 lies two thirds of the way from the first key to the second.
  const int32_t target = first + (second - first) * 2 / 3;
  // Repeated while it has no effect: once the key has moved, a press where it was
  // falls on the empty row and drags nothing.
  const auto keyed = [&] { return FindTopLevel("Windows", &panel, &other); };
  bool landed = false;
  for (int attempt = 0; attempt < 3 && !landed; ++attempt) {
    Drag(box.left + second + 1, box.top + y, target - second, 0);
    landed = Await(keyed, 8);
  }
  EXPECT_TRUE(landed) << "the document's track does not have its key at frame 20";
  int32_t movedFirst = 0, moved = 0, movedRow = 0;
  ASSERT_TRUE(Await([&] { return FindKeyedSegment(Grab(box), &movedFirst, &moved, &movedRow) && moved < second; }))
      << "the row does not show the key moved";
  EXPECT_EQ(movedFirst, first);
  EXPECT_NEAR(moved, target, 2);

  // The document is changed (File > Exit would ask to save it): ended as the other
  // tests of changed documents end it, with the score open.
  kill(program_, SIGTERM);
  EXPECT_EQ(ExitStatus(), 0) << Reports();
}


// A line from (40, 60) to (200, 60) of the view, keyed where it is at 0 s and a
// quarter inch to the right at 1 s; the working plane's grid goes, so that only the
// line is ink in the view.
constexpr char kScoreTimeScript[] =
    "long p[2]; real a[3]; real b[3]; real v[3]; long s;\n"
    "p[0] = 40; p[1] = 60; s = Snap(p, a);\n"
    "p[0] = 200; p[1] = 60; s = Snap(p, b);\n"
    "MakeLine(a, b); DrawDLineObj(); ClearWPObj();\n"
    "v[0] = 18.0;\n"
    "SetGlobalTime(1.0, 0); ApplyIdent(); ApplyTranslation(v); ApplyBegin(); ApplyDeltaSelect(1); ApplyEnd();\n"
    "SetGlobalTime(0.0, 0); ModelUpdate();\n";

// The first column from x0 on with ink on row y or next to it; -1 when none up to x1.
int32_t ScoreLeftInk(const GdiImage& shot, int32_t x0, int32_t x1, int32_t y) {
  for (int32_t x = x0; x <= x1; ++x)
    if (InkNear(shot, x, x, y) > 0) return x;
  return -1;
}

TEST_F(ScoreWindowTest, DraggingTheTimeBarMovesTheKeyedLineInTheView) {
  ASSERT_NO_FATAL_FAILURE(StartProgram(7, kScoreTimeScript));
  const auto screen = [&] { return Grab(RECT{0, 0, frame_.right, frame_.bottom}); };
  RECT view{};
  ASSERT_TRUE(Await([&] { return FindActiveView(screen(), &view); })) << "no active view";
  const int32_t y = view.top + 60, from = view.left + 20, to = view.left + 300;
  ASSERT_TRUE(Await([&] { return InkNear(screen(), view.left + 44, view.left + 196, y) == 153; }))
      << "the line did not show: " << InkNear(screen(), view.left + 44, view.left + 196, y);
  const int32_t startLeft = ScoreLeftInk(screen(), from, to, y);
  ASSERT_GE(startLeft, view.left + 36);
  ASSERT_LE(startLeft, view.left + 44);

  const std::vector<int32_t> titles = BarTitles();
  ASSERT_NO_FATAL_FAILURE(ChooseMenuItem(titles[4], kMenuFrame + 3 * kMenuItem + kMenuItem / 2));
  Window score = 0;
  RECT box{};
  ASSERT_TRUE(Await([&] { return FindTopLevel("Score", &score, &box); })) << "the menu did not open the score";
  int32_t first = 0, second = 0, row = 0;
  ASSERT_TRUE(Await([&] { return FindKeyedSegment(Grab(box), &first, &second, &row); }))
      << "the score shows no keyed position row";
  // Up from the keyed row, right of its keys, the track bars are white in grey
  // frames; the first other pixel is the time bar's.
  const GdiImage shot = Grab(box);
  const int32_t column = second + 20;
  int32_t bar = row;
  while (bar > 0 && (shot.At(column, bar) == kWhite || shot.At(column, bar) == 0x7F7F7F || shot.At(column, bar) == kBlack))
    --bar;
  ASSERT_GT(bar, 8) << "no time bar above the rows";
  EXPECT_EQ(ScoreLeftInk(screen(), from, to, y), startLeft) << "the line moved before the drag";

  // From 0 s to past the second key (1 s): the line stands where the second key puts it.
  Drag(box.left + first + 2, box.top + bar - 6, second + 30 - first, 0);
  EXPECT_TRUE(Await([&] {
    const int32_t left = ScoreLeftInk(screen(), from, to, y);
    return left > startLeft + 4;
  })) << "the line did not move: " << ScoreLeftInk(screen(), from, to, y) << " from " << startLeft;
  // Still one whole line, not smeared.
  const int32_t left = ScoreLeftInk(screen(), from, to, y);
  EXPECT_NEAR(InkNear(screen(), left, left + 160, y), 161, 2);

  kill(program_, SIGTERM);
  EXPECT_EQ(ExitStatus(), 0) << Reports();
}

// A right click on the keyed row drops the row's menu: Cut, Copy, Paste and Clear;
// Insert Key, Previous Key and Next Key; Repeat Keys and the Motion Between Keys and
// New Keys Move submenus, with separators only between the groups and no empty rows. Next Key
// chosen from it takes the time to the second key: the line stands where that key
// puts it.
TEST_F(ScoreWindowTest, TheRowMenuHoldsWorkingItemsAndNextKeyGoesToTheKey) {
  ASSERT_NO_FATAL_FAILURE(StartProgram(7, kScoreTimeScript));
  const auto screen = [&] { return Grab(RECT{0, 0, frame_.right, frame_.bottom}); };
  RECT view{};
  ASSERT_TRUE(Await([&] { return FindActiveView(screen(), &view); })) << "no active view";
  const int32_t y = view.top + 60, from = view.left + 20, to = view.left + 300;
  ASSERT_TRUE(Await([&] { return InkNear(screen(), view.left + 44, view.left + 196, y) == 153; }))
      << "the line did not show";
  const int32_t startLeft = ScoreLeftInk(screen(), from, to, y);

  RECT box{};
  int32_t first = 0, second = 0, row = 0;
  ASSERT_NO_FATAL_FAILURE(OpenScoreAtKeys(&box, &first, &second, &row));

  // Ten items and two separators (8 pixels each).
  constexpr int32_t kSeparator = 8;
  const int32_t height = 2 * kMenuFrame + 10 * kMenuItem + 2 * kSeparator;
  Window menu = 0;
  RECT at{};
  bool dropped = false;
  for (int attempt = 0; attempt < 3 && !dropped; ++attempt) {
    const auto before = PlacedWindows();
    Click(box.left + (first + second) / 2, box.top + row, 3);
    dropped = Await([&] { return NewPlacedWindow(before, &menu, &at); }, 4);
  }
  ASSERT_TRUE(dropped) << "no menu on the row";
  EXPECT_EQ(at.bottom - at.top, height) << "the row's menu holds other rows than its ten items";
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  // Next Key: the seventh item, below the first separator.
  Click(at.left + 30, at.top + kMenuFrame + 6 * kMenuItem + kSeparator + kMenuItem / 2);
  EXPECT_TRUE(Await([&] { return ScoreLeftInk(screen(), from, to, y) > startLeft + 4; }))
      << "Next Key did not take the line to its second key: " << ScoreLeftInk(screen(), from, to, y) << " from "
      << startLeft;

  kill(program_, SIGTERM);
  EXPECT_EQ(ExitStatus(), 0) << Reports();
}

}  // namespace
