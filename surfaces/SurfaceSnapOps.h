#pragma once
// The surfaces' part of the snap (model/services/SnapTargets.h): which objects are surfaces
// and grids, their handles, picked points, edit frames and parameter snaps. The
// entries join the table the curves installed (a copy of it with the surface entries
// filled); Remove puts that table back.

void InstallSurfaceSnapOps();
void RemoveSurfaceSnapOps();
