#pragma once
// A track: the keyed animation of one attribute of one object. Keys are a time and
// a value each; the value curve (cubic Bezier, joint k at point 3k) runs through the
// key values, and the one-dimensional timing curve maps a time to the key
// parameter at which the value curve is read. Eases are kept in the key flags.
// The tracks of an object belong to its Behaviour.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/CObject.h"
#include "platform/korvath/ObjectRegistry.h"

class Behaviour;
class CurveData;

inline constexpr TypeTag kTagTrack = MakeTag("TRAK");
inline constexpr TypeTag kTagCoordTrack = MakeTag("TRKC");
inline constexpr TypeTag kTagOrientTrack = MakeTag("TRKO");
inline constexpr TypeTag kTagColorTrack = MakeTag("TCLR");
inline constexpr TypeTag kTagStepTrack = MakeTag("TCON");
inline constexpr TypeTag kTagBoolTrack = MakeTag("TBOL");

// Key flags.
inline constexpr int32_t kKeyEaseIn = 0x1;
inline constexpr int32_t kKeyEaseOut = 0x2;
inline constexpr int32_t kKeyEndsEaseOut = 0x4;
inline constexpr int32_t kKeyStartsEaseIn = 0x8;
inline constexpr int32_t kKeyEaseShape = 0x10;
inline constexpr int32_t kKeySpanFlags = 0xF;
// Track flag: the position is timed by the arc length of its path.
inline constexpr int32_t kTrackArcLengthTiming = 0x2000;
// The motion-path field is readable from this stream version on.
inline constexpr int32_t kTrackPathRefFrom = 0x2010;

// Curve data held inside the track: degree, dimension, points and corner params.
struct TrackCurve {
  bool present = false;
  int32_t rational = 0;
  int32_t degree = 3;
  int32_t dimension = 1;
  std::vector<double> points;
  std::vector<double> corners;

  int32_t Count() const { return dimension > 0 ? static_cast<int32_t>(points.size()) / dimension : 0; }
  double* Point(int32_t i) { return points.data() + static_cast<size_t>(i) * dimension; }
  const double* Point(int32_t i) const { return points.data() + static_cast<size_t>(i) * dimension; }
};

// FindKeyInterval codes.
enum KeyInterval : int32_t { kBeforeKeys = 0, kAfterKeys = 1, kAtKey = 2, kBetweenKeys = 3 };

// Locates a time in an ascending table (comparisons by FpRCmp). The fraction is
// written only for codes 2 and 3.
int32_t FindKeyInterval(double time, const double* table, int32_t count, int32_t* index, double* fraction);

// The global interpolation mode of new keys: straight handles or smooth ones.
void SetStraightInterpolation(bool straight);
bool GetStraightInterpolation();

class Track : public CObject {
 public:
  Track() = default;
  Track(const Track& source) = default;
  TypeTag GetTag() const override;
  void Delete() override;
  // A new track of the same kind for the same attribute, filled by CopyInto.
  CObject* Clone() const override;

  virtual void InitTrack(int32_t kind, int32_t id, int32_t point);
  virtual int32_t ValueDimension() const;
  virtual int32_t HasEaseTiming() const;
  // The display name's string id of the kind.
  virtual int32_t NameStringId() const;
  void GetAttribute(int32_t* kind, int32_t* id) const {
    *kind = attrKind;
    *id = attrId;
  }
  void SetAttribute(int32_t kind, int32_t id) {
    attrKind = kind;
    attrId = id;
  }
  int32_t GetPointIndex() const { return pointIndex; }
  void SetPointIndex(int32_t point) { pointIndex = point; }
  int32_t GetKeyCount() const { return keyCount; }
  Behaviour* GetBehaviour() const { return behaviour; }
  void SetBehaviour(Behaviour* owner) { behaviour = owner; }

  // Deep copy of keys, curves, samples, selection and attribute into the target.
  virtual void CopyInto(Track* target) const;

  // ---- Keys ----
  double GetKeyTime(int32_t index) const;
  double GetFirstKeyTime() const { return firstKeyTime; }
  double GetLastKeyTime() const { return lastKeyTime; }
  bool ContainsTime(double time) const;
  int32_t GetKeyFlags(int32_t index) const;
  // The span bits of the key (ease in 0x1, ease out 0x2, ends an ease-out 0x4,
  // starts an ease-in 0x8) as 0 or 1, each into its output when given; keys outside
  // the track read and change nothing.
  void GetKeyEaseBits(int32_t index, int32_t* easeIn, int32_t* easeOut, int32_t* endsOut, int32_t* startsIn) const;
  void SetKeyEaseBits(int32_t index, int32_t easeIn, int32_t easeOut, int32_t endsOut, int32_t startsIn);
  // The room three points a key take in the value curve.
  int32_t CurveBytes(int32_t keys) const { return keys * ValueDimension() * 24; }
  // The joint of key index, ValueDimension reals.
  virtual int32_t ReadKeyValue(int32_t index, double* out) const;
  virtual void SetKeyValue(int32_t index, const double* value);
  // The value at the time; 0 when the track has none (fewer than two keys).
  virtual int32_t ValueAtTime(double time, double* out);
  // Adds or replaces the key at the time; 0 with an error pending when refused.
  virtual int32_t AddKey(double time, const double* value);
  virtual int32_t DeleteKey(int32_t index);
  virtual void SetKeyTime(int32_t index, double time);
  virtual void NormalizeKeyTimes();
  void RepairKeyTangents(int32_t index);
  void FillCurveValue(const double* value);
  void EnableRebuild(int32_t flag) { rebuildSuspended = flag != 0 ? 0 : 1; }
  bool RebuildEnabled() const { return rebuildSuspended == 0; }

  // ---- Selection (a time range) ----
  double GetSelStartTime() const { return selStart; }
  double GetSelEndTime() const { return selEnd; }
  void SetSelStartTime(double time) { selStart = time; }
  void SetSelEndTime(double time) { selEnd = time; }
  void SetSelStartKey(int32_t index);
  void SetSelEndKey(int32_t index);
  int32_t FirstSelectedKey() const;
  int32_t LastSelectedKey() const;
  // The time of the first key within 0.001 s of the time, else the time.
  double SnapToKeyTime(double time) const;

  // ---- Eases ----
  int32_t GetEaseIn(int32_t index) const;
  int32_t GetEaseOut(int32_t index) const;
  int32_t GetKeyEaseFlag(int32_t index) const;
  void SetKeyEaseFlag(int32_t index, int32_t flag);
  void SetEase(int32_t index, int32_t amount, int32_t which);
  void ClearEase(int32_t index, int32_t which);
  int32_t SetEaseInAmount(int32_t index, int32_t percent);
  int32_t SetEaseOutAmount(int32_t index, int32_t percent);
  int32_t SetEaseLinkBit(int32_t index, int32_t which, int32_t flag);
  void SetEaseSpan(int32_t start, int32_t end, int32_t out, int32_t in, int32_t shape);
  void MergeEaseSpans(int32_t start, int32_t end);
  void TrimEaseAtEnds();
  int32_t CountEaseSpans() const;
  int32_t GetEaseSpan(int32_t n, int32_t* hasOut, int32_t* hasIn, double* outAmount, double* inAmount,
                      double* startTime, double* endTime) const;
  int32_t EaseSpanBlocked(int32_t a, int32_t b) const;
  // True when every span start pairs with the next flagged key as its end, the link
  // bits name the eases at the other end, and each span's amounts are 1 to 100 and
  // together at most 100.
  bool EaseSpansSound() const;
  double KeyTimeAndSampleIndex(int32_t index, int32_t* sample);
  void BuildTimeSamples();
  void BuildTimingCurve();

  // ---- Time ranges ----
  // A new track of the same kind holding the keys from start to end (clamped to
  // the keys); a key made at either end lies on this track's motion. A clone when
  // the range is the whole track or there is no selection; none when the range
  // misses the keys.
  Track* CopyTimeRange(double start, double end) const;

  // Cuts the selected time range out: later keys move earlier by its length and,
  // for values of up to three reals, continue from the value at the range's start.
  // 1, or 0 with an error pending (no selection 7, outside the keys 8, fewer than
  // two keys left 10); a selection of one key deletes that key.
  virtual int32_t DeleteSelectedRange();
  // Pastes the keys of the clipboard track at the selection start (a selected range
  // is cut out first); later keys move later by its length. 1, or 0 with an error
  // pending. Step tracks paste only at a point and keep their selection.
  virtual int32_t PasteOverSelection(const Track* clip);

  // The selected time range (the whole track without a selection) on the clipboard
  // as a track record and its text line. 1, or 0 with error 16/4 posted.
  int32_t CopySelectionToClipboard();

  // ---- Repeating ----
  // The key pattern r more times after itself; fewer than two keys do nothing.
  // Repetitions beyond the key limit are cut, with a warning queued.
  void RepeatKeys(int32_t repetitions);
  // The value curve grown by r copies of its points after the first; false when
  // the curve cannot hold them.
  virtual bool MakeRepeatedCurve(int32_t repetitions, TrackCurve* out) const;

  // ---- Straight and smooth selections ----
  // The value curve over the selected keys: straight segments (handles at the
  // chord's thirds), or smooth handles. Recorded for undo when the track has an
  // owner. 1, or 0 with error 16 pending (no selection 7, one key 12, a smooth
  // track of two keys 13). Step and switch tracks have no handles: nothing.
  virtual int32_t MakeSelectionLinear();
  virtual int32_t MakeSelectionSmooth();

  // ---- Segment shapes (the score draws key spans by them) ----
  // 1 when segment s (0 .. keys - 2) holds still: all its points equal.
  virtual int32_t IsSegmentStill(int32_t s) const;
  // 0 outside the keys, 1 still, 2 straight (handles on the chord), 3 curved.
  virtual int32_t ClassifySegment(int32_t s) const;

  // ---- Record ----
  // 0, or non-zero with an error pending. The clipboard form has no path reference.
  virtual int32_t Write(int32_t clipboard);
  virtual int32_t Read(int32_t version);

  // The fields, in the order of the track.
  double selStart = -1.0;
  double selEnd = -1.0;
  double firstKeyTime = 0.0;
  double lastKeyTime = 0.0;
  TrackCurve value;
  TrackCurve timing;
  std::vector<double> samples;
  bool hasKeyTable = false;
  std::vector<double> keyTimes;
  std::vector<double> keyParams;
  std::vector<int32_t> keyFlags;
  int32_t rebuildSuspended = 0;
  int32_t keyCount = 0;
  int32_t sampleCount = 0;
  int32_t attrKind = 0;
  int32_t attrId = 0;
  int32_t trackFlags = 0;
  int32_t pointIndex = -1;
  // The reference the record carried (not an object: the motion-path code owns it).
  int32_t motionPathRef = 0;
  // The path curve the track shows in the model (registry id, 0: none); never stored.
  ObjectId shownPath = 0;
  // The path is to be shown again but has no curve now (a track kept for undo).
  int32_t pathRebuild = 0;
  Behaviour* behaviour = nullptr;

 protected:
  // Evaluates piecewise: the curve's segment k between breakpoints k and k+1.
  int32_t EvalPiecewise(double time, const double* breaks, int32_t count, const TrackCurve& curve,
                        double* out) const;
  // The steps of AddKey every kind shares: the first key (its value written by the
  // kind's SetKeyValue) and the key limit. 1 or 0 when they settled the call, -1
  // when the key goes among the others.
  int32_t FirstKeyOrLimit(double time, const double* v);
  // The value curve's point at a path parameter (kinds with arc-length timing).
  virtual int32_t PathValue(double u, double* out);
  // The curve builders of AddKey. The second key goes before or after the first.
  virtual void AddSecondKeyPoint(const double* v, bool before);
  // True when the curve is closed and the key is one of its ends (both ends moved).
  virtual bool MoveKeyPoint(int32_t index, const double* v);
  virtual void AppendKeyPoint(const double* v);
  virtual void PrependKeyPoint(const double* v);
  virtual void SplitAndSetKeyPoint(int32_t segment, double fraction, const double* v);
  // Splits the value-curve segment (degree + 1 points) at f into its two halves.
  virtual void SplitValueSegment(const double* segment, int32_t degree, double f, double* left,
                                 double* right) const;
  // The value curve with one cubic segment a key span (an orientation arc of two
  // keys is given its thirds).
  TrackCurve CubicValue() const;
  // The shaping of MakeSelectionLinear/Smooth over keys f < l of a cubic curve.
  virtual void ShapeLinear(int32_t f, int32_t l);
  virtual void ShapeSmooth(int32_t f, int32_t l);
  // Whether a shaped curve's corner list is rebuilt (paths in space have one).
  virtual bool ShapeKeepsCorners() const { return true; }
  // Clears the ease flags of span starts and ends that no longer pair up.
  void DropBrokenEaseSpans();
  // Installs keys and a value curve built by a range edit and rebuilds.
  void InstallKeys(TrackCurve curve, std::vector<double> times, std::vector<int32_t> flags);
  // Whether a value curve read from a record has the shape this kind builds for
  // its key count.
  virtual bool ValueCurveFits() const;
  // Every real read is finite, and key times and samples ascend.
  bool TrackNumbersSound() const;
  void Rebuild();
  void MarkOwner();

 private:
  int32_t ShapeSelection(bool smooth);
  void ShapePlainRun(int32_t a, int32_t m);
  // Timing-curve stretches the eased shapes cannot hold: straight through the samples.
  void ShapeStraightStretch(int32_t si, int32_t sj);
  // Every segment of the timing curve keeps its controls between its joints.
  void KeepTimingMonotone();
  // Before key k goes: a span ending and one starting at it join, others through it go.
  void ReleaseEaseSpansAt(int32_t k);
  // Per key, its own sample index (-1 inside a span), from the last BuildTimeSamples.
  std::vector<int32_t> keySample;
};

// Bare tracks (not initialised): by the attribute's dictionary type, or by tag.
// Null for an attribute or a tag without a track class in the program.
Track* MakeTrackForAttribute(int32_t kind, int32_t id);
Track* MakeTrackByTag(TypeTag tag);

// The bytes a curve-data block needs to take n more keys (with its joint table
// grown too when it carries one).
int32_t CurveHandleSize(const CurveData& rec, int32_t n);

// Reads one curve block of a track record; false (nothing posted) when it cannot.
bool ReadTrackCurveBlock(TrackCurve* curve);

// Evaluates a Bezier segment of degree d (1..3) in dim reals at u.
void EvalBezierSegment(const double* points, int32_t degree, int32_t dimension, double u, double* out);
