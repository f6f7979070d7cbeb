#pragma once
// The curve several suites draw, snap to and export: two cubic Bezier segments from
// (-2, -1, 0) to (2, -1, 0) with a smooth joint at (0, 1, 0).

#include <cstring>

#include "core/ObjectFactory.h"
#include "curves/CBezier.h"
#include "curves/CurveData.h"
#include "model/document/CGModel.h"
#include "platform/korvath/Memory.h"

// The arch, added last under the model's object root.
inline CBezier* AddArchCurve(CGModel* model) {
  auto* curve = static_cast<CBezier*>(CreateByTag(kTagBezier));
  curve->Attach(model->objectRoot, kAttachLast);
  const double p[7][3] = {{-2, -1, 0}, {-2, 0, 0}, {-1, 1, 0}, {0, 1, 0}, {1, 1, 0}, {2, 0, 0}, {2, -1, 0}};
  ReleaseCurveData(curve->curveData);
  curve->curveData = MemNewHandle(CurveDataSize(7, 3));
  const CurveData rec(MemHandleDref(curve->curveData));
  rec.SetDegree(3);
  rec.SetDimension(3);
  rec.SetCount(7);
  for (int i = 0; i < 7; ++i) std::memcpy(rec.Point(i), p[i], sizeof p[i]);
  return curve;
}
