/*
 * Edits, picks and draws a closed outline whose corners come from the subclass through CornerCount
 * and LocalCorner. A handle is the pair kHandlePoint and a number, with the corners counted from 0
 * and OriginHandle() standing for the origin. Picking compares corners with the cursor or a
 * rectangle, and rectangle hits and selection steps go to TakeHandleInRect. Drawing walks the same
 * corners and sends them to the render services. TransformGeometry changes the frame behind
 * ShapeFrame() and flags the object as changed.
 */
#include "curves/CornerShape.h"

#include <algorithm>
#include <cmath>

#include "curves/ObjectConversions.h"
#include "model/GeometryHelpers.h"
#include "model/objects/GeometryUtils.h"
#include "model/services/RenderServices.h"
#include "platform/korvath/Mat.h"
#include "platform/korvath/Vect.h"

void CCornerShape::GetEditFrame(double* out) const {
  if ((objFlags & kObjEditFrame) == 0) {
    GetLocalMatrix(out);
    return;
  }
  // In edit-frame mode the axes are the parent axes and the translation row is the current
  // handle's point.
  MatIdent(4, out);
  double p[3];
  const_cast<CCornerShape*>(this)->GetPoint(currentHandle, p);
  std::copy(p, p + 3, out + 12);
}

void CCornerShape::MoveOriginTo(const double* point) {
  double target[3], m[16];
  TransformPoint3(point, localMatrix, target);
  MatIdent(4, m);
  // A pure translation by the gap between target and present origin: with an unrotated, unscaled
  // matrix at (5, 0, 0), point (2, 0, 0) maps to (7, 0, 0) and moves the object by (2, 0, 0).
  for (int k = 0; k < 3; ++k) m[12 + k] = target[k] - localMatrix[12 + k];
  TransformObj(m);
}

void CCornerShape::TransformPoint(const int32_t* part, const double* matrix) {
  if (open != 0 && part != nullptr && part[0] == kHandlePoint && part[1] >= 0 && part[1] <= LastHandle())
    CCurve::TransformPoint(part, matrix);
}

int32_t CCornerShape::SnapToVertex(const int16_t* screen, double* point, double* t, int32_t* index) {
  *index = -1;
  *t = 0.0;
  point[0] = point[1] = point[2] = 0.0;
  // This starting value is also the reach of the snap: a distance must be strictly below it, and
  // of two equally near corners the lower index wins.
  int32_t best = 2 * kPickRadius;
  int16_t s[2];
  const int32_t corners = CornerCount();
  for (int32_t i = 0; i < corners; ++i) {
    double p[3];
    LocalCorner(i, p);
    // Corners that have no screen position take no part in the search.
    if (LocalToScreen(p, s) == 0) continue;
    const int32_t d = ScreenPointDist(s, screen);
    if (d < best) {
      best = d;
      *index = i;
      *t = static_cast<double>(i) / corners;
      LocalToWorld(p, point);
    }
  }
  // The origin only when no corner is near enough.
  if (*index == -1) {
    const double origin[3] = {0, 0, 0};
    if (LocalToScreen(origin, s) != 0 && ScreenPointDist(s, screen) < best) {
      *index = OriginHandle();
      *t = OriginSnapParam();
      LocalToWorld(origin, point);
    }
  }
  return *index != -1 ? 1 : 0;
}

int32_t CCornerShape::HitPoint(int32_t hit, int32_t* outPart) { return HitControlPoint(hit, outPart); }

int32_t CCornerShape::HitObject(const int32_t* rect) {
  if (open == 0) return 0;
  // The old selection is dropped first, so a rectangle that meets no corner leaves the current
  // handle at {0, 0}.
  currentHandle[0] = currentHandle[1] = 0;
  int32_t taken = 0;
  for (int32_t i = 0; i < CornerCount(); ++i) {
    double p[3];
    LocalCorner(i, p);
    if (LocalPointInRect(p, rect)) {
      TakeHandleInRect(i);
      taken = 1;
    }
  }
  return taken;
}

void CCornerShape::SelectFirstPoint(const int32_t*) { TakeHandleInRect(0); }

// With four corners, 0, 1 and 2 step on by one, while 3 and the origin go back to corner 0.
void CCornerShape::SelectNextPoint(const int32_t* part) {
  // After the last corner (or from anything but a corner) the first comes again.
  if (part == nullptr || part[0] != kHandlePoint || part[1] < 0 || part[1] >= CornerCount() - 1) {
    SelectFirstPoint(part);
    return;
  }
  TakeHandleInRect(part[1] + 1);
}

void CCornerShape::DrawPointHandle(const int32_t* part) {
  if (part == nullptr || part[0] != kHandlePoint || part[1] < 0 || part[1] > LastHandle()) return;
  Rdr(&RenderServices::setColor, objNumber);
  if (part[1] == OriginHandle()) {
    DrawIdLabel();
  } else {
    double p[3];
    GetPoint(part, p);
    Rdr(&RenderServices::drawPoint, static_cast<const double*>(p));
  }
  // The flag is cleared before the redraw, so one handle move redraws the outline once.
  if ((objFlags & kObjHandleMoved) != 0 && part[1] == currentHandle[1]) {
    objFlags &= ~kObjHandleMoved;
    DrawGeometry();
  }
}

void CCornerShape::DrawPointHandles() {
  Rdr(&RenderServices::setColor, objNumber);
  const auto* up = dynamic_cast<const CGObj*>(parent);
  for (int32_t i = 0; i < CornerCount(); ++i) {
    double p[3];
    LocalCorner(i, p);
    // While held inside a parent object, corners are drawn as markers that carry the parent's
    // number.
    if (Held() && up != nullptr) {
      Rdr(&RenderServices::drawMarker, static_cast<const double*>(p), up->objNumber);
    } else {
      Rdr(&RenderServices::drawPoint, static_cast<const double*>(p));
    }
  }
  DrawIdLabel();
}

void CCornerShape::DrawGeometry() {
  CGObj::DrawGeometry();
  if (Held() && open == 0) return;
  Rdr(&RenderServices::setClipFlags, -1);
  Rdr(&RenderServices::setColor, objNumber);
  const int32_t corners = CornerCount();
  // Runs one step past the last corner; LocalCorner(corners) is corner 0 again, so the last line
  // closes the outline.
  for (int32_t i = 0; i <= corners; ++i) {
    double p[3];
    LocalCorner(i, p);
    if (i == 0) {
      Rdr(&RenderServices::moveTo3D, static_cast<const double*>(p));
    } else {
      Rdr(&RenderServices::lineTo3D, static_cast<const double*>(p));
    }
  }
  if (open != 0 && Rdr(&RenderServices::getRenderStyle) != OVERLAYRENDER) DrawPointHandles();
}

void CCornerShape::TransformGeometry(const double* matrix) {
  double* frame = ShapeFrame();
  MatMul4(frame, matrix, frame);
  // The third row is rebuilt from the first two, whatever the matrix made of it. With
  // perpendicular x and y rows of length 2 the cross product has length 4, and the scaling below
  // brings it back to 2.
  VectCross(frame, frame + 4, frame + 8);
  // The normal keeps the x axis' length, as the frame's rows had one scale.
  VectNormalize(3, frame + 8, std::sqrt(frame[0] * frame[0] + frame[1] * frame[1] + frame[2] * frame[2]),
                frame + 8);
  objFlags |= kObjChangedAndDirty;
}
