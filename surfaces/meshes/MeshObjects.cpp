/*
 * Registers constructors for the two mesh tags and hooks MakePolygonList into the geometry
 * builder. A filled polygon ended there becomes a CPolyList set up with the model root. One flag
 * pairs start with quit, which puts back the polygon maker that start displaced.
 */
#include "surfaces/meshes/MeshObjects.h"

#include "core/ObjectFactory.h"
#include "curves/PolylineTool.h"
#include "model/document/ModelServices.h"
#include "core/ObjectHelpers.h"
#include "model/editing/UndoRecords.h"
#include "surfaces/SurfaceRecordOps.h"
#include "surfaces/meshes/CPolyList.h"
#include "surfaces/meshes/CPolyMesh.h"
#include "surfaces/deform/Deformation.h"

namespace {

bool gStarted = false;

template <class T>
CObject* Make() {
  return CObject::New<T>();
}

}  // namespace

namespace {

PolygonListMaker gPreviousPolygonMaker = nullptr;

// A filled polygon the geometry builder ends: one face of the points.
CGObj* MakePolygonList(const double* points, int32_t count) {
  CGObj* root = ModelObjectRoot();
  if (root == nullptr || points == nullptr || count < 3) return nullptr;
  auto* list = CObject::New<CPolyList>();
  if (list == nullptr) return nullptr;
  list->InitGeoObj(root);
  UpdateObjectTransform(list);
  const MemHandle mesh = PolyMeshFromPolygon(points, count);
  if (mesh == 0) {
    // The list is already initialised with the root here, so without a mesh the whole object is
    // deleted.
    list->DeleteTree();
    return nullptr;
  }
  list->AttachMesh(mesh);
  list->optionWord = 0;
  list->objFlags |= kObjChangedAndDirty;
  // Recorded only once the mesh is attached, so a failed polygon adds no undo record here.
  RecordAddObjectUndo(list);
  return list;
}

}  // namespace

void StartMeshObjects() {
  // A second start would save MakePolygonList as its own predecessor, and quit would then restore
  // it instead of the earlier maker.
  if (gStarted) return;
  gStarted = true;
  RegisterObjectConstructor(kTagPolyMesh, &Make<CPolyMesh>);
  RegisterObjectConstructor(kTagPolyList, &Make<CPolyList>);
  gPreviousPolygonMaker = SetPolygonListMaker(&MakePolygonList);
  InstallDeformation();
}

void QuitMeshObjects() {
  if (!gStarted) return;
  gStarted = false;
  RemoveDeformation();
  SetPolygonListMaker(gPreviousPolygonMaker);
  gPreviousPolygonMaker = nullptr;
  RegisterObjectConstructor(kTagPolyMesh, nullptr);
  RegisterObjectConstructor(kTagPolyList, nullptr);
}
