#include "program/ProgramModules.h"

#include <iterator>

#include "interchange/AnimationDisk.h"
#include "anim/AnimationModule.h"
#include "anim/Behaviour.h"
#include "anim/CGTimeBase.h"
#include "anim/Playback.h"
#include "anim/TrackPaths.h"
#include "anim/TrackTools.h"
#include "anim/TransformKeys.h"
#include "anim/MotionPaths.h"
#include "core/BlockUndo.h"
#include "core/PropertyList.h"
#include "interchange/DxfWriter.h"
#include "model/editing/UndoRecords.h"
#include "app/Accelerator.h"
#include "app/AppUtilities.h"
#include "app/Applicat.h"
#include "app/DictEditor.h"
#include "app/DocImportExport.h"
#include "app/EDocumnt.h"
#include "app/MainFrame.h"
#include "app/MovieCodecDialog.h"
#include "app/ModuleSeams.h"
#include "app/PanelStack.h"
#include "app/Prompt.h"
#include "app/Splash.h"
#include "app/ToolSpaceEnclosure.h"
#include "app/TraceSettings.h"
#include "app/Preferences.h"
#include "app/UIDescription.h"
#include "core/FuncChore.h"
#include "interchange/DriverTables.h"
#include "interchange/GeometryBuilder.h"
#include "interchange/PluginScene.h"
#include "interchange/MetafileReader.h"
#include "interchange/ModelPrint.h"
#include "interchange/Text3D.h"
#include "interchange/MovieOutput.h"
#include "curves/CArc.h"
#include "curves/CCurve.h"
#include "curves/ControlPointUndo.h"
#include "curves/CurveObjects.h"
#include "curves/CurveSnapOps.h"
#include "curves/CurveWords.h"
#include "curves/GGeoView.h"
#include "curves/SceneObjects.h"
#include "model/document/CGModel.h"
#include "model/editing/CWorkPlane.h"
#include "netrender/front/NetFrontEnd.h"
#include "netrender/front/NetQueueWindow.h"
#include "model/services/ModelHost.h"
#include "model/words/SelectionWords.h"
#include "model/editing/Snapping.h"
#include "platform/korvath/Text.h"
#include "platform/korvath/VarSet.h"
#include "platform/win/Win.h"
#include "render/CatalogManager.h"
#include "render/CatalogWords.h"
#include "render/RenderCatalog.h"
#include "render/ModelRenderServices.h"
#include "render/plugin/PluginCatalog.h"
#include "render/plugin/RuvHostClasses.h"
#include "script/Intrprt.h"
#include "script/Registration.h"
#include "script/ScriptFile.h"
#include "surfaces/patches/SurfaceLevelWords.h"
#include "surfaces/patches/CPatchSurf.h"
#include "surfaces/SurfaceObjects.h"
#include "surfaces/SurfaceSnapOps.h"
#include "surfaces/trims/TrimCurve.h"
#include "ui/ElementFactory.h"
#include "ui/ElementWords.h"
#include "ui/EScore.h"
#include "ui/CRuler.h"
#include "ui/ETexMap.h"
#include "ui/ETool.h"
#include "ui/StatusWords.h"
#include "ui/ToolUIWords.h"

namespace {

// A key as the keyboard has it now (drags and probes run outside the message loop).
int32_t KeyDownNow(int32_t key) { return (GetAsyncKeyState(key) & 0x8000) != 0 ? 1 : 0; }

ModuleSeams gProgramSeams{};

// ---- Main frame, menus, modal panels and accelerators ----
CObject* CreateMainFrameEntry(Bureaucr* app, const char* title) { return CreateDesktop(app, title); }
HWND MainFrameWindowEntry(CObject* frame) {
  auto* d = dynamic_cast<PDesktop*>(frame);
  return d != nullptr ? d->window : 0;
}
void ShowMainFrameEntry(CObject* frame, int32_t zoomed) {
  if (HWND w = MainFrameWindowEntry(frame); w != 0) {
    ShowWindow(w, zoomed != 0 ? SW_SHOWMAXIMIZED : SW_SHOW);
    UpdateWindow(w);
  }
}
void HideMainFrameEntry(CObject* frame) {
  if (HWND w = MainFrameWindowEntry(frame); w != 0) ShowWindow(w, SW_HIDE);
}
void PaintMainFrameEntry(CObject* frame) {
  if (HWND w = MainFrameWindowEntry(frame); w != 0) UpdateWindow(w);
}
void DeleteMainFrameEntry(CObject* frame) {
  if (frame != nullptr) frame->Delete();
}
void ShowStatusTextEntry(int32_t stringId) { ShowStatusString(stringId); }
// 0 normal, 1 UI-edit; embedding keeps the normal menus.
void SetMenusModeEntry(int32_t mode) { SetEditMenus(mode == 1 ? 1 : 0); }
int32_t IsModalPanelOpenEntry() { return IsModalPanelOpen() ? 1 : 0; }
// The main frame's strip is framed by the frame itself.
void SetEnclosureDrawsFrameEntry() { SetEnclosureDrawsFrame(0); }

void FillMainFrameEntries(ModuleSeams& s) {
  s.createMainFrame = &CreateMainFrameEntry;
  s.mainFrameWindow = &MainFrameWindowEntry;
  s.showMainFrame = &ShowMainFrameEntry;
  s.hideMainFrame = &HideMainFrameEntry;
  s.paintMainFrame = &PaintMainFrameEntry;
  s.deleteMainFrame = &DeleteMainFrameEntry;
  s.showStatusText = &ShowStatusTextEntry;
  s.flushStatusText = &FlushStatusText;
  s.setMenusMode = &SetMenusModeEntry;
  s.panelStackInit = &PanelStackInit;
  s.panelStackFree = &PanelStackFree;
  s.matchAccelerator = &MatchAccelerator;
  s.panelPreTranslateMessage = &PanelPreTranslateMessage;
  s.isModalPanelOpen = &IsModalPanelOpenEntry;
  s.setEnclosureDrawsFrame = &SetEnclosureDrawsFrameEntry;
  s.createSplash = &ShowSplash;
  s.deleteSplash = &DeleteSplash;
}

// ---- Preferences, documents and the document template ----
void SeamCreateCatalogsAndPrefs() {
  CreateCatalogsAndPrefs();
  StartProgramCatalogs();
  // The render node was made before the preferences were read.
  ReadNetRenderPrefs();
}
void SeamFreeCatalogsAndPrefs() {
  StopProgramCatalogs();
  // The documents went with their views when the template tree was deleted.
  StopDocuments();
  FreeCatalogsAndPrefs();
}
void SeamCopyPrefGlobals() {
  // Animated visibility lives with the behaviours: it takes the stored value, and keeps
  // its own when the preferences do not name it.
  PrefGlobals& globals = GetPrefGlobals();
  globals.animateVisibility = GetAnimateVisibility();
  CopyPrefGlobals();
  SetAnimateVisibility(globals.animateVisibility);
}
CObject* SeamCreateTemplate(uint32_t tag) { return UITemplateFactory(tag); }
int32_t SeamOpenDocument(CObject* root, const char* file) {
  // The documents join the program once the shared variables exist.
  StartDocuments();
  return AppOpenDocument(root, file);
}

void FillDocumentEntries(ModuleSeams& s) {
  s.createCatalogsAndPrefs = &SeamCreateCatalogsAndPrefs;
  s.freeCatalogsAndPrefs = &SeamFreeCatalogsAndPrefs;
  s.copyPrefGlobals = &SeamCopyPrefGlobals;
  s.createTemplate = &SeamCreateTemplate;
  s.openDocument = &SeamOpenDocument;
}

// ---- The tools' words of the interface elements: tools, pointer, panes and rulers ----
void FillToolWordEntries(ModuleSeams& s) {
  s.bindToolWords = &InstallToolUIWords;
  s.unbindToolWords = &UninstallToolUIWords;
}

// ---- Curves: the curve objects, their conversions and the Bezier module ----
void FillCurveEntries(ModuleSeams& s) {
  s.startArcModule = &StartArcModule;
  s.quitArcModule = &QuitArcModule;
  s.startBezierModule = [] {
    StartCurveObjects();
    InstallCurveWords();
    // The break key of handle dragging, as the keyboard has it now.
    SetCurveKeyTest(&KeyDownNow);
  };
  s.quitBezierModule = [] {
    SetCurveKeyTest(nullptr);
    RemoveCurveWords();
    QuitCurveObjects();
  };
}

// ---- Interchange: the geometry builder's tables ----
void FillInterchangeEntries(ModuleSeams& s) {
  s.installGeometryBuilder = [] {
    InstallGeometryBuilder();
    // Scenes through plug-ins: the host's sink and the geometry the export sends.
    InstallPluginScene();
    // The option key of the DXF import (F3), as the keyboard has it now.
    SetDriverOptionKeyProbe([] { return KeyDownNow(VK_F3) != 0; });
  };
  // 3D text and model printing.
  s.textOutlineModuleStart = [] {
    InitTextOutlines();
    InstallTextWords();
    InstallModelPrinting();
    // Metafile text becomes 3D text.
    SetMetafileTextSink(&PlaceMetafileText);
  };
  s.quitTextOutlineModule = [] {
    SetMetafileTextSink(nullptr);
    RemoveModelPrinting();
    RemoveTextWords();
  };
  // Movies: the program writes its AVI files itself; the user picks the compressor.
  s.checkVideoLibrary = []() -> int32_t {
    SetMovieCodecChooser(&ChooseMovieCodec);
    return CheckVideoLibrary();
  };
  // The DXF writer's work block goes at shut-down.
  s.dxfFreeDriverData = &DxfFreeDriverData;
  s.stopVideoSupport = [] {
    SetMovieCodecChooser(nullptr);
    UnloadVideoLibrary();
  };
}

// ---- Snapping and the working plane ----
// The snap reads the keyboard as it is now and reaches the curves through their
// snap entries; the working plane takes AutoWPtoView from the preferences.
void FillSnappingEntries(ModuleSeams& s) {
  s.startSnapping = [] {
    StartWorkPlanes();
    StartSnapping();
    SetSnapKeyTest(&KeyDownNow);
    InstallCurveSnapOps();
    InstallSurfaceSnapOps();
  };
  s.quitSnapping = [] {
    RemoveSurfaceSnapOps();
    RemoveCurveSnapOps();
    SetSnapKeyTest(nullptr);
    QuitSnapping();
    QuitWorkPlanes();
  };
}

// ---- Animation ----
// Playback shows its frames from an idle chore of the main loop; the chore stays
// with the application and does nothing while nothing plays.
KeptObject<FuncChore> gPlaybackChore;

void PlaybackChore(void*) { PlaybackIdleStep(); }

void StartPlaybackClock() {
  if (gPlaybackChore != nullptr) return;
  FuncChore* chore = NewFuncChore(&PlaybackChore, nullptr);
  if (chore == nullptr) return;
  AppAddIdleChore(chore);
  gPlaybackChore = chore;
}
// "UseFastUpdateMode": playback steps evaluate only the objects that move.
int32_t PlaybackFastUpdate() {
  int32_t fast = 0;
  if (MemHandle prefs = GetPrefs(); prefs == 0 || GetVarValue(prefs, "UseFastUpdateMode", kVarINTR, &fast) != 0) fast = 0;
  return fast;
}
const PlaybackClockOps kPlaybackClock{&StartPlaybackClock, &PlaybackFastUpdate};

// The interface's time fields and time bars follow a new frame rate or time mode.
void RunUpdateTimeControls() {
  if (!IntrprtIsRunning()) return;
  if (const uint32_t word = IntrprtFindWord("UpdateTimeControls"); word != 0) IntrprtRunWord(word);
}

// Rendering to disk shows its frames in the status line's progress gauge.
ProgressScope gAnimDiskScope;
const AnimDiskProgress kAnimDiskProgress{[] { ProgressBegin(&gAnimDiskScope); },
                                         [](const char* text) { ProgressSetText(&gAnimDiskScope, text); },
                                         [](int32_t percent) { ProgressSetValue(&gAnimDiskScope, percent); },
                                         [] { ProgressEnd(&gAnimDiskScope); }};

void StartAnimationTime() {
  StartAnimation();
  // Rendering an animation to disk is output: its words come with the animation's.
  InstallAnimationDiskWords();
  SetAnimDiskProgress(&kAnimDiskProgress);
  ResetGlobalTime();
  SetPlaybackClockOps(&kPlaybackClock);
  SetTimeControlsRefresher(&RunUpdateTimeControls);
}

void FillAnimationEntries(ModuleSeams& s) { s.resetGlobalTime = &StartAnimationTime; }

// ---- Trace settings and the script files' settings ----
void FillTraceEntries(ModuleSeams& s) {
  s.loadTraceSettings = &LoadTraceSettings;
  s.saveTraceSettings = &SaveTraceSettings;
  s.refreshTraceWindow = &RefreshTraceWindow;
  s.resetScriptFileSettings = &ResetScriptFileSettings;
}

// ---- Plug-ins: the plug-in session and its registry ----
void FillPluginEntries(ModuleSeams& s) {
  s.buildPluginCatalog = BuildPluginCatalog;
  s.freePluginCatalog = FreePluginCatalog;
  s.rendererCallback = HostRendererCallback;
}

// ---- Scene objects: cameras, light objects, the axis and their tool words ----
// They start and stop with the curve objects they are built on; their words are
// bound by name with the curve words, and the model sets its cameras up after a
// read through its peer table.
void (*gCurveStart)() = nullptr;
void (*gCurveQuit)() = nullptr;
ModelPeerOps gModelPeers{};
// The selection words count cameras by their shown flag.
const SelectionKindOps kSelectionKinds{
    [](CGObj* object) {
      const auto* camera = dynamic_cast<GGeoView*>(object);
      return camera == nullptr ? -1 : ((camera->cameraFlags & kCameraShown) != 0 ? 1 : 0);
    },
    // A trim curve or chain that is neither closed nor closed on its surface.
    [](CGObj* object) -> int32_t {
      auto* trim = dynamic_cast<CTrimCurve*>(object);
      return trim != nullptr && trim->IsClosed() == 0 && trim->IsClosedOnSurface() == 0 ? 1 : 0;
    },
    // Motion paths: whether the object may show one (which 1) or has a position track
    // (which 0), and whether it shows one.
    [](CGObj* object, int32_t which) { return CanShowObjectPath(object, which); },
    [](CGObj* object) { return IsObjectPathShown(object); },
    [](CGObj* object) -> int32_t {
      auto* curve = dynamic_cast<CCurve*>(object);
      return curve != nullptr && curve->ownerRole == kRoleMotionPath ? 1 : 0;
    }};

// The catalogs' texture editor reads and sets the texture of the texture-map element.
const TextureElementOps kTextureElements{
    [](CObject* element, int32_t* kind, char* name) -> int32_t {
      auto* texture = dynamic_cast<ETexMap*>(element);
      if (texture == nullptr) return 0;
      texture->GetTextureMap(kind, name);
      return 1;
    },
    [](CObject* element, const char* name, int32_t kind) {
      if (auto* texture = dynamic_cast<ETexMap*>(element)) texture->SetTextureMap(name, kind);
    },
};
static_assert(kTexMapNameSize == kTextureNameSize);

// The model's peers above the scene objects: textures through the catalogs, the
// time base's current time and the time controls, and the ruler's unit name.
void FillModelPeers(ModelPeerOps* peers) {
  peers->rebindAllTextures = &RebindModelTextures;
  peers->resolveTextureFiles = &ImportDocumentTextures;
  peers->takeGlobalTime = [](CObject* model) {
    if (CGTimeBase* base = TimeBaseOf(dynamic_cast<CGModel*>(model))) base->SetCurrent(GetGlobalTime());
  };
  peers->refreshTimeControls = &RefreshTimeControls;
  peers->activateRuler = [](CObject* model) {
    if (auto* m = dynamic_cast<CGModel*>(model)) CRuler(m->ruler).PublishUnitName();
  };
  peers->deactivateRuler = [](CObject* model) {
    if (auto* m = dynamic_cast<CGModel*>(model)) CRuler(m->ruler).ClearUnitName();
  };
}

void FillSceneObjectEntries(ModuleSeams& s) {
  gCurveStart = s.startBezierModule;
  gCurveQuit = s.quitBezierModule;
  s.startBezierModule = [] {
    if (gCurveStart != nullptr) gCurveStart();
    StartSceneObjects();
    SetSelectionKindOps(&kSelectionKinds);
    gModelPeers = ModelPeerOps{};
    FillSceneObjectPeers(&gModelPeers);
    FillModelPeers(&gModelPeers);
    SetModelPeerOps(&gModelPeers);
  };
  s.quitBezierModule = [] {
    SetModelPeerOps(nullptr);
    SetSelectionKindOps(nullptr);
    QuitSceneObjects();
    if (gCurveQuit != nullptr) gCurveQuit();
  };
}

// ---- Surface objects: the grids (the working plane's and the ground plane's too) ----
void (*gSurfaceBelowStart)() = nullptr;
void (*gSurfaceBelowQuit)() = nullptr;

// The model's polygon and patch counts ask the surfaces.
const ObjectCountOps kSurfaceCounts = {
    [](CGObj* o) {
      auto* surface = dynamic_cast<CSurface*>(o);
      return surface != nullptr ? surface->CountPolygons() : 0;
    },
    [](CGObj* o) {
      auto* surface = dynamic_cast<CPatchSurf*>(o);
      return surface != nullptr ? surface->CountBezierPatches() : 0;
    },
};

void FillSurfaceObjectEntries(ModuleSeams& s) {
  gSurfaceBelowStart = s.startBezierModule;
  gSurfaceBelowQuit = s.quitBezierModule;
  s.startBezierModule = [] {
    if (gSurfaceBelowStart != nullptr) gSurfaceBelowStart();
    StartSurfaceObjects();
    SetObjectCountOps(&kSurfaceCounts);
    SetBuilderSurfaceMaker(&MakeImportedPatchSurface);
  };
  s.quitBezierModule = [] {
    SetObjectCountOps(nullptr);
    SetBuilderSurfaceMaker(nullptr);
    QuitSurfaceObjects();
    if (gSurfaceBelowQuit != nullptr) gSurfaceBelowQuit();
  };
}

// ---- Selection and views: the zoom's option key (F3), automatic keys of drags ----
int32_t OptionKeyDown() { return (GetKeyState(VK_F3) & 0x8000) != 0 ? 1 : 0; }

const AutoKeyUndoOps* gAutoKeyUndoBefore = nullptr;

// ---- The plug-ins' progress: the status line's gauge with the prompt's text ----
ProgressScope gPluginScopes[8];
bool gPluginScopeOpen[8] = {};

uint32_t PluginProgressBegin(int32_t group, int32_t index) {
  for (uint32_t i = 0; i < std::size(gPluginScopes); ++i) {
    if (gPluginScopeOpen[i]) continue;
    gPluginScopeOpen[i] = true;
    ProgressBegin(&gPluginScopes[i]);
    char text[256] = {};
    PromptHookText(text, static_cast<int16_t>(group), static_cast<int16_t>(index), 0);
    if (text[0] != '\0') ProgressSetText(&gPluginScopes[i], text);
    return i + 1;
  }
  return 0;
}
void PluginProgressSet(uint32_t scope, int32_t value) {
  if (scope >= 1 && scope <= std::size(gPluginScopes) && gPluginScopeOpen[scope - 1])
    ProgressSetValue(&gPluginScopes[scope - 1], value);
}
void PluginProgressEnd(uint32_t scope) {
  if (scope < 1 || scope > std::size(gPluginScopes) || !gPluginScopeOpen[scope - 1]) return;
  gPluginScopeOpen[scope - 1] = false;
  ProgressEnd(&gPluginScopes[scope - 1]);
}
void InstallPluginProgress(bool on) {
  HostClassServices host = GetHostClassServices();
  host.progressBegin = on ? &PluginProgressBegin : nullptr;
  host.progressSet = on ? &PluginProgressSet : nullptr;
  host.progressEnd = on ? &PluginProgressEnd : nullptr;
  SetHostClassServices(host);
}

// ---- Undo records: the tracks' path curves and the curves' control points (the surfaces'
// fields come with the surface objects, when the Bezier module starts) ----
void InstallUndoRecordTables() {
  InstallTrackPathOps();
  InstallControlPointOps();
}
void RemoveUndoRecordTables() {
  RemoveControlPointOps();
  RemoveTrackPathOps();
}

// ---- Animation: the settings it keeps among the preferences ----
void StoreAnimPreference(const char* name, int32_t value) {
  if (const MemHandle prefs = GetPrefs(); prefs != 0) SetVarValue(prefs, name, kVarINTR, &value);
}

}  // namespace

void InstallProgramModules() {
  gProgramSeams = ModuleSeams{};
  SetAnimPreferenceWriter(&StoreAnimPreference);
  FillMainFrameEntries(gProgramSeams);
  FillDocumentEntries(gProgramSeams);
  FillToolWordEntries(gProgramSeams);
  FillCurveEntries(gProgramSeams);
  FillInterchangeEntries(gProgramSeams);
  FillSnappingEntries(gProgramSeams);
  FillAnimationEntries(gProgramSeams);
  FillTraceEntries(gProgramSeams);
  FillPluginEntries(gProgramSeams);
  InstallCatalogWords();
  SetTextureElementOps(&kTextureElements);
  FillSceneObjectEntries(gProgramSeams);
  FillSurfaceObjectEntries(gProgramSeams);
  FillNetRenderEntries(gProgramSeams);
  SetModuleSeams(&gProgramSeams);
  // Dropped files of the format plug-ins' kinds, and the render folder's chooser.
  InstallImportPlugInLists(true);
  SetNetFolderChooser(&ChooseFolder);
  // The interface elements: element kinds not in the program yet are refused.
  InstallUIElementFactory();
  BindElementWords();
  BindStatusWords();
  InstallScoreWords();
  BindNetRenderWords();
  // The revert step of the tools.
  InstallTools();
  // Selection and views.
  InstallTransformKeys(&OptionKeyDown);
  // The property dialog of the data dictionary's entries.
  InstallDictEditor(true);
  InstallUndoRecordTables();
  InstallPluginProgress(true);
  // A change keyed automatically is one undo step with the value it replaced.
  gAutoKeyUndoBefore = InstallAutoKeyUndo([](DDNode* node, int32_t kind, int32_t id, int32_t qualifier) {
    RecordAttributeUndo(node, kind, id, qualifier);
  });
}

void RemoveProgramModules() {
  RemoveAnimationDiskWords();
  InstallPluginProgress(false);
  SetAutoKeyUndoOps(gAutoKeyUndoBefore);
  gAutoKeyUndoBefore = nullptr;
  InstallDictEditor(false);
  SetAnimPreferenceWriter(nullptr);
  RemoveUndoRecordTables();
  SetDriverOptionKeyProbe(nullptr);
  RemoveTransformKeys();
  UnbindStatusWords();
  RemoveScoreWords();
  UnbindNetRenderWords();
  UnbindElementWords();
  ResetToolState();
  RemoveUIElementFactory();
  RemoveCatalogWords();
  SetTextureElementOps(nullptr);
  SetNetFolderChooser(nullptr);
  InstallImportPlugInLists(false);
  SetModuleSeams(nullptr);
}
