// The score in the started program: opened from its window template, it lists an
// animated line with its position track on a track bar beside it; dragging the
// track's key with the mouse moves the key in the track to the frame under the
// pointer, within its neighbours, and one undo step puts it back. Dragging the
// time bar sets the current time on a frame and shows the line there. The entry
// shows the chosen row's attribute, each document keeps its own score state, the
// track bars' menu acts on their row, the window sizes to whole rows, and a time
// drag draws in the quick style only while it lasts.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>
#include <string>

#include "anim/Behaviour.h"
#include "anim/CGTimeBase.h"
#include "anim/Track.h"
#include "anim/TrackClipboard.h"
#include "anim/TrackWords.h"
#include "app/EDocumnt.h"
#include "app/Item.h"
#include "app/WndTmplt.h"
#include "app/MainFrame.h"
#include "app/Preferences.h"
#include "core/GlobVars.h"
#include "core/Journal.h"
#include "model/document/CGModel.h"
#include "model/objects/CGObj.h"
#include "model/editing/CGSelect.h"
#include "model/services/RenderServices.h"
#include "platform/korvath/VarSet.h"
#include "platform/korvath/ObjectRegistry.h"
#include "platform/win/Win.h"
#include "platform/win/WinTest.h"
#include "tests/app/ScriptedProgramTest.h"
#include "tests/model/DocumentBytes.h"
#include "ui/CFilter.h"
#include "ui/ECombo.h"
#include "ui/COutlineList.h"
#include "ui/EControl.h"
#include "ui/EFloatng.h"
#include "ui/EHierList.h"
#include "ui/EPropSht.h"
#include "ui/EScore.h"
#include "ui/ETime.h"
#include "ui/ETimeBar.h"
#include "ui/ETrack.h"
#include "ui/HierRow.h"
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


// The line keyed at 0 s where it starts and at 1 s two inches along x, selected.
CGObj* ScoreTestKeyedLine(CGModel* model) {
  const std::vector<CGObj*> before = ScoreTestObjects(model);
  if (ScriptedProgramTest::RunScript("real a[3]; real b[3]; b[0] = 2.0; MakeLine(a, b); DrawDLineObj();") != 0)
    return nullptr;
  CGObj* line = ScoreTestNewObject(model, before);
  if (line == nullptr) return nullptr;
  model->selection->SetSelectedObj(line, 0);
  if (ScriptedProgramTest::RunScript("SetGlobalTime(1.0, 0); real v[3]; v[0] = 144.0; ApplyIdent(); "
                                     "ApplyTranslation(v); ApplyBegin(); ApplyDeltaSelect(1); ApplyEnd(); "
                                     "SetGlobalTime(0.0, 0);") != 0)
    return nullptr;
  return ScoreTestTrack(line) != nullptr ? line : nullptr;
}

// The list position (1 at the outline's top row) of the object's row of the
// attribute id (0: the object's own row); 0 when the list does not show it.
int32_t ScoreTestListPosition(const EScore* score, const CObject* object, int32_t id) {
  if (score->hierList == nullptr || score->outline == nullptr) return 0;
  for (int32_t n = 1; n <= score->hierList->GetVisibleRows(); ++n) {
    const auto* row = dynamic_cast<const HierObjRow*>(score->outline->RowAt(score->outline->IndexOfNthShownFromTop(n)));
    if (row == nullptr) break;
    if (row->object == object && row->attribute[1] == id) return n;
  }
  return 0;
}

const HierRow* ScoreTestRowAt(const EScore* score, int32_t position) {
  return score->outline != nullptr ? score->outline->RowAt(score->outline->IndexOfNthShownFromTop(position)) : nullptr;
}

// The list reports a row chosen (201) or toggled (202) as a click on it does.
void ScoreTestListReports(Applicat* app, EScore* score, int32_t position, int32_t code) {
  score->hierList->SetValue(static_cast<int16_t>(position - 1));
  score->hierList->changeCode = code;
  ReportChildChanged(score->hierList);
  ScriptedProgramTest::Settle(app);
}

TEST_F(ScoreInProgramTest, TheEntryShowsTheAttributeOfTheChosenRow) {
  EXPECT_EQ(Run("",
                [](Applicat* app) {
                  Settle(app);
                  CGModel* model = GetCurrentModel();
                  if (model == nullptr) return 1;
                  CGObj* line = ScoreTestKeyedLine(model);
                  if (line == nullptr) return 2;
                  EScore* score = OpenScore(app);
                  if (score == nullptr || score->entry == nullptr || score->hierList == nullptr) return 3;
                  EEntry* entry = score->entry;
                  EXPECT_EQ(entry->entryValue.object, nullptr) << "no row is chosen yet";
                  const int32_t position = ScoreTestListPosition(score, line, kScoreTestPosition);
                  const int32_t own = ScoreTestListPosition(score, line, 0);
                  if (position == 0 || own == 0) return 4;
                  // The position row is given to the entry to be built; the line's own row
                  // (not a leaf) clears the entry; the position row chosen again is built
                  // anew, not refreshed on pages that are gone.
                  struct Case {
                    int32_t row;
                    int32_t key;    // the entry's key id afterwards
                    int32_t state;  // what the entry's variable asks: 1 rebuild
                  } cases[] = {{position, kScoreTestPosition, 1}, {own, 0, 1}, {position, kScoreTestPosition, 1}};
                  for (const Case& c : cases) {
                    SCOPED_TRACE(c.row);
                    entry->entryValue.state = 0;
                    ScoreTestListReports(app, score, c.row, kHierRowChosen);
                    EXPECT_EQ(entry->lastKey[1], c.key);
                    EXPECT_EQ(entry->entryValue.state, c.key != 0 ? c.state : 0);
                  }
                  EXPECT_EQ(entry->entryValue.object, line);
                  EXPECT_EQ(entry->lastKey[0], 15);
                  // The same row shown again (a refresh of the score) only refreshes.
                  score->RefreshScore(2);
                  EXPECT_EQ(entry->entryValue.state, 3);
                  // The entry lies right of the header, above the time bar.
                  RECT e{}, t{};
                  GetWindowRect(entry->window, &e);
                  GetWindowRect(score->timeBar->window, &t);
                  EXPECT_LT(e.top, t.top);
                  EXPECT_EQ(e.left, t.left);
                  return 0;
                }),
            0);
}

TEST_F(ScoreInProgramTest, EachDocumentKeepsItsOwnScoreState) {
  EXPECT_EQ(Run("",
                [](Applicat* app) {
                  Settle(app);
                  EDocumnt* first = GetActiveDocument();
                  CGModel* model = GetCurrentModel();
                  if (first == nullptr || model == nullptr) return 1;
                  CGObj* line = ScoreTestKeyedLine(model);
                  if (line == nullptr) return 2;
                  EScore* score = OpenScore(app);
                  if (score == nullptr || score->zoomCombo.Get() == nullptr || score->categoryCombo.Get() == nullptr) return 3;
                  // A second document, then back to the first.
                  app->HandleCommand(3);
                  Settle(app);
                  EDocumnt* second = GetActiveDocument();
                  if (second == nullptr || second == first) return 6;
                  DocActivate(first, 1);
                  Settle(app);
                  if (GetCurrentModel() != model) return 7;
                  // 10 s in view, every object listed, the line's row collapsed.
                  ScoreTestChoose(score->zoomCombo.Get(), 5);
                  ScoreTestChoose(score->categoryCombo.Get(), 2);
                  Settle(app);
                  const int32_t at = ScoreTestListPosition(score, line, 0);
                  if (at == 0) return 4;
                  ScoreTestListReports(app, score, at, kHierRowToggled);
                  if (ScoreTestRowAt(score, at) == nullptr) return 5;
                  EXPECT_EQ(ScoreTestRowAt(score, at)->kind, kRowCollapsed);
                  const std::string bytes = SaveDocumentBytes(model);

                  // The second document: the first keeps the state, the score shows the
                  // second's own.
                  DocActivate(second, 1);
                  Settle(app);
                  const ScoreStateRecord* record = DocGetScoreState(first);
                  EXPECT_NE(record->outline, nullptr);
                  EXPECT_NE(record->filter, nullptr);
                  EXPECT_EQ(record->zoomChoice, 5);
                  if (score->filter == nullptr || score->outline == nullptr) return 8;
                  EXPECT_EQ(score->zoomChoice, 3);
                  EXPECT_EQ(score->filter->GetFilterMode(), 0);
                  EXPECT_EQ(GetComboSelection(score->zoomCombo.Get()), 3);
                  EXPECT_EQ(GetComboSelection(score->categoryCombo.Get()), 1);
                  EXPECT_EQ(ScoreTestListPosition(score, line, 0), 0);

                  // Back to the first: its zoom, filter and collapsed row, the record empty,
                  // the document's bytes as they were.
                  DocActivate(first, 1);
                  Settle(app);
                  EXPECT_EQ(GetCurrentModel(), model);
                  EXPECT_EQ(record->outline, nullptr);
                  EXPECT_EQ(record->filter, nullptr);
                  EXPECT_EQ(score->zoomChoice, 5);
                  if (score->filter == nullptr) return 9;
                  EXPECT_EQ(score->filter->GetFilterMode(), 1 << 16);
                  EXPECT_EQ(GetComboSelection(score->zoomCombo.Get()), 5);
                  EXPECT_EQ(GetComboSelection(score->categoryCombo.Get()), 2);
                  const CGTimeBase* base = CurrentTimeBase();
                  EXPECT_NEAR(base->GetViewEnd() - base->GetViewStart(), 10.0, 1e-9);
                  const int32_t again = ScoreTestListPosition(score, line, 0);
                  EXPECT_NE(again, 0);
                  if (again == 0) return 10;
                  EXPECT_EQ(ScoreTestRowAt(score, again)->kind, kRowCollapsed);
                  EXPECT_TRUE(SaveDocumentBytes(model) == bytes) << "the score's state is no part of the document";
                  // The second document holds its state now; closing it frees that.
                  EXPECT_NE(DocGetScoreState(second)->outline, nullptr);
                  DocSetDirty(second, 0);
                  DocClose(second);
                  Settle(app);
                  EXPECT_EQ(GetActiveDocument(), first);
                  return 0;
                }),
            0);
}

std::string ScoreTestFileBytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void ScoreTestWriteFile(const std::filesystem::path& file, const std::string& bytes) {
  std::ofstream(file, std::ios::binary) << bytes;
}

// The score's filter, zoom and collapsed rows are saved with the document: the file
// opened again shows them, and saving that document again writes the same bytes.
// A file without them (an older one, or one whose block is not the score's) opens
// with the score as it starts.
TEST_F(ScoreInProgramTest, TheScoresStateIsSavedInTheDocumentsFileAndComesBackWhenItOpens) {
  EXPECT_EQ(Run("",
                [this](Applicat* app) {
                  Settle(app);
                  EDocumnt* first = GetActiveDocument();
                  CGModel* model = GetCurrentModel();
                  if (first == nullptr || model == nullptr) return 1;
                  CGObj* line = ScoreTestKeyedLine(model);
                  if (line == nullptr) return 2;
                  line->SetName("Keyed");
                  EScore* score = OpenScore(app);
                  if (score == nullptr || score->zoomCombo.Get() == nullptr || score->categoryCombo.Get() == nullptr) return 3;
                  // 10 s in view, every object listed, the line's row collapsed.
                  ScoreTestChoose(score->zoomCombo.Get(), 5);
                  ScoreTestChoose(score->categoryCombo.Get(), 2);
                  Settle(app);
                  const int32_t at = ScoreTestListPosition(score, line, 0);
                  if (at == 0) return 4;
                  ScoreTestListReports(app, score, at, kHierRowToggled);
                  EXPECT_EQ(ScoreTestRowAt(score, at)->kind, kRowCollapsed);
                  const std::string modelBytes = SaveDocumentBytes(model);
                  const std::string folder = root.string() + "/";
                  EXPECT_EQ(DocSaveToPath(first, folder.c_str(), "scored.ztx"), 1);
                  const std::string saved = ScoreTestFileBytes(root / "scored.ztx");
                  // The model as before, then the score's block.
                  EXPECT_EQ(saved.compare(0, modelBytes.size(), modelBytes), 0);
                  EXPECT_GT(saved.size(), modelBytes.size() + 8);
                  if (saved.size() <= modelBytes.size() + 8) return 10;

                  // Opened again: a document of its own whose score shows the saved state.
                  EXPECT_EQ(OpenDocumentFile((root / "scored.ztx").c_str()), 1);
                  Settle(app);
                  EDocumnt* second = GetActiveDocument();
                  CGModel* reread = GetCurrentModel();
                  if (second == nullptr || second == first || reread == nullptr || reread == model) return 5;
                  EXPECT_EQ(ErrAnyPending(), 0);
                  EXPECT_EQ(score->zoomChoice, 5);
                  if (score->filter == nullptr) return 6;
                  EXPECT_EQ(score->filter->GetFilterMode(), 1 << 16);
                  EXPECT_EQ(GetComboSelection(score->zoomCombo.Get()), 5);
                  EXPECT_EQ(GetComboSelection(score->categoryCombo.Get()), 2);
                  const CGTimeBase* base = CurrentTimeBase();
                  EXPECT_NEAR(base->GetViewEnd() - base->GetViewStart(), 10.0, 1e-9);
                  CGObj* keyed = nullptr;
                  for (CGObj* o : ScoreTestObjects(reread))
                    if (std::string(o->GetNameText()) == "Keyed") keyed = o;
                  if (keyed == nullptr) return 7;
                  const int32_t again = ScoreTestListPosition(score, keyed, 0);
                  EXPECT_NE(again, 0);
                  if (again == 0) return 8;
                  EXPECT_EQ(ScoreTestRowAt(score, again)->kind, kRowCollapsed);
                  EXPECT_EQ(ScoreTestListPosition(score, keyed, kScoreTestPosition), 0) << "its rows stay folded";
                  // Saved again, byte for byte the same.
                  EXPECT_EQ(DocSaveToPath(second, folder.c_str(), "again.ztx"), 1);
                  EXPECT_TRUE(ScoreTestFileBytes(root / "again.ztx") == saved);
                  // This document's own zoom from now on: 30 s.
                  ScoreTestChoose(score->zoomCombo.Get(), 6);
                  Settle(app);

                  // Files whose end is no score state of this program open as the score starts.
                  std::string later = saved;
                  later[modelBytes.size() + 8] = 2;  // the version: a later program's
                  struct Case {
                    const char* name;
                    std::string bytes;
                  };
                  const Case cases[] = {
                      {"a file of an older program", modelBytes},
                      {"a block of another kind", modelBytes + "XXXX" + saved.substr(modelBytes.size() + 4)},
                      {"a block cut short", saved.substr(0, saved.size() - 4)},
                      {"a block of a later version", later},
                  };
                  int32_t n = 0;
                  for (const Case& c : cases) {
                    SCOPED_TRACE(c.name);
                    const std::filesystem::path file = root / ("plain" + std::to_string(n++) + ".ztx");
                    ScoreTestWriteFile(file, c.bytes);
                    EXPECT_EQ(OpenDocumentFile(file.c_str()), 1);
                    Settle(app);
                    EXPECT_EQ(ErrAnyPending(), 0);
                    EDocumnt* plain = GetActiveDocument();
                    if (plain == nullptr || plain == second) return 9;
                    EXPECT_EQ(score->zoomChoice, kScoreDefaultZoom);
                    EXPECT_EQ(score->filter != nullptr ? score->filter->GetFilterMode() : -1, 0);
                    EXPECT_EQ(GetComboSelection(score->zoomCombo.Get()), kScoreDefaultZoom);
                    DocSetDirty(plain, 0);
                    DocClose(plain);
                    Settle(app);
                  }
                  // Opening them took no other document's state: each shows its own again.
                  for (const auto& [document, zoom] : {std::pair{second, 6}, std::pair{first, 5}}) {
                    DocActivate(document, 1);
                    Settle(app);
                    EXPECT_EQ(score->zoomChoice, zoom);
                    EXPECT_EQ(score->filter != nullptr ? score->filter->GetFilterMode() : -1, 1 << 16);
                  }
                  return 0;
                }),
            0);
}

TEST_F(ScoreInProgramTest, AScoreOpenedAgainTakesUpTheStateItLeftWithTheDocument) {
  EXPECT_EQ(Run("",
                [](Applicat* app) {
                  Settle(app);
                  EDocumnt* document = GetActiveDocument();
                  if (document == nullptr || GetCurrentModel() == nullptr) return 1;
                  EScore* score = OpenScore(app);
                  if (score == nullptr || score->zoomCombo.Get() == nullptr || score->categoryCombo.Get() == nullptr) return 2;
                  ScoreTestChoose(score->zoomCombo.Get(), 6);
                  ScoreTestChoose(score->categoryCombo.Get(), 5);
                  Settle(app);
                  LnkTmplt* panel = FindTemplateByName("ScorePanel");
                  if (panel == nullptr) return 3;
                  EXPECT_EQ(RunScript("CloseEditor(" + std::to_string(RegisterObject(panel)) + ");"), 0);
                  Settle(app);
                  // The closed score left its state with the document.
                  const ScoreStateRecord* record = DocGetScoreState(document);
                  EXPECT_NE(record->outline, nullptr);
                  EXPECT_NE(record->filter, nullptr);
                  EXPECT_EQ(record->zoomChoice, 6);
                  score = OpenScore(app);
                  if (score == nullptr || score->filter == nullptr) return 4;
                  EXPECT_EQ(record->outline, nullptr);
                  EXPECT_EQ(score->zoomChoice, 6);
                  EXPECT_EQ(score->filter->GetFilterMode(), 4 << 16);
                  EXPECT_EQ(GetComboSelection(score->zoomCombo.Get()), 6);
                  const CGTimeBase* base = CurrentTimeBase();
                  EXPECT_NEAR(base->GetViewEnd() - base->GetViewStart(), 30.0, 1e-9);
                  return 0;
                }),
            0);
}

TEST_F(ScoreInProgramTest, TheTrackBarsMenuActsOnItsRow) {
  EXPECT_EQ(Run("",
                [](Applicat* app) {
                  Settle(app);
                  CGModel* model = GetCurrentModel();
                  if (model == nullptr) return 1;
                  CGObj* line = ScoreTestKeyedLine(model);
                  if (line == nullptr) return 2;
                  EScore* score = OpenScore(app);
                  if (score == nullptr) return 3;
                  ETrack* bar = BarOf(score, line);
                  if (bar == nullptr) return 4;
                  if (OpenClipboard(0)) {
                    EmptyClipboard();
                    CloseClipboard();
                  }
                  RECT client{};
                  GetClientRect(bar->window, &client);
                  // Past the second key, where the row is empty: the click makes the row
                  // current either way; only the edit menu (not the playing one) copies.
                  const int32_t x = bar->GetTrackRow()->TimeToX(1.4), y = client.bottom / 2;
                  POINT at{x + 1, y + 1};
                  ClientToScreen(bar->window, &at);
                  struct Case {
                    int32_t playing;
                    size_t selectedKind;  // of the model's selected track afterwards
                    bool copied;
                  } cases[] = {{1, 3, false}, {0, 3, true}};
                  for (const Case& c : cases) {
                    SCOPED_TRACE(c.playing);
                    model->SetSelectedTrack(nullptr, nullptr);
                    SetAnimPlaying(c.playing);
                    const size_t shown = WinTestPopups().size();
                    WinTestQueuePopupChoice(kScoreCopyCommand);
                    SendMessage(bar->window, WM_RBUTTONDOWN, MK_RBUTTON, ScoreTestPoint(x, y));
                    SendMessage(bar->window, WM_RBUTTONUP, 0, ScoreTestPoint(x, y));
                    SetAnimPlaying(0);
                    Settle(app);
                    if (WinTestPopups().size() != shown + 1) return 5;
                    // One pixel right of and below the pointer.
                    EXPECT_EQ(WinTestPopups().back().x, at.x);
                    EXPECT_EQ(WinTestPopups().back().y, at.y);
                    EXPECT_EQ(WinTestPopups().back().chosen, c.copied ? static_cast<UINT>(kScoreCopyCommand) : 0u);
                    CObject* node = nullptr;
                    EXPECT_EQ(static_cast<size_t>(GetAnimSelectionKind(&node)), c.selectedKind);
                    EXPECT_EQ(ClipboardHasTrack(), c.copied);
                  }
                  return 0;
                }),
            0);
}

TEST_F(ScoreInProgramTest, TheScoreWindowSizesToWholeRows) {
  EXPECT_EQ(Run("",
                [](Applicat* app) {
                  Settle(app);
                  if (GetCurrentModel() == nullptr) return 1;
                  EScore* score = OpenScore(app);
                  if (score == nullptr) return 2;
                  EFloatng* panel = nullptr;
                  for (TNode* n = score->parent; n != nullptr && panel == nullptr; n = n->parent) panel = dynamic_cast<EFloatng*>(n);
                  if (panel == nullptr) return 3;
                  EXPECT_EQ(panel->sizeDelegate, score);
                  const int32_t f = score->rowHeight, top = score->rowAreaTop;
                  if (f <= 1 || top <= 0) return 4;
                  const int32_t wide = score->minimumWidth + 40;
                  struct Case {
                    int32_t width, height;  // asked for
                    int32_t rows;           // whole rows given
                    int32_t givenWidth;
                  } cases[] = {
                      {wide, top + 10 * f, 10, wide},
                      // A pixel more than whole rows is one row more.
                      {wide, top + 10 * f + 1, 11, wide},
                      {wide, top + 7 * f - 1, 7, wide},
                      // Never fewer than four rows, never narrower than the minimum.
                      {wide, top + f, 4, wide},
                      {40, 30, 4, score->minimumWidth},
                  };
                  for (const Case& c : cases) {
                    SCOPED_TRACE(c.height);
                    SetWindowPos(panel->window, 0, 0, 0, c.width, c.height, SWP_NOMOVE | SWP_NOZORDER);
                    Settle(app);
                    RECT r{};
                    GetWindowRect(panel->window, &r);
                    EXPECT_EQ(r.bottom - r.top, top + c.rows * f);
                    EXPECT_EQ(r.right - r.left, c.givenWidth);
                  }
                  return 0;
                }),
            0);
}

// Opens the score with its own item given a height and the panel at its template's
// size; answers the score's client height and the panel's window height.
bool ScoreTestOpenAtHeight(Applicat* app, int32_t height, int32_t* scoreHeight, int32_t* panelHeight) {
  auto* panel = dynamic_cast<WndTmplt*>(FindTemplateByName("ScorePanel"));
  Item* area = AsItem(FindTemplateByName("ScoreArea"));
  if (panel == nullptr || area == nullptr) return false;
  int32_t panelBounds[4], areaBounds[4];
  std::copy(panel->bounds, panel->bounds + 4, panelBounds);
  std::copy(area->bounds, area->bounds + 4, areaBounds);
  area->bounds[3] = area->bounds[1] + height - 1;
  EScore* score = OpenScore(app);
  bool opened = score != nullptr && score->window != 0 && GetParent(score->window) != 0;
  if (opened) {
    RECT r{};
    GetClientRect(score->window, &r);
    *scoreHeight = r.bottom - r.top;
    GetWindowRect(GetParent(score->window), &r);
    *panelHeight = r.bottom - r.top;
  }
  opened = ScriptedProgramTest::RunScript("CloseEditor(" + std::to_string(RegisterObject(panel)) + ");") == 0 && opened;
  ScriptedProgramTest::Settle(app);
  std::copy(panelBounds, panelBounds + 4, panel->bounds);
  std::copy(areaBounds, areaBounds + 4, area->bounds);
  return opened;
}

TEST_F(ScoreInProgramTest, TheScoreOpensAtAWholeNumberOfRows) {
  EXPECT_EQ(Run("",
                [](Applicat* app) {
                  Settle(app);
                  if (GetCurrentModel() == nullptr) return 1;
                  EScore* score = OpenScore(app);
                  if (score == nullptr || score->window == 0) return 2;
                  // The score itself is never made smaller than 200 by 80.
                  MINMAXINFO limits{};
                  SendMessage(score->window, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&limits));
                  EXPECT_EQ(limits.ptMinTrackSize.x, 200);
                  EXPECT_EQ(limits.ptMinTrackSize.y, 80);
                  const int32_t f = score->rowHeight;
                  // Above the rows: the entry and time bar's header and 5 pixels; below
                  // them the scroll bar.
                  const int32_t fixed = score->header[1] + 2 + score->header[3] + 5 + GetSystemMetrics(SM_CYHSCROLL) - 1;
                  if (f < 4) return 3;
                  LnkTmplt* panel = FindTemplateByName("ScorePanel");
                  EXPECT_EQ(RunScript("CloseEditor(" + std::to_string(RegisterObject(panel)) + ");"), 0);
                  Settle(app);
                  const int32_t whole = fixed + 8 * f;
                  int32_t scoreHeight = 0, basePanel = 0;
                  if (!ScoreTestOpenAtHeight(app, whole, &scoreHeight, &basePanel)) return 4;
                  // Eight whole rows stay as they are.
                  EXPECT_EQ(scoreHeight, whole);
                  struct Case {
                    int32_t height;    // the score's item
                    int32_t expected;  // the score once open
                  } cases[] = {
                      // Half a row over (the pixel below the rows counts): back to the last whole row.
                      {whole + f / 2 - 1, whole},
                      // A pixel more: on to the next whole row.
                      {whole + f / 2, whole + f},
                      {whole + f - 2, whole + f},
                      {whole - f + f / 2, whole},
                      {whole + 1, whole},
                  };
                  for (const Case& c : cases) {
                    SCOPED_TRACE(c.height);
                    int32_t panelHeight = 0;
                    if (!ScoreTestOpenAtHeight(app, c.height, &scoreHeight, &panelHeight)) return 5;
                    EXPECT_EQ(scoreHeight, c.expected);
                    // The panel's bottom edge moves by as much as the score's.
                    EXPECT_EQ(panelHeight, basePanel + c.expected - c.height);
                  }
                  return 0;
                }),
            0);
}

TEST_F(ScoreInProgramTest, ATimeDragDrawsTheQuickStyleOnlyWhileItLasts) {
  EXPECT_EQ(Run("",
                [](Applicat* app) {
                  Settle(app);
                  if (GetCurrentModel() == nullptr) return 1;
                  EScore* score = OpenScore(app);
                  if (score == nullptr || score->timeBar == nullptr || GetPrefs() == 0) return 2;
                  const int32_t own = Rdr(&RenderServices::getRenderStyle);
                  if (own == kTimeBarFastRenderStyle || GetRenderServices() == nullptr) return 3;
                  HWND bar = score->timeBar->window;
                  struct Case {
                    int32_t fast;    // the preference "UseFastUpdateMode"
                    int32_t during;  // the render style while the time is dragged
                  } cases[] = {{1, kTimeBarFastRenderStyle}, {0, own}};
                  for (const Case& c : cases) {
                    SCOPED_TRACE(c.fast);
                    EXPECT_EQ(SetVarValue(GetPrefs(), "UseFastUpdateMode", kVarINTR, &c.fast), 0);
                    SendMessage(bar, WM_LBUTTONDOWN, MK_LBUTTON, ScoreTestPoint(5, 3));
                    EXPECT_EQ(Rdr(&RenderServices::getRenderStyle), own) << "a press alone changes nothing";
                    SendMessage(bar, WM_MOUSEMOVE, MK_LBUTTON, ScoreTestPoint(40, 3));
                    EXPECT_EQ(Rdr(&RenderServices::getRenderStyle), c.during);
                    SendMessage(bar, WM_MOUSEMOVE, MK_LBUTTON, ScoreTestPoint(60, 3));
                    EXPECT_EQ(Rdr(&RenderServices::getRenderStyle), c.during);
                    SendMessage(bar, WM_LBUTTONUP, 0, ScoreTestPoint(60, 3));
                    Settle(app);
                    EXPECT_EQ(Rdr(&RenderServices::getRenderStyle), own);
                    EXPECT_EQ(score->timeBar->savedViewStyle, -1) << "the next drag decides again";
                  }
                  return 0;
                }),
            0);
}

}  // namespace
