#include "curves/PolylineTool.h"

#include <cmath>
#include <cstring>
#include <iterator>
#include <vector>

#include "core/Journal.h"
#include "core/ObjectHelpers.h"
#include "curves/CBezier.h"
#include "curves/CLine.h"
#include "curves/CPolyline.h"
#include "curves/GeomHelpers.h"
#include "model/document/CGModel.h"
#include "model/editing/CGSelect.h"
#include "model/editing/CWorkPlane.h"
#include "model/objects/GeometryUtils.h"
#include "model/document/ModelServices.h"
#include "model/objects/ObjectViewMatrices.h"
#include "model/services/RenderServices.h"
#include "model/editing/ToolOutline.h"
#include "model/editing/UndoRecords.h"
#include "platform/korvath/Beeper.h"
#include "platform/korvath/ErrorClasses.h"
#include "platform/korvath/Errors.h"
#include "platform/korvath/Mat.h"
#include "platform/korvath/Memory.h"
#include "platform/korvath/Numbers.h"
#include "script/Registration.h"

namespace {

struct ToolState {
  CPolyLine* curve = nullptr;  // PolylineToolCurve
  int32_t steps = 0;           // PolylineToolSteps
  int32_t smoothed = 0;        // objects "Smooth" converted
};

ToolState gTool;

// The data of a point step: whether the click stored a point (a repeated point is
// dropped, and its step must not take another one away).
constexpr uint32_t kStepStoredPoint = 1;

void Copy3(const double* from, double* to) { std::memcpy(to, from, 3 * sizeof(double)); }

double Dist3(const double* a, const double* b) {
  return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
}

void DropToolSteps() {
  DiscardUndoSteps(CurrentJournal(), gTool.steps);
  gTool.steps = 0;
}

// The flag is no handle: the journal must not release it.
void ForgetPointFlag(CObject*, uint32_t* data, int32_t*) { *data = 0; }

// After an undo or redo of a point: the whole view and the curve drawn again.
void ShowToolChange(CPolyLine* curve) {
  CGModel* model = GetCurrentModel();
  if (model == nullptr) return;
  model->NotifyObjChanged(nullptr);
  model->Refresh();
  DrawObjImmediate(curve);
  int32_t rect[4] = {0, 0, 0, 0};
  Rdr(&RenderServices::getViewRect, rect);
  model->InvalidateRect(rect);
}

// The working plane's axes with the origin on `first`: the local matrix of a
// finished curve, and its inverse. A degenerate plane keeps the model's axes.
void PlaneFrame(const double* first, double* frame, double* inverse) {
  double origin[3] = {0, 0, 0}, x[3] = {1, 0, 0}, y[3] = {0, 1, 0};
  GetWPOrientation(origin, x, y);
  const double z[3] = {x[1] * y[2] - x[2] * y[1], x[2] * y[0] - x[0] * y[2], x[0] * y[1] - x[1] * y[0]};
  const double m[16] = {x[0], x[1], x[2], 0, y[0], y[1], y[2], 0, z[0], z[1], z[2], 0, first[0], first[1], first[2], 1};
  std::memcpy(frame, m, sizeof m);
  if (MatInvert(4, frame, inverse) != 0) {
    MatIdent(4, frame);
    for (int k = 0; k < 3; ++k) frame[12 + k] = first[k];
    MatInvert(4, frame, inverse);
  }
}

// The curve takes the frame, its points go into it, and it joins the object root.
void FrameAndAttach(CPolyLine* curve, CGObj* root, bool setViewMatrix) {
  double first[3], frame[16], inverse[16];
  Copy3(curve->Pt(0), first);
  PlaneFrame(first, frame, inverse);
  ObjLock(curve);
  std::memcpy(curve->localMatrix, frame, sizeof frame);
  if (setViewMatrix) {
    double rootView[16], view[16], viewInverse[16];
    root->GetViewSpaceMatrix(rootView);
    MatMul4(frame, rootView, view);
    curve->SetViewSpaceMatrix(view);
    if (MatInvert(4, view, viewInverse) != 0) MatIdent(4, viewInverse);
    curve->SetViewSpaceInverse(viewInverse);
  }
  ObjUnlock(curve);
  curve->TransformGeometry(inverse);
  curve->Attach(root, 1);
  UpdateObjectTransform(curve);
}

// The curve leaves the tool (the caller ends or deletes it).
CPolyLine* TakeToolCurve() {
  CPolyLine* curve = gTool.curve;
  gTool.curve = nullptr;
  return curve;
}

// Two points of the curve, copied out of its store.
void FirstTwo(const CPolyLine* curve, double* a, double* b) {
  Copy3(curve->Pt(0), a);
  Copy3(curve->Pt(1), b);
}

// The builder's open end; makeLineWithUndo picks "MakeLine" for two points.
BuilderPolylineEnd EndBuilderCurve(bool setViewMatrix, bool makeLineWithUndo) {
  DropToolSteps();
  BuilderPolylineEnd result;
  CPolyLine* curve = TakeToolCurve();
  if (curve == nullptr) return result;
  CGObj* root = ModelObjectRoot();
  const int32_t n = curve->pointCount;
  if (root != nullptr && n > 2) {
    FrameAndAttach(curve, root, setViewMatrix);
    curve->objFlags |= kObjChangedAndDirty;
    result.made = curve;
    return result;
  }
  if (root != nullptr && n == 2) {
    double a[3], b[3];
    FirstTwo(curve, a, b);
    if (makeLineWithUndo) {
      result.made = MakeLineObject(a, b, 0);
      result.recorded = result.made != nullptr ? 1 : 0;
    } else if (auto* line = CObject::New<CLine>()) {
      line->InitLine(root, a, b);
      UpdateObjectTransform(line);
      result.made = line;
    }
  }
  curve->Delete();
  return result;
}

// ---- Script words ----

ScriptResult IPLineToolWord(ScriptCall&) {
  StartPolylineTool();
  return {};
}
ScriptResult EndPLineToolWord(ScriptCall&) {
  EndPolylineTool();
  return {};
}
ScriptResult AddPLinePtWord(ScriptCall& call) {
  double p[3];
  if (call.GetCoordinates(0, p, 3)) AddPolylineToolPoint(p);
  return {};
}
ScriptResult ReplacePLinePtWord(ScriptCall& call) {
  double p[3];
  if (call.GetCoordinates(0, p, 3)) ReplacePolylineToolPoint(p);
  return {};
}
ScriptResult LastPLinePtWord(ScriptCall& call) {
  double p[3];
  LastPolylineToolPoint(p);
  call.SetReals(0, p, 3);
  return {};
}
ScriptResult PLinePtCountWord(ScriptCall&) { return ScriptLong(PolylineToolPointCount()); }
ScriptResult DrawPLineObjWord(ScriptCall&) {
  DrawPolylineTool();
  return {};
}
ScriptResult SmoothWord(ScriptCall&) {
  SmoothSelected();
  return {};
}

const ScriptNativeBinding kPolylineToolWords[] = {
    {"IPLineTool", IPLineToolWord},
    {"EndPLineTool", EndPLineToolWord},
    {"AddPLinePt", AddPLinePtWord},
    {"ReplacePLinePt", ReplacePLinePtWord},
    {"LastPLinePt", LastPLinePtWord},
    {"PLinePtCount", PLinePtCountWord},
    {"DrawPLineObj", DrawPLineObjWord},
    {"Smooth", SmoothWord},
};

}  // namespace

// ---- Tool state ----

CPolyLine* PolylineToolCurve() { return gTool.curve; }
int32_t PolylineToolSteps() { return gTool.steps; }

void DiscardPolylineTool() {
  DropToolSteps();
  if (CPolyLine* curve = TakeToolCurve()) curve->Delete();
}

void ResetPolylineTool() {
  if (CPolyLine* curve = TakeToolCurve()) curve->Delete();
  gTool = ToolState{};
}

// ---- The tool ----

void StartPolylineTool() {
  // A curve left unfinished would leak, and its steps would act on the new one.
  DiscardPolylineTool();
  gTool.steps = 0;
  auto* curve = CObject::New<CPolyLine>();
  if (curve == nullptr) return;
  curve->InitPolyline(nullptr);
  gTool.curve = curve;
}

void AddPolylineToolPoint(const double* point) {
  CPolyLine* curve = gTool.curve;
  if (curve == nullptr) return;
  const int32_t before = curve->pointCount;
  curve->AddPoint(point);
  curve->objFlags |= kObjChangedAndDirty;
  curve->AddToBounds(0, curve->bounds);
  const uint32_t stored = curve->pointCount > before ? kStepStoredPoint : 0;
  Journal* journal = CurrentJournal();
  RecordUndoStep(journal, curve, stored, RedoAddPLinePt, UndoAddPLinePt, ForgetPointFlag, kUndoTextAddPoint, 0,
                 0);
  // Only a step the journal kept counts, or the end would take an older one away.
  if (journal != nullptr && journal->position != nullptr && journal->position->undo == UndoAddPLinePt &&
      journal->position->target == curve)
    ++gTool.steps;
}

void ReplacePolylineToolPoint(const double* point) {
  CPolyLine* curve = gTool.curve;
  if (curve == nullptr || curve->pointCount < 1) return;
  // Where the curve was drawn is drawn again: a point that follows the pointer
  // leaves no trail.
  ModelNotifyObjChanged(curve);
  curve->SetIndexedPoint(point, curve->pointCount - 1);
  curve->objFlags |= kObjChangedAndDirty;
  curve->UpdateBounds();
}

void LastPolylineToolPoint(double* out) {
  out[0] = out[1] = out[2] = 0.0;
  const CPolyLine* curve = gTool.curve;
  if (curve != nullptr && curve->pointCount > 0) curve->GetIndexedPoint(out, curve->pointCount - 1);
}

int32_t PolylineToolPointCount() { return gTool.curve != nullptr ? gTool.curve->pointCount : 0; }

void DrawPolylineTool() {
  if (gTool.curve != nullptr) DrawObjImmediate(gTool.curve);
}

void EndPolylineTool() {
  DropToolSteps();
  CPolyLine* curve = TakeToolCurve();
  if (curve == nullptr) return;
  // The outline of the curve being clicked gives way to what is made of it.
  ClearToolOutline();
  // A last point put back onto the one before it (a rubber band taken back) is no
  // segment of the curve.
  while (curve->pointCount >= 2 &&
         std::memcmp(curve->Pt(curve->pointCount - 1), curve->Pt(curve->pointCount - 2), 3 * sizeof(double)) == 0)
    --curve->pointCount;
  const int32_t n = curve->pointCount;
  CGObj* root = ModelObjectRoot();
  if (n < 3 || root == nullptr) {
    if (n == 2) {
      double a[3], b[3];
      FirstTwo(curve, a, b);
      MakeLineObject(a, b, 0);
    }
    curve->Delete();
    return;
  }
  FrameAndAttach(curve, root, false);
  // Ends that meet on the screen close the curve exactly.
  int16_t first[2], last[2];
  if (curve->LocalToScreen(curve->Pt(0), first) != 0 && curve->LocalToScreen(curve->Pt(n - 1), last) != 0 &&
      ScreenPointDist(first, last) < 2 * kPickRadius) {
    double start[3];
    Copy3(curve->Pt(0), start);
    curve->SetIndexedPoint(start, n - 1);
  }
  curve->objFlags |= kObjChangedAndDirty;
  RecordAddObjectUndo(curve);
  curve->Activate();
  if (CurrentModel() != nullptr && DrawSelectedObjs() != 0) RefreshCurrentModel();
}

void UndoAddPLinePt(CObject* target, uint32_t* data, int32_t*) {
  CPolyLine* curve = gTool.curve;
  if (curve == nullptr || target != curve) return;
  --gTool.steps;
  if (*data != kStepStoredPoint || curve->pointCount < 1) return;
  ModelNotifyObjChanged(curve);
  --curve->pointCount;
  curve->UpdateBounds();
  ModelNotifyObjChanged(curve);
  curve->objFlags |= kObjChangedAndDirty;
  ShowToolChange(curve);
}

void RedoAddPLinePt(CObject* target, uint32_t* data, int32_t*) {
  CPolyLine* curve = gTool.curve;
  if (curve == nullptr || target != curve) return;
  ++gTool.steps;
  // The point is still in the store.
  if (*data != kStepStoredPoint || curve->pointCount >= curve->capacity) return;
  ++curve->pointCount;
  curve->objFlags |= kObjChangedAndDirty;
  curve->UpdateBounds();
  ModelNotifyObjChanged(curve);
  ShowToolChange(curve);
}

// ---- Geometry builder entries ----

void AddBuilderPolylinePt(const double* point) {
  CPolyLine* curve = gTool.curve;
  if (curve == nullptr) return;
  curve->AddPoint(point);
  curve->objFlags |= kObjChangedAndDirty;
  ModelNotifyObjChanged(curve);
}

BuilderPolylineEnd EndBuilderPolyline() { return EndBuilderCurve(true, false); }

BuilderPolylineEnd EndBuilderOpenPolyline() { return EndBuilderCurve(false, true); }

namespace {
PolygonListMaker gPolygonListMaker = nullptr;
}  // namespace

PolygonListMaker SetPolygonListMaker(PolygonListMaker maker) {
  PolygonListMaker previous = gPolygonListMaker;
  gPolygonListMaker = maker;
  return previous;
}

BuilderPolylineEnd EndBuilderPolygon() {
  if (gTool.curve == nullptr || gTool.curve->IsClosed() == 0) return EndBuilderOpenPolyline();
  // A filled closed curve becomes a polygon list of its points.
  std::vector<double> points;
  const CPolyLine* curve = gTool.curve;
  for (int32_t i = 0; i < curve->pointCount; ++i) points.insert(points.end(), curve->Pt(i), curve->Pt(i) + 3);
  DiscardPolylineTool();
  BuilderPolylineEnd result;
  CGObj* made = nullptr;
  if (gPolygonListMaker != nullptr && ModelObjectRoot() != nullptr)
    made = gPolygonListMaker(points.data(), static_cast<int32_t>(points.size() / 3));
  if (made == nullptr) {
    result.refused = 1;
    return result;
  }
  result.made = made;
  result.recorded = 1;
  return result;
}

CPolyLine* PolylineFromCurveData(MemHandle data) {
  if (data == 0 || !MemHandleValid(data)) return nullptr;
  std::vector<double> joints;
  {
    CurveDataLock lock(data);
    if (!lock.Valid()) return nullptr;
    const int32_t degree = lock->Degree(), n = lock->Count(), k = lock->Dimension();
    // A header that claims more points than the block holds is not read.
    if (degree < 1 || n < 2 || k < 3 || k > kCurveMaxDimension ||
        MemHandleSize(data) < kCurveHeaderSize + static_cast<int64_t>(n) * k * 8)
      return nullptr;
    const int32_t segments = (n - 1) / degree;
    if (segments <= 0) return nullptr;
    for (int32_t j = 0; j <= segments; ++j) {
      const double* p = lock->Point(j * degree);
      joints.insert(joints.end(), p, p + 3);
    }
  }
  auto* line = CObject::New<CPolyLine>();
  if (line == nullptr) {
    PostError(kErrTools, kToolErrNoMemory);
    return nullptr;
  }
  line->InitPolyline(nullptr);
  const auto count = static_cast<int32_t>(joints.size() / 3);
  if (line->capacity < count) line->GrowPoints(count - line->capacity);
  if (line->points == 0 || line->capacity < count) {
    line->Delete();
    PostError(kErrTools, kToolErrNoMemory);
    return nullptr;
  }
  for (int32_t j = 0; j < count; ++j) line->AddPoint(&joints[static_cast<size_t>(3 * j)]);
  RecentrePolyline(line);
  line->objFlags |= kObjChangedAndDirty;
  return line;
}

// ---- Smooth ----

MemHandle PolylineToSmoothCurveData(CPolyLine* polyline) {
  if (polyline == nullptr || polyline->points == 0 || polyline->pointCount <= 2) return 0;
  const int32_t n = polyline->pointCount;
  std::vector<double> pts(static_cast<size_t>(3 * n));
  std::memcpy(pts.data(), polyline->Pt(0), pts.size() * sizeof(double));
  auto P = [&pts](int32_t i) { return &pts[static_cast<size_t>(3 * i)]; };
  const bool closed = FpSign(Dist3(P(0), P(n - 1))) == 0;
  const int32_t segments = closed ? n - 1 : n - 2;
  const int32_t count = 3 * segments + 1;
  // Curve data counts its points in 16 bits.
  if (count > kPolylineMaxPoints) return 0;
  const MemHandle h = MemNewHandle(CurveDataSize(count, 3));
  if (h == 0) return 0;
  CurveDataLock lock(h);
  const CurveData& rec = *lock;
  rec.SetDegree(3);
  rec.SetDimension(3);
  rec.SetCount(count);
  rec.SetRational(0);
  int32_t out = 0;
  auto emit = [&rec, &out](const double* p) { Copy3(p, rec.Point(out++)); };
  auto mid = [](const double* a, const double* b, double* m) {
    for (int k = 0; k < 3; ++k) m[k] = (a[k] + b[k]) / 2;
  };
  // A quadratic segment from s to e about c, as a cubic: s, s + 2/3 (c - s), e + 2/3 (c - e), e.
  auto segment = [&emit](const double* s, const double* c, const double* e) {
    double a[3], b[3];
    for (int k = 0; k < 3; ++k) {
      a[k] = s[k] + 2.0 / 3.0 * (c[k] - s[k]);
      b[k] = e[k] + 2.0 / 3.0 * (c[k] - e[k]);
    }
    emit(a);
    emit(b);
    emit(e);
  };
  double start[3], end[3];
  if (closed) {
    // Around the distinct points P[0] .. P[n-2], from and back to the middle of the last side.
    mid(P(n - 2), P(0), start);
    emit(start);
    for (int32_t i = 0; i <= n - 2; ++i) {
      mid(P(i), i == n - 2 ? P(0) : P(i + 1), end);
      segment(start, P(i), end);
      Copy3(end, start);
    }
  } else {
    Copy3(P(0), start);
    emit(start);
    for (int32_t i = 1; i <= n - 2; ++i) {
      if (i == n - 2) {
        Copy3(P(n - 1), end);
      } else {
        mid(P(i), P(i + 1), end);
      }
      segment(start, P(i), end);
      Copy3(end, start);
    }
  }
  return h;
}

CBezier* CurveInPolylinePlace(CPolyLine* line, MemHandle data, bool closed) {
  auto* curve = CObject::New<CBezier>();
  if (curve == nullptr) {
    ReleaseCurveData(data);
    return nullptr;
  }
  int32_t dimension, degree, count, rational;
  {
    CurveDataLock lock(data);
    dimension = lock->Dimension();
    degree = lock->Degree();
    count = lock->Count();
    rational = lock->Rational();
  }
  ReleaseCurveData(curve->curveData);
  curve->curveData = data;
  curve->InitBezier(nullptr, dimension, degree, count, rational);
  curve->objFlags |= kObjChangedAndDirty;
  if (closed) curve->curveFlags |= kCurveSmoothClosed;
  double m[16];
  ObjLock(curve);
  std::memcpy(curve->localMatrix, line->localMatrix, sizeof m);
  line->GetViewSpaceMatrix(m);
  curve->SetViewSpaceMatrix(m);
  line->GetViewSpaceInverse(m);
  curve->SetViewSpaceInverse(m);
  std::memcpy(curve->ranges, line->ranges, sizeof curve->ranges);
  curve->lockFlags = line->lockFlags;
  curve->linkFlags = line->linkFlags;
  ObjUnlock(curve);
  // The curve keeps the polyline's look.
  curve->material = line->material;
  curve->layerId = line->layerId;
  // In the polyline's very place, so that undo gives the same tree back.
  curve->Attach(line->parent, GetNodeIndex(line));
  ModelDeselectObj(line);
  ModelNotifyObjChanged(line);
  line->Detach(nullptr, nullptr);
  return curve;
}

void SmoothSelectedObj(CGObj* object, void*) {
  if (GetCurrentModel() == nullptr || object == nullptr || !ObjectDerivesFrom(object, kTagPolyline)) return;
  auto* line = dynamic_cast<CPolyLine*>(object);
  // A held profile would need its owner to take the new curve: left as it is.
  if (line == nullptr || line->Held() || line->parent == nullptr) return;
  ++gTool.smoothed;
  const bool closed = line->IsClosed() != 0;
  const MemHandle data = PolylineToSmoothCurveData(line);
  if (data == 0) return;
  CBezier* curve = CurveInPolylinePlace(line, data, closed);
  if (curve == nullptr) return;
  RecordReplaceObjectUndo(curve, line, 1);
}

void SmoothSelected() {
  // The curve in progress would otherwise be lost: dropped with its steps.
  DiscardPolylineTool();
  gTool.smoothed = 0;
  CGModel* model = GetCurrentModel();
  if (model != nullptr && model->selection != nullptr) {
    // Collected first: each conversion takes its polyline out of the selection.
    std::vector<CGObj*> selected;
    model->selection->ForEachSelected(
        [](CGObj* o, void* user) { static_cast<std::vector<CGObj*>*>(user)->push_back(o); }, &selected);
    for (CGObj* o : selected) SmoothSelectedObj(o, nullptr);
  }
  if (gTool.smoothed == 0) {
    pBeeper(kBeepRefused);
  } else {
    RefreshCurrentModel();
  }
}

void BindPolylineToolWords() {
  BindScriptNatives(kPolylineToolWords, static_cast<int32_t>(std::size(kPolylineToolWords)));
}

void UnbindPolylineToolWords() {
  UnbindScriptNatives(kPolylineToolWords, static_cast<int32_t>(std::size(kPolylineToolWords)));
}
