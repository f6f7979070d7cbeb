#pragma once
// What the document model asks of the subsystems above it: the renderer's presence,
// the facet level of the surfaces, grid rebuilding for new ruler units, the default
// text font of the text module and the program's preferences. Each installs its
// part when it starts; until then the model works alone: a renderer is assumed
// present, the facet level is interactive, nothing is rebuilt and preferences keep
// the model's own values.
//
// The sections of the model record that belong to other parts of the model (time
// base, working plane, picture, layers, renderer list, render settings, watch links)
// are written and read by their owners through one table per section; the layers
// and watch links are owned inside the model and are its defaults. A section
// with no owner installed is written and read in its stored layout by a stand-in
// that keeps what it read (ModelSections.h); the renderer list then writes an
// empty list.

#include <cstdint>

class CObject;

struct ModelHostOps {
  int32_t (*hasCurrentRenderer)();
  // 0 interactive, 1 final.
  int32_t (*facetLevel)();
  void (*rebuildGridsForUnits)();
  // The face name of the default text font into a buffer of `size` bytes; 0 when none.
  int32_t (*defaultTextFont)(char* faceName, int32_t size);
  // 1 when the preference exists (then out holds it).
  int32_t (*preferenceInt)(const char* name, int32_t* out);
  int32_t (*preferenceReal)(const char* name, double* out);
  int32_t (*preferenceText)(const char* name, char* out, int32_t size);
  void (*setPreferenceText)(const char* name, const char* text);
  // Shows a text in the main frame's status bar at once; null while there is none.
  void (*showStatusText)(const char* text);
  // Activates the document view of a render view (after a read).
  void (*activateDocView)(CObject* renderView);
  // Invalidates the model's window (a rectangle, or all of it when null) without
  // erasing and paints it at once.
  void (*invalidateWindow)(uint32_t window, const int32_t* rect);
  // The urgent help text of the main frame (null: none).
  void (*setUrgentHelp)(const char* text);
  // The device context of the pane being drawn (the script's drawing pane), 0 when
  // none.
  uint32_t (*drawingPaneDC)();
  // A point of the window's client area to the rendered image (by its scroll origin).
  void (*adjustMousePoint)(uint32_t window, int32_t* point);
  // Moves a device context's viewport origin; the old origin into `old` when given.
  void (*setViewportOrigin)(uint32_t dc, int32_t x, int32_t y, int32_t* old);
  // Whether the active document's active view draws in the window.
  int32_t (*isActiveViewWindow)(uint32_t window);
  void (*beep)();
  // The window's own device context for drawing outside a paint, and its release.
  uint32_t (*getWindowDC)(uint32_t window);
  void (*releaseWindowDC)(uint32_t window, uint32_t dc);
  // Joined lines through `count` pixels (x, y pairs) on the context, in the colour
  // of a tool's outline.
  void (*drawPolyline)(uint32_t dc, const int32_t* points, int32_t count);
  // The window a render view draws in (the pane of the document view that shows it),
  // 0 when no view shows it.
  uint32_t (*renderViewWindow)(CObject* renderView);
};

// What the model asks of the parts that grow around it: cameras, textures and the
// time base. Each part fills its entries when it starts; an empty entry does nothing.
struct ModelPeerOps {
  // Cuts the links a half-read tree may hold across it (a light object's link to
  // its light, a curve's link to its owning surface) before the tree is deleted.
  void (*cutHalfReadLinks)(CObject* model);
  // The texture files the document names, resolved against the input stream.
  void (*resolveTextureFiles)(CObject* model, int32_t stream);
  void (*rebindAllTextures)();
  void (*unbindAllTextures)();
  // With views frozen: the first view that shows its camera keeps it, the cameras
  // of the others go, and a default camera is made when no view shows one.
  void (*setUpCamerasAfterRead)(CObject* model);
  // The global time becomes the current time of the model's time base.
  void (*takeGlobalTime)(CObject* model);
  void (*rebuildShownLayerList)(CObject* model);
  void (*refreshTimeControls)();
  // The symbol kind of a light object (0 not known, 1 other light, 2 not drawn,
  // 3 point, 4 spot light).
  int32_t (*lightSymbolKind)(CObject* lightObject);
  // A watch link has turned the watcher: views follow their cameras (the watcher's
  // own, else the first below it) and an owner's profile curve is marked changed.
  void (*followWatchTurn)(CObject* watcher);
  // The model's ruler publishes its unit name in "RulerUnits" (activation), or
  // takes it away (deactivation).
  void (*activateRuler)(CObject* model);
  void (*deactivateRuler)(CObject* model);
};

// What the model's document words ask of the documents and their windows (the
// application installs it). Without it a model has no document views, nothing is
// announced, a pane has no window and no memory warning is asked.
struct ModelDocumentOps {
  // The document views of the active document when the model is its model, else 0.
  int32_t (*countDocViews)(CObject* model);
  // Announces the active document in "gDocMessageNote" (1 before a change, 2 after).
  void (*broadcastDocMessage)(int32_t code);
  // The window of a pane template's live instance; 0 without one.
  uint32_t (*paneWindow)(CObject* instance);
  // The active document's active view: its frame follows its client area.
  void (*fitFrameToClient)();
  // Asks whether an image of `estimateMB` may be made with `halfPhysicalMB` at hand;
  // non-zero: stop.
  int32_t (*imageSizeMemoryWarning)(int32_t halfPhysicalMB, int32_t estimateMB);
};
const ModelDocumentOps* SetModelDocumentOps(const ModelDocumentOps* ops);
const ModelDocumentOps* GetModelDocumentOps();

// The document views of the active document, for the words that lay them out.
struct DocViewLayoutOps {
  // How many views the active document has (0 without one).
  int32_t (*count)();
  // Activates the document's view at the index (0 the first) and answers its render
  // view; null when there is no such view or it has none.
  CObject* (*activate)(int32_t index);
  // Every view of the active document takes its name as title.
  void (*retitle)();
};
const DocViewLayoutOps* SetDocViewLayoutOps(const DocViewLayoutOps* ops);
const DocViewLayoutOps* GetDocViewLayoutOps();

// The memory the process may still take (available physical plus swap) and the
// total physical memory, in bytes.
void ModelMemoryStatus(int64_t* available, int64_t* totalPhysical);

enum ModelSection : int32_t {
  kSectionTimeBase,
  kSectionWorkPlane,
  kSectionPicture,
  kSectionLayers,
  kSectionRendererList,
  kSectionRenderSettings,
  kSectionWatchLinks,
  kSectionCount
};

// Write and read of one section on the current streams; 0 or non-zero with an
// error pending. Read is given the version of the stream being read (the owner
// gates its own old forms).
struct ModelSectionOps {
  int32_t (*write)(CObject* model);
  int32_t (*read)(CObject* model, int32_t version);
};

// Each answers what it replaces; null removes it.
const ModelHostOps* SetModelHostOps(const ModelHostOps* ops);
const ModelHostOps* GetModelHostOps();
const ModelPeerOps* SetModelPeerOps(const ModelPeerOps* ops);
const ModelPeerOps* GetModelPeerOps();
const ModelSectionOps* SetModelSectionOps(ModelSection section, const ModelSectionOps* ops);
const ModelSectionOps* GetModelSectionOps(ModelSection section);

int32_t HostHasCurrentRenderer();
// ShowStatusMessage: resource string id (at most 64 characters), the suffix, cut to
// 63 characters, in the status bar; nothing without a main frame.
void ShowStatusMessage(int32_t id, const char* suffix);
// A prompt's text (group, number), its caption markup filtered, as urgent help;
// ClearUrgentHelp takes it away. Nothing without a main frame.
void SetUrgentHelpFromPrompt(int16_t group, int16_t number);
void ClearUrgentHelp();
int32_t HostFacetLevel();
// The window the render view draws in; 0 without a host or a view that shows it.
uint32_t HostRenderViewWindow(CObject* renderView);
// The process-wide short-write flag: while set, surface writers leave their cached
// meshes out of the document.
int32_t GetShortWrite();
void SetShortWrite(int32_t flag);

// Calls a peer entry when one is installed and filled.
template <class F, class... Args>
void CallPeer(F ModelPeerOps::*entry, Args... args) {
  const ModelPeerOps* ops = GetModelPeerOps();
  if (ops != nullptr && ops->*entry != nullptr) (ops->*entry)(args...);
}

// The printable area {0, 0, right, bottom} in device pixels and the resolutions of
// the printer pages are laid out for; false without a printer. The application
// installs it.
using PrinterPageSource = bool (*)(int32_t* printable, int32_t* dpiX, int32_t* dpiY);
PrinterPageSource SetPrinterPageSource(PrinterPageSource source);
bool GetPrinterPage(int32_t* printable, int32_t* dpiX, int32_t* dpiY);
