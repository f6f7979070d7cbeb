#pragma once
// The camera objects, light objects and the axis join the program: the factory
// learns GEOV, OLGT and AXIS, the local lights find their light objects, the model
// sets its cameras up after a read, the views reach their camera objects (the
// camera view entries), and the tool words of these objects (cameras, the axis,
// watch links, layers) are bound by name. Quit undoes all of it.

#include <cstdint>

struct ModelPeerOps;

void StartSceneObjects();
void QuitSceneObjects();
// The model's peer entries these objects fill (the camera set-up after a read).
void FillSceneObjectPeers(ModelPeerOps* ops);
