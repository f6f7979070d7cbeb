#include "surfaces/SurfaceObjects.h"

#include "core/ObjectFactory.h"
#include "model/CWorkPlane.h"
#include "model/UndoRecords.h"
#include "surfaces/BevelWords.h"
#include "surfaces/CBevel.h"
#include "surfaces/CCrossSection.h"
#include "surfaces/CGrid.h"
#include "surfaces/CLathe.h"
#include "surfaces/CSkin.h"
#include "surfaces/CPatchSurf.h"
#include "surfaces/FacetWords.h"
#include "surfaces/CSweep.h"
#include "surfaces/CurveSelectSets.h"
#include "surfaces/ExtrudeWords.h"
#include "surfaces/GridWords.h"
#include "surfaces/LatheWords.h"
#include "surfaces/SkinWords.h"
#include "surfaces/SurfaceFields.h"
#include "surfaces/SurfaceLevelWords.h"
#include "surfaces/MeshObjects.h"

namespace {

bool gStarted = false;
const WorkPlaneGridOps* gPreviousGridOps = nullptr;

template <class T>
CObject* Make() {
  return CObject::New<T>();
}

CGObj* NewGrid(CGObj* parent, const double* origin, const double* horizontal, const double* vertical, double width,
               double height, int32_t linesAcrossHeight, int32_t linesAcrossWidth) {
  auto* grid = CObject::New<CGrid>();
  if (grid != nullptr)
    grid->InitGrid(parent, origin, horizontal, vertical, width, height, linesAcrossHeight, linesAcrossWidth);
  return grid;
}

const WorkPlaneGridOps kGridOps{&MakeGrid2, &NewGrid};

// What the undo records reach of surfaces: the surface flags, the two facet
// tolerances and the refacet; the texture space of any surface.
int32_t* SurfaceFlagsOf(CGObj* o) {
  auto* s = dynamic_cast<CPatchSurf*>(o);
  return s != nullptr ? &s->surfaceFlags : nullptr;
}
double* SurfaceSettingsOf(CGObj* o) {
  auto* s = dynamic_cast<CPatchSurf*>(o);
  return s != nullptr ? s->facetTolerance : nullptr;
}
void RebuildSurface(CGObj* o) {
  if (auto* s = dynamic_cast<CPatchSurf*>(o)) s->RefacetEditedPart();
}
MemHandle ExchangeTextureSpace(CGObj* o, MemHandle space) {
  auto* s = dynamic_cast<CSurface*>(o);
  if (s == nullptr) return space;
  const MemHandle old = s->textureSpace;
  s->textureSpace = space;
  s->SetTexCoordsStale(1);
  return old;
}
MemHandle* PolygonDataOf(CGObj* o) {
  SurfaceFields* s = SurfaceFieldsOf(o);
  return s != nullptr ? &s->polygonData : nullptr;
}
const SurfaceUndoOps kSurfaceUndoOps{&SurfaceFlagsOf,   &SurfaceSettingsOf, &RebuildSurface,
                                     &MovePatchSurfaceRecords, &PolygonDataOf,  &DetachSurfaceTrim,
                                     &AttachSurfaceTrim};
const TextureSpaceOps kTextureSpaceOps{&ExchangeTextureSpace};
const SurfaceUndoOps* gPreviousUndoOps = nullptr;
const TextureSpaceOps* gPreviousTexOps = nullptr;

}  // namespace

void StartSurfaceObjects() {
  if (gStarted) return;
  gStarted = true;
  RegisterObjectConstructor(kTagGrid, &Make<CGrid>);
  RegisterObjectConstructor(kTagPatchSurf, &Make<CPatchSurf>);
  RegisterObjectConstructor(kTagLathe, &Make<CLathe>);
  RegisterObjectConstructor(kTagSweep, &Make<CSweep>);
  RegisterObjectConstructor(kTagSkin, &Make<CSkin>);
  RegisterObjectConstructor(kTagBevel, &Make<CBevel>);
  RegisterObjectConstructor(kTagCrossSection, &Make<CCrossSection>);
  gPreviousGridOps = SetWorkPlaneGridOps(&kGridOps);
  SetSurfSnapMode(3);
  InstallGridWords();
  InstallFacetWords();
  SetCurrentFacetLevel(0);
  gPreviousUndoOps = SetSurfaceUndoOps(&kSurfaceUndoOps);
  gPreviousTexOps = SetTextureSpaceOps(&kTextureSpaceOps);
  InstallLatheWords();
  InstallExtrudeWords();
  InstallCurveSelectWords();
  InstallSkinWords();
  InstallBevelWords();
  InstallCrossSectionWords();
  InstallSurfaceLevelWords();
  StartMeshObjects();
}

void QuitSurfaceObjects() {
  if (!gStarted) return;
  gStarted = false;
  QuitMeshObjects();
  SetTextureSpaceOps(gPreviousTexOps);
  SetSurfaceUndoOps(gPreviousUndoOps);
  gPreviousTexOps = nullptr;
  gPreviousUndoOps = nullptr;
  RemoveFacetWords();
  RemoveGridWords();
  RemoveLatheWords();
  RemoveExtrudeWords();
  RemoveCurveSelectWords();
  RemoveSkinWords();
  RemoveBevelWords();
  RemoveCrossSectionWords();
  RemoveSurfaceLevelWords();
  SetWorkPlaneGridOps(gPreviousGridOps);
  gPreviousGridOps = nullptr;
  RegisterObjectConstructor(kTagPatchSurf, nullptr);
  RegisterObjectConstructor(kTagLathe, nullptr);
  RegisterObjectConstructor(kTagSweep, nullptr);
  RegisterObjectConstructor(kTagSkin, nullptr);
  RegisterObjectConstructor(kTagBevel, nullptr);
  RegisterObjectConstructor(kTagCrossSection, nullptr);
  RegisterObjectConstructor(kTagGrid, nullptr);
}
