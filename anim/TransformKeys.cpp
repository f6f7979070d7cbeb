/*
 * Turns an interactive move, turn, scale or reshape into keys on the object's behaviour while
 * automatic keying is on. Both key functions work in two steps: a track that doesn't exist yet
 * first gets the old value at the base time, then the new value is keyed at the current time. The
 * edited object must already hold its new matrix when the transform function runs, while the old
 * one comes in as an argument. The model calls both through a hook table that is installed here
 * and later swapped back for the previous one.
 */
#include "anim/TransformKeys.h"

#include "anim/AnimErrors.h"
#include "anim/AutoKey.h"
#include "anim/Behaviour.h"
#include "anim/TransformAttributes.h"
#include "core/ClassTable.h"
#include "core/GlobVars.h"
#include "model/objects/CGObj.h"
#include "model/services/EditHooks.h"
#include "model/views/WatchLinks.h"
#include "platform/korvath/Numbers.h"
#include "platform/korvath/Rotation.h"

namespace {

// First of three consecutive ids, x to z: adding k = 0, 1, 2 gives 2570, 2571 and 2572, right
// after the whole-position id 2569.
inline constexpr int32_t kPositionXId = 2570;
inline constexpr double kDegrees = 57.29577951308232;
// Old and new matrices are split with the same axis order, so the angles of the two keys can be
// compared.
const uint8_t kOrder[3] = {0, 1, 2};

struct Split {
  double angles[3];
  double position[3];
  double scale[3];
};

// Only the angles are converted, from radians to the degrees the keys hold: 1.5707963 becomes 90.
Split SplitMatrix(const double* m) {
  Split s{};
  MatDecompose(m, kOrder, s.angles, s.position, s.scale);
  for (double& a : s.angles) a *= kDegrees;
  return s;
}


// Static because SetEditHookOps is given its address, which has to outlive the install call.
EditHookOps gHooks{};
const EditHookOps* gPrevious = nullptr;

// Chooses the shape attribute by the object's class tag. A class without a row gives 0, which
// AutoKeyShape takes as a refusal.
int32_t ShapeKeyId(const CGObj* o) {
  struct Row {
    TypeTag tag;
    int32_t id;
  };
  static const Row kRows[] = {{MakeTag("ARCS"), 3333}, {MakeTag("BEZI"), 3586}, {MakeTag("GEOV"), 9473},
                              {MakeTag("LINE"), 4099}, {MakeTag("MESH"), 8449}, {MakeTag("NGON"), 4355},
                              {MakeTag("PLIN"), 5123}, {MakeTag("PLST"), 8193}, {MakeTag("PNTS"), 4609},
                              {MakeTag("RECT"), 5381}, {MakeTag("SURF"), 6145}};
  for (const Row& r : kRows)
    if (o->GetTag() == r.tag) return r.id;
  return 0;
}

}  // namespace

int32_t AutoKeyTransform(CGObj* object, const double* oldLocal, const int32_t* what) {
  if (object == nullptr || what == nullptr || ObjectAcceptsKeys(object) == 0 || IsAutoKeying() == 0) return 0;
  bool any = false;
  for (int i = 0; i < 6; ++i) any = any || what[i] != 0;
  if (!any) return 0;
  ClampBaseAnimTime();
  const double now = GetDocCurrentTime();
  const double base = GetBaseAnimTime();
  // Read from the object itself, so this is the state after the edit.
  const Split fresh = SplitMatrix(object->localMatrix);
  auto* b = dynamic_cast<Behaviour*>(object->GetBehavior());
  bool has = b != nullptr && b->HasTrack(kTransformAttrKind, kPositionAttrId, -1);
  bool split = false;
  bool component[3] = {};
  // Separate x, y, z tracks count only when no whole-position track exists; one of them is enough
  // to switch position to per-axis keys.
  if (!has && b != nullptr) {
    for (int k = 0; k < 3; ++k) {
      component[k] = b->HasTrack(kTransformAttrKind, kPositionXId + k, -1);
      split = split || component[k];
    }
  }
  bool hasRot = b != nullptr && b->HasTrack(kTransformAttrKind, kRotationAttrId, -1);
  bool hasScale = b != nullptr && b->HasTrack(kTransformAttrKind, kScaleAttrId, -1);
  // A watcher turns by its watch link, never by keys.
  const bool watcher = ObjIsWatcher(object) != 0;
  const bool wantPos = what[0] != 0;
  const bool wantRot = what[4] != 0 && !watcher;
  const bool wantScale = what[5] != 0;
  bool missingPos = false;
  if (wantPos) {
    if (split) {
      // An axis that didn't move needs no track. With a y track alone and a move in x, x is
      // missing; with a move in y, nothing is.
      for (int k = 0; k < 3; ++k) missingPos = missingPos || (what[1 + k] != 0 && !component[k]);
    } else {
      missingPos = !has;
    }
  }
  // A new track needs its old value at the base time, or the new key would stand alone and no
  // change would be recorded. With base 0, current time 30 and x going from 2 to 5, the keys are 2
  // at 0 and 5 at 30. When both times are equal, no track is started.
  if (FpRCmp(now, base) != 0 && (missingPos || (wantRot && !hasRot) || (wantScale && !hasScale))) {
    if (b == nullptr) {
      b = GetOrMakeBehaviour(object);
      if (b == nullptr) return 0;
    }
    const Split old = SplitMatrix(oldLocal);
    if (wantPos) {
      if (split) {
        for (int k = 0; k < 3; ++k)
          if (what[1 + k] != 0 && !component[k]) {
            b->SetKey(kTransformAttrKind, kPositionXId + k, &old.position[k], -1, base, 0);
            component[k] = true;
          }
      } else if (!has) {
        b->SetKey(kTransformAttrKind, kPositionAttrId, old.position, -1, base, 0);
        has = true;
      }
    }
    // The result decides whether the key at the current time follows: if the base key isn't made,
    // rotation is left out below.
    if (wantRot && !hasRot) hasRot = b->SetKey(kTransformAttrKind, kRotationAttrId, old.angles, -1, base, 0) != 0;
    if (wantScale && !hasScale) hasScale = b->SetKey(kTransformAttrKind, kScaleAttrId, old.scale, -1, base, 0) != 0;
  }
  // Reached without a behaviour when, for instance, an unanimated object is edited at the base
  // time: nothing is written, yet the answer is 1.
  if (b == nullptr) return 1;
  if (wantPos) {
    if (split) {
      for (int k = 0; k < 3; ++k)
        if (what[1 + k] != 0 && component[k]) b->SetKey(kTransformAttrKind, kPositionXId + k, &fresh.position[k], -1, now, 1);
    } else if (has) {
      b->SetKey(kTransformAttrKind, kPositionAttrId, fresh.position, -1, now, 1);
    }
  }
  if (wantRot && hasRot) b->SetKey(kTransformAttrKind, kRotationAttrId, fresh.angles, -1, now, 1);
  if (wantScale && hasScale) b->SetKey(kTransformAttrKind, kScaleAttrId, fresh.scale, -1, now, 1);
  return 1;
}

// Same two steps as the transform, for one element: part[1] goes to the track calls as the index,
// where the transform passes -1.
int32_t AutoKeyShape(CGObj* object, const double* oldPoint, const double* newPoint, const int32_t* part) {
  if (object == nullptr || part == nullptr || ObjectAcceptsKeys(object) == 0 || IsAutoKeying() == 0) return 0;
  const int32_t id = ShapeKeyId(object);
  if (id == 0) return 0;
  const int32_t index = part[1];
  ClampBaseAnimTime();
  const double now = GetDocCurrentTime();
  const double base = GetBaseAnimTime();
  auto* b = dynamic_cast<Behaviour*>(object->GetBehavior());
  bool has = b != nullptr && b->HasTrack(kTransformAttrKind, id, index);
  if (!has && FpRCmp(now, base) != 0) {
    if (b == nullptr) b = GetOrMakeBehaviour(object);
    if (b == nullptr) return 0;
    has = b->SetKey(kTransformAttrKind, id, oldPoint, index, base, 0) != 0;
  }
  if (has) b->SetKey(kTransformAttrKind, id, newPoint, index, now, 1);
  return 1;
}

// Fills the table in the order of the EditHookOps fields, then keeps the table it displaces for
// RemoveTransformKeys.
void InstallTransformKeys(int32_t (*optionKeyDown)()) {
  gHooks = EditHookOps{optionKeyDown, &AutoKeyTransform, &AutoKeyShape, &IsAutoKeying,
                       [](int32_t on) {
                         if (on != 0) {
                           AutoKeyOn();
                         } else {
                           AutoKeyOff();
                         }
                       },
                       &GetAnimateVisibility};
  gPrevious = SetEditHookOps(&gHooks);
}

void RemoveTransformKeys() {
  SetEditHookOps(gPrevious);
  gPrevious = nullptr;
}
