#include "render/CatalogWords.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <string>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

#include "core/GlobVars.h"
#include "core/LnkTmplt.h"
#include "model/views/CGMaterial.h"
#include "model/document/CGModel.h"
#include "model/services/ModelHost.h"
#include "model/views/ShaderEntry.h"
#include "platform/korvath/ObjectRegistry.h"
#include "platform/korvath/Text.h"
#include "platform/win/CommonDialogs.h"
#include "platform/win/Gdi.h"
#include "platform/win/Win.h"
#include "render/CatalogManager.h"
#include "render/RendererFacade.h"
#include "render/RendererLibrary.h"
#include "render/plugin/PluginCatalog.h"
#include "script/Registration.h"

namespace {

bool gCatalogFolderChosen = false;

// The user's catalog folder: the material presets of the old one leave the shader
// list and those of the new one come in.
ScriptResult SelectMaterialCatalog(ScriptCall&) {
  char title[256] = {};
  UtlLoadString(2001, title, sizeof title);
  char display[MAX_PATH + 1] = {};
  const std::string start = EffectiveCatalogFolder();
  BROWSEINFO info;
  info.hwndOwner = GetModalParent();
  info.pszDisplayName = display;
  info.lpszTitle = title[0] != '\0' ? title : "Choose the catalog folder";
  info.ulFlags = BIF_RETURNONLYFSDIRS | BIF_EDITBOX;
  info.initialFolder = start.c_str();
  const PIDLIST chosen = SHBrowseForFolder(&info);
  if (chosen == 0) return {};
  char path[MAX_PATH + 1] = {};
  const BOOL ok = SHGetPathFromIDList(chosen, path);
  ILFree(chosen);
  if (!ok || path[0] == '\0') return {};
  SetChosenCatalogFolder(path);
  gCatalogFolderChosen = true;
  ReloadMaterialPresets();
  return {};
}

// 1 before any folder was chosen; then 1 when the chosen folder exists and may be
// written.
ScriptResult CatalogDirIsWritable(ScriptCall&) {
  if (!gCatalogFolderChosen) return ScriptLong(1);
  const std::string folder = EffectiveCatalogFolder();
  struct stat info {};
  if (stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return ScriptLong(0);
  return ScriptLong(access(folder.c_str(), W_OK) == 0 ? 1 : 0);
}

// ---- The final render's attributes ----

// The renderer catalog's "Quality" (0 to 4): from 1 on the picture is anti-aliased,
// finer with each step.
constexpr int32_t kRendererQualityField = 0x70000002;
constexpr int32_t kStyleAntiAlias = 0x100000;
constexpr int32_t kStyleTraceEdges = 0x10000;

// The current renderer catalog's final level and anti-aliasing; false without one.
bool CatalogFinalQuality(int32_t* level, bool* antiAlias) {
  RenderCatalog* current = GetCurrentRenderer();
  if (current == nullptr) return false;
  int32_t key[2];
  current->GetDictId(key);
  key[1] = kRendererQualityField;
  double quality = 0.0;
  if (current->GetAttribute(key, &quality, 0) == 0 || !std::isfinite(quality)) quality = 0.0;
  const auto steps = static_cast<int32_t>(std::lround(std::clamp(quality, 0.0, 4.0)));
  *antiAlias = steps >= 1;
  *level = std::max(1, steps);
  return true;
}

ScriptResult SetFinalAttrsWord(ScriptCall&) {
  CGModel* model = GetCurrentModel();
  if (model == nullptr) return {};
  int32_t attrs = 0, style = 0, level = 0;
  model->GetFinalAttrs(&attrs, &style, &level);
  bool antiAlias = false;
  if (CatalogFinalQuality(&level, &antiAlias)) {
    // Anti-aliasing follows the catalog both ways, so a lower quality turns it off.
    style = antiAlias ? (style | kStyleAntiAlias) : (style & ~kStyleAntiAlias);
    model->finalRenderLevel = level;
  }
  model->SetFinalAttrs(attrs, style, level);
  return {};
}

ScriptResult GetFinalAttrsWord(ScriptCall& call) {
  CGModel* model = GetCurrentModel();
  if (model == nullptr) return {};
  int32_t attrs = 0, style = 0, level = 0;
  model->GetFinalAttrs(&attrs, &style, &level);
  const int32_t out[4] = {attrs, (style & kStyleAntiAlias) != 0 ? 1 : 0, (style & kStyleTraceEdges) != 0 ? 1 : 0,
                          level == 0 ? 1 : level};
  for (int32_t i = 0; i < 4; ++i)
    if (!call.SetLongs(i, &out[i], 1)) return {};
  return {};
}

// ---- Renderer instances ----

// The instances scripts made: only these may a script release, so that a stray number
// never frees a render view's record. Those left at the end go with the words.
std::vector<MemHandle> gScriptRenderers;

ScriptResult NewRendererWord(ScriptCall&) {
  const MemHandle handle = RdrNew();
  if (handle != 0) gScriptRenderers.push_back(handle);
  return ScriptLong(static_cast<int32_t>(handle));
}
ScriptResult EnterRendererWord(ScriptCall& call) {
  RdrEnter(static_cast<MemHandle>(call.Long(0)));
  return {};
}
ScriptResult ExitRendererWord(ScriptCall& call) {
  RdrExit(static_cast<MemHandle>(call.Long(0)));
  return {};
}
ScriptResult ReleaseRendererWord(ScriptCall& call) {
  const auto handle = static_cast<MemHandle>(call.Long(0));
  const auto made = std::find(gScriptRenderers.begin(), gScriptRenderers.end(), handle);
  if (made == gScriptRenderers.end()) return {};
  gScriptRenderers.erase(made);
  RdrRelease(handle);
  return {};
}

// ---- The material preview ----

constexpr TypeTag kPreviewItemTemplateTag = MakeTag("ITMT");

// The live window of a pane template given to a word, 0 without one; the element
// into `element` when asked.
HWND PreviewPaneWindow(int32_t id, CObject** element = nullptr) {
  auto* object = static_cast<CObject*>(ObjectFromId(static_cast<ObjectId>(id)));
  auto* pane = object != nullptr && object->GetTag() == kPreviewItemTemplateTag ? dynamic_cast<LnkTmplt*>(object)
                                                                                : nullptr;
  CObject* instance = pane != nullptr ? pane->GetFirstInstance() : nullptr;
  const ModelDocumentOps* ops = GetModelDocumentOps();
  const HWND window =
      instance != nullptr && ops != nullptr && ops->paneWindow != nullptr ? ops->paneWindow(instance) : 0;
  if (element != nullptr) *element = window != 0 ? instance : nullptr;
  return window;
}

ScriptResult RegisterPreviewPaneWord(ScriptCall& call) {
  CObject* element = nullptr;
  if (PreviewPaneWindow(call.Long(0), &element) != 0) CatalogSetPreviewWindow(element);
  return {};
}

ScriptResult UnRegisterPreviewPaneWord(ScriptCall& call) {
  if (PreviewPaneWindow(call.Long(0)) != 0) CatalogClearPreviewWindow();
  return {};
}

// The material preview drawn by the current renderer: a plug-in render without a hook,
// with the model's settings, during which the material sends its shader.
void DrawMaterialPreview(CGModel* model, CGMaterial* material) {
  const RendererEntryTable* table = GetRendererEntryTable();
  RenderCatalog* catalog = GetCurrentRenderer();
  MemHandle info = catalog != nullptr ? catalog->infoHandle : 0;
  void* instance = catalog != nullptr ? catalog->GetInstance() : nullptr;
  const auto* glob = dynamic_cast<const RenderEntry*>(model->GetGlobSettings());
  int32_t local = 0;
  if (table != nullptr && table->BeginPlugInRender != nullptr)
    table->BeginPlugInRender(RdrGetCurrent(), info, instance, nullptr, glob != nullptr ? glob->GetEntryLong() : 0,
                             glob != nullptr ? glob->GetEntryHandle() : 0, &local);
  if (material->shader != nullptr) RdrSetShader(material->shader->Instance());
  if (table != nullptr && table->EndPlugInRender != nullptr)
    table->EndPlugInRender(RdrGetCurrent(), info, instance);
}

// A renderer of its own for a pane: current while the preview draws into the pane's
// device context, then closed and the previous renderer current again.
void PreviewInPane(CGModel* model, CGMaterial* material, HWND window) {
  RECT client{};
  const RendererEntryTable* table = GetRendererEntryTable();
  if (!GetClientRect(window, &client) || client.right <= client.left || client.bottom <= client.top ||
      table == nullptr || table->InitRendererTrue == nullptr)
    return;
  const MemHandle handle = MemNewHandle(kRendererRecordSize);
  if (handle == 0) return;
  table->InitRendererTrue(handle);
  auto* record = static_cast<Renderer*>(MemHandleLock(handle));
  Renderer* previous = RdrGetCurrent();
  if (record != nullptr) {
    RdrSetCurrent(record);
    const RdrRect rect{0, 0, client.right - client.left - 1, client.bottom - client.top - 1};
    RdrOpen(handle, 6000, &rect);
    if (RdrGetError() == 0) {
      const HDC dc = GetDC(window);
      RdrSetDC(dc);
      const double black[3] = {0.0, 0.0, 0.0};
      RdrSetBackColor(black);
      DrawMaterialPreview(model, material);
      RdrSetDC(0);
      ReleaseDC(window, dc);
    }
    RdrClearError();
    RdrClose(handle);
    RdrSetCurrent(previous);
    MemHandleUnlock(handle);
  }
  MemHandleRelease(handle);
}

ScriptResult PreviewCurrentMaterialWord(ScriptCall& call) {
  CGModel* model = GetCurrentModel();
  if (model == nullptr) return {};
  auto* material = dynamic_cast<CGMaterial*>(model->currentMaterial);
  const HWND window = PreviewPaneWindow(call.Long(0));
  if (call.Long(2) != 0) {
    if (material == nullptr) return {};
    if (window != 0)
      PreviewInPane(model, material, window);
    else
      DrawMaterialPreview(model, material);  // into the renderer's own context
    return {};
  }
  void* shader = material != nullptr && material->shader != nullptr ? material->shader->Instance() : nullptr;
  if (shader != nullptr) RdrSetShader(shader);
  const double black[3] = {0.0, 0.0, 0.0};
  RdrSetBackColor(black);
  const double colour[3] = {model->modelColor[0], model->modelColor[1], model->modelColor[2]};
  RdrSetBackColor(colour);
  if (shader != nullptr) RdrSetShader(shader);
  return {};
}

const ScriptNativeBinding kCatalogFolderWords[] = {
    {"SelectMaterialCatalog", SelectMaterialCatalog},
    {"CatalogDirIsWritable", CatalogDirIsWritable},
    {"SetFinalAttrs", SetFinalAttrsWord},
    {"GetFinalAttrs", GetFinalAttrsWord},
    {"PreviewCurrentMaterial", PreviewCurrentMaterialWord},
    {"NewRenderer", NewRendererWord},
    {"EnterRenderer", EnterRendererWord},
    {"ExitRenderer", ExitRendererWord},
    {"ReleaseRenderer", ReleaseRendererWord},
    {"RegisterPreviewPane", RegisterPreviewPaneWord},
    {"UnRegisterPreviewPane", UnRegisterPreviewPaneWord},
};

}  // namespace

void InstallCatalogWords() {
  gCatalogFolderChosen = false;
  BindScriptNatives(kCatalogFolderWords, static_cast<int32_t>(std::size(kCatalogFolderWords)));
}

void RemoveCatalogWords() {
  UnbindScriptNatives(kCatalogFolderWords, static_cast<int32_t>(std::size(kCatalogFolderWords)));
  // A script's instance was never opened: its record holds nothing of the renderer's.
  for (MemHandle handle : gScriptRenderers)
    if (MemHandleValid(handle)) MemHandleRelease(handle);
  gScriptRenderers.clear();
  gCatalogFolderChosen = false;
  ForgetChosenCatalogFolder();
}

int32_t StartProgramCatalogs() {
  RegisterRenderEntryClasses();
  if (PluginSession() == nullptr) {
    std::fprintf(stderr, "zentora: no plug-in session: the render catalogs are not built\n");
    return -1;
  }
  // Without the renderer library there is no renderer to catalog, and its absence
  // has been reported already.
  const RendererEntryTable* table = GetRendererEntryTable();
  if (table == nullptr || table->QueryRendererInfo == nullptr) {
    std::fprintf(stderr, "zentora: no renderer library: the render catalogs are not built\n");
    return -1;
  }
  // The plug-ins' definitions live in the description's dynamic dictionary; a
  // start without a description (reported already) has none.
  if (GetDynamicsDict() == nullptr) {
    std::fprintf(stderr, "zentora: no dictionary for the plug-ins' definitions: the render catalogs are not built\n");
    return -1;
  }
  if (BuildShadingLists(PluginSession()) != 0) return -1;
  if (StartCatalogManager() != 0) {
    std::fprintf(stderr, "zentora: the render catalogs could not be built\n");
    return -1;
  }
  return 0;
}

void StopProgramCatalogs() {
  StopCatalogManager();
  FreeShadingLists();
}
