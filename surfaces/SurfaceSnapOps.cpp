/*
 * Joins surface picking, edit frames, parameter snaps and tangents to the shared snap table
 * through small adapters, which cast the object to a surface and forward to its methods, or report
 * nothing when the cast fails. Installing copies the table in force, overwrites the surface
 * entries and publishes the copy, so the remaining entries keep working as before. Removing puts
 * the earlier table back.
 */
#include "surfaces/SurfaceSnapOps.h"

#include "model/services/SnapTargets.h"
#include "surfaces/CGrid.h"
#include "surfaces/CSurface.h"

namespace {

SnapObjectOps gOps{};
const SnapObjectOps* gBelow = nullptr;
bool gInstalled = false;

// The first coordinate fills the low half. Going through uint16_t stops a negative one from
// spilling its sign into the high half: (-1, 2) gives 0x0002FFFF.
int32_t Packed(const int16_t* pixel) {
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint16_t>(pixel[0])) |
                              (static_cast<uint32_t>(static_cast<uint16_t>(pixel[1])) << 16));
}

int32_t IsSurface(CGObj* o) { return AsSurface(o) != nullptr ? 1 : 0; }
int32_t IsGrid(CGObj* o) { return dynamic_cast<CGrid*>(o) != nullptr ? 1 : 0; }

int32_t PickHandle(CGObj* o, const int16_t* pixel, double* point, double* u, double* v, int32_t* index) {
  CSurface* s = AsSurface(o);
  if (s == nullptr) return 0;
  *u = *v = 0.0;
  return s->PickHandle(Packed(pixel), point, index);
}

int32_t PickPoint(CGObj* o, const int16_t* pixel, double* point, double* u, double* v, int32_t* index) {
  CSurface* s = AsSurface(o);
  return s != nullptr ? s->PickPoint(Packed(pixel), point, u, v, index) : 0;
}

int32_t EditFrame(CGObj* o, int32_t flag, double u, double v, int32_t index, double* origin, double* horizontal,
                  double* vertical) {
  CSurface* s = AsSurface(o);
  double normal[3] = {0, 0, 0};
  if (s == nullptr || s->GetEditFrame(flag, u, v, index, horizontal, vertical, normal) == 0) return 0;
  const double zero[3] = {0, 0, 0};
  // The frame's origin is the surface's local zero point carried to world space.
  s->LocalToWorld(zero, origin);
  return 1;
}

int32_t SnapParams(CGObj* o, double* u, double* v, int32_t*, const double* p, double* q) {
  CSurface* s = AsSurface(o);
  return s != nullptr ? s->SnapParams(u, v, p, q) : 0;
}

// The surface's two tangents at (u, v), in its own coordinates.
void SurfaceTangents(CGObj* o, double u, double v, int32_t, double* du, double* dv) {
  if (CSurface* s = AsSurface(o)) {
    s->EvalTangentU(u, v, du);
    s->EvalTangentV(u, v, dv);
  }
}

}  // namespace

void InstallSurfaceSnapOps() {
  // A second install would save gOps as its own predecessor and lose the table below.
  if (gInstalled) return;
  gInstalled = true;
  gBelow = GetSnapObjectOps();
  gOps = gBelow != nullptr ? *gBelow : SnapObjectOps{};
  gOps.isSurface = &IsSurface;
  gOps.isGrid = &IsGrid;
  gOps.pickHandle = &PickHandle;
  gOps.pickPoint = &PickPoint;
  gOps.surfaceEditFrame = &EditFrame;
  gOps.snapParams = &SnapParams;
  gOps.surfaceTangents = &SurfaceTangents;
  SetSnapObjectOps(&gOps);
}

void RemoveSurfaceSnapOps() {
  if (!gInstalled) return;
  gInstalled = false;
  // A table that someone else published later stays in force.
  if (GetSnapObjectOps() == &gOps) SetSnapObjectOps(gBelow);
  gBelow = nullptr;
}
