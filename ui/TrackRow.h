#pragma once
// One row of the score: the keys of one track (an object's behaviour, an attribute
// and a point index) as key markers, and what happens between them as key spans. It
// keeps which keys are selected (only on the current row, always one run of keys),
// hit-tests times against the keys, shifts the selected keys while they are dragged
// and writes the new key times back into the track with an undo step.
//
// Marker indices are 1-based; with the start marker present (any attribute but 0, 0)
// key k of the track is marker k + 2.

#include <cstdint>
#include <vector>

#include "core/TNode.h"

class CObject;
class Track;

// Marker kinds.
inline constexpr int32_t kMarkerKey = 1;
inline constexpr int32_t kMarkerInEase = 2;
inline constexpr int32_t kMarkerDiscrete = 3;
inline constexpr int32_t kMarkerCrowded = 4;
inline constexpr int32_t kMarkerStart = 5;
// Span kinds.
inline constexpr int32_t kSpanEaseIn = 0;
inline constexpr int32_t kSpanEaseOut = 1;
inline constexpr int32_t kSpanStill = 2;
inline constexpr int32_t kSpanStraight = 3;
inline constexpr int32_t kSpanMoving = 5;
inline constexpr int32_t kSpanInitial = 6;
inline constexpr int32_t kSpanOn = 7;
inline constexpr int32_t kSpanOff = 8;
// Row flags.
inline constexpr int32_t kRowDrawSelection = 0x1;
inline constexpr int32_t kRowDrawXor = 0x2;

struct KeyMarker {
  double time = 0.0;
  int32_t kind = kMarkerKey;
  int32_t selected = 0;
};

struct KeySpan {
  double start = 0.0;
  double end = 0.0;
  int32_t kind = kSpanInitial;
};

// The x of a time on a row's scale: trunc((t - start) / length * width).
int32_t TimeToRowX(double time, double start, double length, int32_t width);

class TrackRow : public TNode {
 public:
  TrackRow() = default;
  // Deleting the current row clears the current row.
  void Delete() override;

  void InitTrackRow();
  int32_t IsKeySelected(int32_t i) const;
  void SetKeySelected(int32_t i, int32_t on);
  // The count of selected markers; first and last -1 when none.
  int32_t GetSelectedMarkerRange(int32_t* first, int32_t* last) const;
  void SelectMarkerRange(int32_t first, int32_t last);
  int32_t CountMarkers() const { return static_cast<int32_t>(markers.size()); }
  int32_t CountSpans() const { return static_cast<int32_t>(spans.size()); }
  int32_t GetMarkerKind(int32_t i) const;
  void SetMarkerKind(int32_t i, int32_t kind);
  double GetMarkerTime(int32_t i) const;
  int32_t GetSpan(int32_t i, int32_t* kind, double* start, double* end) const;
  void SetSpan(int32_t i, int32_t kind, double start, double end);
  // The last marker earlier / the first later than t; i = 0 when none.
  void FindMarkerBefore(double t, int32_t* i, double* time) const;
  void FindMarkerAfter(double t, int32_t* i, double* time) const;
  int32_t SetExtentsLive(int32_t on);
  // The selected run's first and last key times, the unselected key before and after
  // it; non-zero when a key is selected.
  int32_t GetSelectionExtents(double* first, double* last, double* before, double* after);
  void GetRowTarget(CObject** object, int32_t* attribute, int32_t* index) const;
  int32_t IsMarkerVisible(double time) const;
  int32_t IsSpanVisible(double start, double end) const;
  void SetDirty(int32_t on) { dirty = on; }
  int32_t IsDirty() const { return dirty; }
  // A hit within the tolerance of t: the marker (from 2 on), -1 when none or when the
  // next marker is within it too (then animation error 39 is posted).
  int32_t HitTestMarker(double t, double tolerance, int32_t* i) const;
  void ShiftSelectedMarkers(double dt);
  void ToggleMarkerSelection(int32_t i, int32_t extend);
  void MakeCurrent();
  int32_t GetRowFlags() const { return flags; }
  void SetRowFlags(int32_t value) { flags = value; }
  void SetRowTarget(CObject* object, int32_t kind, int32_t id, int32_t index);
  void BuildSpans(CObject* object, int32_t kind, int32_t id, int32_t index);
  void BuildMarkers(CObject* object, int32_t kind, int32_t id, int32_t index);
  // The markers' times into the track, one undo step.
  void ApplyMarkersToTrack(CObject* object, int32_t kind, int32_t id, int32_t index);
  int32_t CanShiftSelection() const;
  int32_t FindMarkerAtTime(double t) const;

  // The width and height of the bar the row is drawn on (its local rectangle is
  // 0 .. width - 1); 0 without a bar.
  void SetBarSize(int32_t width, int32_t height);
  int32_t BarWidth() const { return barWidth; }
  // The scale width: the bar's width plus the system vertical scroll bar's.
  int32_t ScaleWidth() const;
  int32_t TimeToX(double time) const;

  CObject* target = nullptr;
  int32_t attrKind = 0;
  int32_t attrId = 0;
  int32_t pointIndex = -1;
  std::vector<KeyMarker> markers;
  std::vector<KeySpan> spans;
  int32_t flags = kRowDrawSelection;
  int32_t thirdGroup = 0;
  int32_t fourthGroup = 0;
  int32_t dirty = 1;
  int32_t extentsLive = 1;

 private:
  Track* TargetTrack(CObject* object, int32_t kind, int32_t id, int32_t index) const;
  int32_t barWidth = 0;
  int32_t barHeight = 0;
};

TrackRow* GetCurrentScoreRow();
// Deselects the old current row's keys; with select all, the new row's whole run.
void SetCurrentRow(TrackRow* row, int32_t selectAll);
void SetShowTimeLine(int32_t on);
int32_t GetShowTimeLine();
