/*
 * Holds one track's keys as a row of selectable time markers, with the stretches between them as
 * spans, both rebuilt from the track found through the target object's behaviour. Selection
 * changes go through the marker list and are mirrored to the track as key indices. A drag moves
 * only the markers; the track changes when ApplyMarkersToTrack writes the times back, records the
 * undo step and rebuilds the spans. The bar size and the time base's view range feed both the
 * pixel mapping and the crowding test, so markers built before a size or view change keep kinds
 * from the old scale. The current row and the cached selection extents are shared by all rows.
 */
#include "ui/TrackRow.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "anim/AnimErrors.h"
#include "anim/AutoKey.h"
#include "anim/Behaviour.h"
#include "anim/CGTimeBase.h"
#include "anim/Track.h"
#include "anim/TrackWords.h"
#include "core/DDNode.h"
#include "core/GlobVars.h"
#include "platform/korvath/Numbers.h"
#include "platform/win/Win.h"
#include "script/DDEntry.h"

namespace {

TrackRow* gCurrentRow = nullptr;
int32_t gShowTimeLine = 0;

// The cache the frozen extents answer from.
struct ExtentsCache {
  double first = -1.0, last = -1.0, before = 0.0, after = -1.0;
  int32_t any = 0;
} gExtents;

// Gives the time base's view as start and length, or 0 to 1 without a time base. A view of nearly
// no length becomes length 1, so callers can divide by it.
void VisibleRange(double* start, double* length) {
  const CGTimeBase* base = CurrentTimeBase();
  *start = base != nullptr ? base->GetViewStart() : 0.0;
  const double end = base != nullptr ? base->GetViewEnd() : 1.0;
  *length = std::fabs(end - *start) <= 0.00001 ? 1.0 : end - *start;
}

// The dictionary type of the attribute, -1 when the dictionary has no entry.
int32_t AttributeType(int32_t kind, int32_t id) {
  auto* dictionary = dynamic_cast<DDEntry*>(GetAppDataDict());
  const int32_t key[2] = {kind, id};
  DDEntry* entry = dictionary != nullptr ? dictionary->FindEntryByKey(key) : nullptr;
  return entry != nullptr ? entry->GetEntryKind() : -1;
}

// Discrete tracks give their value as a long at the start of the buffer.
int32_t ValueAsLong(Track* t, double time) {
  // Zeroed first, so the bytes read back are defined even where the track writes fewer values than
  // the buffer holds.
  double v[32] = {};
  t->ValueAtTime(time, v);
  int32_t out = 0;
  std::memcpy(&out, v, sizeof out);
  return out;
}

}  // namespace

int32_t TimeToRowX(double time, double start, double length, int32_t width) {
  // Written as a negated test so that a NaN length also returns 0.
  if (!(length > 0.0)) return 0;
  const double x = (time - start) / length * width;
  if (!std::isfinite(x)) return 0;
  // The clamp keeps far-off times inside the int32_t range, where the cast would otherwise be
  // undefined. For example, time 1 in a view from 0 of length 4 on width 200 gives x 50.
  return static_cast<int32_t>(std::clamp(x, -1e9, 1e9));
}

void TrackRow::Delete() {
  // Compared before the base class deletes the node, so GetCurrentScoreRow does not go on handing
  // out a deleted row.
  if (gCurrentRow == this) gCurrentRow = nullptr;
  TNode::Delete();
}

void TrackRow::InitTrackRow() {
  markers.clear();
  spans.clear();
  flags = kRowDrawSelection;
  thirdGroup = fourthGroup = 0;
  dirty = 1;
  extentsLive = 1;
}

int32_t TrackRow::IsKeySelected(int32_t i) const {
  return i >= 1 && i <= CountMarkers() ? markers[static_cast<size_t>(i - 1)].selected : 0;
}

void TrackRow::SetKeySelected(int32_t i, int32_t on) {
  if (i >= 1 && i <= CountMarkers()) markers[static_cast<size_t>(i - 1)].selected = on != 0 ? 1 : 0;
}

int32_t TrackRow::GetSelectedMarkerRange(int32_t* first, int32_t* last) const {
  *first = *last = -1;
  int32_t count = 0;
  for (int32_t i = 1; i <= CountMarkers(); ++i) {
    if (IsKeySelected(i) == 0) continue;
    if (*first < 0) *first = i;
    *last = i;
    ++count;
  }
  return count;
}

void TrackRow::SelectMarkerRange(int32_t first, int32_t last) {
  // A range that is partly outside the markers is refused whole, not trimmed.
  if (first < 1 || last > CountMarkers() || first > last) return;
  for (int32_t i = first; i <= last; ++i) SetKeySelected(i, 1);
}

int32_t TrackRow::GetMarkerKind(int32_t i) const {
  return i >= 1 && i <= CountMarkers() ? markers[static_cast<size_t>(i - 1)].kind : 0;
}

void TrackRow::SetMarkerKind(int32_t i, int32_t kind) {
  if (i >= 1 && i <= CountMarkers()) markers[static_cast<size_t>(i - 1)].kind = kind;
}

double TrackRow::GetMarkerTime(int32_t i) const {
  return i >= 1 && i <= CountMarkers() ? markers[static_cast<size_t>(i - 1)].time : 0.0;
}

int32_t TrackRow::GetSpan(int32_t i, int32_t* kind, double* start, double* end) const {
  if (i < 1 || i > CountSpans()) return 0;
  const KeySpan& s = spans[static_cast<size_t>(i - 1)];
  *kind = s.kind;
  *start = s.start;
  *end = s.end;
  return 1;
}

void TrackRow::SetSpan(int32_t i, int32_t kind, double start, double end) {
  if (i >= 1 && i <= CountSpans()) spans[static_cast<size_t>(i - 1)] = KeySpan{start, end, kind};
}

void TrackRow::FindMarkerBefore(double t, int32_t* i, double* time) const {
  *i = 0;
  // Runs to the end because the last match wins, which is the nearest earlier marker only while
  // the markers are in ascending order. Without a match the time is left untouched.
  for (int32_t k = 1; k <= CountMarkers(); ++k)
    if (GetMarkerTime(k) < t) {
      *i = k;
      *time = GetMarkerTime(k);
    }
}

void TrackRow::FindMarkerAfter(double t, int32_t* i, double* time) const {
  *i = 0;
  for (int32_t k = 1; k <= CountMarkers(); ++k)
    if (GetMarkerTime(k) > t) {
      *i = k;
      *time = GetMarkerTime(k);
      return;
    }
}

// Returns the previous setting so that a caller can restore it. While off, GetSelectionExtents
// repeats the last live result, whichever row produced it, so a live call on this row should come
// before freezing.
int32_t TrackRow::SetExtentsLive(int32_t on) {
  const int32_t previous = extentsLive;
  extentsLive = on;
  return previous;
}

int32_t TrackRow::GetSelectionExtents(double* first, double* last, double* before, double* after) {
  if (extentsLive != 0) {
    ExtentsCache c;
    bool inRun = false;
    // Starts at marker 2 to pass over the start marker. With keys at 0, 1, 2 and 3 and those at 1
    // and 2 selected, the result is first 1, last 2, before 0.001 and after 3.
    for (int32_t i = 2; i <= CountMarkers(); ++i) {
      const double t = GetMarkerTime(i);
      if (IsKeySelected(i) != 0) {
        if (!inRun) c.first = t;
        inRun = true;
        c.any = 1;
        c.last = t;
      } else if (!inRun) {
        // A key at exactly 0 is reported as 0.001, which keeps it apart from the 0.0 that means no
        // unselected key came before.
        c.before = t == 0.0 ? 0.001 : t;
      } else {
        // A following key at the same time as the run's last one leaves after at -1, the value for
        // none.
        if (t != c.last) c.after = t;
        break;
      }
    }
    gExtents = c;
  }
  *first = gExtents.first;
  *last = gExtents.last;
  *before = gExtents.before;
  *after = gExtents.after;
  return gExtents.any;
}

void TrackRow::GetRowTarget(CObject** object, int32_t* attribute, int32_t* index) const {
  *object = target;
  // The caller's attribute array needs room for two values, kind and then id.
  attribute[0] = attrKind;
  attribute[1] = attrId;
  *index = pointIndex;
}

int32_t TrackRow::IsMarkerVisible(double time) const {
  double s = 0.0, len = 1.0;
  VisibleRange(&s, &len);
  return time >= s && time <= s + len ? 1 : 0;
}

int32_t TrackRow::IsSpanVisible(double start, double end) const {
  double s = 0.0, len = 1.0;
  VisibleRange(&s, &len);
  // An overlap test in which touching counts: with a view from 2 to 6, a span from 0 to 2 is
  // visible.
  return start <= s + len && end >= s ? 1 : 0;
}

int32_t TrackRow::HitTestMarker(double t, double tolerance, int32_t* i) const {
  *i = -1;
  for (int32_t k = 2; k <= CountMarkers(); ++k) {
    if (std::fabs(GetMarkerTime(k) - t) > tolerance) continue;
    // Two neighbours both within reach cannot be told apart, so this returns 1 for a hit but
    // leaves the index at -1. Callers must check the index as well as the result.
    if (k + 1 <= CountMarkers() && std::fabs(GetMarkerTime(k + 1) - t) <= tolerance) {
      PostAnimError(kAnimErrAmbiguousKey);
      return 1;
    }
    *i = k;
    return 1;
  }
  return 0;
}

int32_t TrackRow::CanShiftSelection() const {
  int32_t first = -1, last = -1;
  if (GetSelectedMarkerRange(&first, &last) == 0) return 1;
  // Only the two ends of the run are looked at; a marker inside an ease at either end blocks the
  // whole shift. An empty selection counts as shiftable.
  return GetMarkerKind(first) == kMarkerInEase || GetMarkerKind(last) == kMarkerInEase ? 0 : 1;
}

void TrackRow::ShiftSelectedMarkers(double dt) {
  if (CanShiftSelection() == 0 || !std::isfinite(dt)) return;
  // May leave the markers out of time order; ApplyMarkersToTrack sorts them before writing.
  for (KeyMarker& m : markers)
    if (m.selected != 0) m.time += dt;
  dirty = 1;
}

void TrackRow::ToggleMarkerSelection(int32_t i, int32_t extend) {
  if (i < 1 || i > CountMarkers()) return;
  if (extend == 0)
    for (int32_t k = 1; k <= CountMarkers(); ++k)
      if (k != i) SetKeySelected(k, 0);
  SetKeySelected(i, IsKeySelected(i) == 0 ? 1 : 0);
  // A first key lying on the start marker's time follows the start marker's selection, since both
  // sit at the same place on the row.
  if (i == 1 && CountMarkers() >= 2 && GetMarkerTime(2) == GetMarkerTime(1)) SetKeySelected(2, IsKeySelected(1));
  int32_t first = -1, last = -1;
  for (int32_t k = 2; k <= CountMarkers(); ++k) {
    if (IsKeySelected(k) == 0) continue;
    if (first < 0) first = k;
    last = k;
  }
  // The selection is one run of keys, the track's as well as the row's.
  auto* node = dynamic_cast<DDNode*>(target);
  if (first < 0) {
    SetTrackKeySelection(node, attrKind, attrId, pointIndex, -1, -1);
  } else {
    // Marker 2 is key 0 of the track, hence the shift by two. With marker 2 selected and marker 5
    // added by extending, the track gets keys 0 to 3 and the next line fills in markers 3 and 4.
    SetTrackKeySelection(node, attrKind, attrId, pointIndex, first - 2, last - 2);
    SelectMarkerRange(first, last);
  }
  dirty = 1;
}

void TrackRow::MakeCurrent() { SetCurrentRow(this, 1); }

Track* TrackRow::TargetTrack(CObject* object, int32_t kind, int32_t id, int32_t index) const {
  auto* node = dynamic_cast<DDNode*>(object);
  auto* b = node != nullptr ? dynamic_cast<Behaviour*>(node->GetBehavior()) : nullptr;
  return b != nullptr ? b->FindTrack(kind, id, index, nullptr) : nullptr;
}

void TrackRow::SetRowTarget(CObject* object, int32_t kind, int32_t id, int32_t index) {
  BuildSpans(object, kind, id, index);
  BuildMarkers(object, kind, id, index);
  dirty = 1;
}

void TrackRow::BuildSpans(CObject* object, int32_t kind, int32_t id, int32_t index) {
  target = object;
  attrKind = kind;
  attrId = id;
  pointIndex = index;
  spans.clear();
  thirdGroup = fourthGroup = 0;
  // The target is stored and the old spans are dropped before this lookup, so a target without a
  // track leaves an empty row, not the previous track's spans.
  Track* t = TargetTrack(object, kind, id, index);
  if (t == nullptr) return;
  const int32_t n = t->GetKeyCount();
  auto T = [t](int32_t i) { return t->GetKeyTime(i); };
  const int32_t type = AttributeType(kind, id);
  // BuildMarkers does not count type 1 as discrete, so such a track gets on and off spans here but
  // ordinary key markers there.
  const bool discrete = type == 1 || type == 5 || type == 15;
  // The spans are laid down in groups: one still span from 0 to the last key, the segments between
  // keys, then on/off or ease spans, then straight segments. thirdGroup and fourthGroup hold the
  // 1-based index where the last two begin, 0 when empty.
  if (n > 0 && T(n - 1) != 0.0) spans.push_back({0.0, T(n - 1), kSpanStill});
  for (int32_t i = 0; i + 1 < n; ++i)
    if (T(i) != T(i + 1)) spans.push_back({T(i), T(i + 1), t->IsSegmentStill(i) != 0 ? kSpanStill : kSpanMoving});
  if (discrete) {
    int32_t previous = n >= 1 ? ValueAsLong(t, T(0)) : 0;
    int32_t state = n >= 1 && previous > 0 ? kSpanOn : kSpanOff;
    for (int32_t i = 0; i + 1 < n; ++i) {
      if (thirdGroup == 0) thirdGroup = CountSpans() + 1;
      spans.push_back({T(i), T(i + 1), state});
      const int32_t next = ValueAsLong(t, T(i + 1));
      // The state flips on each change of value between keys. Values 0, 1, 1, 0 at times 0 to 3
      // give off, on, on.
      if (next != previous) state = state == kSpanOn ? kSpanOff : kSpanOn;
      previous = next;
    }
  } else {
    for (int32_t j = 0; j < t->CountEaseSpans(); ++j) {
      int32_t hasOut = 0, hasIn = 0;
      double pout = 0.0, pin = 0.0, a = 0.0, b = 0.0;
      if (t->GetEaseSpan(j, &hasOut, &hasIn, &pout, &pin, &a, &b) == 0) continue;
      if (hasIn != 0) {
        if (thirdGroup == 0) thirdGroup = CountSpans() + 1;
        // pin and pout are percentages of the ease's length. An ease from 2 to 6 with pin 25 and
        // pout 50 gives an ease-in span from 2 to 3 and an ease-out span from 4 to 6.
        spans.push_back({a, a + (b - a) * pin * 0.01, kSpanEaseIn});
      }
      if (hasOut != 0) {
        if (thirdGroup == 0) thirdGroup = CountSpans() + 1;
        spans.push_back({b - (b - a) * pout * 0.01, b, kSpanEaseOut});
      }
    }
  }
  for (int32_t i = 0; i + 1 < n; ++i)
    if (T(i) != T(i + 1) && t->ClassifySegment(i) == 2) {
      if (fourthGroup == 0) fourthGroup = CountSpans() + 1;
      spans.push_back({T(i), T(i + 1), kSpanStraight});
    }
}

void TrackRow::BuildMarkers(CObject* object, int32_t kind, int32_t id, int32_t index) {
  target = object;
  attrKind = kind;
  attrId = id;
  pointIndex = index;
  // Rebuilding drops the selection as well, since each new marker starts unselected.
  markers.clear();
  if (kind != 0 || id != 0) markers.push_back({0.0, kMarkerStart, 0});
  Track* t = TargetTrack(object, kind, id, index);
  if (t == nullptr) return;
  const int32_t type = AttributeType(kind, id);
  const bool discrete = type == 5 || type == 15;
  // The passes below start here so that the start marker keeps its kind.
  const size_t firstKey = markers.size();
  for (int32_t i = 0; i < t->GetKeyCount(); ++i)
    markers.push_back({t->GetKeyTime(i), discrete ? kMarkerDiscrete : kMarkerKey, 0});
  if (!discrete) {
    for (int32_t j = 0; j < t->CountEaseSpans(); ++j) {
      int32_t hasOut = 0, hasIn = 0;
      double pout = 0.0, pin = 0.0, a = 0.0, b = 0.0;
      if (t->GetEaseSpan(j, &hasOut, &hasIn, &pout, &pin, &a, &b) == 0) continue;
      for (size_t k = firstKey; k < markers.size(); ++k)
        if (a < markers[k].time && markers[k].time < b) markers[k].kind = kMarkerInEase;
    }
  }
  double s = 0.0, len = 1.0;
  VisibleRange(&s, &len);
  // A fifth of a pixel in time. A view of length 10 on a scale where width - 1 plus the scroll bar
  // is 500 gives 0.004. Without a bar the tolerance is the whole view length, so neighbouring keys
  // count as crowded unless they lie further apart than that.
  const double tolerance = barWidth > 0 ? len / (5.0 * (barWidth - 1 + GetSystemMetrics(SM_CXVSCROLL))) : len;
  for (size_t k = firstKey; k + 1 < markers.size(); ++k)
    if (std::fabs(markers[k + 1].time - markers[k].time) <= tolerance) {
      // This pass runs last, so crowding replaces the discrete and in-ease kinds set above.
      markers[k].kind = kMarkerCrowded;
      markers[k + 1].kind = kMarkerCrowded;
    }
}

void TrackRow::ApplyMarkersToTrack(CObject* object, int32_t kind, int32_t id, int32_t index) {
  target = object;
  attrKind = kind;
  attrId = id;
  pointIndex = index;
  auto* node = dynamic_cast<DDNode*>(object);
  auto* b = node != nullptr ? dynamic_cast<Behaviour*>(node->GetBehavior()) : nullptr;
  Track* t = b != nullptr ? b->FindTrack(kind, id, index, nullptr) : nullptr;
  if (t == nullptr || markers.empty()) return;
  // Keys keep ascending times whatever order a drag left the markers in.
  const bool hasStart = (kind != 0 || id != 0) && markers.front().kind == kMarkerStart;
  // The start marker stays out of the sort because a key dragged below 0 would otherwise land in
  // front of it and break the marker-to-key numbering. The stable sort keeps keys with equal times
  // in their order.
  std::stable_sort(markers.begin() + (hasStart ? 1 : 0), markers.end(),
                   [](const KeyMarker& x, const KeyMarker& y) { return x.time < y.time; });
  // Cloned before the first key is touched, because this copy is the state the undo step returns
  // to.
  auto* before = static_cast<Track*>(t->Clone());
  // Rebuilding is off while the times go in one by one, when the keys can be briefly out of order,
  // and on again before the times are normalized and the timing curve is built.
  t->EnableRebuild(0);
  int32_t first = -1, last = -1;
  int32_t k = 0;
  for (int32_t i = 1; i <= CountMarkers(); ++i) {
    if (IsKeySelected(i) != 0) {
      if (first < 0) first = i;
      last = i;
    }
    if (i == 1 && hasStart) continue;
    // Times are handed out by position in the sorted list, and those below 0 are raised to 0.
    if (k < t->GetKeyCount()) t->SetKeyTime(k++, std::max(0.0, GetMarkerTime(i)));
  }
  t->EnableRebuild(1);
  t->NormalizeKeyTimes();
  t->BuildTimingCurve();
  RecordTrackUndo(node, before, t->attrKind, t->attrId, t->pointIndex);
  b->MarkForUpdate();
  // Only the spans are rebuilt; BuildMarkers would clear the selection that is restored below.
  BuildSpans(object, kind, id, index);
  if (first > 0) {
    // The start marker has no key in the track, so a run beginning there is cut to begin at marker
    // 2. If it was the only marker selected, first passes last and no selection is written.
    if (first == 1 && hasStart) ++first;
    if (first <= last) {
      SelectMarkerRange(first, last);
      t->SetSelStartKey(first - 2);
      t->SetSelEndKey(last - 2);
    }
  }
  dirty = 1;
}

int32_t TrackRow::FindMarkerAtTime(double t) const {
  for (int32_t i = 1; i <= CountMarkers(); ++i)
    if (FpRCmp(GetMarkerTime(i), t) == 0) return i;
  return -1;
}

void TrackRow::SetBarSize(int32_t width, int32_t height) {
  barWidth = std::max(0, width);
  barHeight = std::max(0, height);
}

int32_t TrackRow::ScaleWidth() const { return barWidth + GetSystemMetrics(SM_CXVSCROLL); }

int32_t TrackRow::TimeToX(double time) const {
  double s = 0.0, len = 1.0;
  VisibleRange(&s, &len);
  return TimeToRowX(time, s, len, ScaleWidth());
}

TrackRow* GetCurrentScoreRow() { return gCurrentRow; }

void SetCurrentRow(TrackRow* row, int32_t selectAll) {
  if (gCurrentRow != row) {
    if (gCurrentRow != nullptr)
      for (KeyMarker& m : gCurrentRow->markers) m.selected = 0;
    gCurrentRow = row;
  }
  if (row == nullptr || selectAll == 0 || row->markers.empty()) return;
  for (KeyMarker& m : row->markers) m.selected = 1;
  // The start marker is cleared so that the toggle turns it back on. With extend set, the toggle
  // keeps the other markers selected and passes the whole run on to the track.
  row->SetKeySelected(1, 0);
  row->ToggleMarkerSelection(1, 1);
}

void SetShowTimeLine(int32_t on) { gShowTimeLine = on != 0 ? 1 : 0; }
int32_t GetShowTimeLine() { return gShowTimeLine; }
