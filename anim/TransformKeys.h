#pragma once
// Automatic keys of an object's transform and shape, recorded into its behaviour's
// tracks when it is moved or reshaped interactively while keying is on. The model
// reaches them through its edit hooks (InstallTransformKeys fills them).

#include <cstdint>

class CGObj;

// AutoKeyTransform(object, old local matrix, what): what = moved, moved in x, y, z,
// rotated, scaled. Answers 1 when keys were considered, 0 when refused.
int32_t AutoKeyTransform(CGObj* object, const double* oldLocal, const int32_t* what);
// AutoKeyShape(object, old point, new point, part): the part's second long is the
// index of the changed element.
int32_t AutoKeyShape(CGObj* object, const double* oldPoint, const double* newPoint, const int32_t* part);

// The model's edit hooks: option key from `optionKeyDown` (may be null).
void InstallTransformKeys(int32_t (*optionKeyDown)());
void RemoveTransformKeys();
