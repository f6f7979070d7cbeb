#pragma once
// The extrusion builders and their script words "MakeExtrude", "ExtrudeDepth" and
// "CreateCube". Points are world coordinates of the object root; each word is one
// undo step, whatever number of extrusions it makes.

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/korvath/Memory.h"

class CCurve;
class CGObj;
class CSweep;

// A copy of the source that a generated surface will own; the source leaves the tree
// (deselected).
CCurve* CopyForSurface(CCurve* source);
// Puts the sources of a list made by MakeSourcesList back under the object root and
// releases the list.
void CurvesToRoot(MemHandle sources);

// One extrusion of the outer profile with its holes from start towards end (along
// the profile's normal, by the distance between them; 1 when they coincide). The
// sources leave the document for copies the extrusion owns; null when nothing was
// made (the sources are then back under the object root).
CSweep* BuildExtrusion(CCurve* profile, const std::vector<CCurve*>& holes, const double* start, const double* end);
// The builder both extrusions and bevel extrusions share: `make` gives the new
// surface, initialised under the root for the hole count (null when memory runs
// out). The result goes to `created` when given, else it becomes the selection. A
// build that fails with an error pending reports 13/3 when `reportFailure` is set;
// otherwise the error is cleared silently.
using ExtrusionMaker = std::function<CSweep*(CGObj* root, int32_t holeCount)>;
CSweep* BuildExtrusionSurface(CCurve* profile, const std::vector<CCurve*>& holes, const double* start, const double* end,
                              const ExtrusionMaker& make, std::vector<CGObj*>* created, bool reportFailure);
// The selected curves, joined and nested, extruded from start to end.
void ExtrudeSelected(const double* start, const double* end);
void MakeExtrude(const double* a, const double* b);
void ExtrudeDepth(const double* a, double depth);
void CreateCube(const double* centre, double edge);
// Errors (class 13): a path or profile already held by a surface; a sweep that
// could not be made.
inline constexpr int32_t kSweepErrHeldCurve = 55;
inline constexpr int32_t kSweepErrNotMade = 3;
// One sweep of the outer profile with its holes along the next path of the list (a
// copy of the first when they run out); null when nothing was made.
CSweep* BuildSweep(CCurve* profile, const std::vector<CCurve*>& holes, const std::vector<CCurve*>& paths);
// The profile set swept along the path set with the two scales; 1 when both sets
// held curves.
int32_t MakeSweep(double startScale, double endScale);
// Marks the curve under the screen point as a sweep path; 1 when one was found.
int32_t SelectSweepPath(const int16_t* point);

void InstallExtrudeWords();
void RemoveExtrudeWords();
