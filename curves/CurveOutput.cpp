// What the curve classes send to output drivers, and which of their control points
// a selection rectangle takes.
#include <algorithm>
#include <cstdint>

#include "core/DriverTable.h"
#include "curves/CBezier.h"
#include "curves/CLine.h"
#include "curves/CPoints.h"
#include "curves/CPolyline.h"
#include "model/document/CGModel.h"
#include "model/editing/CGSelect.h"

namespace {
// Holds 0 or 1. Lines and polylines marked as construction reach a driver only while it is 1.
int32_t gExportConstruction = 0;
}  // namespace

void SetExportConstruction(int32_t on) { gExportConstruction = on != 0 ? 1 : 0; }
int32_t GetExportConstruction() { return gExportConstruction; }

// ---- Selection rectangles ----------------------------------------------------------------------

bool CCurve::LocalPointInRect(const double* local, const int32_t* rect) {
  // The rectangle's borders count as inside. A point that cannot be placed on the screen is
  // outside.
  int16_t s[2];
  if (rect == nullptr || !LocalPointOnScreen(local, s)) return false;
  return s[0] >= rect[0] && s[0] <= rect[2] && s[1] >= rect[1] && s[1] <= rect[3];
}

// The object remembers the latest handle taken, while the selection is told of each one. Without a
// selection only the object's own note is made.
void CCurve::TakeHandleInRect(int32_t index) {
  currentHandle[0] = kHandlePoint;
  currentHandle[1] = index;
  if (CGSelect* selection = ModelSelection(GetCurrentModel())) selection->SelectPart(this, kHandlePoint, index, 1);
}

int32_t CPoints::HitObject(const int32_t* rect) {
  if (open == 0) return 0;
  // Cleared before the test, so a miss leaves no old handle behind.
  currentHandle[0] = currentHandle[1] = 0;
  if (!LocalPointInRect(localPoint, rect)) return 0;
  TakeHandleInRect(0);
  return 1;
}

int32_t CLine::HitObject(const int32_t* rect) {
  if (open == 0) return 0;
  currentHandle[0] = currentHandle[1] = 0;
  int32_t taken = 0;
  const double* ends[2] = {start, end};
  // Both ends can be taken; currentHandle then names the second.
  for (int32_t i = 0; i < 2; ++i)
    if (LocalPointInRect(ends[i], rect)) {
      TakeHandleInRect(i);
      taken = 1;
    }
  return taken;
}

int32_t CBezier::HitObject(const int32_t* rect) {
  if (open == 0) return 0;
  currentHandle[0] = currentHandle[1] = 0;
  const int32_t n = PointCount();
  // A closed curve held by its owner shares its last joint with its first.
  const int32_t last = Held() && IsClosed() != 0 ? n - 2 : n - 1;
  // Steps from joint to joint and passes over the control points between them. A held closed curve
  // of 7 points stops at 5, so joints 0 and 3 are tested and 6 is not.
  for (int32_t i = 0; i <= last; i += 3) {
    double p[3];
    if (GetIndexedPoint(p, i) == 0) break;
    if (LocalPointInRect(p, rect)) TakeHandleInRect(i);
  }
  return 1;
}

int32_t CPolyLine::HitObject(const int32_t* rect) {
  if (rect == nullptr) return 0;
  int16_t r[4];
  // Limits the values instead of letting them wrap: 40000 becomes 32767.
  for (int32_t i = 0; i < 4; ++i) r[i] = static_cast<int16_t>(std::clamp<int32_t>(rect[i], INT16_MIN, INT16_MAX));
  return HitPointsInRect(r);
}

// ---- Output to drivers -------------------------------------------------------------------------

void CBezier::SetDrawStyle(int32_t flag) {
  // A held curve sends nothing from here.
  if (Held()) return;
  CGObj::SetDrawStyle(flag);
  DriverTable* table = CurrentDriverTable();
  if (table != nullptr && table->BezierCurve != nullptr && curveData != 0) table->BezierCurve(curveData);
}

void CPolyLine::SetDrawStyle(int32_t flag) {
  const bool construction = (linkFlags & kLinkConstruction) != 0;
  // For construction geometry the export switch alone decides, even when the polyline is held;
  // other polylines must not be held.
  if (pointCount < 1 || (construction ? GetExportConstruction() == 0 : Held())) return;
  CGObj::SetDrawStyle(flag);
  SendPathToDriver(GetExportConstruction());
}

void CLine::SetDrawStyle(int32_t flag) {
  const bool construction = (linkFlags & kLinkConstruction) != 0;
  if (construction ? GetExportConstruction() == 0 : Held()) return;
  // The style goes out before the path that uses it.
  CGObj::SetDrawStyle(flag);
  DriverTable* table = CurrentDriverTable();
  // Both entries are needed, since a move without its line would draw nothing.
  if (table == nullptr || table->MoveTo == nullptr || table->LineTo == nullptr) return;
  const Point3 a{start[0], start[1], start[2]}, b{end[0], end[1], end[2]};
  table->MoveTo(&a);
  table->LineTo(&b);
}
