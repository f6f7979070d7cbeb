#pragma once
// Glue: curves whose ends meet on the screen are joined into paths. Chains become
// one Bezier curve (one polyline when every piece is straight); a curve that meets
// nothing stays as it is. The surface builders glue their profiles the same way and
// receive each path through a callback. Also the joining of two curve data.

#include <cstdint>
#include <vector>

#include "curves/CurveData.h"

class CCurve;
class CGObj;

// Errors of class 13.
inline constexpr int32_t kToolErrGlueHeld = 101;      // a held curve cannot be glued
inline constexpr int32_t kToolErrGlueNoResult = 108;  // no object for a joined path
// Undo text of the glue step.
inline constexpr int16_t kUndoTextGlue = 630;
// Ends closer than this on the screen (in pixels) are joined.
inline constexpr int32_t kGlueReach = 2;

using GlueCallback = void (*)(CCurve* curve, void* datum);

// The entries live from start-up to shut-down.
void InitGlueEntries();
void FreeGlueEntries();

// A becomes A followed by B (B's first point replaces A's last), a corner at the
// junction unless the tangents continue; B is released. Both must be of one degree
// and dimension. False (B kept) when A cannot grow.
bool AppendCurveData(MemHandle* a, MemHandle b);

// Trim curves ("TRIM" and what derives from it) are joined among themselves in
// their surface's (u, v) by the surface code, which installs the join here (none:
// they are left as they are). Answers the join installed before.
using GlueTrimCurvesFn = void (*)(std::vector<CGObj*>* trims);
GlueTrimCurvesFn SetGlueTrimCurves(GlueTrimCurvesFn glue);
// Moves the trim curves of the list, in the order met, to `trims`; each freed place
// takes the list's last element.
void TakeTrimCurves(std::vector<CGObj*>* list, std::vector<CGObj*>* trims);

// Joins the curves of the list (objects of the document) into paths; every resulting
// or untouched curve goes to the callback, or, without one, under the object root.
// The trim curves are taken out first and handed to the trim join.
void GlueCurveList(std::vector<CGObj*>* list, GlueCallback callback, void* datum);
// The selected curves, in selection order (other selected objects are deselected).
void GlueSelectedCurves(GlueCallback callback, void* datum);
// The word "Glue": the selected curves, the last selected first, the paths attached
// under the object root; one undo step.
void GlueSelected();

// A curve whose ends are within 4 pixels on the screen is closed.
void CloseIfEndsMeet(CCurve* curve);

void BindGlueWords();
void UnbindGlueWords();
