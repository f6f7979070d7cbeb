/*
 * Turns world points into pixel polylines and keeps two sets of them: the one being collected and
 * the one shown on a window. A caller begins a collection, adds points, and shows it; showing
 * swaps the sets, joins the old and new bounds and has the model copy that area of its picture to
 * the window again. Drawing the shown set is a separate entry, which acts for the window noted
 * when the set was shown. The sets, their bounds, the pen state and the source object live in one
 * module-level state, so one outline exists at a time.
 */
#include "model/editing/ToolOutline.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "model/document/CGModel.h"
#include "model/objects/CGObj.h"
#include "model/GeometryHelpers.h"
#include "model/services/ModelHost.h"
#include "model/services/RenderServices.h"
#include "model/services/RenderViewLink.h"

namespace {

// A stroke of the outline: pixels joined one to the next.
using OutlineStroke = std::vector<int32_t>;  // x0, y0, x1, y1, ...

// Bounds are inclusive pixels; a left beyond the right or a top beyond the bottom means no area,
// hence the 0, 0, -1, -1 start.
struct OutlineState {
  std::vector<OutlineStroke> collected;
  bool penDown = false;  // the last point projected: a line may go on from it
  std::vector<OutlineStroke> shown;
  uint32_t window = 0;  // the window the shown outline is drawn in
  int32_t bounds[4] = {0, 0, -1, -1};
  const CGObj* source = nullptr;
  int32_t serial = 0;
  ObjectOutlineProc objectProc = nullptr;
};

OutlineState gOutline;

// Room for the pen beyond the pixels the lines pass.
constexpr int32_t kOutlineMargin = 2;
// Half the arm of a point's cross.
constexpr int32_t kOutlineMarkArm = 3;

// The view being drawn goes before the active one. The answer may be null, in which case no view
// is entered for the projection.
RenderViewLink* OutlineRenderView(CGModel* model) {
  return model->drawingRenderView != nullptr ? model->drawingRenderView : model->activeRenderView;
}

// The pixel of a world point in the current view, as the renderer projects it.
bool OutlinePixel(const double* world, int32_t* pixel) {
  CGModel* model = GetCurrentModel();
  if (model == nullptr || world == nullptr) return false;
  RenderViewLink* rv = OutlineRenderView(model);
  if (rv != nullptr) rv->EnterRenderView();
  bool ok = false;
  if (const Renderer* r = CurrentRendererRecord()) {
    double m[16], v[3];
    CurrentViewMatrices(m, nullptr);
    // A row vector times the matrix: m[12] to m[14] hold the translation.
    for (int k = 0; k < 3; ++k) v[k] = world[0] * m[k] + world[1] * m[4 + k] + world[2] * m[8 + k] + m[12 + k];
    // In a perspective view a point at or before the near limit has no usable pixel; a parallel
    // view takes points of any depth.
    if (r->parallel != 0 || v[2] > r->nearLimit) {
      PerspectivePoint(v);
      if (std::isfinite(v[0]) && std::isfinite(v[1])) {
        // Rounded to the nearest pixel and held to the 16-bit range: 12.6 gives 13, 40000 gives
        // 32767. The finite test comes first because a NaN passes through a clamp and has no
        // integer value.
        pixel[0] = static_cast<int32_t>(std::lround(std::clamp(v[0], -32768.0, 32767.0)));
        pixel[1] = static_cast<int32_t>(std::lround(std::clamp(v[1], -32768.0, 32767.0)));
        ok = true;
      }
    }
  }
  // Reached on success and failure alike, so that each entered view is left again.
  if (rv != nullptr) rv->LeaveRenderView();
  return ok;
}

// Pixels (10, 20) and (30, 5) give 10, 5, 30, 20, and with the margin 8, 3, 32, 22. No pixels give
// 1, 1, 0, 0, which counts as empty.
void OutlineBounds(const std::vector<OutlineStroke>& strokes, int32_t* b) {
  b[0] = b[1] = 1;
  b[2] = b[3] = 0;
  bool any = false;
  for (const OutlineStroke& s : strokes)
    for (size_t i = 0; i + 1 < s.size(); i += 2) {
      if (!any) {
        b[0] = b[2] = s[i];
        b[1] = b[3] = s[i + 1];
        any = true;
      }
      b[0] = std::min(b[0], s[i]);
      b[2] = std::max(b[2], s[i]);
      b[1] = std::min(b[1], s[i + 1]);
      b[3] = std::max(b[3], s[i + 1]);
    }
  // The margin must not be added to an empty box: 1, 1, 0, 0 would grow to -1, -1, 2, 2 and pass
  // for a real area.
  if (!any) return;
  b[0] -= kOutlineMargin;
  b[1] -= kOutlineMargin;
  b[2] += kOutlineMargin;
  b[3] += kOutlineMargin;
}

bool OutlineEmpty(const int32_t* b) { return b[0] > b[2] || b[1] > b[3]; }

// The picture of the area copied onto the model's window again; the copy draws the
// outline now shown over it.
void RepaintOutlineArea(const int32_t* area) {
  CGModel* model = GetCurrentModel();
  const ModelHostOps* host = GetModelHostOps();
  if (model == nullptr || model->window == 0 || OutlineEmpty(area) || host == nullptr || host->getWindowDC == nullptr)
    return;
  RenderViewLink* rv = model->activeRenderView;
  if (rv == nullptr) return;
  rv->EnterRenderView();
  int32_t view[4] = {0, 0, -1, -1};
  Rdr(&RenderServices::getViewRect, static_cast<int32_t*>(view));
  const int32_t r[4] = {std::max(area[0], view[0]), std::max(area[1], view[1]), std::min(area[2], view[2]),
                        std::min(area[3], view[3])};
  // A device context the renderer already has is used as it is; otherwise one is borrowed from the
  // host for this copy alone.
  const uint32_t own = Rdr(&RenderServices::getDC);
  const uint32_t taken = own == 0 ? host->getWindowDC(model->window) : 0;
  if (!OutlineEmpty(r) && (own != 0 || taken != 0)) {
    if (taken != 0) Rdr(&RenderServices::setDC, taken);
    model->RedrawRect(r);
    // The borrowed context is taken from the renderer before it is released, so the renderer keeps
    // no handle to it.
    if (taken != 0) Rdr(&RenderServices::setDC, 0u);
  }
  rv->LeaveRenderView();
  if (taken != 0 && host->releaseWindowDC != nullptr) host->releaseWindowDC(model->window, taken);
}

}  // namespace

void BeginToolOutline() {
  gOutline.collected.clear();
  gOutline.penDown = false;
}

// Starts a stroke of one pixel; it becomes a line when a ToolOutlineLineTo follows.
void ToolOutlineMoveTo(const double* world) {
  int32_t p[2];
  gOutline.penDown = OutlinePixel(world, p);
  if (gOutline.penDown) gOutline.collected.push_back(OutlineStroke{p[0], p[1]});
}

void ToolOutlineLineTo(const double* world) {
  int32_t p[2];
  const bool down = gOutline.penDown;
  gOutline.penDown = OutlinePixel(world, p);
  if (!gOutline.penDown) return;
  // After a break the line restarts here. With A and B visible, C not projectable, D and E
  // visible, the strokes are A-B and D-E, and nothing bridges the gap.
  if (!down || gOutline.collected.empty()) {
    gOutline.collected.push_back(OutlineStroke{p[0], p[1]});
    return;
  }
  gOutline.collected.back().push_back(p[0]);
  gOutline.collected.back().push_back(p[1]);
}

// Two crossing strokes: a mark at pixel (100, 50) runs from (97, 47) to (103, 53) and from (103,
// 47) to (97, 53). The pen is up afterwards, so a following line does not start from the cross.
void ToolOutlineMark(const double* world) {
  int32_t p[2];
  gOutline.penDown = false;
  if (!OutlinePixel(world, p)) return;
  const int32_t a = kOutlineMarkArm;
  gOutline.collected.push_back(OutlineStroke{p[0] - a, p[1] - a, p[0] + a, p[1] + a});
  gOutline.collected.push_back(OutlineStroke{p[0] + a, p[1] - a, p[0] - a, p[1] + a});
}

void ShowToolOutline(const CGObj* source) {
  int32_t area[4];
  // The old bounds are needed after the swap, to repaint the place the former outline leaves.
  std::copy(gOutline.bounds, gOutline.bounds + 4, area);
  gOutline.shown.swap(gOutline.collected);
  gOutline.collected.clear();
  gOutline.penDown = false;
  // A stroke of one pixel draws nothing.
  std::erase_if(gOutline.shown, [](const OutlineStroke& s) { return s.size() < 4; });
  CGModel* model = GetCurrentModel();
  gOutline.window = model != nullptr ? model->window : 0;
  gOutline.source = gOutline.shown.empty() ? nullptr : source;
  OutlineBounds(gOutline.shown, gOutline.bounds);
  ++gOutline.serial;
  // One copy takes the old outline away and draws the new one.
  if (OutlineEmpty(area)) {
    // With nothing shown before, the new bounds are the whole area. If both are empty, the area
    // stays empty and the repaint returns without copying.
    std::copy(gOutline.bounds, gOutline.bounds + 4, area);
  } else if (!OutlineEmpty(gOutline.bounds)) {
    area[0] = std::min(area[0], gOutline.bounds[0]);
    area[1] = std::min(area[1], gOutline.bounds[1]);
    area[2] = std::max(area[2], gOutline.bounds[2]);
    area[3] = std::max(area[3], gOutline.bounds[3]);
  }
  RepaintOutlineArea(area);
}

// The strokes are dropped before the repaint, since the copy draws whatever is shown at that
// moment. A collection in progress and the serial stay as they are.
void ClearToolOutline() {
  if (gOutline.shown.empty()) return;
  int32_t area[4];
  std::copy(gOutline.bounds, gOutline.bounds + 4, area);
  gOutline.shown.clear();
  gOutline.source = nullptr;
  gOutline.bounds[0] = gOutline.bounds[1] = 0;
  gOutline.bounds[2] = gOutline.bounds[3] = -1;
  RepaintOutlineArea(area);
}

int32_t ToolOutlineSerial() { return gOutline.serial; }

bool ToolOutlineShown(int32_t* bounds) {
  // The bounds are written even when nothing is shown; they then describe an empty area.
  if (bounds != nullptr) std::copy(gOutline.bounds, gOutline.bounds + 4, bounds);
  return !gOutline.shown.empty();
}

void DrawToolOutline(uint32_t window, uint32_t dc) {
  const ModelHostOps* host = GetModelHostOps();
  if (gOutline.shown.empty() || window == 0 || window != gOutline.window || dc == 0 || host == nullptr ||
      host->drawPolyline == nullptr)
    return;
  for (const OutlineStroke& s : gOutline.shown)
    host->drawPolyline(dc, s.data(), static_cast<int32_t>(s.size() / 2));
}

void ToolOutlineObjectGone(const CGObj* object) {
  if (object != nullptr && object == gOutline.source) ClearToolOutline();
}

ObjectOutlineProc SetObjectOutlineProc(ObjectOutlineProc proc) {
  const ObjectOutlineProc previous = gOutline.objectProc;
  gOutline.objectProc = proc;
  return previous;
}

int32_t CollectObjectOutline(CGObj* object) {
  return object != nullptr && gOutline.objectProc != nullptr ? gOutline.objectProc(object) : 0;
}

// The installed object procedure outlives the reset. Nothing is repainted here.
void ResetToolOutline() {
  const ObjectOutlineProc proc = gOutline.objectProc;
  gOutline = OutlineState{};
  gOutline.objectProc = proc;
}
