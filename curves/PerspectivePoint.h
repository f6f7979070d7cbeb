#pragma once
// A view-space point to the screen of the current renderer and back, in place: the
// perspective division (none in a parallel view) and the screen centre.

// Answers the perspective scale, 0 for a parallel view (or without a renderer). A
// point at or behind the eye keeps its depth and gets no scale.
double PerspectivePoint(double* point);
void UnperspectivePoint(double* point);
