// Transform ranges and locks of geometric objects, the limited setting of the local
// matrix that enforces them, the object properties read and written by key, and
// the automatic keys of transforms and shapes.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/AnimationServices.h"
#include "core/BlockUndo.h"
#include "core/PropertyList.h"
#include "model/objects/CGObj.h"
#include "model/editing/CWorkPlane.h"
#include "model/services/DeformationOps.h"
#include "model/objects/ObjectViewMatrices.h"
#include "model/services/EditHooks.h"
#include "model/document/ModelServices.h"
#include "model/services/ObjectAnimation.h"
#include "model/editing/UndoRecords.h"
#include "platform/korvath/Memory.h"
#include "platform/korvath/Mat.h"
#include "platform/korvath/Rotation.h"

namespace {

// Properties are addressed by a pair: key[0] must equal this kind, and key[1] is the id that
// GetObjProperty and SetObjProperty branch on. Other kinds go to the property list.
inline constexpr int32_t kPropertyKind = 15;
inline constexpr double kToRadians = 0.017453292519943295;
inline constexpr double kToDegrees = 57.29577951308232;
const uint8_t kDefaultOrder[3] = {0, 1, 2};

// Holds the object lock for one scope, so an early return, as in LimitLocalMatrix, still releases
// it.
struct ObjLockGuard {
  explicit ObjLockGuard(const void* o) : object(o) { ObjLock(object); }
  ~ObjLockGuard() { ObjUnlock(object); }
  const void* object;
};

// Range entries {min, max} of each degree of freedom.
constexpr int32_t kMinEntry[7] = {0, 1, 2, 6, 7, 8, 12};
// Read together with kMinEntry: degrees of freedom 0 to 2 are positions, 3 to 5 angles in radians,
// 6 the scale. For example, degree 4 has its minimum in ranges[7] and its maximum in ranges[10].
constexpr int32_t kMaxEntry[7] = {3, 4, 5, 9, 10, 11, 13};

double RowLength(const double* m) { return std::sqrt(m[0] * m[0] + m[1] * m[1] + m[2] * m[2]); }

// Shares kDefaultOrder with Rebuild. The two must use the same order, or angles taken from a
// matrix would not give that matrix back.
void Decompose(const double* m, double* angles, double* translation, double* scale) {
  MatDecompose(m, kDefaultOrder, angles, translation, scale);
}
void Rebuild(double* m, const double* angles, const double* translation, const double* scale) {
  MatFromEuler(m, kDefaultOrder, angles, translation, scale);
}

// Does nothing when no animation services are installed, so callers need no check of their own.
void AutoKey(CGObj* o, const int32_t* key, const void* value, int32_t qualifier) {
  const AnimationServices* anim = GetAnimationServices();
  if (anim != nullptr && anim->setKeyAtCurrentTime != nullptr) anim->setKeyAtCurrentTime(o, key, value, qualifier, 1);
}

// A transform or visibility set by key is one step of Undo while automatic keying is
// on (track playback and undo replays switch it off): the former local matrix, to
// the byte, or the former visibility.
inline constexpr int32_t kPropertyVisibleId = 2587;

// Scoped undo step: the constructor records the old state, so it must exist before SetObjProperty
// alters anything, and the destructor closes the block once the new value is in place.
class PropertyUndoStep {
 public:
  PropertyUndoStep(CGObj* o, int32_t id, const void* value) {
    const bool transform = id >= 2561 && id <= 2572;
    // The value is read as an integer only after the id matched, because transform keys carry
    // doubles. Setting the visibility the object already has records nothing.
    const bool visibility = id == kPropertyVisibleId && (*static_cast<const int32_t*>(value) != 0) != (o->GetVisible() != 0);
    // Leaving here keeps `open` false, which makes the destructor do nothing. This also avoids a
    // second record when the caller has already made one.
    if ((!transform && !visibility) || EditIsAutoKeying() == 0 || PropertyUndoRecordedByCaller()) return;
    open = true;
    BeginBlockUndo(kPropertyUndoText);
    if (transform)
      RecordMatrixUndo(o, o->localMatrix);
    else
      RecordAttributeUndo(o, kPropertyKind, kPropertyVisibleId, 4);
  }
  ~PropertyUndoStep() {
    if (!open) return;
    PostUndoUpdate();
    EndBlockUndo();
  }
  // A copy would run the destructor twice and end the same undo block twice.
  PropertyUndoStep(const PropertyUndoStep&) = delete;
  PropertyUndoStep& operator=(const PropertyUndoStep&) = delete;

 private:
  static constexpr int16_t kPropertyUndoText = 630;
  bool open = false;
};

const DeformationOps* gDeformOps = nullptr;

inline constexpr int32_t kFirstDeformKey = static_cast<int32_t>(0xc0000100u);
inline constexpr int32_t kLastDeformKey = static_cast<int32_t>(0xc0000500u);

// Accepts five keys, 0xc0000100 to 0xc0000500 in steps of 0x100. An id such as 0xc0000180 fails on
// its low byte.
bool IsDeformKey(int32_t id) {
  if ((id & 0xff) != 0) return false;
  const auto u = static_cast<uint32_t>(id);
  return u >= static_cast<uint32_t>(kFirstDeformKey) && u <= static_cast<uint32_t>(kLastDeformKey);
}

// The record's fields, read one by one from the handle's bytes.
bool ReadDeformationSettings(MemHandle h, DeformationSettings* out) {
  if (h == 0 || !MemHandleValid(h) || MemHandleSize(h) < kDeformationSettingsSize) return false;
  const auto* bytes = static_cast<const unsigned char*>(MemHandleLock(h));
  if (bytes == nullptr) return false;
  // The record is 16 doubles followed by 3 longs, 140 bytes in all. Copying them out with memcpy
  // needs no alignment of the handle's bytes and lets the handle be unlocked before the values are
  // used.
  double reals[16];
  int32_t longs[3];
  std::memcpy(reals, bytes, sizeof reals);
  std::memcpy(longs, bytes + sizeof reals, sizeof longs);
  MemHandleUnlock(h);
  out->amount = reals[0];
  double* points[5] = {out->origin, out->horizontal, out->vertical, out->firstLimit, out->secondLimit};
  // Real 0 is the amount, so point p starts at real 1 + 3p: the origin takes reals 1 to 3 and the
  // second limit reals 13 to 15.
  for (int p = 0; p < 5; ++p) std::memcpy(points[p], reals + 1 + 3 * p, 3 * sizeof(double));
  out->type = longs[0];
  out->space = longs[1];
  out->reverse = longs[2];
  return true;
}

}  // namespace

// Keeps the pointer, not a copy, so the table must outlive its use. The former table is returned
// so that a caller can put it back.
const DeformationOps* SetDeformationOps(const DeformationOps* ops) {
  const DeformationOps* previous = gDeformOps;
  gDeformOps = ops;
  return previous;
}
const DeformationOps* GetDeformationOps() { return gDeformOps; }

namespace {

// The deformation the record describes, applied to the object in the record's own
// frame; the program's deformation settings and the working plane are as before
// afterwards, except the deformation type.
void ApplyDeformationSettings(CGObj* o, MemHandle h) {
  const DeformationOps* ops = gDeformOps;
  DeformationSettings d{};
  if (ops == nullptr || !ReadDeformationSettings(h, &d)) return;
  // The local-to-world conversions below depend on the object's matrices, so these are brought up
  // to date first.
  UpdateObjMatrix(o);
  PushWPlane();
  // Limits-follow and space are read before the calls below can change them, and are put back
  // after the deformation. An entry missing from the table is skipped, with 0 standing for its
  // value.
  const int32_t follow = ops->getLimitsFollow != nullptr ? ops->getLimitsFollow() : 0;
  const int32_t space = ops->getSpace != nullptr ? ops->getSpace() : 0;
  double origin[3], horizontal[3], vertical[3];
  o->LocalToWorld(d.origin, origin);
  // The axes are directions, so they are converted as vectors and do not pick up the object's
  // translation as the origin does.
  o->LocalVectorToWorld(d.horizontal, horizontal);
  o->LocalVectorToWorld(d.vertical, vertical);
  SetWPOrientation(origin, horizontal, vertical);
  if (ops->setSpace != nullptr) ops->setSpace(kDeformSpaceWorkPlane);
  double first[3], second[3];
  o->LocalToWorld(d.firstLimit, first);
  o->LocalToWorld(d.secondLimit, second);
  if (ops->setLimitPoints != nullptr) ops->setLimitPoints(first, second);
  if (ops->computeLimits != nullptr) ops->computeLimits(o);
  if (ops->setType != nullptr) ops->setType(d.type);
  // Types 1 and 2 store their amount in degrees and are applied in radians: 90 becomes about
  // 1.5708. Other types pass their amount unchanged.
  const double amount = d.type == 1 || d.type == 2 ? d.amount * kToRadians : d.amount;
  if (ops->setAmount != nullptr) ops->setAmount(d.type, amount);
  const int32_t reverse = ops->getReverse != nullptr ? ops->getReverse() : 0;
  if (ops->setReverse != nullptr) ops->setReverse(d.reverse);
  o->ApplyDeformation();
  if (ops->setReverse != nullptr) ops->setReverse(reverse);
  if (ops->setSpace != nullptr) ops->setSpace(space);
  if (ops->setLimitsFollow != nullptr) ops->setLimitsFollow(follow);
  PopWPlane();
}

}  // namespace

// Signed angle in radians between v and axis `ref`, measured in the plane left when component
// `skip` is dropped. With v = (0, 1, 0), skip 0 and ref 2, the cosine is 0 and w[0] is 1, so the
// result is -pi/2.
double AngleFromRow(const double* v, int32_t skip, int32_t ref) {
  double q = 0.0;
  for (int k = 0; k < 3; ++k)
    if (k != skip) q += v[k] * v[k];
  // A vector lying wholly along `skip` has no direction in the plane; 0 avoids a division by zero.
  if (q == 0.0) return 0.0;
  // Rounding can push the quotient just past 1 or -1, where acos would return NaN.
  const double c = std::clamp(v[ref] / std::sqrt(q), -1.0, 1.0);
  double a = std::acos(c);
  // w = v x e(ref); its component on `skip` gives the turn's sign.
  double e[3] = {0.0, 0.0, 0.0};
  e[ref] = 1.0;
  const double w[3] = {v[1] * e[2] - v[2] * e[1], v[2] * e[0] - v[0] * e[2], v[0] * e[1] - v[1] * e[0]};
  if (w[skip] > 0.0) a = -a;
  return a;
}

void CGObj::GetRange(int32_t dof, double* out) const {
  if (dof < 0 || dof > 6 || out == nullptr) return;
  out[0] = ranges[kMinEntry[dof]];
  out[1] = ranges[kMaxEntry[dof]];
}

// Stores the limits only. The current matrix is not moved into them, and they take effect at the
// next LimitLocalMatrix, and then only if the lock bit of this degree is set.
void CGObj::SetRange(int32_t dof, const double* range) {
  if (dof < 0 || dof > 6 || range == nullptr) return;
  ranges[kMinEntry[dof]] = range[0];
  ranges[kMaxEntry[dof]] = range[1];
}

// The bounds test comes first so that an invalid index is never used as a shift count; it reads as
// unlocked.
int32_t CGObj::GetLock(int32_t dof) const { return dof >= 0 && dof <= 6 && (lockFlags & (1 << dof)) != 0 ? 1 : 0; }

// Only the value 1 locks; any other value unlocks. Locking goes through SetRangesToCurrent, so
// ranges meant to differ from the current pose have to be set after the lock.
void CGObj::SetLock(int32_t dof, int32_t value) {
  if (dof < 0 || dof > 6) return;
  const int32_t bit = 1 << dof;
  if (value == 1) {
    SetRangesToCurrent(bit, 1);
    return;
  }
  int32_t mask = bit;
  // The last lock of a group off takes the group's bits along.
  if (dof < 3 && (lockFlags & 0x7 & ~bit) == 0) mask = 0x7;
  // With flags 0x08, unlocking degree 3 leaves no rotation lock, so the mask widens to 0x38. With
  // flags 0x18 degree 4 remains, and the mask stays 0x08.
  if (dof >= 3 && dof < 6 && (lockFlags & 0x38 & ~bit) == 0) mask = 0x38;
  SetRangesToCurrent(mask, 0);
}

// Sets the local matrix from m, clamping the degrees whose lock bit is set. m is also an output:
// its translation is clamped in place, and with everything locked it receives the current matrix.
// Callers therefore pass a scratch copy.
void CGObj::LimitLocalMatrix(double* m) {
  ObjLockGuard lock(this);
  if (lockFlags == kAllRangeLocks) {
    // Every degree of freedom pinned: the object stays exactly where it is.
    MatCopy(4, localMatrix, m);
    return;
  }
  if (lockFlags == 0) {
    MatCopy(4, m, localMatrix);
  } else {
    // 0x78 joins the rotation bits 0x38 and the scale bit 0x40. Either needs the scale split from
    // the rotation first, so both share this branch.
    if ((lockFlags & 0x78) != 0) {
      // The first row's length stands for the scale of all three rows, which relies on the matrix
      // being uniformly scaled.
      double s = RowLength(m);
      double n[16];
      MatCopy(4, m, n);
      // A zero scale leaves the rows undivided rather than filling them with infinities or NaN.
      if (s != 0.0)
        for (int r = 0; r < 3; ++r)
          for (int k = 0; k < 3; ++k) n[r * 4 + k] /= s;
      if ((lockFlags & 0x40) != 0) {
        // With a range of 0.5 to 2, a scale of 3 becomes 2. The rows in n were divided by the old
        // scale, so multiplying them by s gives the new one.
        s = std::max(s, ranges[12]);
        s = std::min(s, ranges[13]);
      }
      const double ss[3] = {s, s, s};
      if ((lockFlags & 0x38) != 0) {
        double c[16];
        MatCopy(4, m, c);
        // The angles are peeled off one at a time: roll from the third row, then pitch from that
        // row once the roll is undone, then yaw from the first row. Each step relies on the
        // earlier turns being removed from c, so the order cannot change.
        double roll = AngleFromRow(c + 8, 0, 2);
        if ((lockFlags & 0x8) != 0) roll = std::min(std::max(roll, ranges[6]), ranges[9]);
        MatPostRotateX(-roll, c);
        double pitch = AngleFromRow(c + 8, 1, 2);
        if ((lockFlags & 0x10) != 0) pitch = std::min(std::max(pitch, ranges[7]), ranges[10]);
        MatPostRotateY(-pitch, c);
        double yaw = AngleFromRow(c, 2, 0);
        if ((lockFlags & 0x20) != 0) yaw = std::min(std::max(yaw, ranges[8]), ranges[11]);
        double r[16];
        // The rotation is rebuilt from all three angles in the order X, Y, Z, even if only one is
        // locked; the unlocked ones go in as measured. Translation is absent here and is filled in
        // below.
        MatIdent(4, r);
        MatRotateX(roll, r);
        MatRotateY(pitch, r);
        MatRotateZ(yaw, r);
        MatScale(4, r, ss, localMatrix);
      } else {
        MatScale(4, n, ss, localMatrix);
      }
    } else {
      // Only positions are locked, so rotation and scale are taken over as they are. The last row
      // follows after clamping.
      for (int i = 0; i < 12; ++i) localMatrix[i] = m[i];
    }
    if ((lockFlags & 0x1) != 0) {
      if (m[12] < ranges[0]) m[12] = ranges[0];
      if (m[12] > ranges[3]) m[12] = ranges[3];
    }
    // Degrees 1 and 2 are y and z: bit k guards m[12 + k], with its limits in ranges[k] and
    // ranges[3 + k].
    for (int k = 1; k < 3; ++k) {
      if ((lockFlags & (1 << k)) == 0) continue;
      if (m[12 + k] > ranges[3 + k]) m[12 + k] = ranges[3 + k];
      if (m[12 + k] < ranges[k]) m[12 + k] = ranges[k];
    }
    // The branches above do not leave the clamped translation in the local matrix, so it is stored
    // here for all of them, and the last column is reset to keep the matrix affine.
    localMatrix[12] = m[12];
    localMatrix[13] = m[13];
    localMatrix[14] = m[14];
    localMatrix[3] = localMatrix[7] = localMatrix[11] = 0.0;
    localMatrix[15] = 1.0;
  }
  InvalidateObj();
  SetObjFlagsTree(kObjChanged, 1);
}

// Returns the hook's result, or 0 when no hook is installed.
int32_t CGObj::AutoKeyTransform(const double* oldLocal, const int32_t* what) {
  const EditHookOps* hooks = GetEditHookOps();
  return hooks != nullptr && hooks->autoKeyTransform != nullptr ? hooks->autoKeyTransform(this, oldLocal, what) : 0;
}

int32_t CGObj::AutoKeyShape(const double* oldPoint, const double* newPoint, const int32_t* what) {
  const EditHookOps* hooks = GetEditHookOps();
  return hooks != nullptr && hooks->autoKeyShape != nullptr ? hooks->autoKeyShape(this, oldPoint, newPoint, what) : 0;
}

// ---- Properties ----------------------------------------------------------------------------------

int32_t CGObj::GetObjProperty(const int32_t* key, void* out, int32_t qualifier) {
  // The caller must size `out` for the key: three doubles for 2565 and 2569, two for a range, one
  // for a single factor, angle or coordinate, an int32 for locks and visibility, and a text buffer
  // for 2589.
  if (key == nullptr || out == nullptr || key[0] != kPropertyKind) return PropertyListGet(this, key, out, qualifier);
  const int32_t id = key[1];
  auto* reals = static_cast<double*>(out);
  auto* longs = static_cast<int32_t*>(out);
  double angles[3], translation[3], scale[3];
  Decompose(localMatrix, angles, translation, scale);
  if (id == 2561 || (id >= 2562 && id <= 2564)) {
    reals[0] = id == 2561 ? scale[0] : scale[id - 2562];
  } else if (id == 2565) {
    // The angle triple is exchanged in degrees, while the single angles 2566 to 2568 are in
    // radians. SetObjProperty uses the same units.
    for (int k = 0; k < 3; ++k) reals[k] = angles[k] * kToDegrees;
  } else if (id >= 2566 && id <= 2568) {
    reals[0] = angles[id - 2566];
  } else if (id == 2569) {
    std::memcpy(reals, translation, sizeof translation);
  } else if (id >= 2570 && id <= 2572) {
    reals[0] = translation[id - 2570];
  } else if (id >= 2573 && id <= 2579) {
    longs[0] = GetLock(id - 2573);
  } else if (id >= 2580 && id <= 2586) {
    GetRange(id - 2580, reals);
  } else if (id == 2587) {
    longs[0] = (visible & kObjVisible) != 0 ? 1 : 0;
  } else if (id == 2594) {
    longs[0] = 0;
  } else if (id == 2589) {
    auto* text = static_cast<char*>(out);
    text[0] = '\0';
    if (auto* m = dynamic_cast<Link*>(material)) m->GetCaption(text);
  } else {
    return PropertyListGet(this, key, out, qualifier);
  }
  return 1;
}

int32_t CGObj::SetObjProperty(const int32_t* key, const void* value, int32_t qualifier) {
  if (key == nullptr || value == nullptr || key[0] != kPropertyKind) return PropertyListSet(this, key, value, qualifier);
  const int32_t id = key[1];
  // Ids outside this list go to the property list before the object is marked changed. A listed id
  // without a branch below still marks the object and returns 1.
  const bool listed = (id >= 2561 && id <= 2589) || id == 2594 || IsDeformKey(id);
  if (!listed) return PropertyListSet(this, key, value, qualifier);
  ModelNotifyObjChanged(this);
  objFlags |= kObjChangedAndDirty;
  // Deformation keys carry a memory handle instead of numbers, and leave before the undo step is
  // created, so this function records no undo for them.
  if (IsDeformKey(id)) {
    ApplyDeformationSettings(this, *static_cast<const MemHandle*>(value));
    return 1;
  }
  // Must stay ahead of the branches, since it saves the matrix or visibility they are about to
  // overwrite. It lives until the function returns.
  const PropertyUndoStep undoStep(this, id, value);
  const auto* reals = static_cast<const double*>(value);
  const auto* longs = static_cast<const int32_t*>(value);
  double angles[3], translation[3], scale[3];
  Decompose(localMatrix, angles, translation, scale);
  double m[16];
  if (id == 2561) {
    // The key is handed over before the matrix changes, and with the caller's value, not the one
    // the range locks may leave.
    AutoKey(this, key, value, qualifier);
    scale[0] = scale[1] = scale[2] = reals[0];
    Rebuild(m, angles, translation, scale);
    LimitLocalMatrix(m);
  } else if (id >= 2562 && id <= 2564) {
    // The matrix keeps one uniform scale: any one factor sets all three.
    scale[0] = scale[1] = scale[2] = reals[0];
    Rebuild(m, angles, translation, scale);
    SetLocalMatrix(m);
  } else if (id == 2565) {
    AutoKey(this, key, value, qualifier);
    for (int k = 0; k < 3; ++k) angles[k] = reals[k] * kToRadians;
    Rebuild(m, angles, translation, scale);
    LimitLocalMatrix(m);
  } else if (id >= 2566 && id <= 2568) {
    angles[id - 2566] = reals[0];
    Rebuild(m, angles, translation, scale);
    SetLocalMatrix(m);
  } else if (id == 2569 || (id >= 2570 && id <= 2572)) {
    AutoKey(this, key, value, qualifier);
    // Starting from a copy instead of Rebuild keeps rotation and scale bit for bit. Id 2571, for
    // example, replaces only m[13].
    MatCopy(4, localMatrix, m);
    if (id == 2569) {
      std::memcpy(m + 12, reals, 3 * sizeof(double));
    } else {
      m[12 + id - 2570] = reals[0];
    }
    LimitLocalMatrix(m);
  } else if (id >= 2573 && id <= 2579) {
    SetLock(id - 2573, longs[0]);
  } else if (id >= 2580 && id <= 2586) {
    SetRange(id - 2580, reals);
  } else if (id == 2587) {
    const int32_t show = longs[0] != 0 ? 1 : 0;
    // Keying does not depend on a change: with visibility animation on, setting the present state
    // again still makes a key.
    if (EditAnimateVisibility() != 0) {
      // Keys are reals; the long goes in the first bytes of a zeroed value.
      double keyed[4] = {};
      std::memcpy(keyed, &show, sizeof show);
      AutoKey(this, key, keyed, qualifier);
    }
    if (show != GetVisible()) {
      // Invalidated on both sides of the switch, so the area is marked under the old visibility
      // and under the new one. Only the kObjVisible bit changes; the other bits of the word are
      // kept.
      InvalidateObj();
      visible = show != 0 ? (visible | kObjVisible) : (visible & ~kObjVisible);
      // A hidden object shows no path of its motion.
      if (show == 0) RemoveObjectPathCurve(this);
      InvalidateObj();
    }
  }
  return 1;
}
