// The level below a plain patch surface: its facets become a vertex-grid mesh, or,
// when it has several parts or wants caps of its own, one polygon list of all of
// them; and "SimplifyForDeform", which lowers what a deformation cannot bend.
#include <cstring>
#include <iterator>
#include <vector>

#include "core/BlockUndo.h"
#include "core/TNode.h"
#include "model/objects/CGLink.h"
#include "model/document/CGModel.h"
#include "model/editing/CGSelect.h"
#include "model/services/ModelHost.h"
#include "model/document/ModelServices.h"
#include "model/editing/UndoRecords.h"
#include "platform/korvath/Errors.h"
#include "script/Registration.h"
#include "surfaces/patches/CPatchSurf.h"
#include "surfaces/meshes/CPolyList.h"
#include "surfaces/meshes/CPolyMesh.h"
#include "surfaces/CSurface.h"
#include "surfaces/patches/SurfaceLevelWords.h"
#include "surfaces/SurfaceRecordOps.h"
#include "surfaces/SurfaceRecords.h"
#include "surfaces/trims/TrimmedMeshes.h"

namespace {

constexpr int16_t kUndoTextLevel = 630;
// Surface flags: the start and end caps are plain rows.
constexpr int32_t kPlainStartCap = 0x400;
constexpr int32_t kPlainEndCap = 0x800;

// The old object's name, display, material, open state, matrices and texture space.
bool TakeLooks(CSurface* to, CGObj* from) {
  if (const char* name = from->GetNameText()) to->SetName(name);
  to->renderLevel = from->renderLevel;
  to->layerId = from->layerId;
  to->visible = from->visible;
  to->SetMaterial(from->GetMaterial());
  to->SetObjOpen(from->open);
  std::memcpy(to->localMatrix, from->localMatrix, sizeof to->localMatrix);
  to->SetViewSpaceMatrix(from->viewMatrix);
  to->SetViewSpaceInverse(from->viewInverse);
  std::memcpy(to->worldMatrix, from->worldMatrix, sizeof to->worldMatrix);
  if (auto* surface = dynamic_cast<CSurface*>(from); surface != nullptr && surface->textureSpace != 0) {
    to->textureSpace = CloneTextureSpace(surface->textureSpace);
    if (to->textureSpace == 0) return false;
  }
  return true;
}

// The replacement takes the old object's place (and children) as one step; undo
// gives the old object back as it was.
void PutInPlace(CGObj* replacement, CGObj* old) {
  TNode* parent = old->parent;
  const int32_t position = parent != nullptr ? GetNodeIndex(old) : 0;
  BeginBlockUndo(kUndoTextLevel);
  TransferTracks(old, replacement);
  RecordReplaceObjectUndo(replacement, old, 1);
  if (parent != nullptr) {
    old->Detach(nullptr, nullptr);
    replacement->Attach(parent, position);
  }
  EndBlockUndo();
  replacement->objFlags |= kObjChangedAndDirty;
}

bool WantsCaps(const CPatchSurf* s) {
  return (s->surfaceFlags & kPatchSurfCaps) != 0 &&
         (s->surfaceFlags & (kPlainStartCap | kPlainEndCap)) != (kPlainStartCap | kPlainEndCap);
}

CGObj* SurfaceToPolyList(CPatchSurf* s) {
  std::vector<SurfacePartMeshes> parts;
  const bool trimmed = s->HasTrimmedFacets();
  for (int32_t p = 0; p < s->PartCount(); ++p)
    parts.push_back(trimmed ? SurfacePartMeshes{s->trimmedMeshes[static_cast<size_t>(p)], 0}
                            : SurfacePartMeshes{0, s->PartMesh(p)});
  // The list closes its ends with the surface's caps, as the surface drew them.
  const bool capped = s->MakeCapsFromMeshes();
  const MemHandle joined = JoinSurfaceMeshes(
      {parts.data(), static_cast<int32_t>(parts.size()), capped ? s->startCap : 0u, capped ? s->endCap : 0u});
  if (joined == 0) return s;
  auto* list = CObject::New<CPolyList>();
  if (list == nullptr) {
    MemHandleRelease(joined);
    return s;
  }
  list->InitGeoObj(nullptr);
  list->AttachMesh(joined);
  if (!TakeLooks(list, s)) {
    list->Delete();
    return s;
  }
  PutInPlace(list, s);
  return list;
}

CGObj* SurfaceToGridMesh(CPatchSurf* s) {
  // The mesh takes a copy: the surface the undo step keeps stays whole.
  const MemHandle grid = CloneGridMesh(MemHandleDref(s->facetMesh));
  if (grid == 0) return s;
  void* g = MemHandleDref(grid);
  int32_t options = s->facetOptions;
  if ((s->surfaceFlags & kPatchSurfCaps) != 0) options |= kGridStartCap | kGridEndCap;
  RecordPut<int32_t>(g, kMeshOffOptions, options);
  auto* mesh = CObject::New<CPolyMesh>();
  if (mesh == nullptr) {
    MemHandleRelease(grid);
    return s;
  }
  mesh->InitGeoObj(nullptr);
  mesh->AttachGrid(grid);
  if (!TakeLooks(mesh, s)) {
    mesh->Delete();
    return s;
  }
  PutInPlace(mesh, s);
  return mesh;
}

// Converts first, then walks the converted object's own descendants.
void SimplifySubtree(CGObj* object, int32_t* notConverted) {
  for (TNode* child = GetNodeFirstChild(object); IsNodeLink(child);) {
    TNode* next = GetNodeNext(child);
    auto* o = dynamic_cast<CGObj*>(child);
    if (o != nullptr && (o->linkFlags & kLinkInternal) == 0) {
      CGObj* result = o->IsDeformable() != 0 ? o : ConvertToSurface(o, notConverted);
      if (ErrAnyPending()) return;
      SimplifySubtree(result, notConverted);
    }
    child = next;
  }
}

bool DeformDownTree() {
  const ModelHostOps* host = GetModelHostOps();
  int32_t on = 1;
  if (host == nullptr || host->preferenceInt == nullptr || host->preferenceInt("FFDDownTree", &on) == 0) on = 1;
  return on != 0;
}

ScriptResult SimplifyForDeformWord(ScriptCall&) {
  CGModel* model = GetCurrentModel();
  CGSelect* selection = model != nullptr ? ModelSelection(model) : nullptr;
  if (selection == nullptr) return {};
  std::vector<CGObj*> picked;
  selection->ForEachSelected([](CGObj* o, void* user) { static_cast<std::vector<CGObj*>*>(user)->push_back(o); },
                             &picked);
  const bool downTree = DeformDownTree();
  int32_t notConverted = 0;
  std::vector<CGObj*> results;
  BeginBlockUndo(kUndoTextLevel);
  for (CGObj* o : picked) {
    CGObj* result = o->IsDeformable() != 0 ? o : ConvertToSurface(o, &notConverted);
    if (ErrAnyPending()) break;
    results.push_back(result);
    if (downTree) SimplifySubtree(result, &notConverted);
    if (ErrAnyPending()) break;
  }
  EndBlockUndo();
  for (CGObj* r : results)
    if (r->parent != nullptr) selection->SetSelectedObj(r, 1);
  return {};
}

const ScriptNativeBinding kSimplifyWords[] = {
    {"SimplifyForDeform", SimplifyForDeformWord},
};

}  // namespace

CGObj* PlainSurfaceToMesh(CPatchSurf* surface) {
  if (surface == nullptr || surface->GetTag() != kTagPatchSurf) return surface;
  // Trimmed facets not cut yet (a surface read with applied trims and never drawn)
  // are cut first, as drawing would.
  if (surface->facetMesh != 0 && surface->TrimmedFacetsStale()) {
    RetessellateTrimmedSurface(surface);
    if (ErrAnyPending()) return surface;
  }
  if (surface->PartCount() > 1 || WantsCaps(surface) || surface->HasTrimmedFacets()) return SurfaceToPolyList(surface);
  // Without facets there is nothing to take: the caller counts it and beeps.
  if (surface->facetMesh == 0) return surface;
  return SurfaceToGridMesh(surface);
}

void InstallSurfaceSimplifyWords() {
  BindScriptNatives(kSimplifyWords, static_cast<int32_t>(std::size(kSimplifyWords)));
}
void RemoveSurfaceSimplifyWords() {
  UnbindScriptNatives(kSimplifyWords, static_cast<int32_t>(std::size(kSimplifyWords)));
}
