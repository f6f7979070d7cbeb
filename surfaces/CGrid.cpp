/*
 * Draws, picks, resizes and stores a flat construction grid: a rectangle centred on its local
 * origin in the local x-y plane, divided by evenly spaced lines. The frame lives in localMatrix,
 * the extent in width and height, and the line counts fix the cells, so drawing, corner handles
 * and picking work from the same fields. The nominal sizes are what a refit starts from, and
 * FitToSpacing rounds them to whole ruler cells. When the grid serves as the model's work plane,
 * changes to its frame are passed on to the working plane. MakeGrid and MakeGrid2 build grids from
 * axes or from two points.
 */
#include "surfaces/CGrid.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <initializer_list>
#include <vector>
#include <cmath>
#include <cstring>

#include "core/DriverTable.h"
#include "core/LinkStream.h"
#include "core/ObjectHelpers.h"
#include "core/PropertyList.h"
#include "curves/CLine.h"
#include "model/document/CGModel.h"
#include "model/editing/CGSelect.h"
#include "model/editing/CWorkPlane.h"
#include "model/GeometryHelpers.h"
#include "model/objects/GeometryUtils.h"
#include "model/document/ModelDrawing.h"
#include "model/document/ModelServices.h"
#include "model/objects/ObjectRecord.h"
#include "model/objects/ObjectViewMatrices.h"
#include "model/services/RenderServices.h"
#include "model/RulerFormat.h"
#include "model/editing/UndoRecords.h"
#include "platform/korvath/Beeper.h"
#include "platform/korvath/ErrorClasses.h"
#include "platform/korvath/Errors.h"
#include "platform/korvath/Mat.h"
#include "platform/korvath/MatrixStack.h"
#include "platform/korvath/Numbers.h"
#include "platform/korvath/Stream.h"
#include "platform/korvath/Text.h"
#include "platform/korvath/Vect.h"
#include "surfaces/SurfaceErrors.h"

DDNode* CGrid::classDictEntry = nullptr;
// Stays -1 until SetDictFieldCount stores a count.
int32_t CGrid::dictFieldCount = -1;

namespace {

constexpr int32_t kAttrKind = 15;
// First element of a part pair that names a handle; the second is a corner index from 0 to 3 or
// kGridCentreHandle.
constexpr int32_t kHandleKind = 2;
constexpr int32_t kScaleDof = 6;
constexpr int32_t kScaleLock = 0x40;
constexpr int32_t kDrawModeWorkPlane = 5;
// Line counts a stream may hold: a short, at least 2.
constexpr int32_t kMaxLines = 0x7fff;
// Sizes a stream may hold.
constexpr double kMaxSize = 1e12;

// The low half holds the first coordinate and the high half the second, both as signed 16-bit
// values: 0x0014000A gives 10 and 20.
void UnpackScreen(int32_t screen, int16_t* out) {
  out[0] = static_cast<int16_t>(screen & 0xffff);
  out[1] = static_cast<int16_t>((static_cast<uint32_t>(screen) >> 16) & 0xffff);
}

// The index of the line nearest to the coordinate (0 at the first line), rounded.
int32_t NearestLine(double coordinate, double half, double cell) {
  const double q = (coordinate + half) / cell;
  auto i = static_cast<int32_t>(q);
  if (q - i > 0.5) ++i;
  return i;
}

double Clamp01(double v) { return std::min(1.0, std::max(0.0, v)); }

void PostBadGridRecord() {
  ErrRecord record;
  record.severity = kSevError;
  record.code = record.subcode = kStreamErrBadData;
  ErrSet(kErrStreamIO, &record);
}

}  // namespace

// The distance between neighbouring grid lines: one ruler unit divided by its divisions. A scale
// of 2 with 4 divisions gives 0.125. Without divisions the whole unit is the spacing, and without
// a ruler it is 0.25.
double GridSpacing() {
  const ModelRuler* ruler = GetCurrentRuler();
  if (ruler == nullptr) return 0.25;
  const double inverse = 1.0 / RulerScale(*ruler);
  return ruler->divisions > 0 ? inverse / ruler->divisions : inverse;
}

// Rounds a length to whole cells, at least one, and drops its sign. At spacing 0.25 a length of
// 1.1 holds 4 cells with 0.1 left over, giving 5 lines and a size of 1.0; 1.2 leaves 0.2, more
// than half a cell, so it gets 6 lines and 1.25.
void FitToSpacing(double length, double spacing, int32_t* lines, double* fitted) {
  // Written as a negated comparison so that a NaN spacing is caught as well.
  if (!(spacing > 0.0) || !std::isfinite(length)) {
    *lines = 2;
    *fitted = std::isfinite(length) ? std::fabs(length) : 1.0;
    return;
  }
  // The quotient is capped before the cast, since a huge length over a small spacing would not fit
  // an int32_t. The cap leaves room for the one line that may be added below.
  const double cells = std::min(std::fabs(length) / spacing, static_cast<double>(kMaxLines - 2));
  int32_t n = std::max(2, static_cast<int32_t>(cells + 1));
  if (std::fabs(length) - (n - 1) * spacing > spacing / 2 && n < kMaxLines) ++n;
  *lines = n;
  *fitted = (n - 1) * spacing;
}

// ---- Life ----

void CGrid::Init() { InitGrid(nullptr, nullptr, nullptr, nullptr, 1.0, 1.0, 4, 4); }

// Sets up a newly created grid. A null parent leaves it outside the object tree, for the caller to
// attach.
void CGrid::InitGrid(TNode* parent, const double* origin, const double* xAxis, const double* yAxis, double w,
                     double h, int32_t acrossHeight, int32_t acrossWidth) {
  CSurface::InitGeoObj(nullptr);
  if (parent != nullptr) Attach(parent, 0);
  linkFlags |= kLinkConstruction;
  // The range from 1 to 1 and the lock flag pin the scale, so a grid is resized through width and
  // height instead.
  const double one[2] = {1.0, 1.0};
  SetRange(kScaleDof, one);
  lockFlags |= kScaleLock;
  Reshape(origin, xAxis, yAxis, w, h, acrossHeight, acrossWidth);
}

// Sets frame, size and line counts together and leaves parent, number and name alone, so it also
// serves a grid that is already in the document. The given sizes become the nominal ones too,
// replacing what a later refit starts from.
void CGrid::Reshape(const double* origin, const double* xAxis, const double* yAxis, double w, double h,
                    int32_t acrossHeight, int32_t acrossWidth) {
  linesAcrossHeight = static_cast<int16_t>(std::clamp(acrossHeight, 2, kMaxLines));
  linesAcrossWidth = static_cast<int16_t>(std::clamp(acrossWidth, 2, kMaxLines));
  width = nominalWidth = w;
  height = nominalHeight = h;
  double m[16];
  MatIdent(4, m);
  // If either axis is missing or has no length, both keep their identity values. The axes are
  // brought to unit length but not made perpendicular; that is up to the caller.
  if (xAxis != nullptr && yAxis != nullptr && VectMag(3, xAxis) > 0.0 && VectMag(3, yAxis) > 0.0) {
    VectNormalize(3, xAxis, 1.0, m);
    VectNormalize(3, yAxis, 1.0, m + 4);
  }
  VectCross(m, m + 4, m + 8);
  if (origin != nullptr) VectCopy(3, origin, m + 12);
  MatCopy(4, m, localMatrix);
  objFlags |= kObjChangedAndDirty;
}

// The work plane's grid refuses to be deleted, as the model still points at it. For the ground
// plane's grid the model's pointer is cleared first, so that it does not dangle.
void CGrid::Delete() {
  CGModel* m = GetCurrentModel();
  if (m != nullptr && m->wpObject == this) return;
  if (m != nullptr && m->gpObject == this) {
    m->gpObject = nullptr;
    m->gpVisible = 0;
  }
  CSurface::Delete();
}

CObject* CGrid::Clone() const { return CloneObjAs(*this); }

int32_t CGrid::SetClassDictEntry(DDNode* entry) {
  classDictEntry = entry;
  return 1;
}

int32_t CGrid::SetDictFieldCount(int32_t count) {
  dictFieldCount = count;
  return 1;
}

bool CGrid::IsWorkPlaneGrid() const {
  const CGModel* m = GetCurrentModel();
  return m != nullptr && m->wpObject == this;
}

bool CGrid::IsGroundPlaneGrid() const {
  const CGModel* m = GetCurrentModel();
  return m != nullptr && m->gpObject == this;
}

int32_t CGrid::IsShown() const { return GetCurrentModel() != nullptr && !IsGroundPlaneGrid() ? 1 : 0; }

// A grid that bears the same name as the work plane's grid gets a suffix added. The strncat bound
// allows for the text already present and the terminator, so a long name cuts the suffix short
// instead of overrunning the buffer.
void CGrid::ResolveRefs() {
  CSurface::ResolveRefs();
  CGModel* m = GetCurrentModel();
  if (m == nullptr || m->wpObject == nullptr || m->wpObject == this) return;
  const char* mine = GetNameText();
  const char* theirs = m->wpObject->GetNameText();
  if (mine == nullptr || theirs == nullptr || std::strcmp(mine, theirs) != 0) return;
  char name[64] = {}, suffix[64] = {};
  std::snprintf(name, sizeof name, "%s", mine);
  UtlLoadString(kGridCopyNameString, suffix, sizeof suffix);
  std::strncat(name, suffix, sizeof name - std::strlen(name) - 1);
  SetName(name);
}

// ---- Stream record ----

int32_t CGrid::Write(int32_t mode) {
  // After the common object part come nine reals (x axis, y axis, origin), two sizes and two line
  // counts, in the order Read takes them. The normal is not stored, because Read rebuilds it from
  // the axes.
  if (WriteObjectRecord(this, mode) != 0) return 1;
  const double axes[9] = {localMatrix[0], localMatrix[1], localMatrix[2],  localMatrix[4], localMatrix[5],
                          localMatrix[6], localMatrix[12], localMatrix[13], localMatrix[14]};
  const double size[2] = {width, height};
  const int32_t lines[2] = {linesAcrossHeight, linesAcrossWidth};
  return WriteReals(axes, 9) != 0 || WriteReals(size, 2) != 0 || WriteLongs(lines, 2) != 0 ? 1 : 0;
}

// The grid's own values go into locals and are checked first, so an unsound record posts an error
// and returns 1 before any of them reaches the grid.
int32_t CGrid::Read(int32_t mode) {
  if (ReadObjectRecord(this, mode) != 0) return 1;
  double axes[9], size[2];
  int32_t lines[2];
  if (ReadReals(axes, 9) != 0 || ReadReals(size, 2) != 0 || ReadLongs(lines, 2) != 0) return 1;
  bool sound = lines[0] >= 2 && lines[0] <= kMaxLines && lines[1] >= 2 && lines[1] <= kMaxLines;
  for (double v : axes) sound = sound && std::isfinite(v);
  for (double v : size) sound = sound && std::isfinite(v) && v >= 0.0 && v <= kMaxSize;
  if (!sound) {
    PostBadGridRecord();
    return 1;
  }
  double m[16];
  // Starting from the current matrix keeps the elements that the record does not carry.
  MatCopy(4, localMatrix, m);
  VectCopy(3, axes, m);
  VectCopy(3, axes + 3, m + 4);
  VectCopy(3, axes + 6, m + 12);
  // Two perpendicular axes of length 2 have a cross product of length 4, which is why the normal
  // is scaled back afterwards.
  VectCross(m, m + 4, m + 8);
  // The normal keeps the length of the x axis, as the frame was made.
  if (VectMag(3, m + 8) > 0.0) VectNormalize(3, m + 8, VectMag(3, m), m + 8);
  MatCopy(4, m, localMatrix);
  // The record holds only the fitted sizes, so these become the nominal ones after loading.
  width = nominalWidth = size[0];
  height = nominalHeight = size[1];
  linesAcrossHeight = static_cast<int16_t>(lines[0]);
  linesAcrossWidth = static_cast<int16_t>(lines[1]);
  objFlags |= kObjChangedAndDirty;
  return 0;
}

// ---- Attributes ----

int32_t CGrid::GetAttribute(const int32_t* key, void* out, int32_t qualifier) {
  // Keys of another kind go to the property list, and unknown grid keys to the base class. The
  // caller's buffer must be a double for the sizes but an int16_t for the line counts.
  if (key == nullptr || out == nullptr || key[0] != kAttrKind) return PropertyListGet(this, key, out, qualifier);
  switch (key[1]) {
    case kGridAttrWidth: *static_cast<double*>(out) = GetWidth(); return 1;
    case kGridAttrHeight: *static_cast<double*>(out) = GetHeight(); return 1;
    case kGridAttrLinesAcrossHeight: *static_cast<int16_t*>(out) = linesAcrossHeight; return 1;
    case kGridAttrLinesAcrossWidth: *static_cast<int16_t*>(out) = linesAcrossWidth; return 1;
    default: return CSurface::GetAttribute(key, out, qualifier);
  }
}

// A refused value beeps and returns 1, as an accepted one does, so the result does not tell
// whether the grid changed. Refusals and keys passed on leave early, before the change flags and
// the notification at the end.
int32_t CGrid::SetAttribute(const int32_t* key, const void* value, int32_t qualifier) {
  if (key == nullptr || value == nullptr || key[0] != kAttrKind) return PropertyListSet(this, key, value, qualifier);
  switch (key[1]) {
    case kGridAttrWidth:
    case kGridAttrHeight: {
      const double v = *static_cast<const double*>(value);
      if (!std::isfinite(v) || v < 0.0 || v > kMaxSize) {
        pBeeper(kBeepRefused);
        return 1;
      }
      key[1] == kGridAttrWidth ? SetWidth(v) : SetHeight(v);
      break;
    }
    case kGridAttrLinesAcrossHeight:
    case kGridAttrLinesAcrossWidth: {
      const int16_t v = *static_cast<const int16_t*>(value);
      // Only the lower limit needs a test, as an int16_t cannot exceed kMaxLines.
      if (v < 2) {
        pBeeper(kBeepRefused);
        return 1;
      }
      key[1] == kGridAttrLinesAcrossHeight ? SetLinesAcrossHeight(v) : SetLinesAcrossWidth(v);
      break;
    }
    default: return CSurface::SetAttribute(key, value, qualifier);
  }
  objFlags |= kObjChangedAndDirty;
  ModelNotifyObjChanged(this);
  return 1;
}

// ---- Geometry ----

double CGrid::CellWidth() const { return linesAcrossWidth > 1 ? width / (linesAcrossWidth - 1) : width; }
// A number of lines bounds one cell fewer: height 3 with 4 lines gives cells of 1. The test keeps
// a single line from dividing by zero.
double CGrid::CellHeight() const { return linesAcrossHeight > 1 ? height / (linesAcrossHeight - 1) : height; }

// The corners run counter-clockwise from the upper left, seen from the normal's side. Any index
// other than 0 to 3 gives the centre.
void CGrid::GetCornerPoint(int32_t index, double* out) const {
  const double w = width / 2, h = height / 2;
  out[2] = 0.0;
  switch (index) {
    case 0: out[0] = -w; out[1] = h; break;
    case 1: out[0] = -w; out[1] = -h; break;
    case 2: out[0] = w; out[1] = -h; break;
    case 3: out[0] = w; out[1] = h; break;
    default: out[0] = out[1] = 0.0; break;
  }
}

void CGrid::AddToBounds(int32_t useMatrix, double* box) {
  // One extra cell on each side leaves room for the work plane's letters in DrawGeometry, which
  // reach 0.5 of a cell beyond the width and 0.45 beyond the height.
  const double cw = CellWidth(), ch = CellHeight();
  double local[6] = {-(width / 2 + cw), -(height / 2 + ch), 0.0, width / 2 + cw, height / 2 + ch,
                     std::min(width, height) / 2};
  if (useMatrix != 0) {
    double m[16];
    MsGet(m);
    TransformBox(local, m, local);
  }
  std::copy(local, local + 6, box);
}

void CGrid::UpdateBounds() {
  CSurface::UpdateBounds();
  // The marker for no rectangle must not be padded, or later comparisons would take it for a real
  // one.
  if (screenRect[0] != kNoScreenRect) {
    screenRect[0] -= 3;
    screenRect[1] -= 3;
    screenRect[2] += 3;
    screenRect[3] += 3;
  }
  // MovePickedPoint leaves a dragged size unrounded and sets this flag; the rounding happens here.
  // Clearing the flag first makes each request refit once.
  if ((stateFlags & kGridRefitPending) != 0) {
    stateFlags &= ~kGridRefitPending;
    RefitGridToSpacing();
  }
  if (IsWorkPlaneGrid()) {
    UpdateAllObjMatrices();
    UpdateWPlaneFromObj();
  }
}

// Works from the nominal sizes and not from the last fitted ones, so repeated changes of spacing
// do not pile up rounding. A nominal width of 1.2 becomes 1.0 at spacing 1 and then 1.25 at
// spacing 0.25.
void CGrid::RefitGridToSpacing() {
  const double s = GridSpacing();
  int32_t n = 2;
  FitToSpacing(nominalHeight, s, &n, &height);
  linesAcrossHeight = static_cast<int16_t>(n);
  FitToSpacing(nominalWidth, s, &n, &width);
  linesAcrossWidth = static_cast<int16_t>(n);
  objFlags |= kObjChangedAndDirty;
}

void RefitAllGrids() {
  CGModel* m = GetCurrentModel();
  if (m == nullptr || m->objectRoot == nullptr) return;
  // Every grid in the tree, depth first.
  std::vector<TNode*> stack{m->objectRoot};
  while (!stack.empty()) {
    TNode* node = stack.back();
    stack.pop_back();
    for (TNode* c = node->firstChild; IsNodeLink(c); c = c->next) stack.push_back(c);
    auto* grid = dynamic_cast<CGrid*>(node);
    // The ground plane's grid is left as it is. Its children and those of other nodes are already
    // on the stack, so skipping a node does not skip what lies below it.
    if (grid == nullptr || grid == m->gpObject) continue;
    m->NotifyObjChanged(grid);
    grid->RefitGridToSpacing();
  }
  m->Refresh();
}

void CGrid::GetEditFrame(double* out) const {
  // The frame is either the grid's own local matrix or, with kObjEditFrame set, identity axes
  // placed at the first selected handle.
  if ((objFlags & kObjEditFrame) == 0) {
    GetLocalMatrix(out);
    return;
  }
  MatIdent(4, out);
  CGModel* m = GetCurrentModel();
  if (m == nullptr || m->selection == nullptr) return;
  struct First {
    int32_t part[2];
    bool found;
  } first{{0, 0}, false};
  m->selection->ForEachSelectedPart(
      const_cast<CGrid*>(this),
      [](const int32_t* part, void* user) {
        auto* f = static_cast<First*>(user);
        // The callback cannot stop the walk, so parts after the first are ignored here.
        if (f->found) return;
        f->part[0] = part[0];
        f->part[1] = part[1];
        f->found = true;
      },
      &first);
  if (first.found) GetPickedPoint(first.part, out + 12);
}

void CGrid::ApplyDeltaChange(const double* delta, int32_t flags) {
  CSurface::ApplyDeltaChange(delta, flags);
  if (IsWorkPlaneGrid()) {
    UpdateAllObjMatrices();
    UpdateWPlaneFromObj();
  }
}

// Carries the handle's local position through the change and gives the result to MovePickedPoint,
// which works out the new frame and size. Works only on an open grid.
void CGrid::TransformPoint(const int32_t* part, const double* matrix) {
  if (open == 0 || part == nullptr) return;
  CSurface::TransformPoint(part, matrix);
  double m[16], toLocal[16], p[3];
  // The change is given in view space: carried into the grid's own space.
  MatMul(4, viewMatrix, matrix, m);
  MatMul(4, m, viewInverse, toLocal);
  GetPickedPoint(part, p);
  VectXform(3, p, toLocal, p);
  MovePickedPoint(part, p);
}

// Reports corner handles only, since PickHandle does not try the centre. outPart is written only
// on a hit.
int32_t CGrid::HitPoint(int32_t hit, int32_t* outPart) {
  if (open == 0) return 0;
  double world[3];
  int32_t index = -1;
  if (PickHandle(hit, world, &index) == 0) return 0;
  outPart[0] = kHandleKind;
  outPart[1] = index;
  return 1;
}

// Selects each corner whose screen position lies in rect, edges included; rect holds the two low
// limits, then the two high ones. A hit is reported even when there is no selection to add to.
int32_t CGrid::HitObject(const int32_t* rect) {
  if (open == 0) return 0;
  CGModel* m = GetCurrentModel();
  int32_t any = 0;
  for (int32_t i = 0; i < 4; ++i) {
    double p[3];
    int16_t s[2];
    GetCornerPoint(i, p);
    if (LocalToScreen(p, s) == 0) continue;
    if (s[0] < rect[0] || s[0] > rect[2] || s[1] < rect[1] || s[1] > rect[3]) continue;
    if (m != nullptr && m->selection != nullptr) m->selection->SelectPart(this, kHandleKind, i, 1);
    any = 1;
  }
  return any;
}

void CGrid::DrawPointHandle(const int32_t* part) {
  if (part == nullptr || part[0] != kHandleKind || part[1] < 0 || part[1] > kGridCentreHandle) return;
  Rdr(&RenderServices::setColor, objNumber);
  if (part[1] == kGridCentreHandle) {
    DrawIdLabel();
  } else {
    double p[3];
    GetCornerPoint(part[1], p);
    Rdr(&RenderServices::drawPoint, static_cast<const double*>(p));
  }
  // A changed grid also gets its outline, with the first corner repeated at the end to close the
  // loop.
  if ((objFlags & kObjChanged) != 0) {
    double c[5][3];
    for (int i = 0; i < 4; ++i) GetCornerPoint(i, c[i]);
    VectCopy(3, c[0], c[4]);
    Rdr(&RenderServices::moveTo3D, static_cast<const double*>(c[0]));
    for (int i = 1; i < 5; ++i) Rdr(&RenderServices::lineTo3D, static_cast<const double*>(c[i]));
  }
}

void CGrid::DrawPointHandles() {
  Rdr(&RenderServices::setColor, objNumber);
  for (int32_t i = 0; i < 4; ++i) {
    double p[3];
    GetCornerPoint(i, p);
    Rdr(&RenderServices::drawPoint, static_cast<const double*>(p));
  }
}

// Sends the same lines either to the driver table or to the render services. The driver's two
// entries are checked up front, so the loops can call them directly. linesAcrossWidth counts the
// lines parallel to the y axis, spread over the width; linesAcrossHeight counts those parallel to
// the x axis.
void CGrid::DrawLines(bool toDriver) {
  DriverTable* driver = toDriver ? CurrentDriverTable() : nullptr;
  if (toDriver && (driver == nullptr || driver->MoveTo == nullptr || driver->LineTo == nullptr)) return;
  auto line = [&](double x0, double y0, double z0, double x1, double y1, double z1) {
    const double a[3] = {x0, y0, z0}, b[3] = {x1, y1, z1};
    if (toDriver) {
      const Point3 p{a[0], a[1], a[2]}, q{b[0], b[1], b[2]};
      driver->MoveTo(&p);
      driver->LineTo(&q);
    } else {
      Rdr(&RenderServices::moveTo3D, a);
      Rdr(&RenderServices::lineTo3D, b);
    }
  };
  const double w = width / 2, h = height / 2, cw = CellWidth(), ch = CellHeight();
  for (int32_t k = 0; k < linesAcrossWidth; ++k) line(-w + k * cw, -h, 0, -w + k * cw, h, 0);
  for (int32_t k = 0; k < linesAcrossHeight; ++k) line(-w, -h + k * ch, 0, w, -h + k * ch, 0);
}

void CGrid::DrawGeometry() {
  if (FinalRenderRunning() != 0) return;
  const bool workPlane = IsWorkPlaneGrid();
  if (workPlane && parent == nullptr) return;
  // Read before the base class draws and the draw mode changes, so the test at the end uses the
  // style this call began with.
  const int32_t style = Rdr(&RenderServices::getRenderStyle);
  CSurface::DrawGeometry();
  if (workPlane) Rdr(&RenderServices::setDrawMode, kDrawModeWorkPlane);
  Rdr(&RenderServices::setColor, objNumber);
  DrawLines(false);
  if (workPlane) {
    const double cw = CellWidth(), ch = CellHeight(), W = width / 2, H = height / 2;
    // Joins the points into one polyline in the grid plane: a move to the first, then lines to the
    // rest.
    auto stroke = [](std::initializer_list<std::array<double, 2>> points) {
      bool first = true;
      for (const auto& p : points) {
        const double q[3] = {p[0], p[1], 0.0};
        Rdr(first ? &RenderServices::moveTo3D : &RenderServices::lineTo3D, static_cast<const double*>(q));
        first = false;
      }
    };
    // The letter h beyond the x axis, v above the y axis, and the normal.
    stroke({{W + 0.3 * cw, -0.2 * ch}, {W + 0.3 * cw, 0.2 * ch}});
    stroke({{W + 0.5 * cw, -0.2 * ch}, {W + 0.5 * cw, 0.0}, {W + 0.48 * cw, 0.04 * ch}, {W + 0.3 * cw, 0.04 * ch}});
    stroke({{0.0, H + 0.2 * ch}, {-0.08 * cw, H + 0.375 * ch}, {-0.08 * cw, H + 0.45 * ch}});
    stroke({{0.0, H + 0.2 * ch}, {0.08 * cw, H + 0.375 * ch}, {0.08 * cw, H + 0.45 * ch}});
    const double o[3] = {0, 0, 0}, tip[3] = {0, 0, std::max(width, height) / 2};
    Rdr(&RenderServices::moveTo3D, o);
    Rdr(&RenderServices::lineTo3D, tip);
  }
  if (open != 0 && style != OVERLAYRENDER) DrawPointHandles();
}

// The style argument is ignored. The call sends the grid lines to the driver, provided
// construction geometry is to be exported.
void CGrid::SetDrawStyle(int32_t) {
  if (GetExportConstruction() == 0) return;
  DrawLines(true);
}

int32_t CGrid::SnapModeForHit(int32_t hit) { return hit != -1 && open != 0 ? 0 : 1; }

// Mirrors the grid in the given plane. Reflection alone would leave a left-handed frame, so the
// normal is computed anew: a unit frame mirrored in the y-z plane gets x = (-1,0,0), y = (0,1,0)
// and the normal (0,0,-1).
void CGrid::ResetFrame(const double* plane) {
  if (plane == nullptr) return;
  double mirror[16];
  MatMirrorPlane(plane, mirror);
  double m[16];
  MatCopy(4, localMatrix, m);
  const double lx = VectMag(3, m), ly = VectMag(3, m + 4), lz = VectMag(3, m + 8);
  double x[3], y[3], o[3];
  VectXformVect(3, m, mirror, x);
  VectXformVect(3, m + 4, mirror, y);
  VectXform(3, m + 12, mirror, o);
  // A right-handed frame again: the axes keep their lengths, the normal follows.
  if (VectMag(3, x) > 0.0) VectNormalize(3, x, lx, m);
  if (VectMag(3, y) > 0.0) VectNormalize(3, y, ly, m + 4);
  double z[3];
  VectCross(m, m + 4, z);
  if (VectMag(3, z) > 0.0) VectNormalize(3, z, lz, m + 8);
  VectCopy(3, o, m + 12);
  SetLocalMatrix(m);
  objFlags |= kObjChangedAndDirty;
  if (IsWorkPlaneGrid()) UpdateWPlaneFromObj();
}

void CGrid::ReverseDirection() { pBeeper(kBeepRefused); }

// ---- Picking ----

bool CGrid::Accept(const double* local, const int16_t* screen, int32_t aperture) const {
  int16_t s[2];
  if (const_cast<CGrid*>(this)->LocalToScreen(local, s) == 0) return false;
  return ScreenPointDist(s, screen) < aperture;
}

// Takes the line crossing nearest to where the pick ray meets the grid plane. Results are
// fractions from 0 to 1 counted from the first line: index 1 of 5 lines gives 0.25. The tolerance
// is twice that of a line, so near a crossing the crossing is preferred.
int32_t CGrid::SnapToGridPoint(int32_t screen, double* world, double* alongHeight, double* alongWidth,
                               int32_t* index) {
  if (index != nullptr) *index = -1;
  int16_t s[2];
  UnpackScreen(screen, s);
  double origin[3], second[3], hit[3];
  if (ScreenToLocalRay(s, origin, second) == 0) return 0;
  double dir[3];
  VectSub(3, second, origin, dir);
  const double plane[4] = {0, 0, 1, 0};
  if (LineIntersectPlane(origin, dir, plane, hit) == 0) return 0;
  const double cw = CellWidth(), ch = CellHeight();
  const int32_t i = NearestLine(hit[0], width / 2, cw);
  const int32_t j = NearestLine(hit[1], height / 2, ch);
  // NearestLine does not limit its result, so an index off the grid is dropped here.
  if (i < 0 || i > linesAcrossWidth - 1 || j < 0 || j > linesAcrossHeight - 1) return 0;
  const double p[3] = {i * cw - width / 2, j * ch - height / 2, 0.0};
  if (!Accept(p, s, 2 * kPickTolerance)) return 0;
  *alongWidth = static_cast<double>(i) / (linesAcrossWidth - 1);
  *alongHeight = static_cast<double>(j) / (linesAcrossHeight - 1);
  const_cast<CGrid*>(this)->LocalToWorld(p, world);
  return 1;
}

// Tries its targets in order of preference: a crossing, a line parallel to y, a line parallel to
// x, the centre, the tip of the normal, then the normal between them. On a line one fraction is
// that of the line and the other follows the hit. On the normal alongHeight is -1 and alongWidth
// runs from 0 at the centre to 1 at the tip; SnapParams refuses such a pair.
int32_t CGrid::PickPoint(int32_t screen, double* world, double* alongHeight, double* alongWidth, int32_t* index) {
  if (index != nullptr) *index = -1;
  if (SnapToGridPoint(screen, world, alongHeight, alongWidth, index) != 0) return 1;
  int16_t s[2];
  UnpackScreen(screen, s);
  double origin[3], second[3], P[3];
  if (ScreenToLocalRay(s, origin, second) == 0) return 0;
  double dir[3];
  VectSub(3, second, origin, dir);
  const double plane[4] = {0, 0, 1, 0};
  if (LineIntersectPlane(origin, dir, plane, P) == 0) return 0;
  const double cw = CellWidth(), ch = CellHeight();
  auto take = [&](const double* local, double h, double w) {
    *alongHeight = h;
    *alongWidth = w;
    LocalToWorld(local, world);
    return 1;
  };
  const int32_t i = NearestLine(P[0], width / 2, cw);
  if (i >= 0 && i <= linesAcrossWidth - 1) {
    const double c[3] = {i * cw - width / 2, P[1], 0.0};
    if (Accept(c, s, kPickTolerance))
      return take(c, Clamp01((P[1] + height / 2) / height), static_cast<double>(i) / (linesAcrossWidth - 1));
    const int32_t j = NearestLine(P[1], height / 2, ch);
    if (j >= 0 && j <= linesAcrossHeight - 1) {
      const double r[3] = {P[0], j * ch - height / 2, 0.0};
      if (Accept(r, s, kPickTolerance))
        return take(r, static_cast<double>(j) / (linesAcrossHeight - 1), Clamp01((P[0] + width / 2) / width));
    }
  }
  const double length = std::max(width, height) / 2;
  const double centre[3] = {0, 0, 0}, tip[3] = {0, 0, length};
  if (Accept(centre, s, kPickTolerance)) return take(centre, -1.0, 0.0);
  if (Accept(tip, s, kPickTolerance)) return take(tip, -1.0, 1.0);
  // The point of the normal axis nearest the pick ray.
  if (length > 0.0) {
    // Ray and normal are treated as two lines, and z is where their shortest connection meets the
    // normal. Origin (1,0,5) with direction (-1,0,-3) gives a = 10, b = -3, d = -16 and e = 5, so
    // the denominator is 1 and z is 50 - 48 = 2.
    const double a = VectDot(3, dir, dir), b = dir[2], c = 1.0;
    const double w0[3] = {origin[0], origin[1], origin[2]};
    const double d = VectDot(3, dir, w0), e = w0[2];
    const double denominator = a * c - b * b;
    // A ray nearly parallel to the normal has no single nearest point. The limit scales with a
    // because the direction is not of unit length.
    if (std::fabs(denominator) > 1e-12 * a) {
      const double z = (a * e - b * d) / denominator;
      const double t = z / length;
      const double onAxis[3] = {0, 0, z};
      if (t >= 0.0 && t <= 1.0 && Accept(onAxis, s, kPickTolerance)) return take(onAxis, -1.0, t);
    }
  }
  return 0;
}

// Measures to the unbounded plane of the grid, so nearest may lie outside its edges.
double CGrid::DistanceTo(const double* point, double* nearest) {
  double local[3];
  WorldToLocal(point, local);
  local[2] = 0.0;
  LocalToWorld(local, nearest);
  return VectDist(3, point, nearest);
}

// The first corner in index order that lies within the tolerance is taken; world and index stay
// unwritten without a hit.
int32_t CGrid::PickHandle(int32_t screen, double* world, int32_t* index) {
  int16_t s[2];
  UnpackScreen(screen, s);
  for (int32_t i = 0; i < 4; ++i) {
    double p[3];
    int16_t q[2];
    GetCornerPoint(i, p);
    if (LocalToScreen(p, q) == 0 || ScreenPointDist(q, s) > kPickTolerance) continue;
    *index = i;
    LocalToWorld(p, world);
    return 1;
  }
  return 0;
}

// Slides the point onto the grid line its parameters name. On a line parallel to y, alongWidth
// stays and alongHeight is computed from the point; on one parallel to x it is the other way
// round. If both apply, the nearer line wins and a tie goes to the first kind. On a return of 0 no
// argument has been changed.
int32_t CGrid::SnapParams(double* alongHeight, double* alongWidth, const double* point, double* out) {
  if (*alongHeight < 0.0 || *alongHeight > 1.0 || *alongWidth < 0.0 || *alongWidth > 1.0) return 0;
  double local[3];
  WorldToLocal(point, local);
  if (local[2] != 0.0) return 0;
  const double cw = CellWidth(), ch = CellHeight();
  bool haveColumn = false, haveRow = false;
  double column[3] = {}, row[3] = {}, columnHeight = 0, rowWidth = 0;
  // A parameter names a line when it comes to a whole number of cells: with 5 lines, 0.5 gives 2
  // and counts, while 0.6 gives 2.4 and does not.
  const double cpos = *alongWidth * (linesAcrossWidth - 1);
  if (FpCmp(std::round(cpos), cpos) == 0) {
    column[0] = std::round(cpos) * cw - width / 2;
    column[1] = local[1];
    columnHeight = height > 0.0 ? (local[1] + height / 2) / height : 0.0;
    haveColumn = columnHeight >= 0.0 && columnHeight <= 1.0;
  }
  const double rpos = *alongHeight * (linesAcrossHeight - 1);
  if (FpCmp(std::round(rpos), rpos) == 0) {
    row[0] = local[0];
    row[1] = std::round(rpos) * ch - height / 2;
    rowWidth = width > 0.0 ? (local[0] + width / 2) / width : 0.0;
    haveRow = rowWidth >= 0.0 && rowWidth <= 1.0;
  }
  if (!haveColumn && !haveRow) return 0;
  bool useColumn = haveColumn;
  if (haveColumn && haveRow)
    useColumn = std::hypot(column[0] - local[0], column[1] - local[1]) <= std::hypot(row[0] - local[0], row[1] - local[1]);
  if (useColumn) {
    *alongHeight = columnHeight;
    LocalToWorld(column, out);
  } else {
    *alongWidth = rowWidth;
    LocalToWorld(row, out);
  }
  return 1;
}

// A flat grid has the same axes everywhere, so the two parameters are not used. An axis that comes
// out with zero length is left unscaled.
int32_t CGrid::GetEditFrame(int32_t force, double, double, int32_t index, double* x, double* y, double* z) {
  if ((open == 0 && force == 0) || index == -1) return 0;
  const double axes[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  double* outs[3] = {x, y, z};
  for (int k = 0; k < 3; ++k) {
    LocalVectorToWorld(axes[k], outs[k]);
    if (VectMag(3, outs[k]) > 0.0) VectNormalize(3, outs[k], 1.0, outs[k]);
  }
  return 1;
}

int32_t CGrid::InsertControlPoint(double, double, int32_t* index) {
  PostError(kErrTools, kGridErrNoControlPoints);
  if (index != nullptr) *index = -1;
  return 0;
}

// Takes one line from each direction, whatever the index. The size stays, so the cells grow: width
// 3 with 4 lines goes from cells of 1 to cells of 1.5.
int32_t CGrid::RemoveControlPoint(int32_t) {
  // A grid keeps at least one cell each way.
  if (linesAcrossHeight > 2) --linesAcrossHeight;
  if (linesAcrossWidth > 2) --linesAcrossWidth;
  objFlags |= kObjChangedAndDirty;
  return 0;
}

void CGrid::GetPickedPoint(const int32_t* part, double* out) const {
  out[0] = out[1] = out[2] = 0.0;
  if (part != nullptr && part[0] == kHandleKind && part[1] >= 0 && part[1] <= kGridCentreHandle)
    GetCornerPoint(part[1], out);
}

// For a corner, turns the grid about its x axis until its plane contains the point, then sizes it
// to reach that point with the centre fixed. A point on the x axis defines no plane and leaves the
// frame as it was.
void CGrid::MovePickedPoint(const int32_t* part, const double* point) {
  if (part == nullptr || part[0] != kHandleKind || part[1] < 0 || part[1] > kGridCentreHandle) return;
  SetPoint(part, point);
  if (part[1] == kGridCentreHandle) {
    double t[16];
    MatIdent(4, t);
    for (int k = 0; k < 3; ++k) t[12 + k] = point[k] - localMatrix[12 + k];
    TransformObj(t);
    return;
  }
  const double L = VectMag(3, localMatrix);
  if (!(L > 0.0)) return;
  double d[3] = {point[0], point[1], point[2]};
  if (VectMag(3, d) == 0.0) VectSet3(d, 0, 1, 0);
  // The vector and its negative span the same plane with the x axis, so the flip does not alter
  // that plane.
  if (d[2] < 0.0) VectNeg(3, d, d);
  const double xAxis[3] = {1, 0, 0};
  double zNew[3], yNew[3];
  // yNew comes out as the part of d perpendicular to the x axis: d = (3,0,4) gives zNew = (0,-4,0)
  // and yNew = (0,0,4).
  VectCross(xAxis, d, zNew);
  VectCross(zNew, xAxis, yNew);
  if (VectMag(3, zNew) == 0.0 || VectMag(3, yNew) == 0.0) return;
  // The new axes in the parent's space: turned by the old rotation, each of length L.
  double rotation[16];
  MatCopy(4, localMatrix, rotation);
  rotation[12] = rotation[13] = rotation[14] = 0.0;
  double rows[3][3];
  VectXformVect(3, xAxis, rotation, rows[0]);
  VectXformVect(3, yNew, rotation, rows[1]);
  VectXformVect(3, zNew, rotation, rows[2]);
  double m[16];
  MatCopy(4, localMatrix, m);
  for (int r = 0; r < 3; ++r) VectNormalize(3, rows[r], L, m + 4 * r);
  // The corner in the new frame gives the size.
  double dTurned[3];
  VectXformVect(3, point, rotation, dTurned);
  // Both vectors carry the scale L, hence the division by its square. The factor 2 is there
  // because a corner lies half the size away from the centre: with L = 1 the point (3,0,4) gives
  // width 6 and height 8.
  nominalWidth = std::fabs(2.0 * VectDot(3, m, dTurned) / (L * L));
  nominalHeight = std::fabs(2.0 * VectDot(3, m + 4, dTurned) / (L * L));
  width = nominalWidth;
  height = nominalHeight;
  MatCopy(4, m, localMatrix);
  // Rounding to the ruler waits for UpdateBounds, so until then the size follows the point
  // exactly.
  stateFlags |= kGridRefitPending;
  objFlags |= kObjChangedAndDirty;
  double view[16], inverse[16];
  // TransformPoint converts through the view matrices, so they are renewed here for the next move
  // to start from the new frame. The inverse is replaced only if the inversion succeeds.
  ComputeWorldMatrix(this, view);
  SetViewSpaceMatrix(view);
  if (MatInvert(4, view, inverse) == 0) SetViewSpaceInverse(inverse);
}

// ---- Making grids ----

void MakeGrid(const double* origin, const double* xAxis, const double* yAxis) {
  CGModel* model = GetCurrentModel();
  if (model == nullptr || model->objectRoot == nullptr) return;
  const double s = GridSpacing();
  // The lengths of the axes give the size and their directions the plane; a zero length counts as
  // 1.
  double w = VectMag(3, xAxis), xd[3] = {1, 0, 0};
  if (w > 0.0)
    VectNormalize(3, xAxis, 1.0, xd);
  else
    w = 1.0;
  double h = VectMag(3, yAxis), ya[3] = {1, 0, 0};
  if (h > 0.0)
    VectCopy(3, yAxis, ya);
  else
    h = 1.0;
  double n[3], yd[3];
  VectCross(xd, ya, n);
  // With the y axis along x there is no plane: the x-y plane's normal stands in.
  if (VectMag(3, n) == 0.0) {
    const double up[3] = {0, 0, 1};
    VectCross(xd, up, n);
    if (VectMag(3, n) == 0.0) VectSet3(n, 0, 1, 0);
    VectNeg(3, n, n);
  }
  VectNormalize(3, n, 1.0, n);
  // The given y axis need not be perpendicular to x. Axes (2,0,0) and (1,1,0) give yd = (0,1,0),
  // while the height still comes from the given length, about 1.41 before fitting.
  VectCross(n, xd, yd);
  VectNormalize(3, yd, 1.0, yd);
  int32_t across[2];
  double fitted[2];
  // The two arrays are ordered differently: across[0] belongs to the height, but fitted[0] to the
  // width.
  FitToSpacing(h, s, &across[0], &fitted[1]);
  FitToSpacing(w, s, &across[1], &fitted[0]);
  auto* grid = CObject::New<CGrid>();
  if (grid == nullptr) return;
  grid->InitGrid(model->objectRoot, origin, xd, yd, fitted[0], fitted[1], across[0], across[1]);
  grid->linkFlags |= kLinkConstruction;
  UpdateObjectTransform(grid);
  RecordAddObjectUndo(grid);
  model->Refresh();
}

// Spans a grid from corner p towards corner q, or from centre p when centred is set, with x along
// the working plane's horizontal. A positive number that names an existing grid reshapes that
// grid; otherwise a new one is returned without a parent. Null means that no frame could be formed
// or the grid could not be created.
CGObj* MakeGrid2Object(const double* p, const double* q, int32_t centred, int32_t number) {
  CGModel* model = GetCurrentModel();
  double x[3], n[3], d[3], y[3];
  GetWPHorizontal(x);
  GetWPNormal(n);
  VectSub(3, q, p, d);
  // A diagonal that leaves the working plane tilts the grid to contain it. With x = (1,0,0) and d
  // = (3,0,4), n becomes (0,1,0) and y (0,0,-1); dy is then -4, and sy turns the offset below back
  // towards q.
  if (FpRSign(VectDot(3, d, n)) != 0) {
    VectCross(d, x, n);
    if (VectMag(3, n) > 0.0) VectNormalize(3, n, 1.0, n);
  }
  VectCross(n, x, y);
  if (VectMag(3, x) == 0.0 || VectMag(3, y) == 0.0) return nullptr;
  VectNormalize(3, x, 1.0, x);
  VectNormalize(3, y, 1.0, y);
  double dx = VectDot(3, d, x), dy = VectDot(3, d, y);
  const double s = GridSpacing();
  double origin[3];
  VectCopy(3, p, origin);
  const double sx = dx < 0.0 ? -1.0 : 1.0, sy = dy < 0.0 ? -1.0 : 1.0;
  if (centred != 0) {
    dx *= 2;
    dy *= 2;
  }
  int32_t acrossWidth = 2, acrossHeight = 2;
  double w = 0, h = 0;
  FitToSpacing(std::fabs(dx), s, &acrossWidth, &w);
  FitToSpacing(std::fabs(dy), s, &acrossHeight, &h);
  // Half the fitted size is stepped off from p, so p stays exactly at a corner and the rounding
  // shifts only the far sides.
  if (centred == 0)
    for (int k = 0; k < 3; ++k) origin[k] = p[k] + x[k] * sx * w / 2 + y[k] * sy * h / 2;
  CGrid* grid = nullptr;
  if (number > 0 && model != nullptr) grid = dynamic_cast<CGrid*>(model->LookupObject(number));
  if (grid != nullptr) {
    // A grid already in the document keeps its place, number and name: only its
    // frame and size change.
    grid->InvalidateObj();
    grid->Reshape(origin, x, y, w, h, acrossHeight, acrossWidth);
    model->NotifyObjChanged(grid);
    return grid;
  }
  grid = CObject::New<CGrid>();
  if (grid == nullptr) return nullptr;
  grid->InitGrid(nullptr, origin, x, y, w, h, acrossHeight, acrossWidth);
  grid->linkFlags |= kLinkConstruction;
  return grid;
}

// Hands back the object number instead of the pointer, with -1 when there is no grid.
int32_t MakeGrid2(const double* p, const double* q, int32_t centred, int32_t number) {
  const CGObj* grid = MakeGrid2Object(p, q, centred, number);
  return grid != nullptr ? grid->objNumber : -1;
}
