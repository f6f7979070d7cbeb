/*
 * Turns the shading classes that plug-ins register into render catalogs with shaders, lights and
 * global shaders, and answers lookups, previews, presets and texture edits through them.
 * BuildShadingLists has to run first: it fills the class lists from which StartCatalogManager
 * makes an instance per class, parses its definition text into a dictionary entry and hangs a
 * RenderEntry on the matching list. The lists, the manager, the chosen folder and the open texture
 * edit share one static state record. Lookups take a two-part id whose first number picks the
 * catalog by kind, and they answer null while no manager exists. Preset files are read last in the
 * start, because each one is built on a class entry already listed.
 */
#include "render/CatalogManager.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <strings.h>

#include "core/GlobVars.h"
#include "core/Notify.h"
#include "model/views/CGLight.h"
#include "model/views/CGMaterial.h"
#include "model/document/CGModel.h"
#include "model/views/ShaderEntry.h"
#include "platform/korvath/ObjectRegistry.h"
#include "platform/korvath/Errors.h"
#include "platform/korvath/Folders.h"
#include "platform/korvath/Stream.h"
#include "platform/korvath/Text.h"
#include "platform/korvath/TextureMaps.h"
#include "render/ModelRenderServices.h"
#include "render/plugin/PluginCatalog.h"
#include "render/plugin/RuvGuid.h"
#include "render/plugin/RuvRegistry.h"
#include "render/plugin/RuvSession.h"
#include "render/plugin/VextDefText.h"
#include "script/DDEntry.h"

namespace {

// The position of each interface is its ShadingListKind, so this order has to follow the enum.
// CollectShadingRegistration uses the index found here directly as the list number.
constexpr RuvGuid kCatalogShadingInterfaces[kShadingListCount] = {
    kLightShaderInterface, kMaterialShaderInterface, kGlobalShaderInterface, kDefinitionProviderInterface,
    kRendererInterface};
constexpr const char kShaderNameKey[] = "ZTXShader_Name";

// One instance holds the state for the whole program. The class lists live apart from the manager:
// StopCatalogManager leaves them filled, so a later start can use them again without another
// registry walk.
struct CatalogManagerState {
  std::vector<ShadingClassRecord> lists[kShadingListCount];
  CCatalog* manager = nullptr;
  std::string chosenFolder;
  bool slaveMode = false;
  // The texture element being edited (by id), its catalog kind, and whether an
  // edit is open.
  ObjectId editedElement = 0;
  // Chooses the catalog in CatalogEndEditTexture; it has meaning only while editing is true.
  int32_t editedKind = 0;
  bool editing = false;
};
CatalogManagerState gCatalogState;

// An instance begins with a pointer to its function table, so the instance pointer is read as a
// pointer to that pointer.
const ShadingInstanceOps* CatalogOpsOf(void* instance) {
  return *static_cast<const ShadingInstanceOps* const*>(instance);
}

RuvResult CatalogCreateInstance(const RuvGuid& classId, const RuvGuid& iid, void** out) {
  *out = nullptr;
  // An installed createInstance hook takes precedence over the plug-in session. With neither hook
  // nor session the answer is kRuvMissingObject and out stays null.
  const RenderEntryCatalogHooks& hooks = GetRenderEntryCatalogHooks();
  if (hooks.createInstance != nullptr) return hooks.createInstance(&classId, &iid, out);
  RuvSession* session = PluginSession();
  return session != nullptr ? RuvCreateInstance(session, &classId, &iid, out) : kRuvMissingObject;
}

// Carries a failure out of the registry callback, since BuildShadingLists judges the walk by this
// flag and not by a returned result.
struct RegistrationWalk {
  bool failed = false;
};

// Called once for each registration. One whose interface is not in the table is passed over with
// kRuvOk, so plug-ins of other families do not disturb the walk.
RuvResult CollectShadingRegistration(void* regDict, const RuvGuid* classId, const RuvGuid* iid, void* user) {
  auto* walk = static_cast<RegistrationWalk*>(user);
  for (int32_t kind = 0; kind < kShadingListCount; ++kind) {
    if (!GuidEqual(*iid, kCatalogShadingInterfaces[kind])) continue;
    char name[256] = {};
    const auto* ops = *static_cast<const RuvDictionaryOps* const*>(regDict);
    // The name is used only if it was found, is not empty and has its terminator inside the 256
    // bytes. Without the last check, making a std::string from a completely filled buffer would
    // read past its end.
    if (ops->GetValue(regDict, kRuvTypeString, name, sizeof name, kShaderNameKey) != kRuvOk || name[0] == '\0' ||
        std::memchr(name, '\0', sizeof name) == nullptr) {
      walk->failed = true;
      return kRuvKeyNotFound;
    }
    gCatalogState.lists[kind].push_back({*classId, name});
  }
  return kRuvOk;
}

// Unique names of catalog copies: no material or light of the current document
// may have them.
bool NameTakenInDocument(const char* name) {
  CGModel* model = GetCurrentModel();
  if (model == nullptr || name == nullptr) return false;
  // Both groups are searched, so a material and a light cannot share a name either. The comparison
  // is case-sensitive: "Gold" does not block "gold".
  for (TNode* group : {static_cast<TNode*>(model->materialGroup), static_cast<TNode*>(model->lightGroup)}) {
    if (group == nullptr) continue;
    for (TNode* c = group->firstChild; IsNodeLink(c); c = c->next) {
      const char* text = c->GetNameText();
      if (text != nullptr && std::strcmp(text, name) == 0) return true;
    }
  }
  return false;
}

// Backs the defaultFor hook: the tag of an entry decides which default stands in for it, and a tag
// other than these three gets null.
RenderEntry* DefaultForTag(TypeTag tag) {
  if (tag == kTagMaterialShaderEntry) return GetDefaultShader();
  if (tag == kTagLightShaderEntry) return GetDefaultLight();
  if (tag == kTagRenderEntry) return GetDefaultGlobal();
  return nullptr;
}

// Starts from the hooks now installed and changes only its own, so that a createInstance hook set
// elsewhere survives both switching on and switching off.
void InstallCatalogHooks(bool on) {
  RenderEntryCatalogHooks hooks = GetRenderEntryCatalogHooks();
  hooks.findShader = on ? CatalogFindShader : nullptr;
  hooks.findLight = on ? CatalogFindLight : nullptr;
  hooks.findGlobal = on ? CatalogFindGlobal : nullptr;
  hooks.defaultFor = on ? DefaultForTag : nullptr;
  // A name check installed earlier is kept. Switching off leaves nameTaken in place, unlike the
  // four lookup hooks.
  if (on && hooks.nameTaken == nullptr) hooks.nameTaken = NameTakenInDocument;
  SetRenderEntryCatalogHooks(hooks);
}

void PostCatalogStartError() {
  ErrRecord record;
  record.severity = 3;
  record.code = 1;
  record.subcode = 1;
  ErrSet(8, &record);
}

// The length is compared first; otherwise a text shorter than the tail would put the pointer
// before its start.
bool EndsWithNoCase(const std::string& text, const char* tail) {
  const size_t n = std::strlen(tail);
  return text.size() >= n && strcasecmp(text.c_str() + text.size() - n, tail) == 0;
}

// The preset files of the folder, one by one, through the entry header of the tag.
void LoadPresetsOf(const std::string& folder, TypeTag tag, const char* extension, int32_t origin) {
  // Presets need the builtin catalog, so a call before StartCatalogManager has set it does
  // nothing. The folder must end in a slash, because file names are appended to it directly.
  RenderCatalog* builtin = gCatalogState.manager != nullptr ? gCatalogState.manager->builtin : nullptr;
  if (builtin == nullptr || folder.empty()) return;
  const int32_t stream = NewStream(kStreamFile);
  if (stream < 0) return;
  std::vector<std::string> files;
  if (SetStreamPath(stream, folder.c_str()) == 0) {
    StreamCatEntry entry{};
    // Folder entries count from 1 and the listing ends at the first 0. All names are gathered
    // before any file is opened, because the same stream is pointed at each file afterwards, which
    // would lose the folder being listed.
    for (int32_t n = 1; GetStreamCatInfo(stream, &entry, n) != 0; ++n)
      if (entry.isFolder == 0 && EndsWithNoCase(entry.name, extension)) files.emplace_back(entry.name);
  }
  for (const std::string& file : files) {
    if (SetStreamPath(stream, (folder + file).c_str()) != 0 || OpenStreamFile(stream) != 0) {
      ErrGet(18);
      continue;
    }
    // ReadPresetHeader and ReadParams take no stream argument, so the file is made the current
    // input for them. The former input is put back before the file is closed.
    const int32_t before = SetInputStream(stream);
    char name[kRenderEntryPresetNameSize] = {};
    int32_t id[2] = {};
    if (ReadPresetHeader(tag, name, sizeof name, id) != 0) {
      // The id read from the header names the class the preset belongs to. A file whose class is
      // not in the catalog is skipped.
      RenderEntry* classEntry = tag == kTagMaterialShaderEntry ? CatalogFindShader(id) : CatalogFindLight(id);
      if (classEntry != nullptr && std::strcmp(name, classEntry->GetNameText() != nullptr ? classEntry->GetNameText() : "") != 0) {
        auto* preset = dynamic_cast<RenderEntry*>(classEntry->Clone());
        // The clone starts with the values of its class and then takes those of the file. If
        // reading fails, the half-filled clone is deleted and the class entry stays as it was.
        if (preset != nullptr && preset->ReadParams() == 0) {
          // The origin marks the entry as coming from a file; ReloadMaterialPresets picks the
          // entries to remove by it.
          preset->origin = origin;
          preset->SetName(name);
          RenderCatalog* target = FindCatalogByKind(id[0]);
          if (target == nullptr) target = builtin;
          if (tag == kTagMaterialShaderEntry)
            target->AddShader(preset);
          else
            target->AddLight(preset);
          // Cleared last, so that naming and adding the preset cannot leave a freshly loaded entry
          // marked as changed.
          preset->changed = 0;
        } else if (preset != nullptr) {
          preset->Delete();
        }
      } else if (classEntry != nullptr) {
        // A preset of the class's own name sets the class's defaults.
        classEntry->EnsureInstance();
        classEntry->ReadParams();
      }
    }
    SetInputStream(before);
    CloseStreamFile(stream);
    ErrGet(18);
  }
  ReleaseStream(stream);
}

}  // namespace

int32_t BuildShadingLists(RuvSession* session) {
  // The old lists are emptied before anything can fail, so a repeated build does not double the
  // classes and a missing session or registry leaves them empty.
  FreeShadingLists();
  RuvRegistry* registry = session != nullptr ? RuvGetRegistry(session) : nullptr;
  if (registry == nullptr) return -1;
  RegistrationWalk walk;
  registry->ops->ForEachRegistration(registry, CollectShadingRegistration, &walk);
  // Released before the outcome is examined, so both ways out give the registry back.
  registry->ops->Release(registry);
  if (walk.failed) {
    std::fprintf(stderr, "zentora: a shading plug-in registration has no usable \"%s\"\n", kShaderNameKey);
    // The result is all or nothing: one registration without a usable name discards the classes
    // already collected.
    FreeShadingLists();
    return -1;
  }
  return 0;
}

const std::vector<ShadingClassRecord>& ShadingClasses(int32_t kind) {
  // An out-of-range kind gets this shared empty list, so the returned reference is valid for any
  // number. Otherwise it refers to the live list, whose contents change with the next build or
  // free.
  static const std::vector<ShadingClassRecord> kNone;
  return kind >= 0 && kind < kShadingListCount ? gCatalogState.lists[kind] : kNone;
}

void FreeShadingLists() {
  for (auto& list : gCatalogState.lists) list.clear();
}

void CCatalog::Delete() {
  // The clones that share the lists go first, the owner of the lists last.
  current = nullptr;
  // Both pointers refer to catalogs deleted below, so they are cleared before the first one goes.
  builtin = nullptr;
  // Each round takes item 0, because the removal moves the rest forward. Removing before deleting
  // keeps the list from holding a dead catalog.
  while (PtrListCount(this) > 0) {
    auto* catalog = static_cast<RenderCatalog*>(PtrListItemAt(this, 0));
    CList::RemoveItem(catalog);
    if (catalog != nullptr) catalog->Delete();
  }
  CNamedList::Delete();
}

// Asks the instance for its definition text, parses it into a header, files the header in the
// dynamics dictionary and makes an entry of the wanted kind on it. The instance is never released
// here: on null as well as on success, the caller decides whether to keep it or release it.
RenderEntry* CreateCatalogEntry(void* instance, const RuvGuid& classId, CNamedList* list, int32_t kind) {
  if (instance == nullptr || list == nullptr) return nullptr;
  const ShadingInstanceOps* ops = CatalogOpsOf(instance);
  MemHandle text = 0;
  int32_t extra = 0;
  if (ops->GetDefinition == nullptr || ops->GetDefinition(instance, &text, &extra) != kRuvOk || text == 0) return nullptr;
  const int32_t length = MemHandleSize(text);
  DDEntry* header = nullptr;
  if (length > 0) {
    const auto* bytes = static_cast<const char*>(MemHandleLock(text));
    header = ParseVextDefText(bytes, length, instance, nullptr);
    MemHandleUnlock(text);
  }
  // The text is needed only for parsing and its handle is released whether or not a header came
  // out. An empty text is never locked and ends as a null header.
  MemHandleRelease(text);
  if (header == nullptr) return nullptr;
  // The plug-in mark keeps the entry out of saved descriptions: it is made anew at
  // every start.
  header->SetPluginMark(1);
  // The dictionary takes the header in. Without a dictionary nothing would hold it, so the tree is
  // deleted here.
  if (auto* dynamics = dynamic_cast<DDEntry*>(GetDynamicsDict()); dynamics != nullptr) {
    InsertDictEntry(dynamics, header);
  } else {
    header->DeleteTree();
    return nullptr;
  }
  static constexpr TypeTag kTags[] = {kTagMaterialShaderEntry, kTagLightShaderEntry, kTagRenderEntry};
  // Kind 3 is tested before the table is read, because the table covers only 0 to 2. Kind must
  // therefore lie between 0 and 3.
  RenderEntry* entry = kind == 3 ? CObject::New<RenderCatalog>() : NewRenderEntry(kTags[kind]);
  if (entry == nullptr) return nullptr;
  entry->InitEntry(&classId, header, 0);
  if (PtrListAppend(list, entry) != 0) {
    entry->Delete();
    return nullptr;
  }
  return entry;
}

CCatalog* GetCatalogManager() { return gCatalogState.manager; }

// Returns the first match in list order, so the position in the manager's list decides between
// catalogs of equal kind.
RenderCatalog* FindCatalogByKind(int32_t kind) {
  CCatalog* m = gCatalogState.manager;
  if (m == nullptr) return nullptr;
  for (int32_t i = 0; i < PtrListCount(m); ++i) {
    auto* c = static_cast<RenderCatalog*>(PtrListItemAt(m, i));
    if (c != nullptr && c->GetKind() == kind) return c;
  }
  return nullptr;
}

RenderCatalog* GetCurrentRenderer() {
  return gCatalogState.manager != nullptr ? dynamic_cast<RenderCatalog*>(gCatalogState.manager->GetCurrent(1))
                                          : nullptr;
}

int32_t CatalogPreviewItem(int32_t item) {
  RenderCatalog* current = GetCurrentRenderer();
  if (current == nullptr) return -1;
  // The callback asks for the current renderer again instead of keeping the pointer from above, so
  // it paints through whichever catalog is current when it runs, or does nothing if there is none.
  return current->PreviewItem(item, [] {
    if (RenderCatalog* c = GetCurrentRenderer()) c->PaintPreview();
  });
}

void CatalogSetPreviewWindow(CObject* element) {
  if (RenderCatalog* current = GetCurrentRenderer()) current->SetPreviewWindow(element);
}

void CatalogClearPreviewWindow() {
  if (RenderCatalog* current = GetCurrentRenderer()) current->ClearPreviewWindow();
}

// The first number of the id selects the catalog; the whole id is then looked up within it. A null
// id or an unknown kind gives null, and the light and global lookups work the same way.
RenderEntry* CatalogFindShader(const int32_t* id) {
  RenderCatalog* c = id != nullptr ? FindCatalogByKind(id[0]) : nullptr;
  return c != nullptr ? c->FindShader(id) : nullptr;
}
RenderEntry* CatalogFindLight(const int32_t* id) {
  RenderCatalog* c = id != nullptr ? FindCatalogByKind(id[0]) : nullptr;
  return c != nullptr ? c->FindLight(id) : nullptr;
}
RenderEntry* CatalogFindGlobal(const int32_t* id) {
  RenderCatalog* c = id != nullptr ? FindCatalogByKind(id[0]) : nullptr;
  return c != nullptr ? c->FindGlobal(id) : nullptr;
}

RenderEntry* GetDefaultShader() {
  RenderCatalog* b = gCatalogState.manager != nullptr ? gCatalogState.manager->builtin : nullptr;
  if (b == nullptr || b->shaders == nullptr) return nullptr;
  const int32_t id[2] = {kRenderEntryDictClass, kDefaultShaderDictKey};
  // If the preferred class is not in the list, the first shader serves instead. GetDefaultLight
  // has no such substitute and answers null.
  if (RenderEntry* e = b->FindShader(id)) return e;
  return static_cast<RenderEntry*>(PtrListItemAt(b->shaders, 0));
}

RenderEntry* GetDefaultLight() {
  RenderCatalog* b = gCatalogState.manager != nullptr ? gCatalogState.manager->builtin : nullptr;
  if (b == nullptr || b->lights == nullptr) return nullptr;
  const int32_t id[2] = {kRenderEntryDictClass, kDefaultLightDictKey};
  return b->FindLight(id);
}

RenderEntry* GetDefaultGlobal() {
  RenderCatalog* b = gCatalogState.manager != nullptr ? gCatalogState.manager->builtin : nullptr;
  return b != nullptr && b->globals != nullptr ? static_cast<RenderEntry*>(PtrListItemAt(b->globals, 0)) : nullptr;
}

int32_t StartCatalogManager() {
  // A running manager is taken down first, so calling this twice rebuilds the catalogs instead of
  // adding to them.
  StopCatalogManager();
  if (CurrentNotify() == nullptr) {
    PostCatalogStartError();
    return -1;
  }
  RegisterCatalogVariables();
  CCatalog* m = CObject::New<CCatalog>();
  if (m == nullptr) return -1;
  m->InitNamedList(CatalogListVariable("gRendererList"));
  // Set before any entry is made, because the lookups behind the hooks installed next, and
  // FindCatalogByKind below, go through this pointer.
  gCatalogState.manager = m;
  InstallCatalogHooks(true);

  // Only the first renderer class becomes a render catalog.
  if (!gCatalogState.lists[kShadingRenderers].empty()) {
    const ShadingClassRecord& r = gCatalogState.lists[kShadingRenderers].front();
    void* instance = nullptr;
    if (CatalogCreateInstance(r.classId, kRendererInterface, &instance) == kRuvOk && instance != nullptr) {
      // The cast holds because kind 3 makes CreateCatalogEntry create a RenderCatalog.
      auto* catalog = static_cast<RenderCatalog*>(CreateCatalogEntry(instance, r.classId, m, 3));
      void* record = nullptr;
      // InitCatalog reports success with a value other than 0, unlike the functions here that
      // answer 0 for success.
      if (catalog != nullptr && catalog->InitCatalog(r.name.c_str(), instance, &r.classId, nullptr) != 0 &&
          CatalogOpsOf(instance)->GetParams(instance, &record) == kRuvOk) {
        // On success the instance stays with the catalog. On the failure path the catalog leaves
        // the list first and the instance is released after it.
        catalog->SetInstance(instance);
        catalog->SetParams(record);
      } else {
        if (catalog != nullptr) {
          m->RemoveItem(catalog);
        }
        CatalogOpsOf(instance)->Release(instance);
        std::fprintf(stderr, "zentora: the renderer plug-in \"%s\" gave no catalog\n", r.name.c_str());
      }
    } else {
      std::fprintf(stderr, "zentora: the renderer plug-in \"%s\" could not be made\n", r.name.c_str());
    }
  }
  // Failures of the renderer plug-in above are only printed; they become a failed start here,
  // where no catalog of this kind is found. Stopping again then removes the hooks and variables
  // already set up.
  RenderCatalog* builtin = FindCatalogByKind(kCatalogKindRenderer);
  if (builtin == nullptr) {
    PostCatalogStartError();
    StopCatalogManager();
    return -1;
  }
  m->builtin = builtin;
  // The three passes depend on the material list: if it is empty, lights and globals are not built
  // either.
  if (!gCatalogState.lists[kShadingMaterials].empty()) {
    struct Pass {
      int32_t list;
      RuvGuid iid;
      CNamedList* into;
      int32_t kind;
      // Whether the entry keeps the instance that described it. Only globals do; a material or
      // light instance is released once its definition has been turned into an entry.
      bool keep;
    };
    const Pass passes[] = {{kShadingMaterials, kMaterialShaderInterface, builtin->shaders, 0, false},
                           {kShadingLights, kLightShaderInterface, builtin->lights, 1, false},
                           {kShadingGlobals, kGlobalShaderInterface, builtin->globals, 2, true}};
    for (const Pass& pass : passes) {
      for (const ShadingClassRecord& r : gCatalogState.lists[pass.list]) {
        void* instance = nullptr;
        // A class that cannot be made is reported and skipped, so one bad plug-in does not cost
        // the others their entries.
        if (CatalogCreateInstance(r.classId, pass.iid, &instance) != kRuvOk || instance == nullptr) {
          std::fprintf(stderr, "zentora: the shading plug-in \"%s\" could not be made\n", r.name.c_str());
          continue;
        }
        RenderEntry* entry = CreateCatalogEntry(instance, r.classId, pass.into, pass.kind);
        if (entry == nullptr) {
          std::fprintf(stderr, "zentora: the shading plug-in \"%s\" gave no usable definition\n", r.name.c_str());
          CatalogOpsOf(instance)->Release(instance);
          continue;
        }
        void* record = nullptr;
        // Even a global keeps its instance only if it also delivers a parameter record; otherwise
        // the instance is released like the others.
        if (pass.keep && CatalogOpsOf(instance)->GetParams(instance, &record) == kRuvOk && record != nullptr) {
          entry->SetInstance(instance);
          entry->SetParams(record);
        } else {
          CatalogOpsOf(instance)->Release(instance);
        }
      }
    }
  }
  // Definition providers add only a header to the dynamics dictionary. They get no catalog entry,
  // so their instance is released in every case.
  for (const ShadingClassRecord& r : gCatalogState.lists[kShadingDefinitions]) {
    void* instance = nullptr;
    if (CatalogCreateInstance(r.classId, kDefinitionProviderInterface, &instance) != kRuvOk || instance == nullptr)
      continue;
    MemHandle text = 0;
    int32_t extra = 0;
    if (CatalogOpsOf(instance)->GetDefinition != nullptr &&
        CatalogOpsOf(instance)->GetDefinition(instance, &text, &extra) == kRuvOk && text != 0) {
      const int32_t length = MemHandleSize(text);
      DDEntry* header =
          length > 0 ? ParseVextDefText(static_cast<const char*>(MemHandleLock(text)), length, instance, nullptr)
                     : nullptr;
      // Unlocks under the same condition as the lock above, so the two stay paired for an empty
      // text.
      if (length > 0) MemHandleUnlock(text);
      MemHandleRelease(text);
      auto* dynamics = dynamic_cast<DDEntry*>(GetDynamicsDict());
      if (header != nullptr) header->SetPluginMark(1);
      if (header != nullptr && dynamics != nullptr) InsertDictEntry(dynamics, header);
      else if (header != nullptr) header->DeleteTree();
    }
    CatalogOpsOf(instance)->Release(instance);
  }
  m->SetCurrent(builtin);
  builtin->Activate();
  // The lists are sorted by name before the presets are added, so the sort covers only the class
  // entries.
  builtin->shaders->SortByName(kSortByName);
  builtin->lights->SortByName(kSortByName);
  LoadMaterialPresets();
  LoadLightPresets();
  // The fast renderer shares the library catalog's lists, record and instance.
  if (auto* zbuffer = static_cast<RenderCatalog*>(builtin->Clone()); zbuffer != nullptr) {
    zbuffer->SetName("ZBuffer");
    // The start succeeds even if the second catalog cannot be inserted; the clone is then deleted.
    if (CListInsertAt(m, zbuffer, 1) != 0) zbuffer->Delete();
  }
  // Published once at the end, when the classes, the presets and the second catalog are in place.
  m->Publish();
  AttachCatalogSurfaceShader();
  return 0;
}

// Can be called without a running manager, as the start itself does; the hooks and variables are
// then still reset.
void StopCatalogManager() {
  DetachCatalogSurfaceShader();
  if (gCatalogState.manager != nullptr) {
    CCatalog* m = gCatalogState.manager;
    // Cleared before the deletion, so that a lookup made while the catalogs go down finds no
    // manager instead of a half-deleted one.
    gCatalogState.manager = nullptr;
    // Has to come before Delete, which clears the builtin pointer as its first step.
    if (m->builtin != nullptr) m->builtin->UnbindLists();
    m->Delete();
  }
  InstallCatalogHooks(false);
  ForgetCatalogVariables();
}

// Gives an empty string if there is no script folder, which makes LoadPresetsOf return at once.
// With "/app/scripts" and no resource string 120 the result is "/app/scripts/Catalog/".
std::string DefaultCatalogFolder() {
  char script[1024] = {};
  GetAppScriptDir(script, sizeof script);
  if (script[0] == '\0') return {};
  std::string folder = script;
  if (folder.back() != '/') folder += '/';
  char sub[256] = {};
  UtlLoadString(120, sub, sizeof sub);
  folder += sub[0] != '\0' ? sub : "Catalog";
  return folder + "/";
}

std::string EffectiveCatalogFolder() {
  return gCatalogState.chosenFolder.empty() ? DefaultCatalogFolder() : gCatalogState.chosenFolder;
}

// Null or an empty path removes the choice, after which EffectiveCatalogFolder falls back to the
// default folder.
void SetChosenCatalogFolder(const char* path) {
  std::string folder = path != nullptr ? path : "";
  if (!folder.empty() && folder.back() != '/') folder += '/';
  if (folder.size() > 255) folder.resize(255);
  gCatalogState.chosenFolder = folder;
}

void ForgetChosenCatalogFolder() { gCatalogState.chosenFolder.clear(); }

void LoadMaterialPresets() {
  LoadPresetsOf(EffectiveCatalogFolder(), kTagMaterialShaderEntry, ".mat", kEntryMaterialPreset);
}

// Light presets come from the default folder even when the user has chosen another one; the choice
// applies to materials only.
void LoadLightPresets() { LoadPresetsOf(DefaultCatalogFolder(), kTagLightShaderEntry, ".lit", kEntryLightPreset); }

void ReloadMaterialPresets() {
  CCatalog* m = gCatalogState.manager;
  auto* first = m != nullptr ? static_cast<RenderCatalog*>(PtrListItemAt(m, 0)) : nullptr;
  if (first == nullptr || first->shaders == nullptr) return;
  // Runs backwards because a removal shifts the later items: taking out index 4 of 6 moves item 5
  // to 4, which has been visited already. Class entries stay, since only entries of preset origin
  // are removed.
  for (int32_t i = PtrListCount(first->shaders) - 1; i >= 0; --i) {
    auto* e = static_cast<RenderEntry*>(PtrListItemAt(first->shaders, i));
    if (e != nullptr && e->origin == kEntryMaterialPreset) first->shaders->RemoveItem(e);
  }
  LoadMaterialPresets();
  first->shaders->Publish();
}

void AddCatalogShader(RenderEntry* entry) {
  int32_t id[2] = {};
  if (entry == nullptr) return;
  entry->GetDictId(id);
  // An entry whose kind has no catalog is neither listed nor saved.
  RenderCatalog* c = FindCatalogByKind(id[0]);
  if (c == nullptr) return;
  c->AddShader(entry);
  // Saved to the folder LoadMaterialPresets reads, so the entry comes back at the next load.
  // Lights go to the default folder for the same reason.
  c->SaveShaderFile(entry, EffectiveCatalogFolder().c_str());
}

void AddCatalogLight(RenderEntry* entry) {
  int32_t id[2] = {};
  if (entry == nullptr) return;
  entry->GetDictId(id);
  RenderCatalog* c = FindCatalogByKind(id[0]);
  if (c == nullptr) return;
  c->AddLight(entry);
  c->SaveLightFile(entry, DefaultCatalogFolder().c_str());
}

// Both folders must end in a slash. A failure does not stop the loop: the remaining names are
// still tried, and the result is not 0 if at least one failed.
int32_t CopyTextureFiles(const std::string& destination, const std::string& source,
                         const std::vector<std::string>& names, std::vector<std::string>* failed) {
  int32_t last = 0;
  const int32_t stream = NewStream(kStreamFile);
  for (const std::string& name : names) {
    char unique[300] = {};
    std::snprintf(unique, sizeof unique, "%s", name.c_str());
    std::error_code ec;
    // The tests run in order and stop at the first failure, so without a stream every name is
    // listed as failed. The file is read under its own name and written under the unique one.
    // Passing ec makes copy_file return false instead of throwing.
    if (stream < 0 || SetStreamPath(stream, destination.c_str()) != 0 ||
        MakeValidUniqueName(stream, unique, sizeof unique) != 0 ||
        !std::filesystem::copy_file(source + name, destination + unique, ec)) {
      last = kStreamErrOpen;
      if (failed != nullptr) failed->push_back(name);
    }
  }
  if (stream >= 0) ReleaseStream(stream);
  return last;
}

void SetCatalogSlaveMode(bool on) { gCatalogState.slaveMode = on; }

std::string MissingTexturesText(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) {
    // Counts the separator only if a name is already there. A name that does not fit is skipped
    // and the search goes on: at 1000 characters a name of 30 would give 1032 and is left out,
    // while a following one of 10 gives 1012 and is taken.
    const size_t grown = text.size() + (text.empty() ? 0 : 2) + name.size();
    if (grown > 1023) continue;
    if (!text.empty()) text += ", ";
    text += name;
  }
  return text;
}

void ReportMissingTextures(const std::vector<std::string>& names) {
  if (gCatalogState.slaveMode || names.empty()) return;
  // Static because the error record holds a bare pointer to the characters, which must stay valid
  // after this function returns. The next report overwrites it.
  static std::string text;
  text = MissingTexturesText(names);
  ErrRecord record;
  record.severity = 2;
  record.code = 35;
  record.subcode = 35;
  record.flags = 128;
  record.text = text.c_str();
  ErrSet(11, &record);
  InvokeErrHandler();
}

void CatalogBeginEditTexture(CObject* element, int32_t kind) {
  if (element == nullptr) return;
  // The element is remembered by registry id and not by pointer, so CatalogEndEditTexture can look
  // it up again and skip it if the id yields nothing. A second begin replaces the first.
  gCatalogState.editedElement = RegisterObject(element);
  gCatalogState.editing = true;
  gCatalogState.editedKind = kind;
  // The state is complete before the editor opens. The edit counts as open even if no catalog of
  // this kind exists.
  if (RenderCatalog* c = FindCatalogByKind(kind)) c->EditTexture(element);
}

int32_t CatalogEndEditTexture(int32_t apply) {
  if (gCatalogState.editing && apply != 0) {
    auto* element = static_cast<CObject*>(ObjectFromId(gCatalogState.editedElement));
    // With apply 0, a vanished element or no catalog of the kind, nothing is handed over, but the
    // edit is still closed below.
    if (RenderCatalog* c = element != nullptr ? FindCatalogByKind(gCatalogState.editedKind) : nullptr)
      c->SyncTextureElement(element);
  }
  gCatalogState.editedElement = 0;
  gCatalogState.editedKind = 0;
  gCatalogState.editing = false;
  return 0;
}

bool CatalogEditingTexture() { return gCatalogState.editing; }

std::vector<std::string> CollectModelTextureNames(CObject* object) {
  std::vector<std::string> names;
  auto* model = dynamic_cast<CGModel*>(object);
  // An object that is not a model, null included, gives an empty list. Materials without a shader
  // or a plug-in entry contribute nothing.
  if (model == nullptr || model->materialGroup == nullptr) return names;
  for (TNode* c = model->materialGroup->firstChild; IsNodeLink(c); c = c->next) {
    auto* material = dynamic_cast<CGMaterial*>(c);
    const ShaderEntry* shader = material != nullptr ? material->shader : nullptr;
    if (const auto* entry = shader != nullptr ? dynamic_cast<const RenderEntry*>(shader->GetPluginEntry()) : nullptr)
      entry->CollectTextureNames(&names);
  }
  return names;
}

void ImportDocumentTextures(CObject* model, int32_t stream) {
  RenderCatalog* current = GetCurrentRenderer();
  // Without a current renderer, its texture list or a valid stream, the import ends silently and
  // reports nothing missing.
  if (current == nullptr || current->textures == nullptr || stream < 0) return;
  std::vector<std::string> missing;
  for (const std::string& name : CollectModelTextureNames(model)) {
    bool listed = false;
    for (int32_t i = 0; i < PtrListCount(current->textures) && !listed; ++i) {
      auto* item = static_cast<DDNode*>(PtrListItemAt(current->textures, i));
      char file[512] = {};
      const char* text = item != nullptr ? item->GetNameText() : nullptr;
      // The list holds map names, so each is turned into its file name before comparing. Case is
      // ignored: "Wood.tif" counts as listed for "wood.TIF".
      listed = text != nullptr && FileNameFromMapName(0, text, file) > 0 && strcasecmp(file, name.c_str()) == 0;
    }
    // A file the catalog folder holds already needs no copy.
    std::error_code ec;
    if (!listed && !std::filesystem::exists(DefaultCatalogFolder() + name, ec)) missing.push_back(name);
  }
  if (missing.empty()) return;
  // The document's folder ("/" ended); a stream of no folder (memory) has none.
  char folder[1024] = {};
  if (GetStreamPath(stream, folder, sizeof folder) != 0 || folder[0] == '\0') return;
  std::vector<std::string> failed;
  CopyTextureFiles(DefaultCatalogFolder(), folder, missing, &failed);
  InitMMaps();
  // Emptied and filled only after the copying, so that the new files can be found by the fill.
  current->ClearTextureList();
  current->FillTextureList();
  ReportMissingTextures(failed);
}
