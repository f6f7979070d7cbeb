/*
 * Shows a model as an outline of rows beside track bars that draw their keys over a shared time
 * range, and keeps both in step with the header combos, time field, scroll bars and entry pane. A
 * child's change arrives in ChildChanged and a shared variable's in NoteFrom; both update the
 * outline, time base or track rows and then call RefreshScore with a code that a table turns into
 * redraw bits. The updating and refreshing marks stop the score's own changes from coming back as
 * new ones. Filter, outline and zoom choice move between the score and its document's record, and
 * can be written to and read from the document's stream.
 */
#include "ui/EScore.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <vector>

#include "anim/AnimClipboard.h"
#include "anim/Behaviour.h"
#include "anim/CGTimeBase.h"
#include "anim/OpObject.h"
#include "anim/Playback.h"
#include "anim/TrackClipboard.h"
#include "anim/TrackWords.h"
#include "app/EDocumnt.h"
#include "app/Item.h"
#include "app/MainFrame.h"
#include "app/KeyFrameWords.h"
#include "app/WndTmplt.h"
#include "core/GlobVars.h"
#include "core/Link.h"
#include "core/Notify.h"
#include "model/document/CGModel.h"
#include "model/objects/CGObj.h"
#include "model/document/LinkNote.h"
#include "platform/korvath/Numbers.h"
#include "platform/korvath/ObjectRegistry.h"
#include "platform/korvath/Stream.h"
#include "platform/win/ControlDefs.h"
#include "platform/win/Gdi.h"
#include "platform/win/Win.h"
#include "script/Intrprt.h"
#include "script/Registration.h"
#include "ui/CFilter.h"
#include "ui/COutlineList.h"
#include "ui/ECombo.h"
#include "ui/EFloatng.h"
#include "ui/EHierList.h"
#include "ui/EPropSht.h"
#include "ui/EScroll.h"
#include "ui/ETime.h"
#include "ui/ETimeBar.h"
#include "ui/ETrack.h"
#include "ui/HierRow.h"
#include "ui/ScoreRows.h"
#include "ui/TrackRow.h"

namespace {

// Module state shared by every score.
struct ScoreModule {
  // While 1, NoteFrom ignores the link notes; the time and document notes are still handled.
  int32_t suspended = 0;
  // Set while a RefreshScore runs. It is shared by all scores, so a nested refresh or a note
  // arriving meanwhile is dropped, not queued.
  int32_t refreshing = 0;
  // The built score: its state is the active document's.
  EScore* live = nullptr;
} gScoreModule;

// Item kinds by which FindHeaderControls recognises the header's combo boxes and its time field
// among the items of the window's template.
constexpr int32_t kScoreHeaderKindCombo = 13;
constexpr int32_t kScoreHeaderKindTime = 29;
// Header measures when the score's template has no combo boxes or time field.
constexpr int32_t kScoreDefaultComboWidth = 100;
constexpr int32_t kScoreDefaultZoomWidth = 60;
constexpr int32_t kScoreDefaultHeaderHeight = 20;
// The time scroll bar works on this fixed range because view times are fractional; RefreshScore
// scales the view start to it and ScrollFor turns the position back into a fraction.
constexpr int32_t kScoreThumbRange = 16383;
constexpr double kScoreFramesPerZoomUnit = 10.0;
constexpr int32_t kScoreZoomChoices = 10;
// The score's block in a document's file, after the model: its byte count, then the
// version, filter mode, zoom choice, top row, current row (0: none), horizontal
// offset and row count, then each row's depth and expansion kind.
constexpr TypeTag kScoreStateFileTag = MakeTag("ZSCS");
constexpr int32_t kScoreStateVersion = 1;
// Longs that come before the row pairs. A state with 2 rows is 7 + 2 * 2 = 11 longs, so its byte
// count is 44.
constexpr int32_t kScoreStateHeadLongs = 7;

// Pairs a refresh code with the parts of the score to redraw. The code says what happened; each
// bit is tested separately in RefreshScore.
struct ScoreRefreshRow {
  int32_t code;
  int32_t bits;
};
// Codes are looked up whole and are not combined as flags. Code 512, a vertical scroll, gives
// 0x203: list (0x1), track bars (0x2) and row scroll bar (0x200). Code 7232 has a row of its own,
// 0x1C40, which covers the three combos and the time field and is not the union of the rows for
// 4096, 2048, 1024 and 64.
constexpr ScoreRefreshRow kScoreRefreshTable[] = {
    {-1, 0x1FF7}, {1, 0x2A3},    {2, 0x20},     {4, 0x133},    {8, 0x81},     {16, 0x162},  {32, 0x24},
    {8183, 0x1FF7}, {32768, 0x1FF7}, {8192, 0x10}, {64, 0x132}, {128, 0x81}, {256, 0x112}, {512, 0x203},
    {1024, 0x512}, {2048, 0x2A3}, {4096, 0x2A3}, {16384, 0x20}, {7232, 0x1C40},
};

// The notes the score follows, in the order of its subscriptions.
struct ScoreNoteName {
  const char* name;
  TypeTag type;
};
// The position in this table is what NoteFrom goes by, since BuildScoreChildren hooks the notes in
// this order. Moving an entry means changing kScoreTimeNote and kScoreDocNote too.
constexpr ScoreNoteName kScoreNotes[] = {{"gDocMessageNote", MakeTag("EDOC")}, {"gMaterialLink", MakeTag("CLNK")},
                                         {"gLightLink", MakeTag("CLNK")},      {"gViewLink", MakeTag("CLNK")},
                                         {"gObjLink", MakeTag("CLNK")},        {"TimeNote", MakeTag("REAL")}};
constexpr size_t kScoreTimeNote = 5;
constexpr size_t kScoreDocNote = 0;

// Hands the shared variables' notifications to its score.
class ScoreNoteHook : public Link {
 public:
  // The score is looked up at each notification, so one that arrives when there is no score any
  // more is dropped.
  void NoteChanged(int16_t subscription) override {
    if (EScore* s = score.Get()) s->NoteFrom(subscription);
  }
  KeptObject<EScore> score;
};

CGTimeBase* ScoreTimeBase() { return CurrentTimeBase(); }

// Translates a scroll bar's change code into a scroll kind. Codes that are not listed give -1,
// which ScrollFor takes as nothing to scroll; for the thumb it is the release that counts.
int32_t ScrollKindOf(int32_t code) {
  switch (code) {
    case kScrollThumbReleased: return kScrollKindThumb;
    case kScrollLineUp: return kScrollKindLineBack;
    case kScrollLineDown: return kScrollKindLineForward;
    case kScrollPageUp: return kScrollKindPageBack;
    case kScrollPageDown: return kScrollKindPageForward;
    default: return -1;
  }
}

// Forces the values into a consistent state before the bar gets them. With 3 rows in a list that
// has room for 10, the caller passes a maximum of 3 - 10 + 1 = -6; it becomes the minimum, 1, and
// the position is clamped to 1 as well.
void SetScoreBar(EScroll* bar, int32_t enabled, int32_t minimum, int32_t maximum, int32_t position, int32_t page) {
  if (bar == nullptr) return;
  ScrollBarState s;
  s.enabled = enabled;
  s.minimum = minimum;
  s.maximum = std::max(maximum, minimum);
  s.position = std::clamp(position, s.minimum, s.maximum);
  s.lineStep = 1;
  s.pageStep = std::max(page, 1);
  bar->SetScrollState(s);
}

// Row indexes start at 1. The answer is null without an outline, past the last row, or for a row
// of another type, and the loops over rows use that null as their end.
HierObjRow* ScoreObjRow(const COutlineList* outline, int32_t index) {
  return outline != nullptr ? dynamic_cast<HierObjRow*>(outline->RowAt(index)) : nullptr;
}

// An outline that the list may still show: the list lets go of it first.
void DropScoreOutline(EHierList* list, COutlineList* outline) {
  if (outline == nullptr) return;
  if (list != nullptr && list->GetOutline() == outline) list->ShowOutline(nullptr);
  PtrListDeleteAll(outline);
}

}  // namespace

// Any nonzero flag is stored as 1.
void SetScoreSuspended(int32_t flag) { gScoreModule.suspended = flag != 0 ? 1 : 0; }
int32_t GetScoreSuspended() { return gScoreModule.suspended; }

// Length of the visible time range for a zoom choice, in seconds. Choices 1 to 4 count frames and
// so depend on the rate: choice 3 at 25 frames per second is 50 / 25 = 2 seconds. Choices 5 to 10
// are fixed lengths. A rate below 1 counts as 1, which keeps the division defined, and an unknown
// choice gives 0.
double ScoreZoomLength(int32_t choice, int32_t fps) {
  const double frame = 1.0 / std::max(fps, 1);
  switch (choice) {
    case 1: return frame;
    case 2: return 10 * frame;
    case 3: return 50 * frame;
    case 4: return 150 * frame;
    case 5: return 10.0;
    case 6: return 30.0;
    case 7: return 100.0;
    case 8: return 300.0;
    case 9: return 600.0;
    case 10: return 3600.0;
    default: return 0.0;
  }
}

// A code that is not in the table gives 0, and RefreshScore then does nothing.
int32_t ScoreRefreshBits(int32_t code) {
  for (const ScoreRefreshRow& r : kScoreRefreshTable)
    if (r.code == code) return r.bits;
  return 0;
}

// Moves the range without changing its length and tells whether the start moved. With a range of 0
// to 10 and a latest time of 100, a line forward shifts by 0.2 * 10 = 2 to give 2 to 12, a page
// forward gives 10 to 20, and a thumb at 0.5 gives 50 to 60.
bool ScrollScoreRange(int32_t kind, double fraction, double latest, double* start, double* end) {
  const double s = *start, e = *end, len = e - s;
  // The scrollable length is never shorter than the visible range, so a short animation in a long
  // view still has a valid extent.
  const double l = std::max(latest, len);
  double h = 0;
  switch (kind) {
    // A step that would pass zero is cut to end exactly there. The forward cases do the same at
    // the far end, where the start, not the end, stops at the latest time.
    case kScrollKindLineBack: h = s - 0.2 * len <= 0 ? -s : -0.2 * len; break;
    case kScrollKindPageBack: h = s - len <= 0 ? -s : -len; break;
    case kScrollKindLineForward: h = s + 0.2 * len >= l ? l - s : 0.2 * len; break;
    case kScrollKindPageForward: h = s + len >= l ? l - s : len; break;
    // The thumb gives an absolute place, so the current start is subtracted to get a shift. A
    // fraction that is not finite moves nothing.
    case kScrollKindThumb: h = std::isfinite(fraction) ? l * fraction - s : 0; break;
    default: h = 0; break;
  }
  // Shifts are rounded to a tenth of the visible length, halves away from zero: with a length of
  // 10, a shift of 5.4 becomes 5 and 5.5 becomes 6.
  const double q = 0.1 * len;
  if (q > 0) {
    h = h >= 0 ? std::trunc((h + q / 2) / q) * q : std::trunc((h - q / 2) / q) * q;
    // Rounding can lengthen a backward step past zero. From a start of 0.6 with length 10, the
    // shift -0.6 rounds to -1 and would give -0.4, so it is set back to -0.6.
    if (h < 0 && s + h < 0) h = -s;
  }
  // A result that compares equal to zero is written as exactly 0 and the length, so no rounding
  // residue stays in the start.
  if ((kind == kScrollKindThumb && FpRCmp(fraction, 0.0) == 0) || FpRCmp(s + h, 0.0) == 0) {
    *start = 0.0;
    *end = len;
  } else {
    *start = s + h;
    *end = e + h;
  }
  return *start != s;
}

TypeTag EScore::GetTag() const { return kTagEScore; }

// Subscriptions are released before the hook object they call is deleted. Negative entries are
// skipped, and the list is cleared so that a second call finds nothing to release.
void EScore::Unhook() {
  auto* notify = static_cast<Notify*>(GetNotify());
  for (int16_t h : hooks)
    if (notify != nullptr && h >= 0) UnhookNote(notify, h);
  hooks.clear();
  if (noteHook != nullptr) {
    noteHook->Delete();
    noteHook = nullptr;
  }
}

// Tears the score down in a fixed order: notifications and the panel's delegate go first so that
// nothing calls back into a half-deleted score, then the state is handed to the document, then the
// children go, and last the items they were built from.
void EScore::Delete() {
  if (gScoreModule.live == this) gScoreModule.live = nullptr;
  Unhook();
  if (EFloatng* panel = sizePanel.Get(); panel != nullptr && panel->sizeDelegate == this) panel->SetSizeDelegate(nullptr);
  sizePanel = nullptr;
  // The document keeps the state for the next score unless it holds one already.
  if (const ScoreStateRecord* r = GetScoreStateRecord(); r != nullptr && r->outline == nullptr && outline != nullptr)
    SaveScoreState();
  // The model must not keep a track selected that was chosen through this score.
  if (CGModel* model = GetCurrentModel()) model->SetSelectedTrack(nullptr, nullptr);
  // The children first, while their items still exist; a panel that deleted them
  // already left none behind.
  while (IsNodeLink(firstChild)) firstChild->Delete();
  trackBars.clear();
  hierList = nullptr;
  timeBar = nullptr;
  entry = nullptr;
  listScroll = timeScroll = rowScroll = nullptr;
  currentTrackRow = nullptr;
  for (Item* item : ownedItems) item->Delete();
  ownedItems.clear();
  // Still set only if the state was not handed over; SaveScoreState clears both pointers when the
  // document's record takes them, so neither object is deleted here while the record owns it.
  if (outline != nullptr) {
    PtrListDeleteAll(outline);
    outline = nullptr;
  }
  if (filter != nullptr) {
    filter->Delete();
    filter = nullptr;
  }
  EEnclos::Delete();
}

void EScore::BuildFromTemplate(LnkTmplt* item, EWindow* parentInstance, EWindow*, EWindow* previous) {
  // Both marks are cleared before the window exists. Creating it can already send messages, and
  // with built at 0 WM_SIZE does no layout, while with ready at 0 ChildChanged, NoteFrom and
  // ordinary refreshes return at once.
  ready = built = 0;
  gScoreModule.suspended = 0;
  background = GetSysColorBrush(COLOR_BTNFACE);
  char name[kLinkNameSize] = "";
  GetInterpName(item, name);
  if (!BuildPaintedControl(this, item, parentInstance, previous, 0, name, WS_CHILD | WS_CLIPCHILDREN)) return;
  // In the interface editor the score stays an empty painted control, without children, state or
  // subscriptions.
  if (GetEditUI()) return;
  BuildScoreChildren();
}

// Builds a child control on an item made for it here. It takes over the element: on failure the
// element is deleted and null is returned, so callers can pass a fresh object without checking it
// first.
EWindow* EScore::MakeChild(EWindow* element, int32_t kind, const char* name, const int32_t* rect) {
  auto* item = static_cast<Item*>(NewItem());
  if (item == nullptr || element == nullptr) {
    if (item != nullptr) item->Delete();
    if (element != nullptr) element->Delete();
    return nullptr;
  }
  SetItemKind(item, kind);
  item->SetCaption(name);
  std::copy(rect, rect + 4, item->bounds);
  // The item is recorded before the build, so it is freed in Delete even when the element gets no
  // window.
  ownedItems.push_back(item);
  element->BuildFromTemplate(item, this, this, nullptr);
  if (element->window == 0) {
    element->Delete();
    return nullptr;
  }
  ShowWindow(element->window, SW_SHOW);
  return element;
}

// Finds the combo boxes and the time field that lie beside the score in its window's template,
// makes the score their listener and takes the header measures from their bounds. Combos are told
// apart by order alone: category, attribute, zoom. A fourth combo is ignored, and a missing one
// leaves its default measures.
void EScore::FindHeaderControls() {
  Item* own = AsItem(tmplt);
  auto* window = own != nullptr ? dynamic_cast<LnkTmplt*>(static_cast<TNode*>(own->parent)) : nullptr;
  int32_t combos = 0;
  int32_t w[3] = {kScoreDefaultComboWidth, kScoreDefaultComboWidth, kScoreDefaultZoomWidth};
  int32_t h[3] = {kScoreDefaultHeaderHeight, kScoreDefaultHeaderHeight, kScoreDefaultHeaderHeight};
  int32_t timeHeight = kScoreDefaultHeaderHeight;
  for (TNode* n = window != nullptr ? window->firstChild : nullptr; IsNodeLink(n); n = n->next) {
    Item* it = AsItem(static_cast<CObject*>(n));
    if (it == nullptr) continue;
    if (it->kind == kScoreHeaderKindCombo && combos < 3) {
      w[combos] = it->bounds[2] - it->bounds[0];
      h[combos] = it->bounds[3] - it->bounds[1];
      KeptObject<ECombo>* slot[3] = {&categoryCombo, &attributeCombo, &zoomCombo};
      *slot[combos] = dynamic_cast<ECombo*>(it->liveElements);
      if (ECombo* combo = slot[combos]->Get()) combo->changeListener = this;
      ++combos;
    } else if (it->kind == kScoreHeaderKindTime) {
      timeHeight = it->bounds[3] - it->bounds[1];
      it->fontChoice = 0;
      timeField = dynamic_cast<ETime*>(it->liveElements);
      if (ETime* field = timeField.Get()) field->changeListener = this;
    }
  }
  header[0] = w[0];
  header[1] = h[0];
  header[2] = w[1];
  header[3] = h[1];
  header[4] = w[2];
  header[5] = timeHeight;
  // Width of the left column, made of the first and third combos and 7 pixels of gaps; with the
  // default measures it is 100 + 60 + 7 = 167.
  header[6] = w[0] + w[2] + 7;
  // Has no effect during the build, when ready is still 0. When the function is called later
  // through kScoreAccess, it puts the filter, zoom and time into the controls just found.
  RefreshScore(7232);
}

// Places the children from the header measures and the client size. With default measures and
// 16-pixel rows, c is 22 and d is 20: the first track bar covers 45 to 60 and the list starts at
// 20 + 20 + 5 = 45. The two line up because the time field and the second combo have the same
// height.
void EScore::Layout() {
  if (window == 0) return;
  RECT client{};
  GetClientRect(window, &client);
  const int32_t f = rowHeight;
  const int32_t c = header[1] + 2, d = header[3], l = header[6], tH = header[5];
  const int32_t H = client.bottom - client.top + 1, W = client.right - client.left;
  const int32_t g = GetSystemMetrics(SM_CYHSCROLL) - 1, x = GetSystemMetrics(SM_CXVSCROLL) - 1;
  // Right and bottom are inclusive here, hence the + 1 in the sizes, which are kept at 1 or more.
  // The item's bounds are updated along with the window so that the two agree.
  auto place = [](EWindow* e, int32_t l0, int32_t t0, int32_t r0, int32_t b0) {
    if (e == nullptr || e->window == 0) return;
    if (Item* it = AsItem(e->tmplt)) {
      const int32_t r[4] = {l0, t0, r0, b0};
      std::copy(r, r + 4, it->bounds);
    }
    MoveWindow(e->window, l0, t0, std::max(r0 - l0 + 1, 1), std::max(b0 - t0 + 1, 1), TRUE);
  };
  place(hierList, 2, tH + header[1] + 5, l - 2, H - g - 1);
  // Every bar is placed, also those below the visible area; they exist already when the score
  // grows.
  for (size_t i = 0; i < trackBars.size(); ++i) {
    const auto k = static_cast<int32_t>(i);
    place(trackBars[i], l - 1, c + d + 3 + k * f, W - x - 2, c + d + 2 + (k + 1) * f);
  }
  place(timeBar, l, c + 2, W, c + d + 2);
  place(entry, l, 0, W, c + 1);
  place(listScroll, -1, H - g - 1, l - 2, H - 1);
  place(timeScroll, l - 1, H - g - 1, W - x - 1, H - 1);
  place(rowScroll, W - x - 1, c + d + 3, W - 1, H - g - 1);
  // The lower bars stay above the track bars that run behind them.
  if (timeScroll != nullptr) SetWindowPos(timeScroll->window, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  if (rowScroll != nullptr) SetWindowPos(rowScroll->window, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  // The height that rows do not use: header, horizontal scroll bar and window frame.
  // FilterSizeMessage adds whole rows to it when the panel is sized.
  if (!trackBars.empty()) rowAreaTop = c + d + 3 + g + 2 * GetSystemMetrics(SM_CYFRAME) + 2;
  // The number of visible rows depends on the list height set above, and row assignment and scroll
  // ranges read it afterwards.
  if (hierList != nullptr) hierList->RecountVisibleRows();
}

// Fills in whatever RestoreScoreState did not supply, so that the rebuild that follows has an
// outline and a filter to work with. State that is already there is left alone.
void EScore::MakeMissingState() {
  if (outline == nullptr) {
    outline = NewOutline(-1);
    if (hierList != nullptr) hierList->ShowOutline(outline);
  }
  if (filter == nullptr) {
    filter = CObject::New<CHierFilter>();
    if (filter != nullptr) InitScoreTypeFilter(filter);
  }
}

// The document that the state was taken from comes first, so the state goes back to it even when
// another document has become active.
ScoreStateRecord* EScore::GetScoreStateRecord() const {
  if (EDocumnt* owner = stateOwner.Get()) return DocGetScoreState(owner);
  return DocGetScoreState(GetActiveDocument());
}

// Moves the filter and outline into the document's record, which owns them from then on. What the
// record held before is deleted unless it is the same object, and the score's pointers are cleared
// so that there is one owner. Without a record the score keeps everything.
void EScore::SaveScoreState() {
  ScoreStateRecord* r = GetScoreStateRecord();
  if (r == nullptr) return;
  if (r->outline != nullptr && r->outline != outline) PtrListDeleteAll(r->outline);
  if (r->filter != nullptr && r->filter != filter) r->filter->Delete();
  r->filter = filter;
  r->outline = outline;
  r->zoomChoice = zoomChoice;
  filter = nullptr;
  outline = nullptr;
  stateOwner = nullptr;
}

// The reverse of SaveScoreState: takes the state out of the active document's record and answers
// whether it held an outline. The callers use the answer to decide whether expansion is kept in
// the rebuild.
bool EScore::RestoreScoreState() {
  EDocumnt* active = GetActiveDocument();
  ScoreStateRecord* r = DocGetScoreState(active);
  if (r == nullptr) return false;
  stateOwner = active;
  const bool kept = r->outline != nullptr;
  if (r->filter != nullptr) {
    if (filter != nullptr && filter != r->filter) filter->Delete();
    filter = static_cast<CHierFilter*>(r->filter);
  }
  if (r->outline != nullptr) {
    // Goes through the list because it may still be showing the outline that is about to be
    // deleted.
    if (outline != r->outline) DropScoreOutline(hierList, outline);
    outline = static_cast<COutlineList*>(r->outline);
  }
  // A zoom choice of 0 means that none was stored. The record is emptied afterwards, since its
  // objects now belong to the score.
  zoomChoice = r->zoomChoice == 0 ? kScoreDefaultZoom : r->zoomChoice;
  *r = ScoreStateRecord{};
  return kept;
}

// Climbs the parents, so that a control nested at any depth in the entry pane is recognised, and
// the pane itself too.
bool EScore::IsEntryControl(const EWindow* child) const {
  if (entry == nullptr) return false;
  for (const TNode* n = child; n != nullptr && ObjectDerivesFrom(n, kTagEWindow); n = n->parent)
    if (n == entry) return true;
  return false;
}

// Shows the entry pages of the current row if it is a shown leaf whose object still exists and
// which has at least one nonzero attribute; otherwise the pages are removed.
void EScore::ShowRowEntry() {
  if (entry == nullptr) return;
  const auto* row = outline != nullptr ? dynamic_cast<const HierObjRow*>(outline->current) : nullptr;
  if (row != nullptr && row->shown != 0 && row->kind == kRowLeaf && row->object != nullptr &&
      ValidObjectPtr(row->object) && (row->attribute[0] != 0 || row->attribute[1] != 0)) {
    entry->SetEntryKey(EntryKeyRecord{row->object, row->attribute[0], row->attribute[1], row->index});
    return;
  }
  entry->RemoveGeneratedPages();
  // The same attribute chosen again builds its pages anew, not refreshes none.
  entry->lastKey[0] = entry->lastKey[1] = 0;
}

// Sizes the enclosing panel in whole rows, with at least 4. With 16-pixel rows and rowAreaTop at
// 100, a requested height of 250 leaves 150 for rows, rounded up to 10 rows, so the height becomes
// 100 + 160 = 260.
void EScore::FilterSizeMessage(UINT message, LPARAM lParam) {
  const int32_t f = std::max(rowHeight, 1);
  if (message == WM_GETMINMAXINFO) {
    if (auto* info = reinterpret_cast<MINMAXINFO*>(lParam)) {
      info->ptMinTrackSize.x = minimumWidth;
      info->ptMinTrackSize.y = rowAreaTop + 4 * f;
    }
    return;
  }
  auto* pos = reinterpret_cast<WINDOWPOS*>(lParam);
  // Moves without a size change, empty sizes and messages that come before the children exist pass
  // through unaltered.
  if (message != WM_WINDOWPOSCHANGING || built == 0 || pos == nullptr || (pos->flags & SWP_NOSIZE) != 0 ||
      pos->cx == 0 || pos->cy == 0)
    return;
  const int32_t over = pos->cy - rowAreaTop;
  const int32_t rows = std::max(over > 0 ? (over + f - 1) / f : 0, 4);
  pos->cy = rows * f + rowAreaTop;
  pos->cx = std::max(pos->cx, minimumWidth);
}

// Adjusts the window height so that the list area holds whole rows. With both combos 20 high,
// fixed is 47; with 16-pixel rows, g at 16 and a client height of 300, H is 301, 14 rows fit and v
// is 16 + 224 + 47 = 287. The 14 pixels left over are more than half a row, so v becomes 303 and
// the window grows by 3.
void EScore::SnapToWholeRows() {
  if (window == 0 || rowHeight <= 0) return;
  RECT client{};
  GetClientRect(window, &client);
  const int32_t f = rowHeight, fixed = header[1] + 2 + header[3] + 5;
  const int32_t H = client.bottom - client.top + 1;
  const int32_t g = GetSystemMetrics(SM_CYHSCROLL) - 1;
  int32_t v = g + ((H - fixed - g) / f) * f + fixed;
  if (v >= H) return;
  // More than half a row over takes the next whole row, else the last one.
  if (H - v > f / 2) v += f;
  const int32_t grow = v - (client.bottom - client.top);
  RECT frame{};
  GetWindowRect(window, &frame);
  POINT corner{frame.left, frame.top};
  const HWND outer = GetParent(window);
  if (outer != 0) {
    // GetWindowRect answers in screen coordinates, while MoveWindow expects a child's position in
    // its parent's client area.
    ScreenToClient(outer, &corner);
    // The enclosing window follows, so that the rows fill it as before.
    RECT o{};
    GetWindowRect(outer, &o);
    SetWindowPos(outer, 0, 0, 0, o.right - o.left, o.bottom - o.top + grow,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  MoveWindow(window, corner.x, corner.y, frame.right - frame.left, frame.bottom - frame.top + grow, TRUE);
}

// Builds the score's contents in an order that matters: state before controls, header measures
// before layout, layout before the minimum width, and the first rebuild before the subscriptions,
// so that notes start when there is a complete score to update.
void EScore::BuildScoreChildren() {
  const bool restored = RestoreScoreState();
  MakeMissingState();
  rowHeight = HierListRowHeight();
  FindHeaderControls();
  SnapToWholeRows();
  const int32_t zero[4] = {0, 0, 1, 1};
  hierList = static_cast<EHierList*>(MakeChild(CObject::New<EHierList>(), 26, "Hierarchy list control", zero));
  // Enough bars for a screen full of rows, so enlarging the window needs no new ones: a 1080-pixel
  // screen with 16-pixel rows gives 67. Bars whose creation fails are left out of the list.
  const int32_t bars = rowHeight > 0 ? GetSystemMetrics(SM_CYSCREEN) / rowHeight : 0;
  for (int32_t i = 0; i < bars; ++i)
    if (auto* bar = static_cast<ETrack*>(MakeChild(CObject::New<ETrack>(), 6, "Track Control", zero)))
      trackBars.push_back(bar);
  timeBar = static_cast<ETimeBar*>(MakeChild(CObject::New<ETimeBar>(), 6, "TimeBar control", zero));
  entry = static_cast<EEntry*>(MakeChild(CObject::New<EEntry>(), 25, "Entry Control", zero));
  // A bar's orientation follows its first bounds.
  const int32_t across[4] = {0, 0, 20, 1}, upright[4] = {0, 0, 1, 20};
  listScroll = static_cast<EScroll*>(MakeChild(CObject::New<EScroll>(), 5, "hScroll A", across));
  timeScroll = static_cast<EScroll*>(MakeChild(CObject::New<EScroll>(), 5, "hScroll B", across));
  rowScroll = static_cast<EScroll*>(MakeChild(CObject::New<EScroll>(), 5, "vScroll A", upright));
  // Set before the layout, so a later WM_SIZE lays out the children as well.
  built = 1;
  Layout();
  if (hierList != nullptr && hierList->window != 0) {
    RECT r{};
    GetClientRect(hierList->window, &r);
    // Read after Layout, which gives the list its width. A right edge of 161 gives 2.5 * 162 = 405
    // pixels.
    minimumWidth = static_cast<int32_t>(2.5 * (r.right + 1));
  }
  // With no kept outline, the view starts at zero and spans 5 / fps * 10 seconds, which is 50
  // frames. The full refresh further down sets the end again from the zoom choice.
  if (!restored) {
    if (CGTimeBase* base = ScoreTimeBase()) {
      base->SetViewStart(0.0);
      base->SetViewEnd(5.0 / std::max(base->GetFPS(), 1) * kScoreFramesPerZoomUnit);
    }
    zoomChoice = kScoreDefaultZoom;
  }
  // The enclosing floating panel hands its sizing to the score.
  for (TNode* n = parent; n != nullptr && ObjectDerivesFrom(n, kTagEWindow); n = n->parent)
    if (auto* panel = dynamic_cast<EFloatng*>(n)) {
      panel->SetSizeDelegate(this);
      sizePanel = panel;
      break;
    }
  if (CGModel* model = GetCurrentModel()) model->SetSelectedTrack(nullptr, nullptr);
  RebuildScore(restored ? 1 : 0);
  auto* notify = static_cast<Notify*>(GetNotify());
  auto* hook = CObject::New<ScoreNoteHook>();
  if (hook != nullptr && notify != nullptr) {
    hook->score = this;
    noteHook = hook;
    // One handle per table entry, in the same order; NoteFrom turns a handle back into its
    // position.
    for (const ScoreNoteName& n : kScoreNotes) hooks.push_back(HookNote(notify, hook, n.type, n.name));
  } else if (hook != nullptr) {
    hook->Delete();
  }
  ready = 1;
  // From here on ScoreStateOf reads the state from this score while the document it belongs to is
  // being written.
  gScoreModule.live = this;
}

// Brings rows, names, track bars, entry pane and controls up to date in the order in which they
// depend on each other. When expansion is kept, the row filter is not applied again.
void EScore::RebuildScore(int32_t keepExpansion) {
  RebuildRows(keepExpansion);
  if (keepExpansion == 0) ApplyRowFilter();
  UpdateRowTexts();
  AssignTrackRows(1);
  ShowRowEntry();
  RefreshScore(-1);
}

// Builds a new outline from the model and carries over the top row, the current row, the
// horizontal offset and, on request, the expansion. If the build fails the old outline stays. The
// list shows no outline afterwards, so callers go on to UpdateRowTexts, which gives it the new
// one.
void EScore::RebuildRows(int32_t keepExpansion) {
  COutlineList* old = outline;
  CGModel* model = GetCurrentModel();
  COutlineList* fresh = BuildScoreOutline(model, filter);
  if (fresh == nullptr) return;
  const int32_t visible = hierList != nullptr ? hierList->GetVisibleRows() : 1;
  if (old != nullptr) KeepScoreTopRow(fresh, old, visible);
  if (keepExpansion != 0) KeepScoreExpansion(fresh, old);
  // The current row stays current when the same target is still listed.
  if (old != nullptr && old->current != nullptr) {
    const auto* was = dynamic_cast<const HierObjRow*>(old->current);
    // Rows are new objects after a rebuild, so the current one is found again by its object, both
    // attributes and index. If it is gone or hidden, it is not carried over.
    for (int32_t i = 1; HierObjRow* r = ScoreObjRow(fresh, i); ++i)
      if (was != nullptr && r->object == was->object && r->attribute[0] == was->attribute[0] &&
          r->attribute[1] == was->attribute[1] && r->index == was->index && r->shown != 0) {
        fresh->current = r;
        break;
      }
  }
  fresh->SetHorizontalOffset(old != nullptr ? old->GetHorizontalOffset() : 1);
  outline = fresh;
  // The list drops its pointer before the old outline is deleted.
  if (hierList != nullptr && hierList->GetOutline() == old) hierList->outline = nullptr;
  if (old != nullptr) PtrListDeleteAll(old);
}

void EScore::ApplyRowFilter() { ApplyScoreRowFilter(outline, filter); }

// Renames the rows, measures the widest shown one for horizontal scrolling and hands the outline
// to the list.
void EScore::UpdateRowTexts() {
  if (outline == nullptr) return;
  UpdateScoreRowNames(outline);
  int32_t widest = 0;
  if (window != 0) {
    HDC dc = GetDC(window);
    const int32_t half = GetSystemMetrics(SM_CXHSCROLL) / 2;
    for (int32_t i = 1; HierRow* r = outline->RowAt(i); ++i) {
      if (r->shown == 0) continue;
      const char* text = r->GetNameText();
      SIZE extent{};
      if (text != nullptr) GetTextExtentPoint32(dc, text, static_cast<int32_t>(std::strlen(text)), &extent);
      // Text width plus the indentation. At depth 3 with a scroll bar metric of 17, half is 8 and
      // the row adds 5 * 8 = 40 pixels to its text.
      widest = std::max(widest, static_cast<int32_t>(extent.cx) + (r->depth + 2) * half);
    }
    ReleaseDC(window, dc);
  }
  outline->SetWidth(widest + 5);
  if (hierList != nullptr) hierList->ShowOutline(outline);
}

// Matches the track bars with the shown rows, starting at the outline's top row. All bars are
// cleared first, so those left over below the last row show no keys of an earlier target.
void EScore::AssignTrackRows(int32_t redraw) {
  for (ETrack* bar : trackBars)
    if (TrackRow* row = bar->GetTrackRow()) row->SetRowTarget(nullptr, 0, 0, -1);
  size_t i = 0;
  for (int32_t index = outline != nullptr ? outline->GetTopRow() : 1; i < trackBars.size(); ++index) {
    HierObjRow* row = ScoreObjRow(outline, index);
    if (row == nullptr) break;
    if (row->shown == 0) continue;
    ETrack* bar = trackBars[i++];
    TrackRow* trackRow = bar->GetTrackRow();
    if (trackRow == nullptr) {
      trackRow = CObject::New<TrackRow>();
      if (trackRow == nullptr) break;
      trackRow->InitTrackRow();
      bar->SetTrackRow(trackRow);
    }
    // A row that is no leaf, or whose object is gone, still uses up a bar but leaves it without a
    // target; otherwise the bars below would no longer line up with the list.
    if (row->kind == kRowLeaf && row->object != nullptr && ValidObjectPtr(row->object))
      trackRow->SetRowTarget(row->object, row->attribute[0], row->attribute[1], row->index);
  }
  if (redraw != 0)
    for (ETrack* bar : trackBars) bar->RedrawRow();
}

// Scrolls the time base's visible range and tells whether it moved, which callers turn into a
// refresh code or ignore.
bool EScore::ScrollTimeRange(int32_t kind, double fraction) {
  CGTimeBase* base = ScoreTimeBase();
  if (base == nullptr) return false;
  double s = base->GetViewStart(), e = base->GetViewEnd();
  const bool moved = ScrollScoreRange(kind, fraction, base->GetLatest(), &s, &e);
  base->SetViewStart(s);
  base->SetViewEnd(e);
  return moved;
}

// Redraws the parts that the code stands for. It returns early for code 0, an unknown code, a
// score that is not ready, no current model, or a refresh already running. Code -1 is the full
// refresh and makes the score ready by itself.
void EScore::RefreshScore(int32_t code) {
  if (code == -1) ready = 1;
  if (code == 0 || ready == 0 || GetCurrentModel() == nullptr || gScoreModule.refreshing != 0) return;
  const int32_t bits = ScoreRefreshBits(code);
  if (bits == 0) return;
  gScoreModule.refreshing = 1;
  KeptObject<EScore> self = this;
  CGTimeBase* base = ScoreTimeBase();
  // Sets the global time again to the document's time before drawing. This can reach other code,
  // so the score's existence is checked afterwards.
  if (code == 16 || code == 32 || code == 64) SetGlobalTime(GetDocCurrentTime(), 0);
  if (self.Get() == nullptr) return;
  if ((bits & 0x1) != 0 && hierList != nullptr && outline != nullptr) {
    // After a size change the rows from the top row down may no longer fill the list. The rebuild
    // passes the new visible count to KeepScoreTopRow, and the expansion is kept.
    if (code == 32768 && outline->CountShownFrom(outline->GetTopRow()) < hierList->GetVisibleRows()) {
      RebuildRows(1);
      UpdateRowTexts();
      AssignTrackRows(1);
    }
    hierList->ShowOutline(outline);
  }
  if ((bits & 0x2) != 0)
    for (ETrack* bar : trackBars) bar->RedrawRow();
  // Setting a combo reports it; the updating mark keeps that report out.
  const int32_t wasUpdating = updating;
  updating = 1;
  // The filter mode holds the category in its upper 16 bits and the attribute in its lower 16,
  // both counted from 0, while the combos count from 1. Mode 0x00020001 selects the third category
  // and the second attribute.
  const int32_t mode = filter != nullptr ? filter->GetFilterMode() : 0;
  if ((bits & 0x800) != 0) SetComboSelection(categoryCombo.Get(), (mode >> 16) + 1);
  if ((bits & 0x1000) != 0) SetComboSelection(attributeCombo.Get(), (mode & 0xFFFF) + 1);
  updating = wasUpdating;
  if ((bits & 0x20) != 0) ShowRowEntry();
  // The field reports being set just as it reports typing, so the updating mark surrounds the
  // call; its former value is put back in case a caller had set it.
  if (ETime* field = timeField.Get(); (bits & 0x40) != 0 && field != nullptr && base != nullptr) {
    updating = 1;
    field->SetRealValue(base->GetCurrent());
    updating = wasUpdating;
    if (field->window != 0) InvalidateRect(field->window, nullptr, TRUE);
  }
  if ((bits & 0x400) != 0) {
    updating = 1;
    SetComboSelection(zoomCombo.Get(), zoomChoice);
    updating = wasUpdating;
    // A zoom change keeps the start of the view and moves its end.
    if (base != nullptr) base->SetViewEnd(base->GetViewStart() + ScoreZoomLength(zoomChoice, base->GetFPS()));
  }
  if ((bits & 0x10) != 0 && timeBar != nullptr) {
    timeBar->SetTimeBarTime(GetDocCurrentTime());
    if (timeBar->window != 0) InvalidateRect(timeBar->window, nullptr, TRUE);
  }
  if ((bits & 0x80) != 0 && hierList != nullptr && outline != nullptr && hierList->window != 0) {
    RECT r{};
    GetClientRect(hierList->window, &r);
    const int32_t w = r.right, o = outline->GetWidth();
    // Pulls the offset back when the outline no longer reaches the right edge. With a width of
    // 300, a list 200 wide and an offset of 150, 300 is less than 350, so the offset becomes 100,
    // which is also the bar's maximum.
    if (o < w + outline->GetHorizontalOffset()) outline->SetHorizontalOffset(std::max(o - w, 1));
    SetScoreBar(listScroll, w < o ? 1 : 0, 1, o - w, code == -1 ? 1 : outline->GetHorizontalOffset(), w);
  }
  if ((bits & 0x100) != 0 && base != nullptr) {
    const double s = base->GetViewStart(), e = base->GetViewEnd();
    const double l = std::max(base->GetLatest(), e - s);
    // A view that starts at 50 of 100 seconds puts the thumb at 16383 / 2, cut to 8191. The full
    // refresh shows position 1 instead.
    const int32_t at = l > 0 ? static_cast<int32_t>(std::clamp(s / l * kScoreThumbRange, 0.0, 1.0 * kScoreThumbRange)) : 0;
    SetScoreBar(timeScroll, e != s ? 1 : 0, 0, kScoreThumbRange, code == -1 ? 1 : at, kScoreThumbRange / 10);
  }
  if ((bits & 0x200) != 0 && outline != nullptr && hierList != nullptr) {
    // Positions count shown rows, not outline indexes. With 30 shown and 10 visible the bar runs
    // from 1 to 21, and at 21 the last 10 rows are on screen.
    const int32_t n = outline->CountShownFrom(1), r = hierList->GetVisibleRows();
    SetScoreBar(rowScroll, r < n ? 1 : 0, 1, n - r + 1, outline->CountShownUpTo(outline->GetTopRow()), r);
  }
  if (self.Get() != nullptr) gScoreModule.refreshing = 0;
}

// Applies a scroll bar's change and returns the refresh code for it: 256 for time, 128 for
// horizontal, 512 for vertical, or 0 when nothing moved.
int32_t EScore::ScrollFor(EScroll* bar) {
  const int32_t kind = ScrollKindOf(bar->changeCode);
  if (kind < 0) return 0;
  ScrollBarState s;
  bar->GetScrollState(&s);
  if (bar == timeScroll) {
    const double fraction = s.maximum > 0 ? static_cast<double>(s.position) / s.maximum : 0.0;
    return ScrollTimeRange(kind, fraction) ? 256 : 0;
  }
  // The two outline bars start at 1, so both ends are shifted before dividing: position 11 of 21
  // gives 10 / 20 = 0.5. The time bar above starts at 0 and needs no shift.
  const double fraction = s.maximum > 1 ? static_cast<double>(s.position - 1) / (s.maximum - 1) : 0.0;
  if (outline == nullptr || hierList == nullptr) return 0;
  if (bar == listScroll) {
    RECT r{};
    GetClientRect(hierList->window, &r);
    return outline->ScrollHorizontal(r.right, kind, fraction) ? 128 : 0;
  }
  if (!outline->ScrollVertical(hierList->GetVisibleRows(), kind, fraction)) return 0;
  // A vertical scroll changes the top row, so the bars need new targets before they are redrawn.
  AssignTrackRows(1);
  return 512;
}

// Carries a choice in the list over to the model's selected track, the matching track bar and the
// outline. The list counts from 0 at its first visible line, hence the + 1; the bar at the same
// place belongs to the same row.
void EScore::RowChosen() {
  if (hierList == nullptr || outline == nullptr) return;
  const int32_t position = hierList->GetValue() + 1;
  HierObjRow* row = ScoreObjRow(outline, outline->IndexOfNthShownFromTop(position));
  SelectScoreRowTrack(GetCurrentModel(), row);
  if (position >= 1 && static_cast<size_t>(position) <= trackBars.size()) {
    if (TrackRow* trackRow = trackBars[static_cast<size_t>(position - 1)]->GetTrackRow()) {
      SetCurrentRow(trackRow, 1);
      currentTrackRow = trackRow;
    }
  }
  outline->current = row;
}

// The opposite direction of RowChosen: a click in a track bar selects the row and moves the list's
// mark. A bar below the last row has no row, so the outline's current row becomes null and the
// list is left as it is.
void EScore::RowMadeCurrent(ETrack* bar) {
  const auto at = std::find(trackBars.begin(), trackBars.end(), bar);
  if (at == trackBars.end() || outline == nullptr) return;
  const auto position = static_cast<int32_t>(at - trackBars.begin()) + 1;
  HierObjRow* row = ScoreObjRow(outline, outline->IndexOfNthShownFromTop(position));
  SelectScoreRowTrack(GetCurrentModel(), row);
  currentTrackRow = bar->GetTrackRow();
  outline->current = row;
  if (hierList != nullptr && hierList->window != 0 && row != nullptr) hierList->SetValue(static_cast<int16_t>(position - 1));
}

// Writes the dragged markers back to the object's track. If the last marker now lies beyond the
// latest time, that time is extended; a drag never shortens it.
void EScore::KeysDragged(ETrack* bar) {
  TrackRow* row = bar->GetTrackRow();
  if (row == nullptr || row->target == nullptr || !ValidObjectPtr(row->target)) return;
  row->ApplyMarkersToTrack(row->target, row->attrKind, row->attrId, row->pointIndex);
  bar->RedrawRow();
  const double last = row->GetMarkerTime(row->CountMarkers());
  if (CGTimeBase* base = ScoreTimeBase(); base != nullptr && last > base->GetLatest()) base->SetLatest(last);
}

void EScore::FilterChosen(int32_t mode) {
  if (filter == nullptr || outline == nullptr) return;
  // Counted before the filter changes, to find out below whether rows were lost.
  const int32_t before = outline->CountShownFrom(1);
  filter->SetFilterMode(mode);
  ApplyRowFilter();
  UpdateRowTexts();
  // Fewer rows: the list stays filled to its bottom by moving the top row back.
  const int32_t shown = outline->CountShownFrom(1);
  const int32_t visible = hierList != nullptr ? hierList->GetVisibleRows() : 1;
  if (shown < before && outline->CountShownFrom(outline->GetTopRow()) < visible) {
    // With 25 rows left and 10 visible, the 16th shown row becomes the top, so rows 16 to 25 fill
    // the list. With 8 left the result is clamped to 1 and the list starts at its first row.
    const int32_t index = outline->IndexOfNthShown(std::max(shown - visible + 1, 1));
    outline->SetTopRow(index > 0 ? index : 1);
  }
  AssignTrackRows(1);
}

// Takes over a time from the field and returns the refresh code, 64, or 0 when the time is not
// finite or the time bar has a change of its own pending.
int32_t EScore::TimeFieldChanged() {
  ETime* field = timeField.Get();
  CGTimeBase* base = ScoreTimeBase();
  if (field == nullptr || base == nullptr) return 0;
  const double t = field->GetTimeValue();
  if (!std::isfinite(t)) return 0;
  const bool barBusy = timeBar != nullptr && timeBar->changeCode != 0;
  if (FpRCmp(t, GetGlobalTime()) != 0 || barBusy) SetGlobalTime(t, 0);
  const double s = base->GetViewStart(), e = base->GetViewEnd(), len = e - s;
  // A time outside the view recentres it at the same length: with a view of 0 to 10, time 20 gives
  // 15 to 25. Where centring would start below zero, as for time 3 with a view of 10 to 20, the
  // view becomes 0 to 10.
  if (t < s || t > e) {
    const bool fromZero = t - len / 2 < 0;
    base->SetViewStart(fromZero ? 0.0 : t - len / 2);
    base->SetViewEnd(fromZero ? len : t + len / 2);
    if (base->GetLatest() < t) base->SetLatest(t);
  }
  return barBusy ? 0 : 64;
}

// Central handler for changes in the children and header controls. It finds out which child
// reported, applies the change with updating set so that the controls it sets do not report back,
// tells the score's subscribers and then refreshes with the code the branch chose.
void EScore::ChildChanged(EWindow* child) {
  if (ready == 0 || updating != 0 || child == nullptr || child == this) return;
  auto* control = dynamic_cast<EControl*>(child);
  if (control == nullptr) return;
  updating = 1;
  KeptObject<EScore> self = this;
  const int32_t code = control->changeCode;
  int32_t refresh = 0;
  if (child == hierList) {
    if (code == kHierRowChosen) {
      RowChosen();
      refresh = 1;
    } else if (code == kHierRowToggled || code == kHierRowToggledAll) {
      const int32_t index = outline != nullptr ? outline->IndexOfNthShownFromTop(hierList->GetValue() + 1) : 0;
      // Leaves have nothing to fold, so a toggle on one changes no rows.
      if (const HierRow* r = outline != nullptr ? outline->RowAt(index) : nullptr;
          r != nullptr && (r->kind == kRowExpanded || r->kind == kRowCollapsed)) {
        if (code == kHierRowToggled) outline->ToggleExpansion(index);
        else outline->ToggleExpansionAll(index);
        UpdateRowTexts();
        AssignTrackRows(1);
      }
      refresh = 1;
    }
  } else if (child == timeBar) {
    switch (code) {
      // During a drag just the entry pane is refreshed, code 16384; the end of the drag, code 16,
      // also brings the track bars, time field and time scroll bar up to date.
      case kTimeBarDragging: refresh = 16384; break;
      case kTimeBarAtLeftEnd: refresh = ScrollTimeRange(kScrollKindLineBack, 0) ? 16 : 0; break;
      case kTimeBarAtRightEnd: refresh = ScrollTimeRange(kScrollKindLineForward, 0) ? 16 : 0; break;
      case kTimeBarDragEnded: refresh = 16; break;
      default: break;
    }
  } else if (child != nullptr && child == zoomCombo.Get()) {
    zoomChoice = zoomCombo.Get()->GetValue();
    refresh = 1024;
  } else if (child != nullptr && child == categoryCombo.Get()) {
    // A combo without a choice leaves the filter as it is.
    const int32_t mode = filter != nullptr ? filter->GetFilterMode() : 0;
    if (const int32_t chosen = categoryCombo.Get()->GetValue(); chosen >= 1)
      FilterChosen(((chosen - 1) << 16) | (mode & 0xFFFF));
    refresh = 2048;
  } else if (child != nullptr && child == attributeCombo.Get()) {
    const int32_t mode = filter != nullptr ? filter->GetFilterMode() : 0;
    if (const int32_t chosen = attributeCombo.Get()->GetValue(); chosen >= 1)
      FilterChosen((mode & ~0xFFFF) | ((chosen - 1) & 0xFFFF));
    refresh = 4096;
  } else if (child != nullptr && child == timeField.Get()) {
    refresh = TimeFieldChanged();
  } else if (IsEntryControl(child)) {
    // A value typed into the entry: the object of the selected track shows it.
    CObject* object = nullptr;
    CObject* track = nullptr;
    if (CGModel* model = GetCurrentModel()) {
      model->GetSelectedTrack(&object, &track);
      if (auto* o = dynamic_cast<CGObj*>(object); o != nullptr && ValidObjectPtr(o)) model->NotifyObjChanged(o);
      model->RedrawModel();
    }
    refresh = 32;
  } else if (child == listScroll || child == timeScroll || child == rowScroll) {
    refresh = ScrollFor(static_cast<EScroll*>(control));
  } else if (ObjectDerivesFrom(child, kTagETrack)) {
    auto* bar = static_cast<ETrack*>(control);
    switch (code) {
      case kTrackRowClicked: RowMadeCurrent(bar); break;
      case kTrackKeysDragged: KeysDragged(bar); break;
      case kTrackAtLeftEnd: ScrollTimeRange(kScrollKindLineBack, 0); break;
      case kTrackAtRightEnd: ScrollTimeRange(kScrollKindLineForward, 0); break;
      default: break;
    }
    // Code 4 redraws the list, track bars, entry pane, time bar and time scroll bar; other codes
    // from a track bar refresh nothing.
    refresh = code >= kTrackRowClicked && code <= kTrackAtRightEnd ? 4 : 0;
  }
  // The actions above can end in the score being deleted, after which no member may be touched.
  if (self.Get() == nullptr) return;
  NotifyOtherSubscribers(this);
  // Cleared after the subscribers have run, so the code is still set while they are being told.
  control->changeCode = 0;
  updating = 0;
  RefreshScore(refresh);
}

// Handles a change in a shared variable. The subscription's position in hooks tells which variable
// it was; unknown handles are ignored, as are notes caused by the score's own updates.
void EScore::NoteFrom(int16_t subscription) {
  if (ready == 0 || updating != 0 || gScoreModule.refreshing != 0) return;
  const auto at = std::find(hooks.begin(), hooks.end(), subscription);
  if (at == hooks.end()) return;
  const auto which = static_cast<size_t>(at - hooks.begin());
  auto* notify = static_cast<Notify*>(GetNotify());
  if (which == kScoreTimeNote) {
    if (timeBar != nullptr && timeBar->window != 0) {
      timeBar->RecomputePosition();
      InvalidateRect(timeBar->window, nullptr, TRUE);
    }
    // Bars without markers look the same at any time and are not redrawn.
    for (ETrack* bar : trackBars)
      if (bar->GetTrackRow() != nullptr && bar->GetTrackRow()->CountMarkers() > 0) bar->RedrawRow();
    return;
  }
  if (which == kScoreDocNote) {
    const auto* message = notify != nullptr ? static_cast<const DocMessage*>(GetNoteData(notify, subscription)) : nullptr;
    if (message == nullptr) return;
    // Code 1 hands the state to the document's record and suspends the link notes; code 2 resumes
    // them, takes over the state of the document active by then and rebuilds. Between the two the
    // score has no outline or filter, which is why MakeMissingState runs before the rows are
    // built.
    if (message->code == 1) {
      SaveScoreState();
      gScoreModule.suspended = 1;
    } else if (message->code == 2) {
      gScoreModule.suspended = 0;
      const bool restored = GetCurrentModel() != nullptr && RestoreScoreState();
      MakeMissingState();
      if (GetCurrentModel() != nullptr) {
        RebuildRows(restored ? 1 : 0);
        UpdateRowTexts();
        AssignTrackRows(1);
        RefreshScore(8183);
      }
    }
    return;
  }
  if (gScoreModule.suspended != 0 || notify == nullptr || notify->IsNoteActive(subscription) == 0) return;
  const auto* note = static_cast<const LinkNote*>(GetNoteData(notify, subscription));
  if (note == nullptr) return;
  KeptObject<EScore> self = this;
  switch (note->code) {
    case kNoteCurrent: {
      if (outline == nullptr || hierList == nullptr) return;
      // Searches the visible rows for the node that became current, so a node scrolled out of view
      // does not move the list.
      for (int32_t n = 1; n <= hierList->GetVisibleRows(); ++n) {
        HierObjRow* row = ScoreObjRow(outline, outline->IndexOfNthShownFromTop(n));
        if (row == nullptr) break;
        CObject* owner = row->object;
        // A row may belong to an operation on an object; its owner is then compared, so selecting
        // the object finds that row as well.
        if (auto* op = dynamic_cast<OpObject*>(owner)) owner = op->GetOwner();
        if (owner != note->node) continue;
        // A row that is already current is left alone, which keeps the model's selected track
        // unchanged.
        if (outline->current != row) {
          hierList->SetValue(static_cast<int16_t>(n - 1));
          outline->current = row;
          SelectScoreRowTrack(GetCurrentModel(), row);
          if (static_cast<size_t>(n) <= trackBars.size())
            if (TrackRow* t = trackBars[static_cast<size_t>(n - 1)]->GetTrackRow()) {
              SetCurrentRow(t, 1);
              currentTrackRow = t;
            }
        }
        break;
      }
      RefreshScore(1);
      return;
    }
    case kNoteAttached:
    case kNoteGone:
    case kNoteRenamed:
    case kNoteEdited:
      RebuildRows(1);
      UpdateRowTexts();
      // Track rows hold the object and its attributes, not the outline rows just replaced, so
      // after a rename they keep their targets and are not assigned again.
      if (note->code == kNoteRenamed) {
        RefreshScore(8);
      } else {
        AssignTrackRows(1);
        if (self.Get() != nullptr) RefreshScore(1);
      }
      return;
    default:
      return;
  }
}

void EScore::HandleCommand(int32_t command) {
  if (GetEditUI() || command < kScoreCutCommand || command > kScoreClearCommand) {
    EEnclos::HandleCommand(command);
    return;
  }
  KeptObject<EScore> self = this;
  switch (command) {
    case kScoreCutCommand: TrackClipCutCommand(); break;
    // Copying changes no keys, so it returns without the refresh that follows the other commands.
    case kScoreCopyCommand: TrackClipCopyCommand(); return;
    case kScorePasteCommand: TrackClipPasteCommand(); break;
    default: TrackClipClear(); break;
  }
  if (self.Get() == nullptr) return;
  // The track's keys changed: the rows show them and the scene is evaluated again.
  AssignTrackRows(1);
  RefreshScore(1);
  SetGlobalTime(GetDocCurrentTime(), 0);
}

// Disables all four edit commands and then enables those that fit the animation selection. Cut,
// copy and clear go together; paste depends on whether the clipboard holds something that the
// selected kind accepts.
void EScore::UpdateMenuGroup(int32_t group) {
  EEnclos::UpdateMenuGroup(group);
  if (group != kScoreEditMenuGroup) return;
  for (int32_t c = kScoreCutCommand; c <= kScoreClearCommand; ++c) DisableCommand(c);
  CObject* node = nullptr;
  bool takes = false, paste = false;
  switch (GetAnimSelectionKind(&node)) {
    case 1:
      takes = node != nullptr;
      paste = ClipboardHasTrack() || ClipboardProgramType() == kTagBehaviour;
      break;
    case 2:
      takes = true;
      paste = ClipboardProgramType() == kTagOpObject;
      break;
    case 3:
      takes = true;
      paste = ClipboardHasTrack();
      break;
    // With this kind there is nothing to cut or copy, but a track can be pasted.
    case 4:
      paste = ClipboardHasTrack();
      break;
    default:
      break;
  }
  if (takes) {
    EnableCommand(kScoreCutCommand);
    EnableCommand(kScoreCopyCommand);
    EnableCommand(kScoreClearCommand);
  }
  if (paste) EnableCommand(kScorePasteCommand);
}

LRESULT EScore::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_MEASUREITEM: {
      auto* m = reinterpret_cast<MEASUREITEMSTRUCT*>(lParam);
      // Windows sends this while an owner-drawn list is still being created, when hierList is not
      // yet set, so the height comes from the general row height.
      if (m != nullptr) m->itemHeight = static_cast<UINT>(HierListRowHeight());
      return 1;
    }
    case WM_DRAWITEM: {
      const auto* d = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
      // Compared by window handle, so a draw request from another control is not painted as a list
      // row.
      if (d != nullptr && hierList != nullptr && d->hwndItem == hierList->window) hierList->DrawItem(*d);
      return 1;
    }
    case WM_GETMINMAXINFO: {
      const LRESULT r = EEnclos::HandleMessage(message, wParam, lParam);
      if (auto* info = reinterpret_cast<MINMAXINFO*>(lParam))
        info->ptMinTrackSize = POINT{kScoreMinimumWidth, kScoreMinimumHeight};
      return r;
    }
    case WM_SIZE: {
      const LRESULT r = EEnclos::HandleMessage(message, wParam, lParam);
      if (built != 0) {
        // Layout recounts the visible rows, which the row assignment and refresh code 32768 then
        // rely on.
        Layout();
        KeptObject<EScore> self = this;
        UpdateRowTexts();
        AssignTrackRows(1);
        if (self.Get() != nullptr) RefreshScore(32768);
      }
      return r;
    }
    default:
      return EEnclos::HandleMessage(message, wParam, lParam);
  }
}

// ---- Script words and the key-frame words' access ----------------------------------------------

namespace {

ScriptResult DisableScoreNotesWord(ScriptCall& call) {
  SetScoreSuspended(call.Long(0));
  return ScriptLong(0);
}

const ScriptNativeBinding kScoreWords[] = {{"DisableScoreNotes", DisableScoreNotesWord}};

// The first child that is an item decides: if it has no live score the answer is null, and later
// items are not looked at.
CObject* ScoreOfTemplate(WndTmplt* t) {
  for (TNode* n = t != nullptr ? t->firstChild : nullptr; IsNodeLink(n); n = n->next) {
    Item* item = AsItem(static_cast<CObject*>(n));
    if (item == nullptr) continue;
    EWindow* e = item->liveElements;
    return e != nullptr && ObjectDerivesFrom(e, kTagEScore) ? e : nullptr;
  }
  return nullptr;
}

void InitializeScoreOf(CObject* score) {
  if (auto* s = dynamic_cast<EScore*>(score)) s->FindHeaderControls();
}

// On false the target is left as it was.
bool ScoreRowTargetOf(const TrackRow* row, ScoreRowTarget* target) {
  if (row == nullptr || row->target == nullptr) return false;
  *target = ScoreRowTarget{row->target, row->attrKind, row->attrId, row->pointIndex};
  return true;
}

bool CurrentRowOf(CObject* score, ScoreRowTarget* target) {
  auto* s = dynamic_cast<EScore*>(score);
  return s != nullptr && ScoreRowTargetOf(s->GetScoreTrackRow(), target);
}

// Reads the outline's current row instead of the track bar's target, and accepts it as soon as it
// has an object and one nonzero attribute.
bool SelectedRowOf(CObject* score, ScoreRowTarget* target) {
  auto* s = dynamic_cast<EScore*>(score);
  const auto* row = s != nullptr && s->outline != nullptr ? dynamic_cast<const HierObjRow*>(s->outline->current) : nullptr;
  if (row == nullptr || row->object == nullptr || (row->attribute[0] == 0 && row->attribute[1] == 0)) return false;
  *target = ScoreRowTarget{row->object, row->attribute[0], row->attribute[1], row->index};
  return true;
}

// Assigns the rows again so that the markers include the new key, then looks up the marker at that
// time. The first marker, like a time without one, is not toggled. The bar showing the current
// track row is redrawn.
void KeyAddedTo(CObject* score, double time) {
  auto* s = dynamic_cast<EScore*>(score);
  if (s == nullptr) return;
  s->AssignTrackRows(1);
  TrackRow* row = s->GetScoreTrackRow();
  if (row == nullptr) return;
  const int32_t at = row->FindMarkerAtTime(time);
  if (at > 1) row->ToggleMarkerSelection(at, 0);
  for (ETrack* bar : s->trackBars)
    if (bar->GetTrackRow() == row) bar->RedrawRow();
}

const ScoreAccess kScoreAccess{ScoreOfTemplate, InitializeScoreOf, CurrentRowOf, SelectedRowOf, KeyAddedTo};

}  // namespace

namespace {

// The filter, outline and zoom choice that are the document's: the built score's
// while the document is active, else what the document keeps; false when it has
// none (a score never opened on it).
bool ScoreStateOf(EDocumnt* document, const CHierFilter** filter, const COutlineList** outline, int32_t* zoom) {
  const EScore* live = gScoreModule.live;
  // After SaveScoreState the score has neither owner nor outline, so this test fails and the
  // record that was just filled is read instead.
  if (live != nullptr && live->ready != 0 && live->stateOwner.Get() == document && live->outline != nullptr) {
    *filter = live->filter;
    *outline = live->outline;
    *zoom = live->zoomChoice;
    return true;
  }
  const ScoreStateRecord* r = DocGetScoreState(document);
  if (r == nullptr || r->outline == nullptr) return false;
  *filter = static_cast<const CHierFilter*>(r->filter);
  *outline = static_cast<const COutlineList*>(r->outline);
  *zoom = r->zoomChoice;
  return true;
}

// Writes the tag, the byte count and the longs. The count covers the longs alone, without the 8
// bytes of tag and count. Nothing is written for a document without score state.
void WriteScoreStateFiling(EDocumnt* document) {
  const CHierFilter* filter = nullptr;
  const COutlineList* outline = nullptr;
  int32_t zoom = 0;
  if (!ScoreStateOf(document, &filter, &outline, &zoom)) return;
  // The current row and the row count start as 0 and are filled in by the loop and after it; an
  // outline without a current row keeps the 0.
  std::vector<int32_t> longs = {kScoreStateVersion,
                                filter != nullptr ? filter->GetFilterMode() : 0,
                                zoom >= 1 && zoom <= kScoreZoomChoices ? zoom : kScoreDefaultZoom,
                                outline->GetTopRow(),
                                0,
                                outline->GetHorizontalOffset(),
                                0};
  int32_t rows = 0;
  for (int32_t i = 1; const HierRow* row = outline->RowAt(i); ++i, ++rows) {
    if (row == outline->current) longs[4] = i;
    longs.push_back(row->depth);
    longs.push_back(row->kind);
  }
  longs[6] = rows;
  const auto bytes = static_cast<int32_t>(longs.size() * sizeof(int32_t));
  WriteTag(kScoreStateFileTag);
  WriteLongs(&bytes, 1);
  WriteLongs(longs.data(), static_cast<int32_t>(longs.size()));
}

// The outline of the document's model under the filter, shaped as the saved rows
// say where the rows are still the same (the same depth at the same place).
COutlineList* ScoreOutlineFromFile(CGModel* model, const CHierFilter* filter, const std::vector<int32_t>& longs) {
  COutlineList* outline = BuildScoreOutline(model, filter);
  if (outline == nullptr) return nullptr;
  ApplyScoreRowFilter(outline, filter);
  const int32_t rows = longs[kScoreStateHeadLongs - 1];
  for (int32_t i = 1; i <= rows; ++i) {
    HierRow* row = outline->RowAt(i);
    if (row == nullptr) break;
    const int32_t depth = longs[kScoreStateHeadLongs + 2 * (i - 1)];
    const int32_t kind = longs[kScoreStateHeadLongs + 2 * (i - 1) + 1];
    // The model may have changed since the state was saved, so a row at another depth is taken for
    // a different one and keeps its new shape.
    if (row->depth != depth) continue;
    if (kind == kRowCollapsed && row->kind == kRowExpanded) outline->Collapse(i);
    else if (kind == kRowExpanded && row->kind == kRowCollapsed) outline->Expand(i);
  }
  const int32_t top = longs[3];
  // A saved top row past the end of the new outline is ignored.
  if (outline->RowAt(top) != nullptr) outline->SetTopRow(top);
  outline->current = outline->RowAt(longs[4]);
  outline->SetHorizontalOffset(longs[5]);
  return outline;
}

void ReadScoreStateFiling(EDocumnt* document, int32_t stream) {
  CGModel* model = DocGetModel(document);
  const int64_t at = GetStreamPosition(stream);
  const int64_t left = GetStreamLength(stream) - at;
  // Tag and byte count need 8 bytes; with fewer left there is no block and the stream stays where
  // it is.
  if (model == nullptr || left < 8) return;
  // Only the score's own block is taken; anything else is left where it is.
  uint32_t tag = 0;
  int32_t bytes = 0;
  ReadTag(&tag);
  ReadLongs(&bytes, 1);
  const int64_t longCount = bytes / static_cast<int64_t>(sizeof(int32_t));
  // The size is checked before the vector is made: at least 28 bytes for the 7 leading longs, a
  // multiple of 4, and no more than the stream still has. If it fails, the position is put back so
  // that the next reader sees the same bytes.
  if (tag != kScoreStateFileTag || bytes < kScoreStateHeadLongs * 4 || bytes % 4 != 0 || bytes > left - 8) {
    SetStreamPosition(stream, at);
    return;
  }
  std::vector<int32_t> longs(static_cast<size_t>(longCount));
  ReadLongs(longs.data(), static_cast<int32_t>(longCount));
  // The block has been consumed by now, so a state rejected below is skipped and the stream goes
  // on behind it.
  const int32_t rows = longs[kScoreStateHeadLongs - 1];
  // A later version's state, or one whose rows do not fill it, is not guessed at.
  if (longs[0] != kScoreStateVersion || rows < 0 || rows > (longCount - kScoreStateHeadLongs) / 2 ||
      longCount != kScoreStateHeadLongs + 2 * int64_t{rows})
    return;
  auto* filter = CObject::New<CHierFilter>();
  if (filter == nullptr) return;
  InitScoreTypeFilter(filter);
  filter->SetFilterMode(longs[1]);
  COutlineList* outline = ScoreOutlineFromFile(model, filter, longs);
  if (outline == nullptr) {
    filter->Delete();
    return;
  }
  // The record takes ownership of the filter and outline, after deleting what it held. A score
  // picks them up from there through RestoreScoreState.
  ScoreStateRecord* r = DocGetScoreState(document);
  if (r->outline != nullptr) PtrListDeleteAll(r->outline);
  if (r->filter != nullptr) r->filter->Delete();
  r->filter = filter;
  r->outline = outline;
  r->zoomChoice = longs[2] >= 1 && longs[2] <= kScoreZoomChoices ? longs[2] : kScoreDefaultZoom;
}

const DocScoreStateFiling kScoreStateFiling = {&WriteScoreStateFiling, &ReadScoreStateFiling};

}  // namespace

// Connects the score to the script interpreter, the key-frame words and the document's filing.
// RemoveScoreWords undoes all three and resets the shared module state, including the pointer to
// the live score.
void InstallScoreWords() {
  BindScriptNatives(kScoreWords, static_cast<int32_t>(std::size(kScoreWords)));
  SetScoreAccess(&kScoreAccess);
  SetDocScoreStateFiling(&kScoreStateFiling);
}

void RemoveScoreWords() {
  UnbindScriptNatives(kScoreWords, static_cast<int32_t>(std::size(kScoreWords)));
  SetScoreAccess(nullptr);
  SetDocScoreStateFiling(nullptr);
  gScoreModule = ScoreModule{};
}
