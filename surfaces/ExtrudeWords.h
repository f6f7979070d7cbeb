#pragma once
// The extrusion builders and their script words "MakeExtrude", "ExtrudeDepth" and
// "CreateCube". Points are world coordinates of the object root; each word is one
// undo step, whatever number of extrusions it makes.

#include <vector>

class CCurve;
class CSweep;

// One extrusion of the outer profile with its holes from start towards end (along
// the profile's normal, by the distance between them; 1 when they coincide). The
// sources leave the document for copies the extrusion owns; null when nothing was
// made (the sources are then back under the object root).
CSweep* BuildExtrusion(CCurve* profile, const std::vector<CCurve*>& holes, const double* start, const double* end);
// The selected curves, joined and nested, extruded from start to end.
void ExtrudeSelected(const double* start, const double* end);
void MakeExtrude(const double* a, const double* b);
void ExtrudeDepth(const double* a, double depth);
void CreateCube(const double* centre, double edge);

void InstallExtrudeWords();
void RemoveExtrudeWords();
