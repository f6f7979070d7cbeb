// The attributes of a curve that feeds an implicit surface's field: the source's two
// parameters and the flag, open and sign words of its record, kept by the surface.
#include <cmath>
#include <cstring>

#include "core/AnimationServices.h"
#include "core/BlockUndo.h"
#include "curves/CCurve.h"
#include "model/services/EditHooks.h"
#include "model/document/ModelServices.h"
#include "model/editing/UndoRecords.h"

namespace {

constexpr int32_t kAttrKind = 15;
constexpr int16_t kUndoTextChange = 630;
constexpr int32_t kKeySecond = 2599;
constexpr int32_t kKeyFirst = 2600;
constexpr int32_t kKeyFlag8 = 2602;
constexpr int32_t kKeyFlag10 = 2603;
constexpr int32_t kKeyClosed = 2604;
constexpr int32_t kKeySign = 2606;

// The table is borrowed, not copied, so it has to stay alive for as long as it is installed here.
const ImplicitSourceOps* gSourceOps = nullptr;

// A key is two words, the attribute kind and a number within it. Keys outside this list go on to
// CGObj, so a new source attribute has to be added here as well as in the switches of GetAttribute
// and SetAttribute.
bool IsSourceKey(const int32_t* key) {
  if (key == nullptr || key[0] != kAttrKind) return false;
  switch (key[1]) {
    case kKeySecond:
    case kKeyFirst:
    case kKeyFlag8:
    case kKeyFlag10:
    case kKeyClosed:
    case kKeySign: return true;
    default: return false;
  }
}

// The implicit surface the curve hangs under, or null.
CGObj* SourceSurface(const CCurve* curve) {
  // Looks at the direct parent alone. With no parent, or one of another class, the cast gives null
  // and the attribute calls below answer 0.
  auto* up = dynamic_cast<CGObj*>(curve->parent);
  if (up == nullptr || !ObjectDerivesFrom(up, MakeTag("IMPS"))) return nullptr;
  return up;
}

bool OpsComplete() {
  return gSourceOps != nullptr && gSourceOps->findSource != nullptr && gSourceOps->getSourceParams != nullptr &&
         gSourceOps->setSourceParams != nullptr;
}

int32_t Bit(const ImplicitSourceRecord& r, int32_t bit) { return (r.flags & bit) != 0 ? 1 : 0; }

}  // namespace

const ImplicitSourceOps* SetImplicitSourceOps(const ImplicitSourceOps* ops) {
  const ImplicitSourceOps* previous = gSourceOps;
  gSourceOps = ops;
  return previous;
}

// The two parameters are written as a double and the other source keys as an int32_t of 0 or 1, so
// out needs room for the kind asked for. For a source key, an answer of 0 leaves out untouched.
int32_t CCurve::GetAttribute(const int32_t* key, void* out, int32_t qualifier) {
  if (!IsSourceKey(key)) return CGObj::GetAttribute(key, out, qualifier);
  CGObj* surface = SourceSurface(this);
  if (out == nullptr || surface == nullptr || !OpsComplete()) return 0;
  const ImplicitSourceRecord* record = gSourceOps->findSource(surface, this);
  if (record == nullptr) return 0;
  if (key[1] == kKeySecond || key[1] == kKeyFirst) {
    double first = 0.0, second = 0.0;
    gSourceOps->getSourceParams(surface, this, &first, &second);
    const double v = key[1] == kKeyFirst ? first : second;
    std::memcpy(out, &v, sizeof v);
    return 1;
  }
  int32_t v = 0;
  switch (key[1]) {
    case kKeyFlag8: v = Bit(*record, kSourceFlag8); break;
    case kKeyFlag10: v = Bit(*record, kSourceFlag10); break;
    // The record stores "open" while the key means "closed", hence the inversion: a set flag reads
    // 0, a clear one reads 1.
    case kKeyClosed: v = 1 - Bit(*record, kSourceOpen); break;
    default: v = record->sign < 0 ? 1 : 0; break;
  }
  std::memcpy(out, &v, sizeof v);
  return 1;
}

// The order matters: checks first, then the undo and key records, then the change, then the
// notification. A flag or sign that already has the wanted value returns 1 early, before an undo
// step is opened for nothing.
int32_t CCurve::SetAttribute(const int32_t* key, const void* value, int32_t qualifier) {
  if (!IsSourceKey(key)) return CGObj::SetAttribute(key, value, qualifier);
  CGObj* surface = SourceSurface(this);
  if (value == nullptr || surface == nullptr || !OpsComplete()) return 0;
  ImplicitSourceRecord* record = gSourceOps->findSource(surface, this);
  if (record == nullptr) return 0;
  const bool real = key[1] == kKeySecond || key[1] == kKeyFirst;
  double r = 0.0;
  int32_t on = 0;
  if (real) {
    std::memcpy(&r, value, sizeof r);
    // A field parameter that is no number would spread through the whole field.
    if (!std::isfinite(r)) return 0;
  } else {
    int32_t v = 0;
    std::memcpy(&v, value, sizeof v);
    // Reduced to 0 or 1 so that it compares directly with what Bit answers.
    on = v != 0 ? 1 : 0;
  }
  // The flag words change only when they would change; the open flag only on a
  // closed curve.
  switch (key[1]) {
    case kKeyFlag8:
      if (Bit(*record, kSourceFlag8) == on) return 1;
      break;
    case kKeyFlag10:
      if (Bit(*record, kSourceFlag10) == on) return 1;
      break;
    case kKeyClosed:
      // An open curve refuses this key with 0, whatever value is asked for.
      if (IsClosed() == 0) return 0;
      if (1 - Bit(*record, kSourceOpen) == on) return 1;
      break;
    case kKeySign:
      if ((record->sign < 0 ? 1 : 0) == on) return 1;
      break;
    default: break;
  }
  const bool keyed = EditIsAutoKeying() != 0;
  if (keyed) {
    // The undo block opens while the record still holds the old value. The closing calls at the
    // end stand under the same test, so no return may be added between them.
    BeginBlockUndo(kUndoTextChange);
    RecordAttributeUndo(this, kAttrKind, key[1], qualifier);
    if (const AnimationServices* anim = GetAnimationServices(); anim != nullptr && anim->setKeyAtCurrentTime)
      anim->setKeyAtCurrentTime(this, key, value, qualifier, 1);
  }
  switch (key[1]) {
    case kKeySecond:
    case kKeyFirst: {
      double first = 0.0, second = 0.0;
      // Both parameters are read first because they are set as a pair; the one not addressed goes
      // back unchanged.
      gSourceOps->getSourceParams(surface, this, &first, &second);
      (key[1] == kKeyFirst ? first : second) = r;
      gSourceOps->setSourceParams(surface, this, first, second);
      break;
    }
    // Toggling gives the wanted state because the case where it already holds has returned above.
    case kKeyFlag8: record->flags ^= kSourceFlag8; break;
    case kKeyFlag10: record->flags ^= kSourceFlag10; break;
    case kKeyClosed: record->flags ^= kSourceOpen; break;
    default:
      record->sign = on != 0 ? -1 : 1;
      // The value carries the sign as well: 0.5 becomes -0.5 when the key is set and 0.5 again
      // when it is cleared.
      record->value = on != 0 ? -std::fabs(record->value) : std::fabs(record->value);
      break;
  }
  curveFlags |= kCurveShapeChanged;
  ModelNotifyObjChanged(this);
  objFlags |= kObjChangedAndDirty;
  if (keyed) {
    PostUndoUpdate();
    EndBlockUndo();
  }
  return 1;
}
