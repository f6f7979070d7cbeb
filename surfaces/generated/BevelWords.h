#pragma once
// The bevel-extrusion builders and their script words "MakeBevelExtrude",
// "MakeBevelExtrudeDepth" and the three options "SetBevelFront"/"GetBevelFront",
// "SetBevelBack"/"GetBevelBack", "SetBevelHard"/"GetBevelHard". Each word is one undo
// step, whatever number of bevels it makes.

#include <cstdint>
#include <vector>

class CBevel;
class CCurve;

// The options the next bevels take (each 0 or 1).
struct BevelOptions {
  int32_t front = 1;
  int32_t back = 1;
  int32_t hard = 0;
};
BevelOptions& CurrentBevelOptions();

// One bevel of the outer profile with its holes from start towards end, bevelled by
// `size`; null when nothing was made (the sources are then back under the root).
CBevel* BuildBevelExtrusion(CCurve* profile, const std::vector<CCurve*>& holes, const double* start, const double* end,
                            double size);
// The selected curves, joined and nested, bevel-extruded along the working plane's
// normal by the distance from a to b (or by the depth).
void MakeBevelExtrude(const double* a, const double* b, double size);
void MakeBevelExtrudeDepth(const double* a, double depth, double size);

void InstallBevelWords();
void RemoveBevelWords();
