#include "curves/PerspectivePoint.h"

#include "model/RenderServices.h"

double PerspectivePoint(double* p) {
  const Renderer* r = CurrentRendererRecord();
  if (r == nullptr) return 0.0;
  double s = 0.0;
  // At or behind the eye the division has no meaning; such a point only moves by
  // the centre instead of flying off to infinity.
  if (r->parallel == 0 && r->eyeDistance + p[2] > 0.0) {
    s = r->eyeDistance / (r->eyeDistance + p[2]);
    p[0] *= s;
    p[1] *= s;
    p[2] *= s;
  }
  p[0] += r->centreX;
  p[1] += r->centreY;
  return s;
}

void UnperspectivePoint(double* p) {
  const Renderer* r = CurrentRendererRecord();
  if (r == nullptr) return;
  p[0] -= r->centreX;
  p[1] -= r->centreY;
  const double d = r->eyeDistance;
  if (r->parallel != 0 || d - p[2] <= 0.0) return;
  const double z = d * p[2] / (d - p[2]);
  const double f = (d + z) / d;
  p[0] *= f;
  p[1] *= f;
  p[2] *= f;
}
