#pragma once
// The curve edits behind the model's trim, break, control-point and start words:
// the working copy of a curve, its trim and split, the join of two polyline pieces,
// a new start and a control point removed. The pieces they answer are out of the
// tree: the words place them and record the change.

struct CurveServices;

void InstallCurveEditServices(CurveServices* services);
