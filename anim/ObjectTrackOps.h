#pragma once
// The tracks of an object as the subsystems below animation read them (the table
// of model/services/ObjectTracks.h), and the behaviour's notice to a surface whose field
// source curve an animation moves.

void InstallObjectTrackOps();
void RemoveObjectTrackOps();
