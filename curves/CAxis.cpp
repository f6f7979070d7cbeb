/*
 * Builds and maintains a construction object that shows a coordinate frame through five child
 * lines. InitAxis writes the local matrix and creates the lines under the axis, with parts_ as a
 * direct way to reach them. A clone or a read leaves parts_ empty, so ResolveRefs has to run
 * afterwards to find the lines among the children and bind them. The deletion paths clear the
 * lines' fixed flag before they go on.
 */
#include "curves/CAxis.h"

#include <algorithm>
#include <cmath>

#include "core/LinkStream.h"
#include "core/ObjectHelpers.h"
#include "curves/CLine.h"
#include "model/ModelErrors.h"
#include "model/document/ModelServices.h"
#include "platform/korvath/Beeper.h"
#include "platform/korvath/Errors.h"
#include "platform/korvath/Mat.h"
#include "platform/korvath/ObjectRegistry.h"
#include "platform/korvath/Stream.h"

namespace {

constexpr int32_t kAttrKind = 15;

// Only a null v takes the fallback; a given vector of length zero fails and leaves out untouched.
// (0, 3, 4) has length 5 and gives (0, 0.6, 0.8).
bool UnitOrDefault(const double* v, const double* fallback, double* out) {
  const double* from = v != nullptr ? v : fallback;
  const double n = std::sqrt(from[0] * from[0] + from[1] * from[1] + from[2] * from[2]);
  if (n == 0.0) return false;
  for (int k = 0; k < 3; ++k) out[k] = from[k] / n;
  return true;
}

}  // namespace

void CAxis::InitAxis(TNode* newParent, double size, const double* origin, const double* xAxis,
                     const double* yAxis) {
  InitGeoObj(newParent);
  linkFlags |= kLinkConstruction;
  ObjLock(this);
  MatIdent(4, localMatrix);
  const double ex[3] = {1, 0, 0}, ey[3] = {0, 1, 0};
  double x[3], y[3];
  const bool ok = UnitOrDefault(xAxis, ex, x) && UnitOrDefault(yAxis, ey, y);
  const double z[3] = {x[1] * y[2] - x[2] * y[1], x[2] * y[0] - x[0] * y[2], x[0] * y[1] - x[1] * y[0]};
  // Parallel axes give a zero cross product. The matrix then keeps its identity axes, and the
  // origin below is still applied.
  if (ok && (z[0] != 0.0 || z[1] != 0.0 || z[2] != 0.0)) {
    for (int k = 0; k < 3; ++k) {
      localMatrix[k] = x[k];
      localMatrix[4 + k] = y[k];
      localMatrix[8 + k] = z[k];
    }
  }
  if (origin != nullptr)
    for (int k = 0; k < 3; ++k) localMatrix[12 + k] = origin[k];
  ObjUnlock(this);
  ownerRef = refId;
  cloneSource_ = nullptr;
  const double h = size / 2;
  // With size 2, h is 1: the axes run from -1 to 1, and the barb of x goes from (1, 0, 0) to (0.8,
  // 0.2, 0).
  const double ends[kAxisPartCount][2][3] = {{{-h, 0, 0}, {h, 0, 0}},
                                             {{0, -h, 0}, {0, h, 0}},
                                             {{0, 0, -h}, {0, 0, h}},
                                             {{h, 0, 0}, {0.8 * h, 0.2 * h, 0}},
                                             {{0, h, 0}, {0.2 * h, 0.8 * h, 0}}};
  for (int i = 0; i < kAxisPartCount; ++i) {
    auto* line = CObject::New<CLine>();
    parts_[i] = line;
    // A line that cannot be made leaves its slot null and the rest go on, so users of parts_ test
    // each slot.
    if (line == nullptr) continue;
    line->InitLine(this, ends[i][0], ends[i][1]);
    line->linkFlags |= kAxisPartFlags;
    line->curveOwner = this;
  }
}

// Can be below five after a failed allocation, and is 0 between a clone or read and ResolveRefs.
int32_t CAxis::PartCount() const {
  int32_t n = 0;
  for (const auto& p : parts_) n += p.Get() != nullptr ? 1 : 0;
  return n;
}

void CAxis::UnfixParts() {
  for (auto& p : parts_)
    if (CLine* line = p.Get()) line->linkFlags &= ~kLinkFixed;
}

void CAxis::Delete() {
  UnfixParts();
  if ((linkFlags & kLinkFixed) != 0) return;
  // The parts go with the axis; after a tree deletion they are gone already.
  for (auto& p : parts_) {
    if (CLine* line = p.Get()) {
      // The slot is emptied first, so it does not refer to the line while that is being deleted.
      p = nullptr;
      line->DeleteTree();
    }
  }
  CGObj::Delete();
}

void CAxis::DeleteTree() {
  UnfixParts();
  CGObj::DeleteTree();
}

CObject* CAxis::Clone() const {
  if (ErrGet(kErrMemory) != 0) return nullptr;
  auto* copy = CloneObjAs(*this);
  if (copy == nullptr) return nullptr;
  // Copied lines may still name the source axis as their owner; ResolveRefs recognises them by
  // this pointer.
  copy->cloneSource_ = this;
  for (auto& p : copy->parts_) p = nullptr;
  copy->objFlags |= kObjChangedAndDirty;
  return copy;
}

int32_t CAxis::Write(int32_t mode) {
  if (CGObj::Write(mode) != 0) return 1;
  // The axis's own id is written, and Read puts it into ownerRef for ResolveRefs to match.
  const int32_t tail[2] = {axisFlags, static_cast<int32_t>(refId)};
  return WriteLongs(tail, 2) != 0 ? 1 : 0;
}

int32_t CAxis::Read(int32_t mode) {
  // The record brings its own parts: those a new axis made for itself go.
  UnfixParts();
  for (auto& p : parts_) {
    if (CLine* line = p.Get()) line->DeleteTree();
    p = nullptr;
  }
  if (CGObj::Read(mode) != 0) return 1;
  int32_t tail[2] = {};
  if (ReadLongs(tail, 2) != 0) return 1;
  axisFlags = tail[0];
  ownerRef = static_cast<uint32_t>(tail[1]);
  cloneSource_ = nullptr;
  for (auto& p : parts_) p = nullptr;
  return 0;
}

int32_t CAxis::IsAttributeEnabled(const int32_t* key) const {
  if (key != nullptr && key[0] == kAttrKind && (key[1] == 2591 || key[1] == 2592 || key[1] == 2593 || key[1] == 2598))
    return 0;
  return CGObj::IsAttributeEnabled(key);
}

void CAxis::ResolveRefs() {
  CGObj::ResolveRefs();
  int32_t bound = 0;
  for (auto& p : parts_) p = nullptr;
  for (TNode* c = firstChild; IsNodeLink(c); c = c->next) {
    auto* line = dynamic_cast<CLine*>(c);
    if (line == nullptr) continue;
    // Three matches count: the source axis after a clone, this axis itself, or the stored id after
    // a read. An ownerRef of 0 matches nothing.
    const bool mine = (cloneSource_ != nullptr && line->curveOwner == cloneSource_) || line->curveOwner == this ||
                      (ownerRef != 0 && line->curveOwnerRef == ownerRef);
    if (!mine) continue;
    line->curveOwner = this;
    // Slots fill in child order. Counting goes on past the fifth match, so six lines bind five and
    // still post the error below.
    if (bound < kAxisPartCount) parts_[bound] = line;
    ++bound;
  }
  ownerRef = refId;
  cloneSource_ = nullptr;
  if (bound != kAxisPartCount) PostModelError(kModelErrAxisParts);
}

// The box comes from the lines alone; without bound lines it stays as it was.
void CAxis::AddToBounds(int32_t useMatrix, double* box) {
  for (const auto& p : parts_)
    if (CLine* line = p.Get()) line->AddToBounds(useMatrix, box);
}

void CAxis::ReverseDirection() { pBeeper(kBeepRefused); }

CAxis* MakeAxisObject(const double* origin, const double* xAxis, const double* yAxis) {
  CGObj* root = ModelObjectRoot();
  if (CurrentModel() == nullptr || root == nullptr) return nullptr;
  auto* axis = CObject::New<CAxis>();
  if (axis == nullptr) return nullptr;
  axis->InitAxis(root, 2.0, origin, xAxis, yAxis);
  UpdateObjectTransform(axis);
  axis->Activate();
  axis->linkFlags |= kLinkConstruction;
  return axis;
}
