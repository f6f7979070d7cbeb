#pragma once
// What graph nodes ask of animation beyond the object model's own table: the owner
// of a cloned behaviour, the latest key time of the time base, and the shown path
// curve of an object's position track. Animation installs the table when it starts.

#include <cstdint>

class CObject;

struct ObjectAnimationOps {
  void (*setBehaviourOwner)(CObject* behaviour, CObject* owner);
  // ExtendLatestTime(time, minimum, recompute).
  void (*extendLatestTime)(double time, double minimum, int32_t recompute);
  void (*removeObjectPathCurve)(CObject* object);
};

// Answers the table it replaces; null removes it.
const ObjectAnimationOps* SetObjectAnimationOps(const ObjectAnimationOps* ops);

void SetBehaviourOwner(CObject* behaviour, CObject* owner);
void ExtendLatestTime(double time, double minimum, int32_t recompute);
void RemoveObjectPathCurve(CObject* object);

// The smallest first and the largest last key time of a behaviour (1e8 and -1e8
// without keys); animation installs it when it starts. Answers false without it.
using BehaviourTimeRangeOp = void (*)(const CObject* behaviour, double* first, double* last);
BehaviourTimeRangeOp SetBehaviourTimeRangeOp(BehaviourTimeRangeOp op);
bool BehaviourTimeRange(const CObject* behaviour, double* first, double* last);
