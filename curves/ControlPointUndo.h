#pragma once
// The control points of curves as the model's undo records reach them: a point
// inserted at a parameter and removed by its index. Only the curves' own insertion
// (mode 0) exists; other modes are refused.

void InstallControlPointOps();
void RemoveControlPointOps();
