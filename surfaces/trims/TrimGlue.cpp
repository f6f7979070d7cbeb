// Trim curves glued among themselves: open trims of one owner whose ends meet in
// (u, v) become one trim, attached to that owner again.

#include <algorithm>
#include <cmath>
#include <vector>

#include "curves/Glue.h"
#include "surfaces/SurfaceFields.h"
#include "surfaces/trims/TrimCurve.h"

namespace {

GlueTrimCurvesFn gPreviousGlue = nullptr;

// The (u, v) of a trim's first or last point, from its table or its spans.
bool EndUV(CTrimCurve* trim, bool last, double* out) {
  if (auto* chain = dynamic_cast<CTrimChain*>(trim)) {
    if (chain->spanList == 0 || chain->spanCount < 1) return false;
    const int32_t s = last ? chain->spanCount - 1 : 0;
    const TrimSpan& span = chain->Spans()[s];
    if (span.params == 0 || span.count < 1) return false;
    const double* p = chain->SpanUV(s, last ? span.count - 1 : 0);
    out[0] = p[0];
    out[1] = p[1];
    return true;
  }
  if (trim->uvStore == 0 || trim->pointCount < 1) return false;
  const double* p = trim->UV(last ? trim->pointCount - 1 : 0);
  out[0] = p[0];
  out[1] = p[1];
  return true;
}

bool OpenTrim(CTrimCurve* trim) {
  return trim->pointCount >= 2 && trim->IsClosed() == 0 && trim->IsClosedOnSurface() == 0;
}

// The other trim joins the end of `trim` when its start meets that end in (u, v);
// the four orientations are tried. True when it was appended.
bool JoinAtEnd(CTrimCurve* trim, CTrimCurve* other) {
  for (int32_t attempt = 0; attempt < 4; ++attempt) {
    double end[2], start[2];
    if (EndUV(trim, true, end) && EndUV(other, false, start) &&
        std::hypot(end[0] - start[0], end[1] - start[1]) < kTrimCloseUV && trim->Append(other) > 0.0)
      return true;
    other->Reverse();
    if (attempt == 1 || attempt == 3) trim->Reverse();
  }
  // Four reversals of each: both as they were.
  return false;
}

void GlueTrimCurveList(std::vector<CGObj*>* list) {
  if (list == nullptr) return;
  std::vector<CTrimCurve*> trims;
  for (CGObj* o : *list)
    if (auto* t = dynamic_cast<CTrimCurve*>(o)) trims.push_back(t);
  while (!trims.empty()) {
    CTrimCurve* trim = trims.back();
    trims.pop_back();
    if ((trim->trimFlags & kTrimActive) != 0 || !OpenTrim(trim)) continue;
    CObject* owner = trim->curveOwner;
    auto* ownerObj = dynamic_cast<CGObj*>(owner);
    if (ownerObj != nullptr) DetachSurfaceTrim(ownerObj, trim);
    bool joined = true;
    while (joined) {
      joined = false;
      for (size_t i = 0; i < trims.size(); ++i) {
        CTrimCurve* other = trims[i];
        if (other->curveOwner != owner || (other->trimFlags & kTrimActive) != 0 || !OpenTrim(other)) continue;
        if (ownerObj != nullptr) DetachSurfaceTrim(ownerObj, other);
        if (JoinAtEnd(trim, other)) {
          trims.erase(trims.begin() + static_cast<std::ptrdiff_t>(i));
          list->erase(std::remove(list->begin(), list->end(), other), list->end());
          other->linkFlags &= ~(kLinkFixed | kLinkInternal);
          other->Delete();
          joined = true;
          break;
        }
        if (ownerObj != nullptr) AttachSurfaceTrim(ownerObj, other);
      }
    }
    if (ownerObj != nullptr) AttachSurfaceTrim(ownerObj, trim);
  }
}

}  // namespace

void InstallTrimGlue() { gPreviousGlue = SetGlueTrimCurves(&GlueTrimCurveList); }

void RemoveTrimGlue() {
  SetGlueTrimCurves(gPreviousGlue);
  gPreviousGlue = nullptr;
}
