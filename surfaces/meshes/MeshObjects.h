#pragma once
// The meshes and the deformation join the program: the factory learns the vertex-grid
// and the polygon-list mesh, the object model its deformation table, and the
// deformation words are bound. Quit undoes it.

void StartMeshObjects();
void QuitMeshObjects();
