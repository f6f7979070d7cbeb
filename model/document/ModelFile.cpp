// The model's record in a document and the reading and writing of whole documents.
#include <algorithm>
#include <cstring>

#include "core/CachedCast.h"
#include "core/Journal.h"
#include "core/LinkStream.h"
#include "core/ObjectFactory.h"
#include "model/views/CGLight.h"
#include "model/document/CGModel.h"
#include "model/editing/CWorkPlane.h"
#include "model/objects/CGObj.h"
#include "model/document/LinkNote.h"
#include "model/ModelErrors.h"
#include "model/services/ModelHost.h"
#include "model/document/ModelMembers.h"
#include "model/document/ModelSections.h"
#include "model/document/ModelServices.h"
#include "model/services/RenderViewLink.h"
#include "model/editing/CGSelect.h"
#include "platform/korvath/ErrorClasses.h"
#include "platform/korvath/Errors.h"
#include "platform/korvath/Memory.h"
#include "platform/korvath/ObjectRegistry.h"
#include "platform/korvath/Stream.h"
#include "platform/korvath/Trace.h"

namespace {

// The owner's section ops, else the stand-in that keeps the stored layout.
const ModelSectionOps* SectionOps(ModelSection section) {
  const ModelSectionOps* ops = GetModelSectionOps(section);
  return ops != nullptr ? ops : DefaultModelSectionOps(section);
}

int32_t WriteSection(ModelSection section, CObject* model) {
  const ModelSectionOps* ops = SectionOps(section);
  if (ops != nullptr && ops->write != nullptr) return ops->write(model);
  if (section == kSectionRendererList) {
    const int32_t none = 0;
    return WriteLongs(&none, 1);
  }
  return 0;
}

int32_t ReadSection(ModelSection section, CObject* model, int32_t version) {
  const ModelSectionOps* ops = SectionOps(section);
  if (ops != nullptr && ops->read != nullptr) return ops->read(model, version);
  if (section == kSectionRendererList) {
    // Without a catalog the parameter records cannot be read past: only an empty
    // list can be taken.
    int32_t count = 0;
    if (ReadLongs(&count, 1) != 0) return 1;
    if (count != 0) {
      ErrRecord record{kSevError, kLinkErrNode, kLinkErrNode, 0, nullptr, 0};
      ErrSet(kErrStreamFormat, &record);
      return 1;
    }
  }
  return 0;
}

int32_t RefOf(const CGLink* node) { return node != nullptr ? static_cast<int32_t>(node->refId) : 0; }

void TraceText(const char* text) {
  TraceString(text);
  TraceEndMarker();
}

// A failed read: what the stream, memory or the tree reported.
bool ReadFailed() {
  return ErrGet(kErrStreamFormat) != 0 || ErrGet(kErrStreamIO) != 0 || ErrGet(kErrMemory) == kSevFatal ||
         ErrGet(kErrReader) != 0 || ErrGet(kErrTools) == kSevFatal || ErrGet(kErrModel) != 0;
}

void ClearReadErrors() {
  for (int32_t c : {kErrMemory, kErrReader, kErrTools, kErrStreamFormat, kErrStreamIO, kErrModel})
    ResetErrorHandler(c);
}

}  // namespace

// ---- The model record ----------------------------------------------------------------------------

int32_t CGModel::Write(int32_t) {
  // A read takes the view group's current member when no view is current: store that.
  const CGLink* view = currentView != nullptr ? currentView : viewGroup != nullptr ? viewGroup->CurrentMember() : nullptr;
  const int32_t head[5] = {RefOf(view), defaultObjectStyle, finalStyleBits, finalAttrLevel, finalAttrs};
  if (WriteLongs(head, 5) != 0 || WriteString(textFont) != 0) return 1;
  const int32_t zero = 0;
  if (WriteLongs(&zero, 1) != 0 || WriteReals(&textSize, 1) != 0) return 1;
  const int32_t rulerLongs[3] = {ruler.divisions, ruler.unitCode, ruler.nameCode};
  const double rulerReals[2] = {ruler.a, ruler.b};
  if (WriteLongs(rulerLongs, 3) != 0 || WriteReals(rulerReals, 2) != 0) return 1;
  if (WriteSection(kSectionTimeBase, this) != 0) return 1;
  const int32_t print[8] = {printMode, 0, wpVisible, gpVisible, facetType, 0, 0, reservedFlag};
  if (WriteLongs(print, 8) != 0 || WriteSection(kSectionWorkPlane, this) != 0) return 1;
  const int32_t hasWp = wpObject != nullptr ? 1 : 0;
  if (WriteLongs(&hasWp, 1) != 0) return 1;
  if (hasWp != 0 && WriteReals(wpHalfSize, 2) != 0) return 1;
  const double colour[3] = {modelColor[0], modelColor[1], modelColor[2]};
  if (WriteLongs(&finalRenderLevel, 1) != 0 || WriteReals(colour, 3) != 0) return 1;
  if (WriteSection(kSectionPicture, this) != 0) return 1;
  if (WriteLongs(&usePicture, 1) != 0 || WriteString(pictureName) != 0) return 1;
  for (int level = 0; level < 2; ++level) {
    if (level == 1 && WriteLongs(&surfNormals[0], 1) != 0) return 1;
    if (WriteReals(&surfTolerance[level], 1) != 0) return 1;
    const int32_t facets[3] = {surfSubdiv[level][0], surfSubdiv[level][1], byTolerance[level]};
    if (WriteLongs(facets, 3) != 0) return 1;
  }
  if (WriteLongs(&surfNormals[1], 1) != 0) return 1;
  if (WriteSection(kSectionLayers, this) != 0 || WriteRenderViews() != 0) return 1;
  if (WriteSection(kSectionRendererList, this) != 0 || WriteSection(kSectionRenderSettings, this) != 0) return 1;
  return WriteSection(kSectionWatchLinks, this);
}

int32_t CGModel::Read(int32_t) { return ReadModelRecord(); }

int32_t CGModel::ReadModelRecord() {
  const int32_t version = GetCurrentStreamVersion();
  currentView = nullptr;
  int32_t head[5] = {};
  if (ReadLongs(head, 5) != 0) return 1;
  readViewRef = static_cast<uint32_t>(head[0]);
  if (version > kModelObjectStyleAfter) defaultObjectStyle = head[1];
  finalStyleBits = head[2];
  finalAttrLevel = version > kModelAttrLevelAfter ? head[3] : 1;
  finalAttrs = head[4];
  // At most 64 characters: the buffer keeps 63 and its terminator.
  char font[65] = {};
  if (ReadString(font, sizeof font) != 0) return 1;
  std::memcpy(textFont, font, sizeof textFont - 1);
  textFont[sizeof textFont - 1] = '\0';
  int32_t ignored = 0;
  if (ReadLongs(&ignored, 1) != 0 || ReadReals(&textSize, 1) != 0) return 1;
  // The font of the user's preferences wins over the document's.
  if (const ModelHostOps* host = GetModelHostOps()) {
    if (host->preferenceText != nullptr) host->preferenceText("TextFont", textFont, sizeof textFont);
    if (host->defaultTextFont != nullptr) host->defaultTextFont(textFont, sizeof textFont);
    if (host->setPreferenceText != nullptr) host->setPreferenceText("TextFont", textFont);
    if (host->preferenceReal != nullptr) host->preferenceReal("TextSize", &textSize);
  }
  int32_t rulerLongs[3] = {};
  double rulerReals[2] = {};
  if (ReadLongs(rulerLongs, 3) != 0 || ReadReals(rulerReals, 2) != 0) return 1;
  ruler = ModelRuler{rulerLongs[0], rulerLongs[1], rulerLongs[2], rulerReals[0], rulerReals[1]};
  if (version >= kModelTimeBaseFrom && ReadSection(kSectionTimeBase, this, version) != 0) return 1;
  int32_t print[8] = {};
  if (ReadLongs(print, 8) != 0) return 1;
  printMode = print[0];
  wpVisible = print[2];
  gpVisible = version >= kModelGroundPlaneFrom ? print[3] : 0;
  facetType = 0;
  reservedFlag = print[7];
  if (ReadSection(kSectionWorkPlane, this, version) != 0) return 1;
  int32_t hasWp = 0;
  if (ReadLongs(&hasWp, 1) != 0) return 1;
  if (hasWp == 1 && version >= kModelHalfSizeFrom && ReadReals(wpHalfSize, 2) != 0) return 1;
  wpObject = nullptr;
  double colour[3] = {};
  if (ReadLongs(&finalRenderLevel, 1) != 0 || ReadReals(colour, 3) != 0) return 1;
  for (int i = 0; i < 3; ++i) modelColor[i] = static_cast<float>(colour[i]);
  if (ReadSection(kSectionPicture, this, version) != 0) return 1;
  if (version >= kModelPictureFrom) {
    char name[257] = {};
    if (ReadLongs(&usePicture, 1) != 0 || ReadString(name, sizeof name) != 0) return 1;
    std::memcpy(pictureName, name, 255);
    pictureName[255] = '\0';
  } else {
    pictureName[0] = '\0';
  }
  if (version >= kModelTolerancesFrom) {
    int32_t facets[3] = {};
    if (ReadReals(&surfTolerance[0], 1) != 0 || ReadLongs(facets, 3) != 0) return 1;
    surfSubdiv[0][0] = facets[0];
    surfSubdiv[0][1] = facets[1];
    byTolerance[0] = facets[2] != 0 ? 1 : 0;
  } else {
    surfTolerance[0] = 0.007;
    surfSubdiv[0][0] = surfSubdiv[0][1] = 0;
    byTolerance[0] = 1;
    surfNormals[0] = 0;
  }
  if (version >= kModelFinalFacetsFrom) {
    int32_t facets[3] = {};
    if (ReadLongs(&surfNormals[0], 1) != 0 || ReadReals(&surfTolerance[1], 1) != 0 || ReadLongs(facets, 3) != 0 ||
        ReadLongs(&surfNormals[1], 1) != 0)
      return 1;
    surfSubdiv[1][0] = facets[0];
    surfSubdiv[1][1] = facets[1];
    byTolerance[1] = facets[2] != 0 ? 1 : 0;
  } else {
    surfTolerance[1] = surfTolerance[0] / 2;
    surfSubdiv[1][0] = surfSubdiv[1][1] = 1;
    byTolerance[1] = 1;
    surfNormals[1] = 1;
  }
  if (ReadSection(kSectionLayers, this, version) != 0) return 1;
  if (version >= kModelRenderViewsFrom && ReadRenderViews() != 0) return 1;
  if (version >= kModelRendererListFrom && ReadSection(kSectionRendererList, this, version) != 0) return 1;
  if (version >= kModelRenderSettingsFrom && ReadSection(kSectionRenderSettings, this, version) != 0) return 1;
  if (version >= kModelWatchLinksFrom && ReadSection(kSectionWatchLinks, this, version) != 0) return 1;
  return 0;
}

// ---- Render views section ------------------------------------------------------------------------

int32_t CGModel::WriteRenderViews() {
  const int32_t count = static_cast<int32_t>(renderViews.size());
  int32_t active = -1;
  for (int32_t i = 0; i < count; ++i)
    if (renderViews[static_cast<size_t>(i)] == activeRenderView) active = i;
  const int32_t head[2] = {count, active};
  if (WriteLongs(head, 2) != 0) return 1;
  for (RenderViewLink* view : renderViews) {
    int32_t entry[5] = {};
    view->GetViewFrame(entry + 1);
    if (WriteLongs(entry, 5) != 0 || view->Write(0) != 0) return 1;
  }
  return 0;
}

int32_t CGModel::ReadRenderViews() {
  const int32_t version = GetCurrentStreamVersion();
  int32_t count = 0;
  if (ReadLongs(&count, 1) != 0) return 1;
  // A count out of range is damage: what follows cannot be found, so the document
  // is refused rather than read out of step.
  if (count < 0 || count > kMaxRenderViews) {
    ErrRecord record{kSevError, kLinkErrNode, kLinkErrNode, 0, nullptr, 0};
    ErrSet(kErrStreamFormat, &record);
    return 1;
  }
  int32_t active = -1;
  if (version >= kModelRenderSettingsFrom && ReadLongs(&active, 1) != 0) return 1;
  // The first render view stays; the others go.
  while (renderViews.size() > 1) {
    RenderViewLink* view = renderViews.back();
    RemoveRenderView(view);
    view->Delete();
  }
  activeRenderView = nullptr;
  RenderViewLink* remembered = nullptr;
  for (int32_t i = 0; i < count; ++i) {
    int32_t entry[5] = {};
    if (ReadLongs(entry, 5) != 0) return 1;
    RenderViewLink* view = nullptr;
    if (static_cast<size_t>(i) < renderViews.size()) {
      view = renderViews[static_cast<size_t>(i)];
    } else {
      CObject* made = CreateByTag(kTagRenderView);
      view = CachedDynamicCast<RenderViewLink>(made);
      if (view == nullptr) {
        // No render view class (or no memory): the rest of the section cannot be read.
        if (made != nullptr) made->Delete();
        ErrRecord record{kSevError, kLinkErrNode, kLinkErrNode, 0, nullptr, 0};
        if (ErrGet(kErrMemory) == 0) ErrSet(kErrStreamFormat, &record);
        return 1;
      }
      AddRenderView(view);
    }
    if (view->Read(0) != 0) return 1;
    view->ApplyViewFrame(entry + 1);
    if (i == active) {
      activeRenderView = view;
      remembered = view;
    }
  }
  if (count == 0) {
    DeleteRenderViews();
  }
  SetRenderViewToActivate(remembered);
  return 0;
}

// ---- Whole documents -----------------------------------------------------------------------------

int32_t CGModel::WriteFile() {
  ShowStatusMessage(kStatusWriting, nullptr);
  // The working-plane and ground-plane objects are not saved with the objects.
  CGObj* wp = wpObject != nullptr && wpObject->parent != nullptr ? wpObject : nullptr;
  CGObj* gp = gpObject != nullptr && gpObject->parent != nullptr ? gpObject : nullptr;
  TNode* oldParent = nullptr;
  int32_t index = 0;
  if (wp != nullptr) {
    wp->SetLinkFlags(kLinkFixed, 0);
    wp->Detach(&oldParent, &index);
  }
  if (gp != nullptr) gp->Detach(&oldParent, &index);
  int32_t shortWrite = 0;
  if (const ModelHostOps* host = GetModelHostOps(); host != nullptr && host->preferenceInt != nullptr)
    host->preferenceInt("ShortWrite", &shortWrite);
  SetShortWrite(shortWrite);
  NumberRefIdsTree(this);
  const int32_t result = WriteTree(0);
  ResetRefIds();
  SetShortWrite(0);
  if (wp != nullptr && objectRoot != nullptr) {
    wp->Attach(objectRoot, 0);
    wp->SetLinkFlags(kLinkFixed, 1);
  }
  if (gp != nullptr && objectRoot != nullptr) gp->Attach(objectRoot, 0);
  ShowStatusMessage(kStatusWritten, nullptr);
  return result;
}

void CGModel::TakeContentsOf(CGModel* source) {
  while (IsNodeLink(source->firstChild)) {
    auto* child = static_cast<Link*>(source->firstChild);
    auto* link = CachedDynamicCast<CGLink>(child);
    const int32_t flags = link != nullptr ? link->linkFlags : 0;
    if (link != nullptr) link->linkFlags &= ~kLinkFixed;
    TNode* oldParent = nullptr;
    int32_t index = 0;
    child->Detach(&oldParent, &index);
    // An object tree is marked changed by the read's walks that follow (ReadFile).
    SetObjArrivingWithTree(child);
    child->Attach(this, kAttachLast);
    SetObjArrivingWithTree(nullptr);
    if (child->parent != this) {
      // Refused here: it goes rather than being lost.
      child->DiscardReadTree();
      continue;
    }
    if (link != nullptr) link->linkFlags = flags;
  }
  // The record's settings.
  defaultObjectStyle = source->defaultObjectStyle;
  readViewRef = source->readViewRef;
  finalStyleBits = source->finalStyleBits;
  finalAttrLevel = source->finalAttrLevel;
  finalAttrs = source->finalAttrs;
  std::memcpy(textFont, source->textFont, sizeof textFont);
  textSize = source->textSize;
  ruler = source->ruler;
  printMode = source->printMode;
  wpVisible = source->wpVisible;
  gpVisible = source->gpVisible;
  facetType = source->facetType;
  reservedFlag = source->reservedFlag;
  std::memcpy(wpHalfSize, source->wpHalfSize, sizeof wpHalfSize);
  finalRenderLevel = source->finalRenderLevel;
  std::memcpy(modelColor, source->modelColor, sizeof modelColor);
  usePicture = source->usePicture;
  // What the sections read is owned by the model: the old ones go with the scratch model.
  std::swap(picture, source->picture);
  std::swap(globSettings, source->globSettings);
  std::swap(rendererSettings, source->rendererSettings);
  std::swap(heldSections, source->heldSections);
  std::swap(timeBase, source->timeBase);
  if (source->workPlane != nullptr) std::swap(workPlane, source->workPlane);
  std::memcpy(pictureName, source->pictureName, sizeof pictureName);
  std::memcpy(surfTolerance, source->surfTolerance, sizeof surfTolerance);
  std::memcpy(surfSubdiv, source->surfSubdiv, sizeof surfSubdiv);
  std::memcpy(byTolerance, source->byTolerance, sizeof byTolerance);
  std::memcpy(surfNormals, source->surfNormals, sizeof surfNormals);
  // The render views of the document replace the open ones.
  DeleteRenderViews();
  firstRenderView = activeRenderView = drawingRenderView = nullptr;
  RenderViewLink* active = source->activeRenderView;
  for (RenderViewLink* view : source->renderViews) {
    view->model = nullptr;
    AddRenderView(view);
  }
  source->renderViews.clear();
  activeRenderView = active;
}

void CGModel::ReadFile() {
  TraceText("CGModel::ReadFile");
  PublishLinkNote(GeoLinkNote(), nullptr, kNoteGone);
  const SuspendedLinkNotes suspended = SuspendModelLinkNotes();
  SetMatrixNoteFilter(1);
  if (selection != nullptr) selection->DeselectAll();
  ShowStatusMessage(kStatusReading, nullptr);
  if (Journal* journal = CurrentJournal()) ClearJournal(journal);

  CGModel* previous = SetCurrentModel(nullptr);
  auto fail = [&](bool emptied) {
    TraceText("CGModel::ReadFile");
    TraceText("Error Encountered during read");
    if (emptied) {
      DeleteGroups();
      lightGroup = nullptr;
      materialGroup = nullptr;
      viewGroup = nullptr;
    }
    SetMissingShaderFlag(0);
    TakeRenderViewToActivate();
    ClearReadErrors();
    PostModelError(kModelErrReadFailed);
    for (LinkNote* note : {&GeoLinkNote(), &ObjLinkNote(), &MaterialLinkNote(), &LightLinkNote()})
      note->node = nullptr;
    ResumeModelLinkNotes(suspended);
    SetMatrixNoteFilter(0);
    SetSelectedTrack(nullptr, nullptr);
    SetCurrentModel(previous == nullptr && emptied ? this : previous);
  };

  // The document is read into a model of its own with no current model, so that
  // nothing of the open model changes until the whole document has been read.
  auto* scratch = CObject::New<CGModel>();
  scratch->readVessel = true;
  InitLink(scratch, nullptr);
  int32_t failed = 0;
  {
    // Each node read is attached in the scratch model, out of every view: the link
    // variables that no one hears are not told of it.
    const QuietLinkNotes quiet;
    const RecordNamedObjects named;
    failed = scratch->ReadInto(0);
  }
  MemHeapVerifyIfAsked();
  if (failed != 0 || ReadFailed()) {
    CallPeer(&ModelPeerOps::cutHalfReadLinks, static_cast<CObject*>(scratch));
    scratch->Delete();
    return fail(false);
  }

  // Empty this model and take the document's contents: the old tree leaves this
  // model's object table as it goes.
  SetCurrentModel(this);
  // The plane grids go with the old tree; a hidden working-plane grid is out of the
  // tree but still ours. Forgotten first, so that nothing the emptying notifies
  // reaches them or their deleted parents; the read document shows its own.
  if (wpObject != nullptr) {
    CGObj* grid = wpObject;
    wpObject = nullptr;
    ForgetWorkPlaneObject(grid);
    grid->linkFlags &= ~kLinkFixed;
    if (grid->parent == nullptr) grid->DeleteTree();
  }
  gpObject = nullptr;
  DeleteGroups();
  lightGroup = nullptr;
  materialGroup = nullptr;
  viewGroup = nullptr;
  TakeContentsOf(scratch);
  scratch->Delete();

  if (AttachHeaders() != 0) return fail(true);
  // The object trees that came with the document are marked changed, as attaching
  // them would have: the object root's tree in the walk that numbers its objects.
  for (TNode* c = firstChild; IsNodeLink(c); c = c->next)
    if (auto* obj = CachedDynamicCast<CGObj>(c); obj != nullptr && obj != objectRoot)
      obj->SetObjFlagsTree(kObjChanged, 1);
  ResolveWatchLinks(this, GetCurrentStreamVersion());
  if (materialGroup != nullptr) materialGroup->ResolveRefsTree();
  if (lightGroup != nullptr) {
    CGLocLit* converted = ConvertOldGlobalLight(this, GetCurrentStreamVersion());
    lightGroup->ResolveRefsTree();
    HideLightObject(converted);
  }
  // Objects take their numbers now; those past a full table keep number 0 and the
  // document is still read whole.
  if (objectRoot != nullptr) {
    struct Walk {
      CGModel* model;
      // The table refused an object with its error posted: every later one would be
      // refused with the same error, which changes nothing once it is pending.
      bool refused = false;
      void Visit(TNode* node) {
        for (TNode* c = node->firstChild; IsNodeLink(c); c = c->next) {
          if (auto* obj = CachedDynamicCast<CGObj>(c)) {
            obj->objFlags |= kObjChanged;
            GiveOwedObjectName(obj);
            Number(obj);
          }
          Visit(c);
        }
      }
      void Number(CGObj* obj) {
        if (refused) {
          obj->objNumber = 0;
          return;
        }
        refused = model->objectTable == 0 || model->firstFreeHint >= kObjectTableSize;
        model->RegisterObject(obj);
      }
    };
    objectRoot->objFlags |= kObjChanged;
    Walk{this}.Visit(objectRoot);
    GiveOwedObjectName(objectRoot);
    if (ErrGet(kErrModel) != 0) ResetErrorHandler(kErrModel);
    // Resolving an object's references adds, removes and makes current no material:
    // the group and its default are the same for every object of the walk.
    const HeldMaterialGroup materials;
    objectRoot->ResolveRefsTree();
  }
  // Objects of the read that are not in the object tree and were named by no record;
  // the read's list of them goes, however many it held.
  GiveAllOwedObjectNames();
  if (viewGroup != nullptr) viewGroup->ResolveRefsTree();
  // The view that was current when the document was written is current again.
  if (viewGroup != nullptr && readViewRef != 0) {
    for (TNode* v = viewGroup->firstChild; IsNodeLink(v); v = v->next)
      if (auto* view = CachedDynamicCast<CGView>(v); view != nullptr && view->refId == readViewRef) currentView = view;
  }
  readViewRef = 0;
  ResetRefIds();
  if (viewGroup != nullptr) {
    ResolveRenderViews();
    if (ErrGet(kErrSystem) != 0) return fail(true);
  }
  CallPeer(&ModelPeerOps::resolveTextureFiles, static_cast<CObject*>(this), GetInputStream());
  CallPeer(&ModelPeerOps::rebindAllTextures);

  // Current members: the first of each group when the document named none.
  if (currentView == nullptr && viewGroup != nullptr) currentView = viewGroup->CurrentMember();
  if (currentLight == nullptr && lightGroup != nullptr) currentLight = lightGroup->CurrentMember();
  if (currentMaterial == nullptr && materialGroup != nullptr) currentMaterial = materialGroup->CurrentMember();
  if (wpObject != nullptr) wpObject->SetMaterial(currentMaterial);
  if (ErrGet(kErrMemory) == kSevFatal || ErrGet(kErrReader) == kSevFatal || ErrGet(kErrTools) == kSevFatal)
    return fail(true);

  ShowStatusMessage(kStatusRead, nullptr);
  if (RenderViewLink* view = TakeRenderViewToActivate()) {
    if (const ModelHostOps* host = GetModelHostOps(); host != nullptr && host->activateDocView != nullptr)
      host->activateDocView(view);
  }
  if (GetMissingShaderFlag() != 0) PostModelError(kModelErrShaderMissing);
  EnsureCurrentLayer(this);
  KeptObject<CGLink> remembered = currentView;
  CallPeer(&ModelPeerOps::setUpCamerasAfterRead, static_cast<CObject*>(this));
  if (remembered != nullptr) currentView = remembered;
  ResumeModelLinkNotes(suspended);
  SetMatrixNoteFilter(0);

  if (materialGroup != nullptr) PublishLinkNote(MaterialLinkNote(), currentMaterial, kNoteCurrent);
  if (lightGroup != nullptr) PublishLinkNote(LightLinkNote(), currentLight, kNoteCurrent);
  if (objectRoot != nullptr) PublishLinkNote(ObjLinkNote(), objectRoot, kNoteCurrent);
  if (viewGroup != nullptr) PublishLinkNote(ViewLinkNote(), currentView, kNoteCurrent);
  SetSelectedTrack(nullptr, nullptr);
  currentObject = objectRoot;
  CallPeer(&ModelPeerOps::takeGlobalTime, static_cast<CObject*>(this));
  CallPeer(&ModelPeerOps::rebuildShownLayerList, static_cast<CObject*>(this));
  SetCurrentModel(previous == nullptr ? this : previous);
}
