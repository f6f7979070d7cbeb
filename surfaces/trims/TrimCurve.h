#pragma once
// Curves that lie on a surface. A trim curve is a polyline that keeps, beside each
// local point, the point's surface parameters (u, v) in [0, 1] over one control grid
// of its owner, and can recompute its points from the owner. A trim chain is a trim
// curve made of spans: runs of its points each with a (u, v) table of its own, so a
// chain may jump in (u, v) where it crosses the seam or border of its patch while
// its 3D points stay one line.

#include <cstdint>

#include "curves/CPolyline.h"

inline constexpr TypeTag kTagTrimCurve = MakeTag("TRIM");
inline constexpr TypeTag kTagTrimChain = MakeTag("STRM");
// Trim flags: the trim acts on its owner; its direction is fixed while loops nest.
inline constexpr int32_t kTrimActive = 0x1;
inline constexpr int32_t kTrimNesting = 0x2;
// A trim curve's record and a chain's hold at most this many points and spans.
inline constexpr int32_t kTrimMaxPoints = 0x7fff;
// Model error of a delta change, which a trim refuses.
inline constexpr int32_t kTrimErrNoDelta = 19;
// Ends of two joined trims this close in (u, v) close the loop exactly.
inline constexpr double kTrimCloseUV = 0.0001;

class CTrimCurve : public CPolyLine {
 public:
  TypeTag GetTag() const override { return kTagTrimCurve; }
  void Init() override { InitTrim(nullptr, 0, 0, 0); }
  // Nothing while the trim acts on its owner; else it leaves its owner's trims.
  void Delete() override;
  // A copy held by nobody: not active, not held, its stores cut to the count.
  CObject* Clone() const override;
  int32_t Write(int32_t mode) override;
  int32_t Read(int32_t mode) override;
  // Read back under its owner, the trim joins the owner's trims again.
  void ResolveRefs() override;
  DDNode* GetClassDictEntry() const override { return classDictEntry; }
  int32_t SetClassDictEntry(DDNode* entry) override;
  int32_t GetDictFieldCount() const override { return dictFieldCount; }
  int32_t SetDictFieldCount(int32_t count) override;
  // A trim follows its surface: it is not edited point by point.
  void SetObjOpen(int32_t flag) override;
  void TransformPoint(const int32_t* part, const double* matrix) override;
  void ApplyDeltaChange(const double* delta, int32_t flags) override;
  int32_t IsDeformable() const override { return 0; }
  int32_t IsSimplifiable() const override { return 1; }
  // The curve's mirror; v becomes 1 - v.
  void MirrorInPlane(const double* plane) override;
  // Only the two ends snap.
  int32_t SnapToVertex(const int16_t* screen, double* point, double* t, int32_t* index) override;
  void Reverse() override;
  CCurve* SplitAt(double t) override;
  CCurve* TrimBetween(double t0, double t1, double pick) override;
  // Another trim curve joined at the end; (n - 1) / (n + m - 2), 0 when nothing
  // was joined, -1 when memory ran out.
  double Append(CCurve* other) override;
  int32_t InsertControlPoint(double t, int32_t* index) override;

  // ---- Own operations ----
  // count > 0 with both stores given: they are adopted; else both grow by count.
  void InitTrim(TNode* parent, MemHandle pointStore, MemHandle uvStore, int32_t count);
  // The pair is kept with its point; a point on the last one is dropped.
  void AddPointUV(const double* point, const double* uv);
  virtual void UVAt(double t, double* out);
  // The points again from the owner's surface at their (u, v).
  virtual void UpdateFromSurface();
  // A plain polyline of the same points; null when memory runs out.
  CPolyLine* ToPolyline();
  virtual int32_t IsClosedOnSurface();
  // Room for n more points and pairs; capacity 0 when either store is missing.
  void GrowTrimPoints(int32_t n);
  double* UV(int32_t i) const;
  // Which control grid of a patch surface the parameters refer to (0 the first).
  int32_t PatchPart() const;

  int32_t trimFlags = 0;
  MemHandle uvStore = 0;
  int32_t loopLink = 0;
  int32_t patchSelector = -1;
  int32_t trimmingWord = 0;

  static DDNode* classDictEntry;
  static int32_t dictFieldCount;

 protected:
  // The owner's surface point at (u, v) of the given grid, in this trim's local space.
  bool SurfacePointAt(const double* uv, double* local);
};

// One span of a chain: its first point, its point count (at least 2) and its own
// handle of count (u, v) pairs.
struct TrimSpan {
  int32_t first = 0;
  int32_t count = 0;
  MemHandle params = 0;
};

class CTrimChain : public CTrimCurve {
 public:
  TypeTag GetTag() const override { return kTagTrimChain; }
  void Init() override { InitSpans(nullptr); }
  void Delete() override;
  CObject* Clone() const override;
  int32_t Write(int32_t mode) override;
  int32_t Read(int32_t mode) override;
  DDNode* GetClassDictEntry() const override { return classDictEntry; }
  int32_t SetClassDictEntry(DDNode* entry) override;
  int32_t GetDictFieldCount() const override { return dictFieldCount; }
  int32_t SetDictFieldCount(int32_t count) override;
  void DrawGeometry() override;
  // The frame made again; v becomes 1 - v in every span.
  void ResetFrame(const double* plane) override;
  CCurve* TrimBetween(double t0, double t1, double pick) override;
  void Reverse() override;
  CCurve* SplitAt(double t) override;
  double Append(CCurve* other) override;
  void UVAt(double t, double* out) override;
  void UpdateFromSurface() override;
  int32_t IsClosedOnSurface() override;

  void InitSpans(TNode* parent);
  // A plain open trim as a new span at either end; false when it meets neither.
  bool AppendSpan(CTrimCurve* trim);

  int32_t SpanCount() const { return spanCount; }
  TrimSpan* Spans() const;
  // The (u, v) pair k of span s (no check).
  double* SpanUV(int32_t s, int32_t k) const;

  int32_t spanCount = 0;
  MemHandle spanList = 0;

  static DDNode* classDictEntry;
  static int32_t dictFieldCount;

 private:
  void ReleaseSpans();
};

// The trim as a chain of one span (a copy); null when memory runs out.
CTrimChain* MakeTrimLoopSet(CTrimCurve* trim);
// The span invariant: consecutive spans share a point, the first starts at 0, the
// counts add up to the chain's points. Breaks into the debugger where not; true when
// it holds.
bool CheckTrimLoopSet(const CTrimChain* chain);
bool TrimChainIsClosed(const CTrimChain* chain);
// Closed on the surface: the first and last pair coincide, or both lie on the
// border of the parameter square.
bool TrimLoopIsClosed(const double* uv, int32_t count);
// On the border of the unit parameter square (by the library's comparison).
bool OnParamBorder(const double* uv);

// The factory entries of the two classes, and the glue's join of trim curves.
void StartTrimCurves();
void QuitTrimCurves();
// Open trims of one owner whose ends meet within kTrimCloseUV in (u, v) are joined
// when curves are glued.
void InstallTrimGlue();
void RemoveTrimGlue();
