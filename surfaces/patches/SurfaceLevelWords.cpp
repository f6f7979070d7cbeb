/*
 * Replaces surfaces by a simpler kind of object: a generated surface becomes a plain patch
 * surface, and a plain one becomes a mesh or polygon list. The script word collects the selection,
 * passes its objects to ConvertToSurface until an error is pending, then selects the results. A
 * generated surface hands over its grids and meshes instead of copying them, and the undo record
 * is given both objects. Separately, a raw grid record can be checked, transformed and wrapped as
 * a patch surface.
 */
#include "surfaces/patches/SurfaceLevelWords.h"

#include <cstring>
#include <iterator>
#include <utility>
#include <vector>

#include "core/BlockUndo.h"
#include "model/document/CGModel.h"
#include "model/editing/CGSelect.h"
#include "model/document/ModelServices.h"
#include "model/editing/UndoRecords.h"
#include "platform/korvath/Beeper.h"
#include "platform/korvath/MatrixStack.h"
#include "script/Registration.h"
#include "surfaces/patches/CPatchSurf.h"
#include "surfaces/SurfaceErrors.h"
#include "surfaces/SurfaceFields.h"
#include "surfaces/patches/PatchShaping.h"
#include "surfaces/SurfaceRecordOps.h"
#include "surfaces/SurfaceRecords.h"

namespace {

constexpr int16_t kUndoTextReplace = 630;
TrackTransferOp gTrackTransfer = nullptr;
constexpr int32_t kErrObjectRoot = 59;

// A patch surface of a class below the plain one: it makes its grids from
// curves of its own.
CPatchSurf* AsGenerated(CGObj* object) {
  // The cast accepts the plain class too, so the tag is what singles out the derived ones. A null
  // object gives null.
  auto* s = dynamic_cast<CPatchSurf*>(object);
  return s != nullptr && s->GetTag() != kTagPatchSurf ? s : nullptr;
}

CGObj* GeneratedToPatchSurface(CPatchSurf* old) {
  // The plain surface no longer knows the curves: the grids say how they close.
  old->SetGridClosureFlags();
  old->NoteChanged();
  auto* surf = CObject::New<CPatchSurf>();
  // Returning the old object signals failure: ConvertToSurface compares the result with what it
  // passed in and counts an unchanged object as not converted.
  if (surf == nullptr) return old;
  // Made without a parent: the undo record puts it in the old object's place.
  surf->InitPatchSurf(nullptr, 0);
  if (const char* name = old->GetNameText()) surf->SetName(name);
  surf->renderLevel = old->renderLevel;
  surf->layerId = old->layerId;
  surf->visible = old->visible;
  surf->SetMaterial(old->GetMaterial());
  surf->SetObjOpen(old->open);
  std::memcpy(surf->localMatrix, old->localMatrix, sizeof surf->localMatrix);
  surf->SetViewSpaceMatrix(old->viewMatrix);
  surf->SetViewSpaceInverse(old->viewInverse);
  std::memcpy(surf->worldMatrix, old->worldMatrix, sizeof surf->worldMatrix);
  // The texture space is cloned before any record moves, so a failure here costs just the new,
  // still unattached surface and the old one keeps its grids.
  if (old->textureSpace != 0) {
    surf->textureSpace = CloneTextureSpace(old->textureSpace);
    if (surf->textureSpace == 0) {
      surf->Delete();
      return old;
    }
  }
  surf->facetOptions = old->facetOptions;
  surf->surfaceFlags = old->surfaceFlags;
  // After this call the old surface has given up its grids, so a new step that can fail and return
  // `old` belongs above it.
  MovePatchSurfaceRecords(old, surf, 1);
  surf->closureFlags = old->closureFlags;
  for (int level = 0; level < 2; ++level) {
    surf->facet[level] = old->facet[level];
    surf->facetTolerance[level] = old->facetTolerance[level];
  }
  std::memcpy(surf->bounds, old->bounds, sizeof surf->bounds);
  BeginBlockUndo(kUndoTextReplace);
  TransferTracks(old, surf);
  RecordConvertToSurfaceUndo(surf, old);
  EndBlockUndo();
  surf->objFlags |= kObjChangedAndDirty;
  return surf;
}

struct Converting {
  std::vector<CGObj*> objects;
};

ScriptResult ChangeSurfLevelWord(ScriptCall&) {
  CGModel* model = GetCurrentModel();
  CGSelect* selection = model != nullptr ? ModelSelection(model) : nullptr;
  if (selection == nullptr) return {};
  // The walk is taken first: each conversion changes the selection.
  Converting c;
  selection->ForEachSelected([](CGObj* o, void* user) { static_cast<Converting*>(user)->objects.push_back(o); }, &c);
  int32_t notConverted = 0;
  std::vector<CGObj*> results;
  for (CGObj* o : c.objects) {
    CGObj* result = ConvertToSurface(o, &notConverted);
    // The object whose conversion left an error pending is not added and the rest stay untouched,
    // but those handled before it are still selected below.
    if (ErrAnyPending()) break;
    results.push_back(result);
  }
  for (CGObj* r : results)
    if (r->parent != nullptr) selection->SetSelectedObj(r, 1);
  if (notConverted > 0) pBeeper(kBeepRefused);
  return {};
}

const ScriptNativeBinding kSurfaceLevelWords[] = {
    {"ChangeSurfLevel", ChangeSurfLevelWord},
};

}  // namespace

TrackTransferOp SetTrackTransferOp(TrackTransferOp op) { return std::exchange(gTrackTransfer, op); }

void TransferTracks(CGObj* replaced, CGObj* converted) {
  if (gTrackTransfer != nullptr && replaced != nullptr && converted != nullptr) gTrackTransfer(replaced, converted);
}

void MovePatchSurfaceRecords(CGObj* from, CGObj* to, int32_t all) {
  TransferSurfaceCache(from, to, all);
  auto* a = dynamic_cast<CPatchSurf*>(from);
  auto* b = dynamic_cast<CPatchSurf*>(to);
  // With the same object on both sides, the releases below would free the very records about to be
  // moved.
  if (a == nullptr || b == nullptr || a == b) return;
  ReleaseGridField(&b->controlGrid);
  ReleaseMeshField(&b->facetMesh);
  for (PatchPart& p : b->parts) {
    ReleaseGridField(&p.grid);
    ReleaseMeshField(&p.mesh);
  }
  // The exchange leaves zero in the source, so the handle has one owner and cannot be released
  // through both surfaces.
  b->controlGrid = std::exchange(a->controlGrid, 0u);
  b->facetMesh = std::exchange(a->facetMesh, 0u);
  b->parts = std::move(a->parts);
  a->parts.clear();
  // The target's own caps go before the source's handles overwrite the fields that lead to them.
  b->ReleaseCapMeshes();
  b->startCap = std::exchange(a->startCap, 0u);
  b->endCap = std::exchange(a->endCap, 0u);
  b->editedPoint = std::exchange(a->editedPoint, -1);
  b->facetCutTo = a->facetCutTo;
  b->SetTexCoordsStale(1);
  b->objFlags |= kObjChangedAndDirty;
  a->objFlags |= kObjChangedAndDirty;
}

// Tries one level at a time: a generated surface stops at the plain patch surface, and a second
// call on that result makes the mesh. The root returns early with an error posted and without
// raising the count, so `notConverted` covers just the objects that could not be changed.
CGObj* ConvertToSurface(CGObj* object, int32_t* notConverted) {
  if (object == nullptr) return nullptr;
  if (object == ModelObjectRoot()) {
    PostSurfaceError(kErrObjectRoot);
    return object;
  }
  object->InvalidateObj();
  if (CPatchSurf* generated = AsGenerated(object)) {
    CGObj* result = GeneratedToPatchSurface(generated);
    if (result != object) {
      RefreshCurrentModel();
      return result;
    }
  }
  if (object->GetTag() == kTagPatchSurf) {
    CGObj* result = PlainSurfaceToMesh(static_cast<CPatchSurf*>(object));
    if (result != object) {
      RefreshCurrentModel();
      return result;
    }
  }
  ++*notConverted;
  return object;
}

CGObj* MakeImportedPatchSurface(MemHandle grid, CGObj* parent) {
  if (grid == 0 || !MemHandleValid(grid) || MemHandleSize(grid) < kPatchHeaderSize) return nullptr;
  void* g = MemHandleDref(grid);
  const int32_t rows = RecordGet<int16_t>(g, kPatchOffRows), columns = RecordGet<int16_t>(g, kPatchOffColumns);
  const int32_t values = RecordGet<int16_t>(g, kPatchOffValues);
  const bool rational = RecordGet<int32_t>(g, kPatchOffRational) != 0;
  const int32_t du = RecordGet<int16_t>(g, kPatchOffUStep), dv = RecordGet<int16_t>(g, kPatchOffVStep);
  // A grid must hold whole patches: with a step of 3, 7 rows make (7 - 1) / 3 = 2 patches, while 8
  // rows are refused. Four values a point go with the rational flag and three without it. The size
  // is computed in 64 bits because the product of two 16-bit counts and the point size can exceed
  // 32 bits.
  if (du < 1 || dv < 1 || rows < du + 1 || columns < dv + 1 || (rows - 1) % du != 0 || (columns - 1) % dv != 0 ||
      (values != 3 && values != 4) || rational != (values == 4) ||
      int64_t{kPatchHeaderSize} + int64_t{rows} * columns * values * 8 > MemHandleSize(grid))
    return nullptr;
  // The surface is allocated before the points are changed, so a failure here still leaves the
  // caller's record as it was.
  auto* surf = CObject::New<CPatchSurf>();
  if (surf == nullptr) return nullptr;
  for (int32_t i = 0; i < rows; ++i)
    for (int32_t j = 0; j < columns; ++j) {
      auto* p = reinterpret_cast<double*>(static_cast<uint8_t*>(g) + PatchPointOffset(g, i, j));
      // Weighted points are stored multiplied by their weight, so they are divided first and
      // multiplied back after. Stored (2, 4, 6, 2) is the point (1, 2, 3); moved by 10 in x it
      // becomes (11, 2, 3) and is stored as (22, 4, 6, 2). A zero weight is treated as 1 to avoid
      // the division.
      const double w = values == 4 && p[3] != 0.0 ? p[3] : 1.0;
      const double in[3] = {p[0] / w, p[1] / w, p[2] / w};
      double out[3];
      MsTransVect(in, out);
      for (int32_t k = 0; k < 3; ++k) p[k] = out[k] * w;
    }
  FindPatchCreases(grid);
  UpdatePatchGridBounds(MemHandleDref(grid));
  surf->InitPatchSurf(parent, grid);
  return surf;
}

void InstallSurfaceLevelWords() {
  BindScriptNatives(kSurfaceLevelWords, static_cast<int32_t>(std::size(kSurfaceLevelWords)));
  InstallSurfaceSimplifyWords();
}
void RemoveSurfaceLevelWords() {
  UnbindScriptNatives(kSurfaceLevelWords, static_cast<int32_t>(std::size(kSurfaceLevelWords)));
  RemoveSurfaceSimplifyWords();
}
