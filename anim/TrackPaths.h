#pragma once
// The tracks of behaviours as the model's undo records reach them: a track found by
// its attribute, the path curve it shows, and a track taken out of its behaviour
// and put back. InstallTrackPathOps fills the records' table.

class CGObj;

// After a change of hierarchy: each shown path curve of the object's tracks goes
// under the object, that of its own position track under the object's parent.
void ReattachTrackPaths(CGObj* owner);

void InstallTrackPathOps();
void RemoveTrackPathOps();
