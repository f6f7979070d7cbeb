/*
 * Script words that read and write how a texture sits on the selected surfaces: angles, scale,
 * offset and map type, held on each surface as attributes of one kind. Setters check the script's
 * arguments, gather the surfaces into a list, then hand a small change to ChangeSurfaces, which
 * wraps the run in one undo block and redraws once. Getters that walk the selection let each
 * surface write over the answer, so defaults stand when nothing is selected. Two operations
 * installed from outside are kept in file-level pointers that may be null, and the words that use
 * them test for that.
 */
#include "model/words/TextureWords.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <vector>

#include "core/BlockUndo.h"
#include "core/Notify.h"
#include "model/document/CGModel.h"
#include "model/objects/CGObj.h"
#include "model/editing/CGSelect.h"
#include "model/views/CGView.h"
#include "model/GeometryHelpers.h"
#include "model/document/ModelDrawing.h"
#include "model/document/ModelNotes.h"
#include "model/services/RenderServices.h"
#include "model/editing/UndoRecords.h"
#include "platform/korvath/Mat.h"
#include "platform/korvath/Memory.h"
#include "platform/korvath/Rotation.h"
#include "script/Intrprt.h"
#include "script/Registration.h"

namespace {

constexpr TypeTag kTagSurfaceClass = MakeTag("CSRF");
constexpr TypeTag kTagPatchSurface = MakeTag("SURF");
// Texture placement of a surface: attributes of kind 15.
constexpr int32_t kTexKind = 15;
// Three reals, of which these words use the first two and write the third as zero.
constexpr int32_t kTexOffset = 2591;
constexpr int32_t kTexScaleU = 2592;
constexpr int32_t kTexScaleV = 2593;
constexpr int32_t kTexMapType = 2594;
// Three reals in degrees. The matrix library works in radians, so values are converted on the way
// in and out.
constexpr int32_t kTexAngles = 2598;
constexpr int32_t kMaxMapType = 5;
constexpr double kDegreesPerRadian = 57.29577951308232;
constexpr double kRadiansPerDegree = 0.017453292519943295;
constexpr uint8_t kOrderXYZ[3] = {0, 1, 2};

bool IsSurface(CGObj* o) { return o != nullptr && ObjectDerivesFrom(o, kTagSurfaceClass); }

// out is untyped, so the caller must bring storage of the attribute's own shape: three reals for
// offset and angles, one real for a scale, one long for the map type. Callers ignore the result
// and set a default in out beforehand.
int32_t GetTex(CGObj* o, int32_t id, void* out) {
  const int32_t key[2] = {kTexKind, id};
  return o->GetAttribute(key, out, -1);
}
void SetTex(CGObj* o, int32_t id, const void* value) {
  const int32_t key[2] = {kTexKind, id};
  o->SetAttribute(key, value, -1);
}

// The selected objects in selection order (the selection may change while they
// are edited).
std::vector<CGObj*> SelectedObjects(CGModel* model) {
  std::vector<CGObj*> out;
  if (model == nullptr || model->selection == nullptr) return out;
  // The callback captures nothing, so the vector reaches it through the untyped user pointer.
  model->selection->ForEachSelected([](CGObj* o, void* user) { static_cast<std::vector<CGObj*>*>(user)->push_back(o); },
                                    &out);
  return out;
}

// Goes down through nodes that are not surfaces too, so a surface inside some other object is
// still found. A surface is added before those beneath it.
void AddSurfacesBelow(TNode* node, std::vector<CGObj*>* out) {
  for (TNode* c = node->firstChild; IsNodeLink(c); c = c->next) {
    auto* o = dynamic_cast<CGObj*>(c);
    if (IsSurface(o)) out->push_back(o);
    AddSurfacesBelow(c, out);
  }
}

// The selected surfaces; deep: each followed by the surfaces below it.
std::vector<CGObj*> SelectedSurfaces(CGModel* model, bool deep) {
  std::vector<CGObj*> out;
  for (CGObj* o : SelectedObjects(model)) {
    if (IsSurface(o) && std::find(out.begin(), out.end(), o) == out.end()) out.push_back(o);
    if (deep) AddSurfacesBelow(o, &out);
  }
  return out;
}

// A copy of the surface's texture-space record, taken before it changes; 0 when
// it has none (its change then records no undo step).
MemHandle KeepTextureSpace(CGObj* o) {
  const TextureSpaceOps* ops = GetTextureSpaceOps();
  if (ops == nullptr || ops->exchange == nullptr) return 0;
  // Swapping in 0 takes the live record out for a moment; the next line must put it back before
  // anything else uses the surface.
  const MemHandle live = ops->exchange(o, 0);
  ops->exchange(o, live);
  // The undo step gets a clone, so the surface keeps its own record.
  return live != 0 ? MemHandleClone(live) : 0;
}

void RecordTextureSpace(CGObj* o, MemHandle kept) {
  if (kept != 0) RecordTexSpaceUndo(o, kept);
}

// Rows 0 to 2 made an orthonormal frame from the first two.
void Orthonormalise(double* m) {
  const auto cross = [](const double* a, const double* b, double* out) {
    // The product is complete in c before it is copied, so out may be one of the inputs.
    const double c[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
    std::copy(c, c + 3, out);
  };
  // Row 2 becomes row 0 x row 1, then row 1 is rebuilt as row 2 x row 0, so row 0 keeps its
  // direction. Rows (1, 0, 0) and (1, 1, 0) give row 2 (0, 0, 1) and row 1 (0, 1, 0).
  cross(m, m + 4, m + 8);
  cross(m + 8, m, m + 4);
  for (int r = 0; r < 3; ++r) {
    double* row = m + 4 * r;
    const double length = std::sqrt(row[0] * row[0] + row[1] * row[1] + row[2] * row[2]);
    // A row of zeros becomes the unit vector of its own axis instead of being divided by zero.
    if (length == 0.0) {
      row[r] = 1.0;
      continue;
    }
    for (int k = 0; k < 3; ++k) row[k] /= length;
  }
}

// The orientation angles of a matrix, in degrees.
void AnglesOf(const double* m, double* degrees) {
  double translation[3], scale[3];
  // The split also yields translation and scale, which are dropped here; the angles come out in
  // radians.
  MatDecompose(m, kOrderXYZ, degrees, translation, scale);
  for (int i = 0; i < 3; ++i) degrees[i] *= kDegreesPerRadian;
}

// The common path of the setters. For each surface the old record is copied, the change runs, and
// the copy is then recorded for undo; a copy taken after the change would restore the new state.
// An empty list returns before the block opens, so it causes neither an undo block nor a redraw.
template <class Change>
void ChangeSurfaces(const std::vector<CGObj*>& surfaces, Change change) {
  if (surfaces.empty()) return;
  BeginBlockUndo(kUndoUpdateTextId);
  for (CGObj* o : surfaces) {
    const MemHandle kept = KeepTextureSpace(o);
    change(o);
    RecordTextureSpace(o, kept);
  }
  EndBlockUndo();
  if (CGModel* model = GetCurrentModel()) model->RedrawModel();
}

// GetTextureMatrix (matrix out): the orientation of the last selected surface, or the identity
// when no surface is selected.
ScriptResult GetTextureMatrixWord(ScriptCall& call) {
  double m[16];
  MatIdent(4, m);
  for (CGObj* o : SelectedSurfaces(GetCurrentModel(), false)) {
    double angles[3] = {};
    GetTex(o, kTexAngles, angles);
    for (double& a : angles) a *= kRadiansPerDegree;
    MatFromEuler(m, kOrderXYZ, angles, nullptr, nullptr);
  }
  Orthonormalise(m);
  call.SetReals(0, m, 16);
  return {};
}

// SetTextureMatrix (matrix, deep): the angles are worked out once and the same three go to each
// surface.
ScriptResult SetTextureMatrixWord(ScriptCall& call) {
  double m[16];
  if (!call.GetReals(0, m, 16)) return {};
  // A NaN or infinity would end up in the angles of the surfaces, so one bad element refuses the
  // matrix before anything changes.
  for (double v : m)
    if (!std::isfinite(v)) {
      IntrprtError(kScrErrTypeMismatch);
      return {};
    }
  double degrees[3];
  AnglesOf(m, degrees);
  ChangeSurfaces(SelectedSurfaces(GetCurrentModel(), call.Long(1) != 0),
                 [&](CGObj* o) { SetTex(o, kTexAngles, degrees); });
  return {};
}

// GetTextureUV (scale out, offset out): each selected surface in turn writes over the values;
// without one they are 1, 1 and 0, 0.
ScriptResult GetTextureUVWord(ScriptCall& call) {
  double scale[2] = {1.0, 1.0}, offset[2] = {0.0, 0.0};
  for (CGObj* o : SelectedSurfaces(GetCurrentModel(), false)) {
    // The offset attribute is three reals long, so reading it straight into the two-element offset
    // would overrun it.
    double three[3] = {};
    GetTex(o, kTexScaleU, &scale[0]);
    GetTex(o, kTexScaleV, &scale[1]);
    GetTex(o, kTexOffset, three);
    offset[0] = three[0];
    offset[1] = three[1];
  }
  if (call.SetReals(0, scale, 2)) call.SetReals(1, offset, 2);
  return {};
}

// SetTextureUV (scale, offset, deep): both pairs are read before a surface is touched, so a bad
// offset does not leave the scale half applied.
ScriptResult SetTextureUVWord(ScriptCall& call) {
  double scale[2], offset[2];
  if (!call.GetCoordinates(0, scale, 2) || !call.GetCoordinates(1, offset, 2)) return {};
  const double three[3] = {offset[0], offset[1], 0.0};
  ChangeSurfaces(SelectedSurfaces(GetCurrentModel(), call.Long(2) != 0), [&](CGObj* o) {
    SetTex(o, kTexOffset, three);
    SetTex(o, kTexScaleU, &scale[0]);
    SetTex(o, kTexScaleV, &scale[1]);
  });
  return {};
}

// Null until SetIntrinsicToGridOp installs an operation.
IntrinsicToGridOp gIntrinsicToGrid = nullptr;

// SetIntrinsicUV (scale, offset, deep): as SetTextureUV, the offset first carried
// from each surface's intrinsic parameters onto its grid's; an offset outside 0..1
// stays as given.
ScriptResult SetIntrinsicUVWord(ScriptCall& call) {
  double scale[2], offset[2];
  if (!call.GetCoordinates(0, scale, 2) || !call.GetCoordinates(1, offset, 2)) return {};
  // Tested once on the script's own values, both ends included. (0.25, 1.0) is carried over;
  // (0.25, 1.1) leaves both coordinates as given, even the one within range.
  const bool inside = offset[0] >= 0.0 && offset[0] <= 1.0 && offset[1] >= 0.0 && offset[1] <= 1.0;
  ChangeSurfaces(SelectedSurfaces(GetCurrentModel(), call.Long(2) != 0), [&](CGObj* o) {
    // A fresh copy for each surface, since the operation writes into it; a shared one would carry
    // one surface's converted offset on to the next.
    double three[3] = {offset[0], offset[1], 0.0};
    if (inside && gIntrinsicToGrid != nullptr) gIntrinsicToGrid(o, &three[0], &three[1]);
    SetTex(o, kTexOffset, three);
    SetTex(o, kTexScaleU, &scale[0]);
    SetTex(o, kTexScaleV, &scale[1]);
  });
  return {};
}

// Null until SetFacetGridOp installs an operation; DrawIntrinsicBounds then draws no outline.
FacetGridOp gFacetGrid = nullptr;

// The grid's point at row r, column c.
const double* GridPoint(const FacetGridView& g, int32_t r, int32_t c) { return g.points + (int64_t{r} * g.columns + c) * 3; }

// A point inside the grid: row cell r at fraction fr, column cell c at fraction fc.
void GridPointAt(const FacetGridView& g, int32_t r, double fr, int32_t c, double fc, double* out) {
  // The neighbours are held to the last row and column, so the last grid line, which
  // LocateGridParam gives as cell n - 1 at fraction 0, reads no point past the grid.
  const int32_t r1 = std::min(r + 1, g.rows - 1), c1 = std::min(c + 1, g.columns - 1);
  for (int k = 0; k < 3; ++k) {
    // a and b go along the rows at two neighbouring columns, and fc blends between them. With 0
    // and 10 in column c, 20 and 30 in c1, fr 0.5 and fc 0.25, a is 5, b is 25 and the result 10.
    const double a = GridPoint(g, r, c)[k] + fr * (GridPoint(g, r1, c)[k] - GridPoint(g, r, c)[k]);
    const double b = GridPoint(g, r, c1)[k] + fr * (GridPoint(g, r1, c1)[k] - GridPoint(g, r, c1)[k]);
    out[k] = a + fc * (b - a);
  }
}

// One edge along the grid: `along` says whether it runs over the columns (at a u
// limit) or over the rows (at a v limit); the fixed cell and fraction hold it in
// the other direction, and it runs from (c0, f0) to (c1, f1).
void DrawGridEdge(const FacetGridView& g, bool overColumns, int32_t fixed, double fixedFraction, int32_t c0,
                  double f0, int32_t c1, double f1) {
  // Swaps the roles of row and column here, so the walk below is the same for both directions.
  auto at = [&](int32_t cell, double fraction, double* out) {
    if (overColumns) {
      GridPointAt(g, fixed, fixedFraction, cell, fraction, out);
    } else {
      GridPointAt(g, cell, fraction, fixed, fixedFraction, out);
    }
  };
  double p[3];
  Rdr(&RenderServices::beginPolyline);
  at(c0, f0, p);
  Rdr(&RenderServices::moveTo3D, static_cast<const double*>(p));
  // Stops at each grid line, so the edge follows the facets instead of cutting across them. From
  // cell 1 at 0.5 to cell 3 at 0.25 the points lie at 1.5, 2, 3 and 3.25.
  for (int32_t k = c0 + 1; k <= c1; ++k) {
    at(k, 0.0, p);
    Rdr(&RenderServices::lineTo3D, static_cast<const double*>(p));
  }
  // At fraction 0 the end point has already been reached, and another line would have no length.
  if (f1 > 0.0) {
    at(c1, f1, p);
    Rdr(&RenderServices::lineTo3D, static_cast<const double*>(p));
  }
  Rdr(&RenderServices::endPolyline);
}

// DrawIntrinsicBounds: the outline of each selected patch surface's texture
// rectangle (offset to offset + scale, within the surface) drawn on its facet grid
// in the current view.
ScriptResult DrawIntrinsicBoundsWord(ScriptCall&) {
  CGModel* model = GetCurrentModel();
  auto* view = model != nullptr ? dynamic_cast<CGView*>(model->currentView) : nullptr;
  // Leaves before beginView, so that begin and end stay paired.
  if (view == nullptr) return {};
  double viewMatrix[16];
  ViewToRendererMatrix(view, viewMatrix);
  Rdr(&RenderServices::beginView);
  Rdr(&RenderServices::pushMatrix);
  Rdr(&RenderServices::setViewMatrix, static_cast<const double*>(viewMatrix));
  Rdr(&RenderServices::setClipFlags, -1);
  for (CGObj* o : SelectedSurfaces(model, false)) {
    FacetGridView g;
    // These tests come before the push below, so a skipped surface leaves the matrix stack level.
    // Fewer than two rows or columns enclose no area to outline.
    if (!ObjectDerivesFrom(o, kTagPatchSurface) || gFacetGrid == nullptr || !gFacetGrid(o, &g) ||
        g.points == nullptr || g.rows < 2 || g.columns < 2)
      continue;
    double world[16];
    MatIdent(4, world);
    o->GetLocalToWorldMatrix(world);
    Rdr(&RenderServices::pushMatrix);
    Rdr(&RenderServices::concatMatrix, static_cast<const double*>(world));
    double offset[3] = {0.0, 0.0, 0.0}, su = 1.0, sv = 1.0;
    GetTex(o, kTexOffset, offset);
    GetTex(o, kTexScaleU, &su);
    GetTex(o, kTexScaleV, &sv);
    // Puts the ends in order, so a negative scale works too, and cuts them to the surface. Offset
    // 0.75 with scale 0.5 gives 0.75 to 1; offset 0.5 with scale -0.25 gives 0.25 to 0.5.
    auto range = [](double from, double size, double* lo, double* hi) {
      *lo = std::clamp(std::min(from, from + size), 0.0, 1.0);
      *hi = std::clamp(std::max(from, from + size), 0.0, 1.0);
    };
    double u0, u1, v0, v1;
    range(offset[0], su, &u0, &u1);
    range(offset[1], sv, &v0, &v1);
    int32_t ru0, ru1, cv0, cv1;
    double fu0, fu1, fv0, fv1;
    LocateGridParam(u0, g.rows, g.uParams, &ru0, &fu0);
    LocateGridParam(u1, g.rows, g.uParams, &ru1, &fu1);
    LocateGridParam(v0, g.columns, g.vParams, &cv0, &fv0);
    LocateGridParam(v1, g.columns, g.vParams, &cv1, &fv1);
    // Two edges at the u limits, running over the columns from v0 to v1, then two at the v limits,
    // running over the rows.
    DrawGridEdge(g, true, ru0, fu0, cv0, fv0, cv1, fv1);
    DrawGridEdge(g, true, ru1, fu1, cv0, fv0, cv1, fv1);
    DrawGridEdge(g, false, cv0, fv0, ru0, fu0, ru1, fu1);
    DrawGridEdge(g, false, cv1, fv1, ru0, fu0, ru1, fu1);
    Rdr(&RenderServices::popMatrix);
  }
  Rdr(&RenderServices::popMatrix);
  Rdr(&RenderServices::endView);
  return {};
}

// GetTextureMapType: asks the model's current object, not the selection that the setter changes; 0
// when it is no surface.
ScriptResult GetTextureMapTypeWord(ScriptCall&) {
  CGModel* model = GetCurrentModel();
  auto* current = model != nullptr ? model->currentObject : nullptr;
  int32_t type = 0;
  if (IsSurface(current)) GetTex(current, kTexMapType, &type);
  return ScriptLong(type);
}

// SetTextureMapType (type, deep).
ScriptResult SetTextureMapTypeWord(ScriptCall& call) {
  int32_t type = 0;
  if (!call.LongIn(0, 0, kMaxMapType, &type)) return {};
  std::vector<CGObj*> changing;
  for (CGObj* o : SelectedSurfaces(GetCurrentModel(), call.Long(1) != 0)) {
    int32_t now = 0;
    GetTex(o, kTexMapType, &now);
    // Only surfaces whose type differs go on, so setting the type they already have makes no undo
    // step and no redraw.
    if (now != type) changing.push_back(o);
  }
  ChangeSurfaces(changing, [&](CGObj* o) {
    SetTex(o, kTexMapType, &type);
    Notify* notify = CurrentNotify();
    const int16_t index = GetModelNoteIndexes().mapTypeLink;
    // Leaves only this surface's change, with the attribute already set; ChangeSurfaces still
    // records its undo step and goes on.
    if (notify == nullptr || index < 0) return;
    // The note's data is filled before the note goes out, so a receiver that reads it finds the
    // new type.
    if (auto* data = static_cast<int32_t*>(GetNoteData(notify, index))) *data = type;
    NotifyNote(notify, index);
  });
  return {};
}

// The surface's box carried into the view: W = local to world x view.
struct ViewBox {
  double w[16];
  double k = 1.0;
  double centre[2] = {};
};

ViewBox BoxInView(CGObj* o, const CGView* view, const double* box) {
  ViewBox out;
  double local[16];
  MatIdent(4, local);
  o->GetLocalToWorldMatrix(local);
  MatMul4(local, view->viewMatrix, out.w);
  double b[6];
  TransformBox(box, out.w, b);
  const double width = b[3] - b[0], height = b[4] - b[1];
  // The smaller reciprocal fits the longer side and keeps the proportions: a box 4 wide and 2 high
  // gives 0.25 and 0.5, so k is 0.25. A side of zero counts as 1 to avoid the division.
  const double ku = width != 0.0 ? 1.0 / width : 1.0, kv = height != 0.0 ? 1.0 / height : 1.0;
  out.k = std::min(ku, kv);
  out.centre[0] = (b[0] + b[3]) / 2.0;
  out.centre[1] = (b[1] + b[4]) / 2.0;
  return out;
}

// The object's own extent centred on its origin, as freshly measured.
void CentredBounds(CGObj* o, double* box) {
  // The flag is cleared only for the measurement and must be put back, as it belongs to the
  // object.
  const int32_t open = o->open;
  o->open = 0;
  std::fill(box, box + 6, 0.0);
  o->AddToBounds(0, box);
  o->open = open;
  for (int i = 0; i < 3; ++i) {
    // Keeps the size and drops the position: a side from 2 to 6 becomes -2 to 2.
    const double half = (box[3 + i] - box[i]) / 2.0;
    box[i] = -half;
    box[3 + i] = half;
  }
}

CGView* CurrentViewOf(CGModel* model) {
  return model != nullptr ? dynamic_cast<CGView*>(model->currentView) : nullptr;
}

// SetSelectedTexSpace (position, scale): position is the middle of the wanted texture rectangle in
// the current view, scale its size.
ScriptResult SetSelectedTexSpaceWord(ScriptCall& call) {
  int32_t position[2];
  double scale[2];
  if (!call.GetLongs(0, position, 2) || !call.GetCoordinates(1, scale, 2)) return {};
  CGModel* model = GetCurrentModel();
  const CGView* view = CurrentViewOf(model);
  if (view == nullptr) return {};
  // The script counts 72 to the unit with y downward, so (144, 72) becomes (2, -1).
  const double p[2] = {position[0] / 72.0, -position[1] / 72.0};
  // From the middle to the low corner: (2, -1) with scale (1, 1) gives (1.5, -1.5).
  const double o2[2] = {p[0] - scale[0] / 2.0, p[1] - scale[1] / 2.0};
  ChangeSurfaces(SelectedSurfaces(model, false), [&](CGObj* o) {
    const ViewBox vb = BoxInView(o, view, o->bounds);
    double degrees[3];
    AnglesOf(vb.w, degrees);
    SetTex(o, kTexAngles, degrees);
    // The box centre falls on 0.5 in texture space. With centre 0, k 0.25 and a corner at 1, the
    // offset is 1 * 0.25 + 0.5 = 0.75.
    const double offset[3] = {(o2[0] - vb.centre[0]) * vb.k + 0.5, (o2[1] - vb.centre[1]) * vb.k + 0.5, 0.0};
    const double su = scale[0] * vb.k, sv = scale[1] * vb.k;
    SetTex(o, kTexOffset, offset);
    SetTex(o, kTexScaleU, &su);
    SetTex(o, kTexScaleV, &sv);
  });
  return {};
}

// GetSelectedTexSpace (position out, scale out): with several surfaces the last one's values
// remain.
ScriptResult GetSelectedTexSpaceWord(ScriptCall& call) {
  double scale[2] = {1.0, 1.0}, p[2] = {0.0, 0.0};
  CGModel* model = GetCurrentModel();
  if (const CGView* view = CurrentViewOf(model))
    for (CGObj* o : SelectedSurfaces(model, false)) {
      double box[6];
      CentredBounds(o, box);
      const ViewBox vb = BoxInView(o, view, box);
      double su = 1.0, sv = 1.0, offset[3] = {};
      GetTex(o, kTexScaleU, &su);
      GetTex(o, kTexScaleV, &sv);
      GetTex(o, kTexOffset, offset);
      // Solves the setter's formula for size and middle: scale 0.25, offset 0.75, k 0.25 and
      // centre 0 give size 1, corner 1 and middle 1.5.
      scale[0] = su / vb.k;
      scale[1] = sv / vb.k;
      p[0] = su / vb.k * 0.5 + (offset[0] - 0.5) / vb.k + vb.centre[0];
      p[1] = sv / vb.k * 0.5 + (offset[1] - 0.5) / vb.k + vb.centre[1];
    }
  // Far outside the screen is clamped to what a long holds.
  const auto toLong = [](double v) { return static_cast<int32_t>(std::clamp(v, -2.0e9, 2.0e9)); };
  const int32_t position[2] = {toLong(p[0] * 72.0), toLong(p[1] * -72.0)};
  if (call.SetLongs(0, position, 2)) call.SetReals(1, scale, 2);
  return {};
}

const ScriptNativeBinding kBindings[] = {
    {"GetTextureMatrix", GetTextureMatrixWord},       {"SetTextureMatrix", SetTextureMatrixWord},
    {"GetTextureUV", GetTextureUVWord},               {"SetTextureUV", SetTextureUVWord},
    {"SetIntrinsicUV", SetIntrinsicUVWord},           {"DrawIntrinsicBounds", DrawIntrinsicBoundsWord},
    {"GetTextureMapType", GetTextureMapTypeWord},     {"SetTextureMapType", SetTextureMapTypeWord},
    {"SetSelectedTexSpace", SetSelectedTexSpaceWord}, {"GetSelectedTexSpace", GetSelectedTexSpaceWord},
};

}  // namespace

// Hands back the replaced operation so that the caller can reinstall it later. Null is allowed and
// switches the conversion off.
IntrinsicToGridOp SetIntrinsicToGridOp(IntrinsicToGridOp op) {
  const IntrinsicToGridOp previous = gIntrinsicToGrid;
  gIntrinsicToGrid = op;
  return previous;
}

FacetGridOp SetFacetGridOp(FacetGridOp op) {
  const FacetGridOp previous = gFacetGrid;
  gFacetGrid = op;
  return previous;
}

void LocateGridParam(double t, int32_t n, const std::vector<double>& params, int32_t* cell, double* fraction) {
  *cell = 0;
  *fraction = 0.0;
  // The outputs already say cell 0 at 0, which also serves fewer than two lines and keeps n - 1
  // from being a zero divisor below.
  if (n < 2 || t <= 0.0) return;
  if (t >= 1.0) {
    *cell = n - 1;
    return;
  }
  // A table shorter than n would be read past its end, so it is passed over and the lines count as
  // evenly spaced.
  const bool table = static_cast<int32_t>(params.size()) >= n;
  auto param = [&](int32_t k) { return table ? params[static_cast<size_t>(k)] : static_cast<double>(k) / (n - 1); };
  int32_t i = 1;
  while (i < n - 1 && param(i) < t) ++i;
  const double span = param(i) - param(i - 1);
  *cell = i - 1;
  *fraction = span > 0.0 ? (t - param(i - 1)) / span : 0.0;
}

void BindTextureWords() { BindScriptNatives(kBindings, static_cast<int32_t>(std::size(kBindings))); }
void UnbindTextureWords() { UnbindScriptNatives(kBindings, static_cast<int32_t>(std::size(kBindings))); }
