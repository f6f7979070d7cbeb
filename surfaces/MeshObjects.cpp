/*
 * Registers constructors for the two mesh classes by type tag and installs deformation, with
 * gStarted making a repeated start or an unmatched quit do nothing.
 */
#include "surfaces/MeshObjects.h"

#include "core/ObjectFactory.h"
#include "surfaces/CPolyList.h"
#include "surfaces/CPolyMesh.h"
#include "surfaces/Deformation.h"

namespace {

bool gStarted = false;

template <class T>
CObject* Make() {
  return CObject::New<T>();
}

}  // namespace

void StartMeshObjects() {
  if (gStarted) return;
  gStarted = true;
  RegisterObjectConstructor(kTagPolyMesh, &Make<CPolyMesh>);
  RegisterObjectConstructor(kTagPolyList, &Make<CPolyList>);
  InstallDeformation();
}

void QuitMeshObjects() {
  if (!gStarted) return;
  gStarted = false;
  RemoveDeformation();
  // Null overwrites the constructor registered at start.
  RegisterObjectConstructor(kTagPolyMesh, nullptr);
  RegisterObjectConstructor(kTagPolyList, nullptr);
}
