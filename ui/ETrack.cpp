/*
 * Paints one row of animation keys and spans and turns the mouse into key selection and key drags.
 * HandleMessage sends a button press to Press, which looks for a marker under the pointer and
 * takes the capture; Move needs that capture to work out a time shift, and Release applies it to
 * the row. The three share gTrackDrag as well as the bar's own hit, isDragging and pressFraction.
 * Each report to the score may destroy the bar, so the handlers hold a KeptObject and test it
 * before touching members again.
 */
#include "ui/ETrack.h"

#include <algorithm>
#include <cmath>

#include "anim/CGTimeBase.h"
#include "app/EPanel.h"
#include "app/MainFrame.h"
#include "core/GlobVars.h"
#include "platform/win/Gdi.h"
#include "platform/win/Win.h"
#include "ui/TrackRow.h"

namespace {

// One drag at a time across all bars.
struct TrackDrag {
  // Nonzero from the press that takes the mouse until Release or Delete; Move and Release do
  // nothing without it.
  int32_t capture = 0;
  int32_t x0 = 0, y0 = 0;
  // View start at the press, time under the pointer then, and three pixels expressed as time.
  double s0 = 0, t0 = 0, tolerance = 0;
  // Pixels from the press point to the first selected key, so that the keys keep their distance
  // from the pointer.
  double offset = 0;
  // The rectangle last drawn, kept because drawing the same one again is what removes it.
  int32_t feedback[4] = {};
  int32_t feedbackShown = 0;
  double delta = 0, minimum = 0, maximum = 0;
} gTrackDrag;

// A null name with a zero number closes each table; a null name with a nonzero number is an entry
// given by its number.
constexpr PopupCommand kTrackPlayingMenu[] = {{"AnimPlay", 0},        {"AnimStop", 0},        {"AnimRewind", 0},
                                              {"AnimStepBack", 0},    {"AnimStepForward", 0}, {"AnimFastForward", 0},
                                              {nullptr, 0}};
// Cut, copy, paste and clear of the Edit menu, then the key and motion commands.
constexpr PopupCommand kTrackEditMenu[] = {{nullptr, 45},         {nullptr, 46},        {nullptr, 47},      {nullptr, 48},
                                           {"Sep", 0},            {"AnimInsertKey", 0}, {"AnimPrevKey", 0}, {"AnimNextKey", 0},
                                           {"Sep", 0},            {"AnimRepeat", 0},    {"renderMotion", 0}, {"renderInterpol", 0},
                                           {nullptr, 0}};
constexpr int32_t kTrackEditMenuGroup = 41;

// Dragged keys stop this far short of a neighbour, so two keys never share a time through a drag.
constexpr double kTrackKeyGap = 0.001;
constexpr double kTrackNoLimit = 100000.0;

// Without a time base the view is 0 to 1, which leaves callers a nonzero length to divide by.
void TrackViewRange(double* start, double* length, double* end) {
  const CGTimeBase* base = CurrentTimeBase();
  *start = base != nullptr ? base->GetViewStart() : 0.0;
  *end = base != nullptr ? base->GetViewEnd() : 1.0;
  *length = base != nullptr ? base->ViewLength() : 1.0;
}

// The high bit tells that the key is down; the low bit is only its toggle state.
bool TrackKeyHeld(int32_t vk) { return (GetKeyState(vk) & 0x8000) != 0; }

// LineTo leaves out the end pixel and leaves the pen position at x1, y1, which DrawOneMarker uses
// to continue a line.
void TrackBarLine(HDC dc, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  MoveToEx(dc, x0, y0, nullptr);
  LineTo(dc, x1, y1);
}

COLORREF TrackSpanColour(int32_t kind) {
  switch (kind) {
    case kSpanMoving: return RGB(192, 192, 192);
    case kSpanOn: return RGB(128, 128, 128);
    case kSpanOff: return RGB(192, 192, 192);
    default: return RGB(255, 255, 255);
  }
}

void DrawOneSpan(TrackRow* row, const KeySpan& s, HDC dc, int32_t height, double selFirst, double selLast, bool anySel) {
  const int32_t x0 = row->TimeToX(s.start), x1 = row->TimeToX(s.end);
  // A height of 24 gives top 3 and bottom 20, so 17 pixel rows for an ease.
  const int32_t top = height / 8, bottom = height - 1 - height / 8;
  const int32_t band = std::max(bottom - top, 1);
  switch (s.kind) {
    case kSpanEaseIn:
    case kSpanEaseOut: {
      HPEN pen = CreatePen(PS_SOLID, 1, RGB(140, 140, 140));
      HGDIOBJ old = SelectObject(dc, pen);
      // Both eases are wide at the top and narrow to nothing at the bottom, ease-in along the left
      // edge and ease-out along the right. Halfway down, with x0 10 and x1 50, ease-in draws 10 to
      // 30 and ease-out 30 to 50.
      for (int32_t i = 1; i <= band; ++i) {
        const double f = static_cast<double>(i) / band;
        if (s.kind == kSpanEaseIn) TrackBarLine(dc, x0, top + i, x0 + static_cast<int32_t>((1.0 - f) * (x1 - x0)), top + i);
        else TrackBarLine(dc, x0 + static_cast<int32_t>(f * (x1 - x0)), top + i, x1, top + i);
      }
      // A pen or brush must be out of the device context before it is deleted, hence the old one
      // goes back first here and below.
      SelectObject(dc, old);
      DeleteObject(pen);
      break;
    }
    case kSpanStraight: {
      HPEN pen = CreatePen(PS_SOLID, 1, RGB(0, 0, 127));
      HGDIOBJ old = SelectObject(dc, pen);
      TrackBarLine(dc, x0, (top + bottom) / 2, x1, (top + bottom) / 2);
      SelectObject(dc, old);
      DeleteObject(pen);
      break;
    }
    default: {
      // Highlighted only when the whole span lies inside the selection of the current row.
      const bool selected = anySel && row == GetCurrentScoreRow() && s.start >= selFirst && s.end <= selLast;
      // The highlight brush belongs to the system, so only the created one is deleted below.
      HBRUSH brush = selected ? GetSysColorBrush(COLOR_HIGHLIGHT) : CreateSolidBrush(TrackSpanColour(s.kind));
      HGDIOBJ oldBrush = SelectObject(dc, brush);
      HGDIOBJ oldPen = SelectObject(dc, GetStockObject(BLACK_PEN));
      Rectangle(dc, x0, top, x1, bottom + 1);
      SelectObject(dc, oldPen);
      SelectObject(dc, oldBrush);
      if (!selected) DeleteObject(brush);
      break;
    }
  }
}

void DrawOneMarker(TrackRow* row, const KeyMarker& m, HDC dc, int32_t height) {
  const int32_t top = 0, bottom = height - 1;
  // The start marker sits at the left edge whatever its time. For height 21, h is 18 and the
  // points run (0,1), (4,1), (13,10), (4,19), (0,19): a tag pointing right.
  if (m.kind == kMarkerStart) {
    const int32_t h = (bottom - 1) - (top + 1);
    const POINT p[5] = {{0, top + 1}, {h / 4, top + 1}, {h / 4 + h / 2, h / 2 + 1}, {h / 4, bottom - 1}, {0, bottom - 1}};
    HBRUSH grey = CreateSolidBrush(RGB(192, 192, 192));
    HGDIOBJ oldBrush = SelectObject(dc, grey);
    HGDIOBJ oldPen = SelectObject(dc, GetStockObject(BLACK_PEN));
    Polygon(dc, p, 5);
    SelectObject(dc, oldPen);
    SelectObject(dc, oldBrush);
    DeleteObject(grey);
    return;
  }
  const int32_t x = row->TimeToX(m.time);
  // Stays null for other kinds, which use the stock white brush; the null also tells the end of
  // the function that there is nothing to delete.
  HBRUSH fill = m.kind == kMarkerInEase ? CreateSolidBrush(RGB(128, 128, 128)) : HBRUSH{0};
  HGDIOBJ oldBrush = SelectObject(dc, fill != 0 ? fill : static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  HGDIOBJ oldPen = SelectObject(dc, GetStockObject(WHITE_PEN));
  Rectangle(dc, x, top + 1, x + 3, bottom);
  SelectObject(dc, GetStockObject(BLACK_PEN));
  TrackBarLine(dc, x - 1, bottom - 1, x - 1, top);
  TrackBarLine(dc, x, top, x + 3, top);
  TrackBarLine(dc, x + 3, top + 1, x + 3, bottom);
  TrackBarLine(dc, x, bottom, x + 3, bottom);
  HPEN shadow = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_BTNSHADOW));
  SelectObject(dc, shadow);
  TrackBarLine(dc, x + 4, top + 2, x + 4, bottom - 1);
  // Goes on from where the shadow line above ended, closing the lower right corner.
  LineTo(dc, x + 3, bottom);
  if (m.selected != 0) {
    HPEN mark = CreatePen(PS_SOLID, 1, m.kind == kMarkerInEase ? RGB(0, 0, 255) : RGB(255, 0, 0));
    SelectObject(dc, mark);
    TrackBarLine(dc, x + 1, top + 2, x + 1, bottom - 1);
    TrackBarLine(dc, x, top + 4, x, bottom - 3);
    TrackBarLine(dc, x + 2, top + 4, x + 2, bottom - 3);
    // Takes the mark pen out of the context so that it can be deleted.
    SelectObject(dc, shadow);
    DeleteObject(mark);
  }
  SelectObject(dc, oldPen);
  SelectObject(dc, oldBrush);
  DeleteObject(shadow);
  if (fill != 0) DeleteObject(fill);
}

}  // namespace

// Later steps paint over earlier ones: frame, selection band, spans, markers, then the time line
// on top. A null or empty row gets the frame alone.
void DrawTrackRow(TrackRow* row, HDC dc, int32_t width, int32_t height) {
  HPEN frame = CreatePen(PS_SOLID, 1, RGB(127, 127, 127));
  HGDIOBJ oldPen = SelectObject(dc, frame);
  HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(WHITE_BRUSH));
  Rectangle(dc, 0, 0, width, height);
  SelectObject(dc, oldBrush);
  SelectObject(dc, oldPen);
  DeleteObject(frame);
  if (row == nullptr || (row->markers.empty() && row->spans.empty())) return;
  double first = -1, last = -1, before = 0, after = -1;
  const bool anySel = row->GetSelectionExtents(&first, &last, &before, &after) != 0;
  if ((row->GetRowFlags() & kRowDrawSelection) != 0 && anySel && row == GetCurrentScoreRow() && first != last) {
    // Clamped so that a selection reaching outside the view still fills to the edge: at width 200,
    // -30 and 250 become 0 and 199.
    const int32_t a = std::clamp(row->TimeToX(first), 0, width - 1);
    const int32_t b = std::clamp(row->TimeToX(last), 0, width - 1);
    HGDIOBJ ob = SelectObject(dc, GetSysColorBrush(COLOR_HIGHLIGHT));
    HGDIOBJ op = SelectObject(dc, GetStockObject(BLACK_PEN));
    Rectangle(dc, a, 1, b + 1, height - 1);
    SelectObject(dc, op);
    SelectObject(dc, ob);
  }
  double s = 0, len = 1, e = 1;
  TrackViewRange(&s, &len, &e);
  // Spans need only overlap the view, so one from 1 to 3 shows in a view of 2 to 4; markers must
  // have their time inside it, except the start marker.
  for (const KeySpan& span : row->spans)
    if (span.end >= s && span.start <= e) DrawOneSpan(row, span, dc, height, first, last, anySel);
  for (const KeyMarker& m : row->markers)
    if (m.kind == kMarkerStart || (m.time >= s && m.time <= e)) DrawOneMarker(row, m, dc, height);
  if (GetShowTimeLine() != 0) {
    const CGTimeBase* base = CurrentTimeBase();
    // One pixel right of the time, which is the centre line of a marker standing there.
    const int32_t x = row->TimeToX(base != nullptr ? base->GetCurrent() : 0.0) + 1;
    HGDIOBJ op = SelectObject(dc, GetStockObject(BLACK_PEN));
    TrackBarLine(dc, x, 0, x, height);
    SelectObject(dc, op);
  }
}

void ResetTrackBarState() { gTrackDrag = TrackDrag{}; }

TypeTag ETrack::GetTag() const { return kTagETrack; }

void ETrack::Delete() {
  // The capture is given up only if this bar holds it, as another bar may be the one dragging.
  if (gTrackDrag.capture != 0 && window != 0 && GetCapture() == window) {
    ReleaseCapture();
    gTrackDrag.capture = 0;
  }
  if (trackRow != nullptr) {
    trackRow->Delete();
    trackRow = nullptr;
  }
  EEnclos::Delete();
}

void ETrack::BuildFromTemplate(LnkTmplt* item, EWindow* parentInstance, EWindow*, EWindow* previous) {
  hit = isDragging = 0;
  background = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
  if (!BuildPaintedControl(this, item, parentInstance, previous, 0, "", WS_CHILD)) return;
  ShowVariable();
}

void ETrack::SetTrackRow(TrackRow* row) {
  trackRow = row;
  if (row != nullptr && window != 0) {
    RECT c{};
    GetClientRect(window, &c);
    row->SetBarSize(c.right, c.bottom);
  }
}

// Never below 1, since callers divide by it. A client width of 300 and a scroll bar of 17 give
// 317.
int32_t ETrack::ScaleWidth() const {
  RECT c{};
  if (window != 0) GetClientRect(window, &c);
  return std::max<int32_t>(1, c.right + GetSystemMetrics(SM_CXVSCROLL));
}

void ETrack::ShowVariable() {
  if (const auto* v = static_cast<const double*>(ControlVariable(this, MakeTag("REAL")))) {
    // Tested for finiteness first because clamp would let a NaN through.
    value = std::isfinite(*v) ? std::clamp(*v, 0.0, 1.0) : 0.0;
    ReportChildChanged(this);
    if (window != 0) InvalidateRect(window, nullptr, TRUE);
  }
}

void ETrack::RedrawRow() {
  if (window == 0) return;
  // Only marks the bar for the next paint; no erase is needed as DrawTrackRow fills the whole
  // client area.
  InvalidateRect(window, nullptr, FALSE);
}

void ETrack::Press(int32_t px, int32_t py, WPARAM keys) {
  KeptObject<ETrack> self = this;
  gTrackDrag.delta = 0;
  isDragging = 0;
  gTrackDrag.x0 = px;
  gTrackDrag.y0 = py;
  const int32_t wt = ScaleWidth();
  const int32_t x = std::clamp(px, 0, wt);
  double s = 0, len = 1, e = 1;
  TrackViewRange(&s, &len, &e);
  // With wt 400 and a view from 2 to 6, a press at 102 gives 0.255 and the time 3.02.
  pressFraction = value = static_cast<double>(x) / wt;
  gTrackDrag.s0 = s;
  gTrackDrag.t0 = s + pressFraction * len;
  if (x == 0 || x == wt) {
    changeCode = x == 0 ? kTrackAtLeftEnd : kTrackAtRightEnd;
    ReportChildChanged(this);
    if (self.Get() == nullptr) return;
    // The report may have scrolled the view, so the range is read again.
    TrackViewRange(&s, &len, &e);
  }
  if (gTrackDrag.capture != 0) return;
  gTrackDrag.tolerance = 3.0 * len / wt;
  hit = 0;
  if (trackRow != nullptr) {
    int32_t i = -1;
    hit = trackRow->HitTestMarker(gTrackDrag.t0, gTrackDrag.tolerance, &i) != 0 ? 1 : 0;
    const bool shift = (keys & MK_SHIFT) != 0;
    // A plain click on an already selected key of the current row changes nothing, so that a group
    // can be grabbed and dragged. Markers 0 and 1 can be hit but are not toggled here.
    if (hit != 0 && i > 1 && (shift || trackRow->IsKeySelected(i) == 0 || trackRow != GetCurrentScoreRow())) {
      changeCode = kTrackRowClicked;
      ReportChildChanged(this);
      // The report may also have taken the row away.
      if (self.Get() == nullptr || trackRow == nullptr) return;
      if (trackRow != GetCurrentScoreRow()) SetCurrentRow(trackRow, 0);
      trackRow->ToggleMarkerSelection(i, shift ? 1 : 0);
    }
    if (hit != 0) SetCurrentRow(trackRow, 0);
  }
  RECT c{};
  GetClientRect(window, &c);
  if (px >= 0 && py >= 0 && px < c.right && py < c.bottom) {
    SetCapture(window);
    gTrackDrag.capture = 1;
  }
  RedrawRow();
}

void ETrack::Move(int32_t px, WPARAM keys) {
  // The left button is required, so a right press takes the capture but moves no keys.
  if (gTrackDrag.capture == 0 || GetCapture() != window || (keys & MK_LBUTTON) == 0 || trackRow == nullptr) return;
  KeptObject<ETrack> self = this;
  double first = -1, last = -1, before = 0, after = -1;
  if (trackRow->GetSelectionExtents(&first, &last, &before, &after) == 0) return;
  double s = 0, len = 1, e = 1;
  TrackViewRange(&s, &len, &e);
  const int32_t wt = ScaleWidth();
  RECT c{};
  GetClientRect(window, &c);
  int32_t xf = TimeToRowX(first, gTrackDrag.s0, len, wt), xl = TimeToRowX(last, gTrackDrag.s0, len, wt);
  // A single key has no width; six pixels make its drag frame visible.
  if (xf == xl) {
    xf -= 3;
    xl += 3;
  }
  // First key at 3, view 2 to 6, wt 400: the key is at pixel 100, and a press at 102 gives -2.
  // Moving to 202 then gives cx 200, f 4 and a shift of 1.
  gTrackDrag.offset = (first - gTrackDrag.s0) / len * wt - pressFraction * wt;
  double cx = std::clamp(px + gTrackDrag.offset, 0.0, static_cast<double>(wt));
  double p = cx / wt;
  double f = s + p * len;
  bool scrolled = false;
  // Scrolls only while there is room to drag into: the previous key lies before the view, or the
  // next key lies beyond it or does not exist.
  if ((cx <= 0.0 && s > before) || (cx >= wt && (after < 0 || after > e))) {
    changeCode = cx <= 0.0 ? kTrackAtLeftEnd : kTrackAtRightEnd;
    ReportChildChanged(this);
    if (self.Get() == nullptr) return;
    TrackViewRange(&s, &len, &e);
    f = s + p * len;
    scrolled = true;
  }
  const CGTimeBase* base = CurrentTimeBase();
  const int32_t fps = base != nullptr ? std::max(base->GetFPS(), 1) : 30;
  // Snapping is off while X is held and in views no longer than two frames.
  if (!TrackKeyHeld('X') && 2.0 / fps < len && base != nullptr) {
    if (base->GetTimeMode() == 1) {
      f = base->FrameToTime(base->TimeToFrame(f));
    } else {
      // Snaps to tenths of the view within 8 pixels. With wt 400, g is 40: 75 and 83 both go to
      // the second tenth, 100 stays free.
      const int32_t g = std::max(wt / 10, 1);
      const int32_t ic = static_cast<int32_t>(cx);
      const int32_t m = ic / g;
      if (g - ic % g <= 8) f = s + 0.1 * (m + 1) * len;
      else if (ic % g <= 8) f = s + 0.1 * m * len;
    }
  }
  // A drag starts after more than two pixels of travel from a press on the selection, and then
  // lasts until Release even if the pointer comes back.
  if (isDragging == 0) {
    const bool onSelection = gTrackDrag.t0 + gTrackDrag.tolerance >= first && gTrackDrag.t0 - gTrackDrag.tolerance <= last;
    if (std::abs(px - gTrackDrag.x0) > 2 && onSelection) {
      isDragging = 1;
      gTrackDrag.feedbackShown = 0;
    }
  }
  // Selection 2 to 3 between keys at 1 and 5 may shift from -0.999 to 1.999; a pull to 6 is cut to
  // 1.999.
  gTrackDrag.minimum = before - first + kTrackKeyGap;
  gTrackDrag.maximum = after < 0 ? kTrackNoLimit : after - last - kTrackKeyGap;
  // The inner max keeps the bounds in order, which clamp requires. When the neighbours leave no
  // room, delta then exceeds maximum and the test below, like the one in Release, refuses the
  // shift.
  gTrackDrag.delta = f == first ? 0.0 : std::clamp(f - first, gTrackDrag.minimum, std::max(gTrackDrag.minimum, gTrackDrag.maximum));
  if (isDragging != 0 && gTrackDrag.minimum <= gTrackDrag.delta && gTrackDrag.delta <= gTrackDrag.maximum) {
    if (gTrackDrag.feedbackShown != 0 && !scrolled) XorFrameRect(gTrackDrag.feedback);
    const int32_t m = TimeToRowX(first + gTrackDrag.delta, gTrackDrag.s0, len, wt) - TimeToRowX(first, gTrackDrag.s0, len, wt);
    const int32_t r[4] = {xf + m, 1, xl + m, static_cast<int32_t>(c.bottom) - 2};
    std::copy(r, r + 4, gTrackDrag.feedback);
    XorFrameRect(gTrackDrag.feedback);
    gTrackDrag.feedbackShown = 1;
  }
}

void ETrack::Release(int32_t px) {
  if (gTrackDrag.capture == 0 || GetCapture() != window) return;
  KeptObject<ETrack> self = this;
  ReleaseCapture();
  gTrackDrag.capture = 0;
  const int32_t wt = ScaleWidth();
  bool report = true;
  if (isDragging != 0 && gTrackDrag.minimum <= gTrackDrag.delta && gTrackDrag.delta <= gTrackDrag.maximum) {
    // The frame goes before the keys shift, while the pixels under it are still those it was drawn
    // on.
    if (gTrackDrag.feedbackShown != 0) XorFrameRect(gTrackDrag.feedback);
    gTrackDrag.feedbackShown = 0;
    // Follows the pointer unsnapped; the keys move by delta, which is snapped and limited.
    value = std::clamp(std::min(px + gTrackDrag.offset, static_cast<double>(wt)) / wt, 0.0, 1.0);
    if (trackRow != nullptr) trackRow->ShiftSelectedMarkers(gTrackDrag.delta);
    changeCode = kTrackKeysDragged;
  } else if (isDragging == 0 && hit == 0) {
    if (trackRow != nullptr) {
      SetCurrentRow(trackRow, 0);
      int32_t first = -1, last = -1;
      // Each toggled with extend: the run shrinks from its front until none is left.
      while (trackRow->GetSelectedMarkerRange(&first, &last) > 0) trackRow->ToggleMarkerSelection(first, 1);
    }
    changeCode = kTrackRowClicked;
  } else if (isDragging != 0) {
    // A drag without room moves no key but is still reported as one.
    if (gTrackDrag.feedbackShown != 0) XorFrameRect(gTrackDrag.feedback);
    gTrackDrag.feedbackShown = 0;
    changeCode = kTrackKeysDragged;
  } else {
    // A click on a marker without a drag: Press has already reported it if it changed the
    // selection.
    report = false;
  }
  // Cleared before the report, so that whatever it sets off finds the bar idle.
  hit = isDragging = 0;
  if (report) ReportChildChanged(this);
  if (self.Get() != nullptr) RedrawRow();
}

void ETrack::HandleCommand(int32_t command) {
  // Outside edit mode the nearest control among the parents takes the command; with none, the base
  // class does.
  if (!GetEditUI())
    for (TNode* n = parent; n != nullptr && ObjectDerivesFrom(n, kTagEWindow); n = n->parent)
      if (ObjectDerivesFrom(n, kTagEControl)) {
        static_cast<EControl*>(n)->HandleCommand(command);
        return;
      }
  EEnclos::HandleCommand(command);
}

void ETrack::ContextMenu(int32_t x, int32_t y) {
  if (window == 0) return;
  KeptObject<ETrack> self = this;
  const bool playing = GetAnimPlaying() != 0;
  // During playback nothing is reported, so opening the menu does not change the current row.
  if (!playing) {
    changeCode = kTrackRowClicked;
    ReportChildChanged(this);
    if (self.Get() == nullptr) return;
    // The description's key commands, then the edit commands, show what they can do
    // to the row now current.
    UpdateAllMenus();
    for (TNode* n = parent; n != nullptr && ObjectDerivesFrom(n, kTagEWindow); n = n->parent)
      if (ObjectDerivesFrom(n, kTagEControl)) {
        static_cast<EControl*>(n)->UpdateMenuGroup(kTrackEditMenuGroup);
        break;
      }
  }
  POINT at{x + 1, y + 1};
  // The popup is placed in screen coordinates.
  ClientToScreen(window, &at);
  TrackTablePopupMenu(this, playing ? kTrackPlayingMenu : kTrackEditMenu, at.x, at.y, 0);
}

LRESULT ETrack::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  // Sign extended, because under capture the pointer can be left of or above the bar: 0xFFF6 is
  // -10.
  const int32_t x = static_cast<int16_t>(lParam & 0xFFFF), y = static_cast<int16_t>((lParam >> 16) & 0xFFFF);
  if (message == WM_SIZE) {
    if (trackRow != nullptr) trackRow->SetBarSize(static_cast<int32_t>(lParam & 0xFFFF), static_cast<int32_t>((lParam >> 16) & 0xFFFF));
    return EEnclos::HandleMessage(message, wParam, lParam);
  }
  if (message == WM_PAINT && window != 0) {
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(window, &paint);
    if (dc != 0) {
      RECT c{};
      GetClientRect(window, &c);
      DrawTrackRow(trackRow, dc, c.right, c.bottom);
      if (GetEditUI()) DrawEditSelection(this, dc);
    }
    EndPaint(window, &paint);
    return 0;
  }
  if (message == WM_ERASEBKGND) {
    FillControlClient(this, static_cast<HDC>(wParam), static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    return 1;
  }
  // Sizing, painting and erasing above work in both modes; in edit mode the mouse goes to the base
  // class instead of the keys.
  if (GetEditUI()) return EEnclos::HandleMessage(message, wParam, lParam);
  switch (message) {
    case WM_LBUTTONDOWN:
    // The right button selects like the left, so the menu acts on the key under the pointer.
    case WM_RBUTTONDOWN:
      Press(x, y, wParam);
      return 0;
    case WM_MOUSEMOVE:
      Move(x, wParam);
      return 0;
    case WM_LBUTTONUP:
      Release(x);
      return 0;
    case WM_RBUTTONUP: {
      KeptObject<ETrack> self = this;
      Release(x);
      // The report in Release may have destroyed the bar.
      if (self.Get() != nullptr) ContextMenu(x, y);
      return 0;
    }
    default:
      return EEnclos::HandleMessage(message, wParam, lParam);
  }
}
