#pragma once
// How finely patch surfaces are cut into facets: the program-wide facet level (0 or
// 1; every facet setting of a surface or of the document is kept once per level)
// and the script words that set and read the settings of the selected surfaces or
// the document's defaults.

#include <cstdint>

// The facet level in force, 0 or 1.
int32_t CurrentFacetLevel();
void SetCurrentFacetLevel(int32_t level);

// A fraction in 0..1 to a tolerance (1 the finest, 0.00025; 0 the coarsest, 0.02),
// linear in the square root of the tolerance, and back (not clamped).
double FacetToleranceFromFraction(double fraction);
double FacetFractionFromTolerance(double tolerance);

void InstallFacetWords();
void RemoveFacetWords();
