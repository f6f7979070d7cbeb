/*
 * Replaces the selected polylines by piecewise cubic Bezier curves. FitSelected settles the
 * tolerance, collects the selection and gives each object to FitSelectedObj, which copies the
 * points out, has FitPointsWithBezier build the curve data and lets ReplaceWithCurve swap the
 * objects and record the undo. The fitter is greedy: it takes the longest run of points, shortens
 * it until one cubic follows it, and goes on from the run's last point. gFitted is cleared at the
 * start of a run and counts the polylines tried, so one whose fit failed is counted too.
 */
#include "curves/FitSelected.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <vector>

#include "curves/CBezier.h"
#include "curves/CPolyline.h"
#include "curves/CurveEdit.h"
#include "curves/CurveFit.h"
#include "curves/GeomHelpers.h"
#include "curves/PolylineTool.h"
#include "model/document/CGModel.h"
#include "model/editing/CGSelect.h"
#include "model/services/ModelHost.h"
#include "model/document/ModelServices.h"
#include "model/editing/UndoRecords.h"
#include "platform/korvath/Beeper.h"
#include "platform/korvath/ErrorClasses.h"
#include "platform/korvath/Errors.h"
#include "platform/korvath/Memory.h"
#include "platform/korvath/Vect.h"
#include "script/Registration.h"

namespace {

constexpr int32_t kDim = 3;
constexpr int32_t kGrowSegments = 4;

int32_t gFitted = 0;

// Where the fitter finds no solution (fewer points than unknowns, or points that pin
// nothing down) the segment still has to follow its points: the quadratic through
// the first, a middle and the last point at their chord parameters, raised to a
// cubic; two points give a straight segment.
void FallbackSegment(const double* pts, int32_t l, const double* params, double* cp) {
  const double* first = pts;
  const double* last = pts + static_cast<size_t>(l - 1) * kDim;
  VectCopy(kDim, first, cp);
  VectCopy(kDim, last, cp + 3 * kDim);
  const int32_t m = l / 2;
  const double t = l > 2 ? params[m] : 0.5;
  // A parameter at 0 or 1 would make the divisor 2t(1-t) below zero, so such a run gets the
  // straight segment as well, with its handles at one and two thirds.
  if (l <= 2 || !(t > 0.0 && t < 1.0)) {
    for (int32_t c = 0; c < kDim; ++c) {
      cp[kDim + c] = first[c] + (last[c] - first[c]) / 3.0;
      cp[2 * kDim + c] = first[c] + 2.0 * (last[c] - first[c]) / 3.0;
    }
    return;
  }
  const double* mid = pts + static_cast<size_t>(m) * kDim;
  for (int32_t c = 0; c < kDim; ++c) {
    // Solves B(t) = mid for the quadratic's middle control point q; the handles then lie two
    // thirds of the way from each end to q. With first 0, mid 1, last 0 and t 0.5, q is 2 and both
    // handles are 4/3, and the cubic is again 1 at the middle.
    const double q = (mid[c] - first[c] * (1 - t) * (1 - t) - last[c] * t * t) / (2 * t * (1 - t));
    cp[kDim + c] = first[c] + 2.0 / 3.0 * (q - first[c]);
    cp[2 * kDim + c] = last[c] + 2.0 / 3.0 * (q - last[c]);
  }
}

// The Bezier curve takes the polyline's place, matrices and look; a held polyline's
// owner takes the curve instead of it.
void ReplaceWithCurve(CPolyLine* line, MemHandle data, bool closed) {
  auto* owner = line->Held() ? dynamic_cast<CGObj*>(line->curveOwner) : nullptr;
  CBezier* curve = CurveInPolylinePlace(line, data, closed);
  if (curve == nullptr) {
    PostError(kErrTools, kToolErrNoFit);
    return;
  }
  if (owner != nullptr) {
    curve->curveOwner = line->curveOwner;
    curve->ownerRole = line->ownerRole;
    owner->ReplaceProfileCurve(line, curve);
    line->linkFlags &= ~(kLinkFixed | kLinkInternal);
    owner->SetObjOpen(0);
    owner->objFlags |= kObjChangedAndDirty;
    ModelNotifyObjChanged(owner);
  }
  RecordReplaceObjectUndo(curve, line, 1);
}

ScriptResult FitSelectedWord(ScriptCall&) {
  FitSelected();
  return {};
}

const ScriptNativeBinding kFitWords[] = {
    {"FitSelected", FitSelectedWord},
};

}  // namespace

MemHandle FitPointsWithBezier(const double* points, int32_t count, double tolerance) {
  if (points == nullptr || count < 1) return 0;
  if (count <= 3) return BezierThroughPoints(points, count, kDim, 0, nullptr, 0, false);
  std::vector<double> params(static_cast<size_t>(count));
  // Counted in segments: k segments joined at their ends need 3k + 1 control points, so the first
  // 4 take 13.
  int32_t room = kGrowSegments;
  MemHandle h = MemNewHandle(CurveDataSize(3 * room + 1, kDim));
  if (h == 0) return 0;
  alignas(8) uint8_t headerBytes[kCurveHeaderSize] = {};
  const CurveData header(headerBytes);
  header.SetDegree(3);
  header.SetDimension(kDim);
  {
    CurveDataLock lock(h);
    lock->SetDegree(3);
    lock->SetDimension(kDim);
    lock->SetCount(1);
    VectCopy(kDim, points, lock->Point(0));
  }
  int32_t e = 0, k = 0;
  // e is the point where the next segment starts and k the number of segments stored. The run from
  // e has at least two points, because the loop ends at the last one.
  while (e < count - 1) {
    if (k == room) {
      room += kGrowSegments;
      if (MemHandleResize(&h, CurveDataSize(3 * room + 1, kDim)) != 0) {
        ReleaseCurveData(h);
        return 0;
      }
    }
    double tangent[kDim], cp[4 * kDim];
    const double* start = nullptr;
    if (k > 0) {
      CurveDataLock lock(h);
      // The last handle of the previous segment to the joint gives the direction in which the new
      // segment must leave, which keeps the joint smooth.
      VectSub(kDim, lock->Point(3 * k), lock->Point(3 * k - 1), tangent);
      start = tangent;
    }
    const double* run = points + static_cast<size_t>(e) * kDim;
    int32_t l = count - e;
    double err = 0.0;
    for (;;) {
      ChordLengthParams(run, l, params.data());
      err = FitBezierSegment(run, l, tolerance, header, cp, start, nullptr, params.data());
      if (!(err > tolerance) || l <= 3) break;
      // A run of 20 points is tried as 20, 10, 5 and 3. Three points are taken whatever their
      // error, so the loop ends and e moves on by at least one.
      l = l <= 5 ? 3 : l / 2;
    }
    if (err >= tolerance + kFitSingular) FallbackSegment(run, l, params.data(), cp);
    {
      CurveDataLock lock(h);
      for (int32_t j = 0; j < 4; ++j) VectCopy(kDim, cp + j * kDim, lock->Point(3 * k + j));
      lock->SetCount(3 * k + 4);
    }
    // The run's last point is also the first of the next run, hence l - 1: with 11 points, runs of
    // 5 and 7 take e from 0 to 4 to 10.
    e += l - 1;
    ++k;
  }
  CurveDataLock lock(h);
  RebuildCornerList(*lock);
  return h;
}

void FitSelectedObj(CGObj* object, void* tolerance) {
  auto* line = dynamic_cast<CPolyLine*>(object);
  if (line == nullptr || GetCurrentModel() == nullptr || line->parent == nullptr) return;
  ++gFitted;
  const bool closed = line->IsClosed() != 0;
  int32_t n = 0;
  line->GetPointCount(&n);
  std::vector<double> pts(static_cast<size_t>(std::max(n, 0)) * kDim);
  for (int32_t i = 0; i < n; ++i) line->GetIndexedPoint(pts.data() + static_cast<size_t>(i) * kDim, i);
  const double tol = tolerance != nullptr ? *static_cast<const double*>(tolerance) : kDefaultFitTolerance;
  // An empty polyline gives 0 here too, so it ends in the same error as a lack of memory and stays
  // as it is.
  const MemHandle data = FitPointsWithBezier(pts.data(), n, tol);
  if (data == 0) {
    PostError(kErrTools, kToolErrNoFit);
    return;
  }
  ReplaceWithCurve(line, data, closed);
}

void FitSelected() {
  CGModel* model = GetCurrentModel();
  if (model == nullptr) return;
  double tolerance = 0.0;
  const ModelHostOps* host = GetModelHostOps();
  if (host == nullptr || host->preferenceReal == nullptr || host->preferenceReal("FitTol", &tolerance) == 0 ||
      !std::isfinite(tolerance) || tolerance < 0.0)
    tolerance = 0.0;
  gFitted = 0;
  if (model->selection != nullptr) {
    // Collected first: each replacement takes its polyline out of the selection.
    std::vector<CGObj*> selected;
    model->selection->ForEachSelected(
        [](CGObj* o, void* user) { static_cast<std::vector<CGObj*>*>(user)->push_back(o); }, &selected);
    for (CGObj* o : selected) FitSelectedObj(o, &tolerance);
  }
  if (gFitted == 0) {
    pBeeper(kBeepRefused);
  } else {
    RefreshCurrentModel();
  }
}

int32_t FittedCount() { return gFitted; }

void BindFitWords() { BindScriptNatives(kFitWords, static_cast<int32_t>(std::size(kFitWords))); }
void UnbindFitWords() { UnbindScriptNatives(kFitWords, static_cast<int32_t>(std::size(kFitWords))); }
