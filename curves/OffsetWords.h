#pragma once
// The offset words: "MakeOffsetObj" (an offset copy of a picked curve through a
// point) and "MakeDistOffsetObj" (at a distance). Both work on the profile curve set
// (set 0) that the curve-picking words fill, leave it as it was and make at most one
// copy, added to the current model as one undo step.

#include <cstdint>
#include <vector>

class CCurve;

// The curve selection sets belong to the surface words; they hand them to the offset
// words through this table when they start.
struct CurveSetAccess {
  // Hands the set over in set order and empties it; false when there is none.
  bool (*take)(int32_t set, std::vector<CCurve*>* curves);
  // Puts a curve (back) into the set.
  void (*add)(CCurve* curve, int32_t set);
};
// Answers the table it replaces; null removes it.
const CurveSetAccess* SetCurveSetAccess(const CurveSetAccess* access);

// The words' work: the object number of the copy, or 0. `distance` (may be null)
// receives the signed distance of the copy from its source.
int32_t MakeOffsetThroughPoint(const double* point, double* distance);
int32_t MakeOffsetByDistance(double distance);

void BindOffsetWords();
void UnbindOffsetWords();
