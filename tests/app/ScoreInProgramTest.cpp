// The score in the started program: opened from its window template, it lists an
// animated line with its position track on a track bar beside it; dragging the
// track's key with the mouse moves the key in the track to the frame under the
// pointer, within its neighbours, and one undo step puts it back. Dragging the
// time bar sets the current time on a frame and shows the line there.
#include <algorithm>
#include <cmath>
#include <vector>
#include <string>

#include "anim/Behaviour.h"
#include "anim/CGTimeBase.h"
#include "anim/Track.h"
#include "anim/TrackClipboard.h"
#include "anim/TrackWords.h"
#include "app/Item.h"
#include "app/MainFrame.h"
#include "core/GlobVars.h"
#include "core/Journal.h"
#include "model/CGModel.h"
#include "model/CGObj.h"
#include "model/CGSelect.h"
#include "platform/korvath/ObjectRegistry.h"
#include "platform/win/Win.h"
#include "tests/app/ScriptedProgramTest.h"
#include "ui/CFilter.h"
#include "ui/ECombo.h"
#include "ui/EControl.h"
#include "ui/EScore.h"
#include "ui/ETime.h"
#include "ui/ETimeBar.h"
#include "ui/ETrack.h"
#include "ui/TrackRow.h"

namespace {

using ScoreInProgramTest = ScriptedProgramTest;

constexpr int32_t kScoreTestPosition = 2569;

std::vector<CGObj*> ScoreTestObjects(CGModel* model) {
  std::vector<CGObj*> all;
  for (TNode* c = model->objectRoot->firstChild; IsNodeLink(c); c = c->next)
    if (auto* o = dynamic_cast<CGObj*>(c)) all.push_back(o);
  return all;
}

// The object the model has now that it did not have before.
CGObj* ScoreTestNewObject(CGModel* model, const std::vector<CGObj*>& before) {
  for (CGObj* o : ScoreTestObjects(model))
    if (std::find(before.begin(), before.end(), o) == before.end()) return o;
  return nullptr;
}

Track* ScoreTestTrack(CGObj* o) {
  auto* b = dynamic_cast<Behaviour*>(o->GetBehavior());
  return b != nullptr ? b->FindTrack(15, kScoreTestPosition, -1, nullptr) : nullptr;
}

EScore* OpenScore(Applicat* app) {
  LnkTmplt* panel = FindTemplateByName("ScorePanel");
  if (panel == nullptr) return nullptr;
  const std::string open = "PerformEditor(" + std::to_string(RegisterObject(panel)) + ");";
  if (ScriptedProgramTest::RunScript(open) != 0) return nullptr;
  ScriptedProgramTest::Settle(app);
  Item* area = AsItem(FindTemplateByName("ScoreArea"));
  return area != nullptr ? dynamic_cast<EScore*>(area->liveElements) : nullptr;
}

ETrack* BarOf(EScore* score, const CObject* object) {
  for (ETrack* bar : score->trackBars)
    if (TrackRow* row = bar->GetTrackRow(); row != nullptr && row->target == object && row->attrId == kScoreTestPosition)
      return bar;
  return nullptr;
}

LPARAM ScoreTestPoint(int32_t x, int32_t y) {
  return static_cast<LPARAM>((static_cast<uint32_t>(y) << 16) | (static_cast<uint32_t>(x) & 0xFFFF));
}

TEST_F(ScoreInProgramTest, DraggingAKeyMovesItInTheTrackAndUndoPutsItBack) {
  EXPECT_EQ(Run("",
                [](Applicat* app) {
                  Settle(app);
                  CGModel* model = GetCurrentModel();
                  if (model == nullptr) return 1;
                  const std::vector<CGObj*> before = ScoreTestObjects(model);
                  // A line keyed at 0 s where it starts and at 1 s two inches along x.
                  EXPECT_EQ(RunScript("real a[3]; real b[3]; b[0] = 2.0; MakeLine(a, b); DrawDLineObj();"), 0);
                  CGObj* line = ScoreTestNewObject(model, before);
                  if (line == nullptr) return 2;
                  model->selection->SetSelectedObj(line, 0);
                  EXPECT_EQ(RunScript("SetGlobalTime(1.0, 0); real v[3]; v[0] = 144.0; ApplyIdent(); "
                                      "ApplyTranslation(v); ApplyBegin(); ApplyDeltaSelect(1); ApplyEnd(); "
                                      "SetGlobalTime(0.0, 0);"),
                            0);
                  Track* track = ScoreTestTrack(line);
                  if (track == nullptr || track->GetKeyCount() != 2) return 3;
                  const double x0 = line->localMatrix[12];
                  EScore* score = OpenScore(app);
                  if (score == nullptr) return 4;
                  // 50 frames at 30 frames a second are in view.
                  const CGTimeBase* base = CurrentTimeBase();
                  EXPECT_DOUBLE_EQ(base->GetViewStart(), 0.0);
                  EXPECT_NEAR(base->GetViewEnd(), 50.0 / 30.0, 1e-12);
                  struct Case {
                    double to;        // where the pointer takes the key
                    double expected;  // where the key lands
                  } cases[] = {
                      {20.0 / 30.0, 20.0 / 30.0},
                      // A third of a frame early still lands on frame 20.
                      {19.7 / 30.0, 20.0 / 30.0},
                      // Past the first key: held a thousandth after it (its 0 counting as 0.001).
                      {-0.5, 0.002},
                  };
                  for (const Case& c : cases) {
                    SCOPED_TRACE(c.to);
                    ETrack* bar = BarOf(score, line);
                    if (bar == nullptr) return 5;
                    TrackRow* row = bar->GetTrackRow();
                    const double before = track->GetKeyTime(1);
                    const int32_t from = row->TimeToX(1.0) + 1;
                    const int32_t to = from + static_cast<int32_t>(std::lround((c.to - 1.0) / (50.0 / 30.0) * row->ScaleWidth()));
                    RECT client{};
                    GetClientRect(bar->window, &client);
                    const int32_t y = client.bottom / 2;
                    SendMessage(bar->window, WM_LBUTTONDOWN, MK_LBUTTON, ScoreTestPoint(from, y));
                    SendMessage(bar->window, WM_MOUSEMOVE, MK_LBUTTON, ScoreTestPoint(from - 4, y));
                    SendMessage(bar->window, WM_MOUSEMOVE, MK_LBUTTON, ScoreTestPoint(to, y));
                    SendMessage(bar->window, WM_LBUTTONUP, 0, ScoreTestPoint(to, y));
                    Settle(app);
                    EXPECT_EQ(track->GetKeyCount(), 2);
                    if (track->GetKeyCount() != 2) return 7;
                    EXPECT_DOUBLE_EQ(track->GetKeyTime(0), 0.0);
                    EXPECT_NEAR(track->GetKeyTime(1), c.expected, 1e-9);
                    EXPECT_DOUBLE_EQ(before, 1.0);
                    // The keys' positions stay; at the key's new time the line is where the key says.
                    EXPECT_EQ(RunScript("SetGlobalTime(" + std::to_string(track->GetKeyTime(1)) + ", 0);"), 0);
                    EXPECT_NEAR(line->localMatrix[12], x0 + 2.0, 1e-9);
                    EXPECT_EQ(RunScript("SetGlobalTime(0.0, 0);"), 0);
                    // One undo step takes the key back to 1 s.
                    UndoStep(CurrentJournal());
                    Settle(app);
                    track = ScoreTestTrack(line);
                    if (track == nullptr) return 6;
                    EXPECT_DOUBLE_EQ(track->GetKeyTime(1), 1.0);
                  }
                  // The time bar dragged to frame 15 and let go: the current time is 0.5 s
                  // and the line stands where the keys put it then.
                  EXPECT_EQ(RunScript("SetGlobalTime(0.5, 0);"), 0);
                  const double halfway = line->localMatrix[12];
                  EXPECT_EQ(RunScript("SetGlobalTime(0.0, 0);"), 0);
                  EXPECT_NE(line->localMatrix[12], halfway);
                  if (score->timeBar == nullptr) return 8;
                  RECT bar{};
                  GetClientRect(score->timeBar->window, &bar);
                  const int32_t x = static_cast<int32_t>(std::lround(15.0 / 50.0 * bar.right));
                  SendMessage(score->timeBar->window, WM_LBUTTONDOWN, MK_LBUTTON, ScoreTestPoint(5, 3));
                  SendMessage(score->timeBar->window, WM_MOUSEMOVE, MK_LBUTTON, ScoreTestPoint(x / 2, 3));
                  SendMessage(score->timeBar->window, WM_LBUTTONUP, 0, ScoreTestPoint(x, 3));
                  Settle(app);
                  EXPECT_NEAR(GetDocCurrentTime(), 0.5, 1e-9);
                  EXPECT_NEAR(line->localMatrix[12], halfway, 1e-9);
                  return 0;
                }),
            0);
}

// Picks the n-th entry of a combo as the user's choice in its list does.
void ScoreTestChoose(ECombo* combo, int32_t n) {
  SendMessage(combo->window, CB_SETCURSEL, static_cast<WPARAM>(n - 1), 0);
  combo->Choose();
}

TEST_F(ScoreInProgramTest, TheHeaderControlsChooseFilterZoomAndTime) {
  EXPECT_EQ(Run("",
                [](Applicat* app) {
                  Settle(app);
                  if (GetCurrentModel() == nullptr) return 1;
                  EScore* score = OpenScore(app);
                  if (score == nullptr) return 2;
                  ECombo* category = score->categoryCombo.Get();
                  ECombo* attributes = score->attributeCombo.Get();
                  ECombo* zoom = score->zoomCombo.Get();
                  ETime* time = score->timeField.Get();
                  if (category == nullptr || attributes == nullptr || zoom == nullptr || time == nullptr) return 3;
                  // Each combo is its own item: the template's first, second and third.
                  EXPECT_NE(category, attributes);
                  EXPECT_NE(attributes, zoom);
                  EXPECT_EQ(AsItem(category->tmplt), AsItem(FindTemplateByName("ScoreCategory")));
                  EXPECT_EQ(AsItem(attributes->tmplt), AsItem(FindTemplateByName("ScoreAttributes")));
                  EXPECT_EQ(AsItem(zoom->tmplt), AsItem(FindTemplateByName("ScoreZoom")));
                  // They show the state the score starts with: objects with tracks, their
                  // animated attributes, 50 frames.
                  EXPECT_EQ(GetComboSelection(category), 1);
                  EXPECT_EQ(GetComboSelection(attributes), 1);
                  EXPECT_EQ(GetComboSelection(zoom), 3);
                  CGTimeBase* base = CurrentTimeBase();
                  if (base == nullptr || base->GetFPS() != 30) return 4;
                  EXPECT_DOUBLE_EQ(time->GetTimeValue(), base->GetCurrent());

                  // Zoom: 10 frames from the start, then 10 s.
                  struct ZoomCase {
                    int32_t choice;
                    double length;
                  } zooms[] = {{2, 10.0 / 30.0}, {5, 10.0}, {1, 1.0 / 30.0}};
                  for (const ZoomCase& c : zooms) {
                    SCOPED_TRACE(c.choice);
                    ScoreTestChoose(zoom, c.choice);
                    Settle(app);
                    EXPECT_EQ(score->zoomChoice, c.choice);
                    EXPECT_NEAR(base->GetViewEnd() - base->GetViewStart(), c.length, 1e-9);
                  }
                  ScoreTestChoose(zoom, 3);

                  // The category takes the high half of the filter's mode, the attribute
                  // choice the low half; neither disturbs the other.
                  ScoreTestChoose(category, 2);
                  EXPECT_EQ(score->filter->GetFilterMode(), 1 << 16);
                  ScoreTestChoose(attributes, 3);
                  EXPECT_EQ(score->filter->GetFilterMode(), (1 << 16) | 2);
                  ScoreTestChoose(category, 5);
                  EXPECT_EQ(score->filter->GetFilterMode(), (4 << 16) | 2);

                  // A time typed outside the visible range: the current time, the range
                  // centred on it with its length kept, the latest time at least that.
                  const double len = base->GetViewEnd() - base->GetViewStart();
                  EXPECT_NEAR(len, 50.0 / 30.0, 1e-9);
                  struct TimeCase {
                    double typed, start;
                  } times[] = {{12.0, 12.0 - 25.0 / 30.0}, {12.5, 12.0 - 25.0 / 30.0}, {0.2, 0.0}};
                  for (const TimeCase& c : times) {
                    SCOPED_TRACE(c.typed);
                    time->SetRealValue(c.typed);
                    ReportChildChanged(time);
                    Settle(app);
                    EXPECT_NEAR(GetDocCurrentTime(), c.typed, 1e-9);
                    EXPECT_NEAR(base->GetViewStart(), c.start, 1e-9);
                    EXPECT_NEAR(base->GetViewEnd() - base->GetViewStart(), len, 1e-9);
                    EXPECT_GE(base->GetLatest(), 12.0);
                  }
                  return 0;
                }),
            0);
}

TEST_F(ScoreInProgramTest, TheEditMenuFollowsTheSelectedTrackAndTheClipboard) {
  EXPECT_EQ(Run("",
                [](Applicat* app) {
                  Settle(app);
                  CGModel* model = GetCurrentModel();
                  if (model == nullptr) return 1;
                  const std::vector<CGObj*> before = ScoreTestObjects(model);
                  EXPECT_EQ(RunScript("real a[3]; real b[3]; b[0] = 2.0; MakeLine(a, b); DrawDLineObj();"), 0);
                  CGObj* line = ScoreTestNewObject(model, before);
                  if (line == nullptr) return 2;
                  model->selection->SetSelectedObj(line, 0);
                  EXPECT_EQ(RunScript("SetGlobalTime(1.0, 0); real v[3]; v[0] = 144.0; ApplyIdent(); "
                                      "ApplyTranslation(v); ApplyBegin(); ApplyDeltaSelect(1); ApplyEnd(); "
                                      "SetGlobalTime(0.0, 0);"),
                            0);
                  if (ScoreTestTrack(line) == nullptr) return 3;
                  EScore* score = OpenScore(app);
                  if (score == nullptr) return 4;
                  if (OpenClipboard(0)) {
                    EmptyClipboard();
                    CloseClipboard();
                  }
                  auto enabled = [] {
                    std::string states;
                    for (int32_t c = kScoreCutCommand; c <= kScoreClearCommand; ++c) states += IsCommandEnabled(c) ? '1' : '0';
                    return states;
                  };
                  // Nothing selected: none of the four.
                  for (int32_t c = kScoreCutCommand; c <= kScoreClearCommand; ++c) EnableCommand(c);
                  model->SetSelectedTrack(nullptr, nullptr);
                  score->UpdateMenuGroup(kScoreEditMenuGroup);
                  EXPECT_EQ(enabled(), "0000");
                  // The line's position row made current on its track bar: a track of an
                  // object. Cut, copy and clear; paste waits for a track on the clipboard.
                  ETrack* bar = BarOf(score, line);
                  if (bar == nullptr) return 5;
                  bar->changeCode = kTrackRowClicked;
                  ReportChildChanged(bar);
                  Settle(app);
                  CObject* node = nullptr;
                  EXPECT_EQ(GetAnimSelectionKind(&node), 3);
                  score->UpdateMenuGroup(kScoreEditMenuGroup);
                  EXPECT_EQ(enabled(), "1101");
                  // Another menu group leaves them alone.
                  DisableCommand(kScoreCutCommand);
                  score->UpdateMenuGroup(kScoreEditMenuGroup + 1);
                  EXPECT_FALSE(IsCommandEnabled(kScoreCutCommand));
                  score->HandleCommand(kScoreCopyCommand);
                  EXPECT_TRUE(ClipboardHasTrack());
                  score->UpdateMenuGroup(kScoreEditMenuGroup);
                  EXPECT_EQ(enabled(), "1111");
                  return 0;
                }),
            0);
}

}  // namespace
