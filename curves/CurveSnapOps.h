#pragma once
// The curves' part of the snap (model/services/SnapTargets.h): points, frames, vertices,
// nearest points and drag constraints of every curve object. A curve class that
// has no nearest point of its own is searched along its flattened form.

// Fills the curve entries of the snap's object table; Remove takes the table away.
void InstallCurveSnapOps();
void RemoveCurveSnapOps();
