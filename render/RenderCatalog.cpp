/*
 * Keeps the lists of shaders, lights, globals and texture names that one renderer offers, and
 * joins them to the program's shared variables, the renderer's procedures and preset files. One
 * catalog owns its lists, while clones and catalogs made from a source hold plain pointers to the
 * same lists, so the owner has to outlive them. RegisterCatalogVariables must run before Activate,
 * because binding a list looks up the index that registration stored. Texture names and previews
 * come through procedure pointers taken from the renderer library, and code that calls one tests
 * it for null first. Saving writes one changed entry per file, and ReadPresetHeader settles byte
 * order and version before the rest of such a file is read.
 */
#include "render/RenderCatalog.h"

#include <strings.h>

#include <cstdio>
#include <cstring>

#include "core/EditorWords.h"
#include "core/Notify.h"
#include "model/document/CGModel.h"
#include "model/services/ModelHost.h"
#include "platform/korvath/ObjectRegistry.h"
#include "platform/win/Win.h"
#include "platform/korvath/Errors.h"
#include "platform/korvath/Stream.h"
#include "platform/korvath/TextureMaps.h"
#include "render/RendererFacade.h"
#include "render/RendererLibrary.h"

namespace {

// The position of a name here is also its position in the slots and indexes of
// CatalogVariableState.
constexpr const char* kCatalogVariableNames[] = {"gRendererList", "gShaderList", "gLightList", "gTextureList",
                                                 "gGlobList"};
// Must equal the number of names above, since the lookup and registration loops run to this count.
constexpr int kCatalogListVariables = 5;
// Storage behind the shared variables: the table is given the addresses of slots and matPreset, so
// the one instance has static lifetime. An index of -1 means not registered.
struct CatalogVariableState {
  CObject* slots[kCatalogListVariables] = {};
  int16_t indexes[kCatalogListVariables] = {-1, -1, -1, -1, -1};
  int32_t matPreset = 0;
  int16_t matPresetIndex = -1;
  // The table the indexes belong to; they mean nothing in another one.
  Notify* table = nullptr;
};
CatalogVariableState gCatalogVariables;

// The index must be set before Publish, which has no variable to go by otherwise. Without a
// registration the lookup gives -1, the same value an unbound list carries.
void BindCatalogList(CNamedList* list, const char* variable) {
  if (list == nullptr) return;
  list->SetVariableIndex(CatalogListVariable(variable));
  list->Publish();
}

// A text item of the texture list: a named object holding only its name.
NamedObject* NewTextureItem(const char* text) {
  auto* item = CObject::New<NamedObject>();
  if (item != nullptr) item->SetName(text);
  return item;
}

// An entry is identified by both longs of its dictId, so a match on the first alone is not enough.
// The id must point to two longs; the first match in list order wins.
RenderEntry* FindInList(const CNamedList* list, const int32_t* id) {
  if (list == nullptr || id == nullptr) return nullptr;
  for (int32_t i = 0; i < PtrListCount(list); ++i) {
    auto* e = static_cast<RenderEntry*>(PtrListItemAt(list, i));
    if (e != nullptr && e->dictId[0] == id[0] && e->dictId[1] == id[1]) return e;
  }
  return nullptr;
}

// Marks the entry as changed, which is what later lets SavePreset write it. Sorting comes before
// Publish so that the list is announced in its final order; a failed append does neither.
void AddToList(CNamedList* list, RenderEntry* entry) {
  if (list == nullptr || entry == nullptr) return;
  entry->changed = 1;
  if (PtrListAppend(list, entry) != 0) return;
  list->SortByName(kSortByName);
  list->Publish();
}

// The cast gives null when the current item is not a RenderEntry, so the caller gets null for a
// missing list, no current item and a foreign item alike.
RenderEntry* CloneCurrentOf(const CNamedList* list) {
  auto* current = list != nullptr ? dynamic_cast<RenderEntry*>(list->GetCurrent(1)) : nullptr;
  return current != nullptr ? current->CloneUnique() : nullptr;
}

// Takes the pointer by reference so that the catalog's own member is null afterwards and a second
// call does nothing.
void DeleteOwnedList(CNamedList*& list) {
  if (list == nullptr) return;
  PtrListClear(list);
  list->Delete();
  list = nullptr;
}

// Returns the name as it stands after MakeValidUniqueName has worked on the buffer, which can
// differ from the entry's name plus extension. An unchanged entry gives an empty string, so
// callers can't tell "nothing to do" from a failure.
std::string SavePreset(RenderEntry* entry, const char* folder, const char* extension) {
  if (entry == nullptr || entry->changed == 0 || folder == nullptr) return {};
  const int32_t stream = NewStream(kStreamFile);
  if (stream < 0) return {};
  std::string written;
  char fileName[300] = {};
  std::snprintf(fileName, sizeof fileName, "%s%s", entry->name != nullptr ? entry->name : "", extension);
  if (SetStreamPath(stream, folder) == 0 && MakeValidUniqueName(stream, fileName, sizeof fileName) == 0 &&
      NewStreamFile(stream) == 0) {
    // The entry writes to the current output stream, so the previous one is kept and put back
    // before the file is closed.
    const int32_t before = SetOutputStream(stream);
    entry->changed = 0;
    const int32_t signature = kPresetSignature;
    const bool good = WriteLongs(&signature, 1) == 0 && entry->Write(0) == 0;
    SetOutputStream(before);
    // The close stands first in the test so that the file is closed even when writing failed; the
    // name is reported only if both succeeded.
    if (CloseStreamFile(stream) == 0 && good) written = fileName;
  }
  ReleaseStream(stream);
  // Preset writing reports nothing: a failed file is simply not there.
  if (written.empty()) ErrGet(18);
  return written;
}

}  // namespace

// Gives -1 both for an unknown name and for a known one that is not registered yet.
int16_t CatalogListVariable(const char* variable) {
  for (int i = 0; i < kCatalogListVariables; ++i)
    if (std::strcmp(kCatalogVariableNames[i], variable) == 0) return gCatalogVariables.indexes[i];
  if (std::strcmp(variable, "MatPreset") == 0) return gCatalogVariables.matPresetIndex;
  return -1;
}

// Repeated calls with the same table return early, so no variable is added twice. A different
// current table starts again from a blank state, because the old indexes apply only to the old
// table.
void RegisterCatalogVariables() {
  Notify* notify = CurrentNotify();
  if (notify == nullptr || gCatalogVariables.table == notify) return;
  gCatalogVariables = CatalogVariableState{};
  gCatalogVariables.table = notify;
  gCatalogVariables.matPresetIndex = AddNote(notify, "MatPreset", &gCatalogVariables.matPreset, MakeTag("LONG"));
  for (int i = 0; i < kCatalogListVariables; ++i)
    gCatalogVariables.indexes[i] =
        AddNote(notify, kCatalogVariableNames[i], &gCatalogVariables.slots[i], MakeTag("CLST"));
}

// Notes are removed only if the current table is the one they were added to; in another table the
// same indexes could name unrelated notes. The state is reset in either case, so a later
// registration starts afresh.
void ForgetCatalogVariables() {
  Notify* notify = CurrentNotify();
  if (notify != nullptr && notify == gCatalogVariables.table) {
    for (int16_t index : gCatalogVariables.indexes)
      if (index >= 0) RemoveNote(notify, index);
    if (gCatalogVariables.matPresetIndex >= 0) RemoveNote(notify, gCatalogVariables.matPresetIndex);
  }
  gCatalogVariables = CatalogVariableState{};
}

const RuvGuid& RenderCatalog::InterfaceId() const { return kRendererInterface; }

// The instance decides where the procedures come from: without one they are copied from the
// source, with one they are loaded from the renderer library. The source separately decides
// whether lists are shared or made. infoHandle is not copied, so the renderer's information is
// released by the catalog that loaded it.
int32_t RenderCatalog::InitCatalog(const char* catalogName, void* rendererInstance, const RuvGuid* id,
                                   RenderCatalog* source) {
  if (rendererInstance == nullptr && source == nullptr) return 1;
  if (rendererInstance == nullptr) {
    InitEntry(id, source->dictEntry,
              source->entryHandle != 0 ? MemNewHandle(MemHandleSize(source->entryHandle)) : 0);
    SetName(catalogName);
    kind = source->kind;
    rendererLong = source->rendererLong;
    textureName = source->textureName;
    stored = source->stored;
    newTexture = source->newTexture;
    preview = source->preview;
  } else if (LoadRendererInfo() == 0) {
    return 0;
  }
  if (source != nullptr) {
    shaders = source->shaders;
    lights = source->lights;
    globals = source->globals;
    textures = source->textures;
    // Keeps Delete from destroying lists that belong to the source.
    sharesLists = 1;
    return 1;
  }
  shaders = NewNamedList(-1);
  lights = NewNamedList(-1);
  globals = NewNamedList(-1);
  textures = NewNamedList(-1);
  sharesLists = 0;
  if (shaders == nullptr || lights == nullptr || globals == nullptr || textures == nullptr) return 0;
  FillTextureList();
  return 1;
}

// The scene pass and the current model's lights must be set up before the procedure draws, and the
// line batch is closed after it whatever it returns.
int32_t RenderCatalog::PreviewItem(int32_t item, void (*paint)()) {
  if (preview == nullptr || item == -1) return -1;
  RdrBeginScene();
  if (CGModel* model = GetCurrentModel()) model->SendLights();
  RdrBeginLines();
  const int32_t result = preview(item, reinterpret_cast<void*>(paint));
  RdrEndLines();
  return result;
}

// Stores the object id instead of the pointer, so the element is looked up anew at each use.
void RenderCatalog::SetPreviewWindow(CObject* element) {
  previewPane = element != nullptr ? static_cast<uint32_t>(RegisterObject(element)) : 0;
}

void RenderCatalog::ClearPreviewWindow() { previewPane = 0; }

CObject* RenderCatalog::GetPreviewWindow() const {
  return previewPane != 0 ? static_cast<CObject*>(ObjectFromId(static_cast<ObjectId>(previewPane))) : nullptr;
}

// Does nothing until the document operations can supply a live window for the pane. InvalidateRect
// marks the whole client area without erasing the background, and UpdateWindow then has it painted
// at once instead of when the message queue is idle.
void RenderCatalog::PaintPreview() {
  CObject* element = GetPreviewWindow();
  const ModelDocumentOps* ops = GetModelDocumentOps();
  if (element == nullptr || ops == nullptr || ops->paneWindow == nullptr) return;
  const HWND window = ops->paneWindow(element);
  if (window == 0 || !IsWindow(window)) return;
  InvalidateRect(window, nullptr, FALSE);
  UpdateWindow(window);
}

// The procedures are cleared first, so a renderer that gives no record, or one shorter than
// RendererInfoRecord, leaves them null and still returns 1. Only a missing table or query
// procedure returns 0.
int32_t RenderCatalog::LoadRendererInfo() {
  RendererEntryTable* table = GetRendererEntryTable();
  textureName = nullptr;
  stored = nullptr;
  newTexture = nullptr;
  preview = nullptr;
  kind = kCatalogKindRenderer;
  if (table == nullptr || table->QueryRendererInfo == nullptr) return 0;
  infoHandle = table->QueryRendererInfo(0);
  if (infoHandle != 0 && MemHandleSize(infoHandle) >= kRendererInfoRecordSize) {
    // The pointer is valid only while the handle is locked, so the procedures are copied out
    // before the unlock.
    const auto* info = static_cast<const RendererInfoRecord*>(MemHandleLock(infoHandle));
    textureName = info->textureName;
    newTexture = info->newTexture;
    stored = info->stored;
    preview = info->preview;
    releaseInfo = info->release;
    MemHandleUnlock(infoHandle);
  }
  return 1;
}

void RenderCatalog::Activate() {
  BindCatalogList(shaders, "gShaderList");
  BindCatalogList(lights, "gLightList");
  BindCatalogList(textures, "gTextureList");
  BindCatalogList(globals, "gGlobList");
}

// Sets the same -1 that new lists start with; the lists and their items stay as they are.
void RenderCatalog::UnbindLists() {
  for (CNamedList* list : {shaders, lights, textures, globals})
    if (list != nullptr) list->SetVariableIndex(-1);
}

void RenderCatalog::AddShader(RenderEntry* entry) { AddToList(shaders, entry); }
void RenderCatalog::AddLight(RenderEntry* entry) { AddToList(lights, entry); }
void RenderCatalog::AddGlobal(RenderEntry* entry) { AddToList(globals, entry); }
RenderEntry* RenderCatalog::CloneCurrentShader() { return CloneCurrentOf(shaders); }
RenderEntry* RenderCatalog::CloneCurrentLight() { return CloneCurrentOf(lights); }
RenderEntry* RenderCatalog::CloneCurrentGlobal() { return CloneCurrentOf(globals); }
namespace {

// Not owned here. SetTextureElementOps hands back the previous table so that its caller can
// restore it.
const TextureElementOps* gTextureElements = nullptr;

// The element's kind and texture name; false for no texture element.
bool TextureOf(CObject* element, int32_t* kind, char* name) {
  return element != nullptr && gTextureElements != nullptr && gTextureElements->getTexture != nullptr &&
         gTextureElements->getTexture(element, kind, name) != 0;
}

}  // namespace

const TextureElementOps* SetTextureElementOps(const TextureElementOps* ops) {
  const TextureElementOps* previous = gTextureElements;
  gTextureElements = ops;
  return previous;
}

// The texture is made current before the editor words run, so they find it selected. A name that
// is not in the list leaves the current item alone, and the words still run.
void RenderCatalog::EditTexture(CObject* element) {
  char name[kTextureNameSize] = {};
  int32_t elementKind = 0;
  if (!TextureOf(element, &elementKind, name)) return;
  if (textures != nullptr)
    if (DDNode* item = textures->FindByName(name)) textures->SetCurrent(item);
  RunEditorWords("EditTexture", element);
}

void RenderCatalog::SyncTextureElement(CObject* element) {
  char name[kTextureNameSize] = {};
  int32_t elementKind = 0;
  if (!TextureOf(element, &elementKind, name) || gTextureElements->setTexture == nullptr) return;
  const std::string current = GetCurrentTextureName();
  // Comparing first avoids setting a texture the element already shows. The comparison is case
  // sensitive, so "Wood" and "wood" count as different here, unlike in AddTextureName.
  if (current != name) gTextureElements->setTexture(element, current.c_str(), kind);
}

// Uses Clone where CloneCurrentGlobal uses CloneUnique.
RenderEntry* RenderCatalog::CloneCurrentGlobalEntry() const {
  auto* current = globals != nullptr ? dynamic_cast<RenderEntry*>(globals->GetCurrent(1)) : nullptr;
  return current != nullptr ? dynamic_cast<RenderEntry*>(current->Clone()) : nullptr;
}

int32_t RenderCatalog::ReplaceCurrentGlobal(RenderEntry* entry, int32_t flag) {
  DDNode* old = globals != nullptr ? globals->GetCurrent(1) : nullptr;
  if (flag == 0 || entry == nullptr || old == nullptr) return 0;
  // The new entry goes in while the old one still marks the place; if the insertion fails, the
  // list is unchanged and the old item stays current.
  if (CListInsertAfter(globals, entry, old) != 0) return 0;
  globals->RemoveItem(old);
  globals->SetCurrent(entry);
  return 1;
}

RenderEntry* RenderCatalog::FindShader(const int32_t* id) const { return FindInList(shaders, id); }
RenderEntry* RenderCatalog::FindLight(const int32_t* id) const { return FindInList(lights, id); }
RenderEntry* RenderCatalog::FindGlobal(const int32_t* id) const { return FindInList(globals, id); }

std::string RenderCatalog::SaveShaderFile(RenderEntry* entry, const char* folder) {
  return shaders != nullptr ? SavePreset(entry, folder, ".mat") : std::string();
}

std::string RenderCatalog::SaveLightFile(RenderEntry* entry, const char* folder) {
  return shaders != nullptr ? SavePreset(entry, folder, ".lit") : std::string();
}

// The list is filled in the procedure's order and sorted once at the end. With names at indexes 0
// to 2 and an empty one at 3, it gains three items. A failed item or append ends the loop, but
// what was added so far is still sorted.
void RenderCatalog::FillTextureList() {
  if (textures == nullptr || textureName == nullptr) return;
  for (int32_t index = 0;; ++index) {
    char buffer[256] = {};
    textureName(index, buffer);
    // Ends the text even if the procedure filled the whole buffer.
    buffer[sizeof buffer - 1] = '\0';
    if (buffer[0] == '\0') break;
    NamedObject* item = NewTextureItem(buffer);
    if (item == nullptr || PtrListAppend(textures, item) != 0) break;
  }
  textures->SortByName(kSortByName);
}

void RenderCatalog::ClearTextureList() {
  if (textures == nullptr) return;
  // Cleared first, or the list would keep pointing at an item it no longer holds.
  textures->current = nullptr;
  PtrListClear(textures);
}

// The index counts in the procedure's order, not in that of the sorted list, so the two can give
// different names for the same number.
std::string RenderCatalog::GetTextureNameAt(int32_t index) const {
  if (textureName == nullptr) return {};
  char buffer[256] = {};
  textureName(index, buffer);
  buffer[sizeof buffer - 1] = '\0';
  return buffer;
}

std::string RenderCatalog::GetCurrentTextureName() const {
  DDNode* item = textures != nullptr ? textures->GetCurrent(1) : nullptr;
  const char* text = item != nullptr ? item->GetNameText() : nullptr;
  return text != nullptr ? text : "";
}

int32_t RenderCatalog::CallStoredProc(int32_t value) const { return stored != nullptr ? stored(value) : 0; }

// Returns 1 when the name ends up current, whether it was added or already there. It refuses to
// work while an error is pending.
int32_t RenderCatalog::AddTextureName(const char* text) {
  if (ErrAnyPending() || textures == nullptr || text == nullptr || text[0] == '\0') return 0;
  // A name listed already becomes current instead of being listed twice.
  for (int32_t i = 0; i < PtrListCount(textures); ++i) {
    auto* listed = static_cast<DDNode*>(PtrListItemAt(textures, i));
    const char* name = listed != nullptr ? listed->GetNameText() : nullptr;
    // Case is ignored, so adding "WOOD" when "Wood" is listed selects the existing item and keeps
    // its spelling.
    if (name != nullptr && strcasecmp(name, text) == 0) {
      textures->SetCurrent(listed);
      return 1;
    }
  }
  NamedObject* item = NewTextureItem(text);
  if (item == nullptr || PtrListAppend(textures, item) != 0) return 0;
  textures->SortByName(kSortByName);
  textures->SetCurrent(item);
  return 1;
}

// The procedure fills in the name of the new texture. This one error code is reset and replaced by
// a queued message; otherwise the name goes to AddTextureName, which returns 0 if the buffer was
// left empty.
int32_t RenderCatalog::NewTexture() {
  if (newTexture == nullptr) return 0;
  char buffer[256] = {};
  newTexture(buffer);
  buffer[sizeof buffer - 1] = '\0';
  ErrRecord pending{};
  if (ErrGet(20, &pending) != 0 && static_cast<uint32_t>(pending.code) == 0x80040002u) {
    ResetErrorHandler(20);
    ErrQSet(17, 2, 3);
    return 0;
  }
  return AddTextureName(buffer);
}

// The copy constructor copies every pointer, so fields that belong to the source are replaced here
// before the copy is used: name is cleared before SetName gives the copy its own, and the entry
// handle is duplicated. The lists stay common and are marked as shared.
CObject* RenderCatalog::Clone() const {
  auto* copy = CObject::New<RenderCatalog>(*this);
  if (copy == nullptr) return nullptr;
  copy->name = nullptr;
  copy->borrowed = 0;
  copy->propertyList = nullptr;
  copy->entryHandle = entryHandle != 0 ? MemHandleClone(entryHandle) : 0;
  copy->behaviour = nullptr;
  copy->SetName(name);
  // The clone shares the instance and its record.
  if (instance != nullptr) (*static_cast<const ShadingInstanceOps* const*>(instance))->AddRef(instance);
  copy->sharesLists = 1;
  copy->infoHandle = 0;  // the source owns the renderer's information
  return copy;
}

// Only the owner empties and deletes the lists; a sharer just drops its pointers. The renderer's
// information goes back through the renderer's own release procedure, and the base Delete comes
// last because the members are still needed until then.
void RenderCatalog::Delete() {
  if (sharesLists == 0) {
    DeleteOwnedList(shaders);
    DeleteOwnedList(lights);
    DeleteOwnedList(globals);
    ClearTextureList();
    if (textures != nullptr) textures->Delete();
    textures = nullptr;
  }
  shaders = lights = globals = textures = nullptr;
  if (releaseInfo != nullptr && infoHandle != 0) releaseInfo(infoHandle);
  infoHandle = 0;
  RenderEntry::Delete();
}

// Works on the current input stream and leaves it just after the header, with byte order and
// version set for whoever reads the rest. The outputs may already be filled when 0 is returned, so
// use them only after a 1.
int32_t ReadPresetHeader(TypeTag tag, char* nameOut, int32_t nameSize, int32_t* dictIdOut) {
  const int32_t stream = GetInputStream();
  if (stream < 0) return 0;
  uint8_t first[4] = {};
  const int64_t start = GetStreamPosition(stream);
  if (ReadBytes(first, 4) != 0) return 0;
  // Raw bytes are compared, so the stream's present byte order does not matter. The signature is
  // written as a long: 0x504D444C gives "PMDL" with the high byte first and "LDMP" with the low
  // byte first.
  if (std::memcmp(first, "PMDL", 4) == 0) {
    SetStreamByteOrder(stream, kStreamMSBFirst);
  } else if (std::memcmp(first, "LDMP", 4) == 0) {
    SetStreamByteOrder(stream, kStreamLSBFirst);
  } else {
    // Without a signature those four bytes are already the tag, so they are read again as a long.
    SetStreamPosition(stream, start);
  }
  uint32_t read = 0;
  if (ReadLongs(reinterpret_cast<int32_t*>(&read), 1) != 0) return 0;
  if (read != tag) {
    // A tag that matches only when swapped means the stream is set to the wrong order. Flipping it
    // here makes the version and ids that follow read correctly.
    if (__builtin_bswap32(read) != tag) return 0;
    SetStreamByteOrder(stream, GetStreamByteOrder(stream) == kStreamMSBFirst ? kStreamLSBFirst : kStreamMSBFirst);
  }
  int32_t version = 0;
  if (ReadLongs(&version, 1) != 0 || ReadString(nameOut, nameSize) != 0 || ReadLongs(dictIdOut, 2) != 0) return 0;
  if (version < kPresetOldestVersion) return 0;
  if (version < kPresetRaisedVersion) version = kPresetRaisedVersion;
  SetStreamAttribute(stream, kStreamAttrVersion, version);
  return 1;
}
