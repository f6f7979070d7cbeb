/*
 * Connects the surface classes to the rest of the program through object constructors and function
 * tables. Start registers constructors for its surface tags, puts its own functions into the hooks
 * of the working plane, undo, facet and peer code, and remembers what those hooks held before;
 * Quit gives the old ones back. The hook functions take a general object, find out by a cast or
 * SurfaceFieldsOf whether it is a surface they handle, and leave it alone if not. The saved
 * pointers and gStarted are shared state, so Start and Quit come in pairs.
 */
#include "surfaces/SurfaceObjects.h"

#include "core/ObjectFactory.h"
#include "curves/CCurve.h"
#include "curves/GGeoView.h"
#include "model/editing/CWorkPlane.h"
#include "model/services/ModelHost.h"
#include "model/words/TextureWords.h"
#include "model/editing/UndoRecords.h"
#include "surfaces/generated/BevelWords.h"
#include "surfaces/generated/CBevel.h"
#include "surfaces/generated/CCrossSection.h"
#include "platform/korvath/Memory.h"
#include "surfaces/CGrid.h"
#include "surfaces/implicit/CImplicitSurf.h"
#include "surfaces/particles/CParticleSys.h"
#include "surfaces/generated/CLathe.h"
#include "surfaces/generated/CSkin.h"
#include "surfaces/patches/CPatchSurf.h"
#include "surfaces/facets/FacetWords.h"
#include "surfaces/generated/CSweep.h"
#include "surfaces/generated/CurveSelectSets.h"
#include "surfaces/generated/ExtrudeWords.h"
#include "surfaces/GridWords.h"
#include "surfaces/generated/LatheWords.h"
#include "surfaces/generated/SkinWords.h"
#include "surfaces/SurfaceFields.h"
#include "surfaces/patches/SurfaceLevelWords.h"
#include "surfaces/meshes/MeshObjects.h"
#include "surfaces/patches/PatchPointWords.h"
#include "surfaces/facets/PatchTessellator.h"
#include "surfaces/trims/RayHits.h"
#include "surfaces/SurfaceRecords.h"
#include "surfaces/trims/SurfaceIntersect.h"
#include "surfaces/trims/TrimApply.h"
#include "surfaces/trims/TrimCurve.h"

namespace {

bool gStarted = false;
const WorkPlaneGridOps* gPreviousGridOps = nullptr;

// Gives each class a plain function of one common type, so that its address can be registered. The
// object comes from CObject::New alone; whatever setting up its class needs is left to the caller,
// as NewGrid does with InitGrid.
template <class T>
CObject* Make() {
  return CObject::New<T>();
}

CGObj* NewGrid(CGObj* parent, const double* origin, const double* horizontal, const double* vertical, double width,
               double height, int32_t linesAcrossHeight, int32_t linesAcrossWidth) {
  auto* grid = CObject::New<CGrid>();
  // A failed creation skips the setup and goes back to the caller as null.
  if (grid != nullptr)
    grid->InitGrid(parent, origin, horizontal, vertical, width, height, linesAcrossHeight, linesAcrossWidth);
  return grid;
}

const WorkPlaneGridOps kGridOps{&MakeGrid2, &NewGrid, &MakeGrid2Object};

// What the undo records reach of surfaces: the surface flags, the two facet
// tolerances (a patch surface's own, any other surface's pair of settings) and the
// refacet; the texture space of any surface.
int32_t* SurfaceFlagsOf(CGObj* o) {
  // The answer points into the object itself, so writing through it changes the surface, and it
  // must not be kept longer than the object.
  SurfaceFields* s = SurfaceFieldsOf(o);
  return s != nullptr ? &s->surfaceFlags : nullptr;
}
double* SurfaceSettingsOf(CGObj* o) {
  // The patch test comes first, so a patch surface answers with its own facetTolerance whether or
  // not SurfaceFieldsOf would know it too.
  if (auto* patch = dynamic_cast<CPatchSurf*>(o)) return patch->facetTolerance;
  SurfaceFields* s = SurfaceFieldsOf(o);
  return s != nullptr ? s->settings : nullptr;
}
void RebuildSurface(CGObj* o) {
  // A CSurface refacets only the part being edited; any other object with surface fields goes
  // through its own RebuildSurface, and an object with neither is left as it is.
  if (auto* s = dynamic_cast<CSurface*>(o)) {
    s->RefacetEditedPart();
  } else if (SurfaceFields* f = SurfaceFieldsOf(o)) {
    f->RebuildSurface();
  }
}
// Swaps handles instead of copying, so one call serves both undo and redo: a surface holding A
// that is given B answers A, and giving it A again answers B. An object that is no CSurface hands
// the given handle straight back, so the caller still holds it.
MemHandle ExchangeTextureSpace(CGObj* o, MemHandle space) {
  auto* s = dynamic_cast<CSurface*>(o);
  if (s == nullptr) return space;
  const MemHandle old = s->textureSpace;
  s->textureSpace = space;
  // The coordinates were worked out in the old space, so they are marked for renewal.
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

// A patch surface's whole-surface parameters onto its first grid's knots.
void IntrinsicToGrid(CGObj* o, double* u, double* v) {
  auto* s = dynamic_cast<CPatchSurf*>(o);
  const MemHandle grid = s != nullptr ? s->PartGrid(0) : 0;
  // Without a usable grid u and v stay as the caller passed them.
  if (grid == 0 || !MemHandleValid(grid)) return;
  SurfaceParamToKnots(MemHandleDref(grid), u, v);
}
IntrinsicToGridOp gPreviousIntrinsic = nullptr;

// A patch surface's first facet mesh as a grid, with the parameter of each row and
// column when the mesh carries parameters.
bool FacetGridOf(CGObj* o, FacetGridView* out) {
  // The points stay in the mesh block and are only pointed at, while the parameters are copied
  // out. The lists are appended to, so the caller passes an empty view. After false the view may
  // be partly filled and must not be used.
  auto* s = dynamic_cast<CPatchSurf*>(o);
  const MemHandle mesh = s != nullptr ? s->PartMesh(0) : 0;
  if (mesh == 0 || !MemHandleValid(mesh)) return false;
  void* record = MemHandleDref(mesh);
  double* points = nullptr;
  double* params = nullptr;
  GetGridMeshArrays(record, &points, nullptr, &params, nullptr);
  out->rows = RecordGet<int32_t>(record, kMeshOffRows);
  out->columns = RecordGet<int32_t>(record, kMeshOffColumns);
  out->points = points;
  // Fewer than two rows or columns span no cell.
  if (points == nullptr || out->rows < 2 || out->columns < 2) return false;
  if (params != nullptr) {
    // Each vertex carries a u and v pair. The u values are read down the first column and the v
    // values along the first row: with 3 rows of 4 columns, u comes from entries 0, 8 and 16, and
    // v from 1, 3, 5 and 7.
    for (int32_t r = 0; r < out->rows; ++r) out->uParams.push_back(params[int64_t{r} * out->columns * 2]);
    for (int32_t c = 0; c < out->columns; ++c) out->vParams.push_back(params[int64_t{c} * 2 + 1]);
  }
  return true;
}
FacetGridOp gPreviousFacetGrid = nullptr;
FaceListRayHitFn gPreviousFaceListHit = nullptr;

// A profile curve turned by a watch link: after what the peers below do (views,
// the curve's change mark), the surface that holds it is built again from its
// curves. A motion path is left to its track.
const ModelPeerOps* gPeersBelow = nullptr;
// A copy of the table below with one entry replaced, so the other entries keep working as before.
// It has static storage because its address is handed out.
ModelPeerOps gSurfacePeers{};
void FollowWatchTurnOfProfile(CObject* watcher) {
  if (gPeersBelow != nullptr && gPeersBelow->followWatchTurn != nullptr) gPeersBelow->followWatchTurn(watcher);
  auto* curve = dynamic_cast<CCurve*>(watcher);
  if (curve == nullptr || !curve->Held()) return;
  // The mark is set before the owner is rebuilt, and also for a motion path, which returns just
  // after. A curve whose owner is neither of the two classes below gets the mark and nothing more.
  curve->curveFlags |= kCurveShapeChanged;
  if (curve->ownerRole == kRoleMotionPath) return;
  if (auto* surface = dynamic_cast<CPatchSurf*>(curve->curveOwner)) {
    surface->Rebuild();
  } else if (auto* blob = dynamic_cast<CImplicitSurf*>(curve->curveOwner)) {
    blob->Rebuild();
  }
}

}  // namespace

void InstallSurfaceUndoOps() {
  gPreviousUndoOps = SetSurfaceUndoOps(&kSurfaceUndoOps);
  gPreviousTexOps = SetTextureSpaceOps(&kTextureSpaceOps);
}

void RemoveSurfaceUndoOps() {
  // The old table goes back only while this one is still in place, so a table that somebody else
  // set later is not overwritten.
  if (GetSurfaceUndoOps() == &kSurfaceUndoOps) SetSurfaceUndoOps(gPreviousUndoOps);
  if (GetTextureSpaceOps() == &kTextureSpaceOps) SetTextureSpaceOps(gPreviousTexOps);
  gPreviousUndoOps = nullptr;
  gPreviousTexOps = nullptr;
}

void StartSurfaceObjects() {
  // A second start would save this code's own tables as the previous ones and chain the peer
  // function to itself.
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
  InstallSurfaceUndoOps();
  gPreviousIntrinsic = SetIntrinsicToGridOp(&IntrinsicToGrid);
  gPreviousFacetGrid = SetFacetGridOp(&FacetGridOf);
  gPreviousFaceListHit = SetFaceListRayHit(&RayIntersectMesh);
  // The table below has to be known before the new one goes in, since FollowWatchTurnOfProfile
  // calls through it first. With no table below, the copy starts out empty and gets just the one
  // entry.
  gPeersBelow = GetModelPeerOps();
  gSurfacePeers = gPeersBelow != nullptr ? *gPeersBelow : ModelPeerOps{};
  gSurfacePeers.followWatchTurn = &FollowWatchTurnOfProfile;
  SetModelPeerOps(&gSurfacePeers);
  InstallLatheWords();
  InstallExtrudeWords();
  InstallCurveSelectWords();
  InstallSweepWords();
  InstallSkinWords();
  InstallBevelWords();
  InstallCrossSectionWords();
  InstallSurfaceLevelWords();
  StartMeshObjects();
  StartTrimCurves();
  InstallIntersectWords();
  StartImplicitObjects();
  StartParticleObjects();
  InstallTrimWords();
  InstallPatchPointWords();
}

void QuitSurfaceObjects() {
  // Without a start there are no saved tables to give back, so nothing may be touched.
  if (!gStarted) return;
  gStarted = false;
  RemovePatchPointWords();
  RemoveTrimWords();
  RemoveIntersectWords();
  QuitTrimCurves();
  QuitParticleObjects();
  QuitImplicitObjects();
  QuitMeshObjects();
  SetIntrinsicToGridOp(gPreviousIntrinsic);
  gPreviousIntrinsic = nullptr;
  SetFacetGridOp(gPreviousFacetGrid);
  gPreviousFacetGrid = nullptr;
  SetFaceListRayHit(gPreviousFaceListHit);
  gPreviousFaceListHit = nullptr;
  // The peer table is given back only if it is still the current one; the saved pointer is cleared
  // either way.
  if (GetModelPeerOps() == &gSurfacePeers) SetModelPeerOps(gPeersBelow);
  gPeersBelow = nullptr;
  RemoveSurfaceUndoOps();
  RemoveFacetWords();
  RemoveGridWords();
  RemoveLatheWords();
  RemoveExtrudeWords();
  RemoveCurveSelectWords();
  RemoveSweepWords();
  RemoveSkinWords();
  RemoveBevelWords();
  RemoveCrossSectionWords();
  RemoveSurfaceLevelWords();
  SetWorkPlaneGridOps(gPreviousGridOps);
  gPreviousGridOps = nullptr;
  // The same seven tags that Start filled get a null constructor.
  RegisterObjectConstructor(kTagPatchSurf, nullptr);
  RegisterObjectConstructor(kTagLathe, nullptr);
  RegisterObjectConstructor(kTagSweep, nullptr);
  RegisterObjectConstructor(kTagSkin, nullptr);
  RegisterObjectConstructor(kTagBevel, nullptr);
  RegisterObjectConstructor(kTagCrossSection, nullptr);
  RegisterObjectConstructor(kTagGrid, nullptr);
}
