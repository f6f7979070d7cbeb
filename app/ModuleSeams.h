#pragma once
// The modules that start-up and the main loop call but that are not part of the
// program yet (plug-in catalog, main frame, splash, modal panels, accelerators,
// catalogs and preferences, trace settings, network rendering, video, OLE, the
// geometry builders, the curve work handles, 3D text, the UI-description compiler's
// templates). Each module fills its entries when it joins the program; an empty
// entry does nothing but note "<name>: not built" in the start-up record, so a
// started program shows exactly which modules are still missing.

#include <cstdint>

#include "platform/win/WinDefs.h"

class CObject;
class Bureaucr;

struct ModuleSeams {
  // Interchange, curves and 3D text (StartUp step 4, ShutDown step 6).
  void (*installGeometryBuilder)();
  void (*startArcModule)();
  void (*quitArcModule)();
  void (*startSnapping)();
  void (*quitSnapping)();
  void (*startCurveJoining)();
  void (*quitCurveJoining)();
  void (*textOutlineModuleStart)();
  void (*startBezierModule)();
  void (*quitBezierModule)();
  void (*dxfFreeDriverData)();
  void (*quitTextOutlineModule)();
  // Script files and the time base (step 5).
  void (*resetScriptFileSettings)();
  void (*resetGlobalTime)();
  // Plug-ins (steps 10, ShutDown 9): 0 on success.
  int32_t (*buildPluginCatalog)();
  void (*freePluginCatalog)();
  // The renderer library's start value (ordinal 20): the host's renderer callback.
  void* (*rendererCallback)();
  // The main frame (PDesktop): made with the application as its superior; null
  // when it cannot be made.
  CObject* (*createMainFrame)(Bureaucr* app, const char* title);
  HWND (*mainFrameWindow)(CObject* frame);
  void (*showMainFrame)(CObject* frame, int32_t zoomed);
  void (*hideMainFrame)(CObject* frame);
  void (*paintMainFrame)(CObject* frame);
  void (*deleteMainFrame)(CObject* frame);
  void (*showStatusText)(int32_t stringId);
  void (*flushStatusText)();
  void (*setMenusMode)(int32_t mode);  // 0 normal, 1 edit, 2 embedding
  void (*setEnclosureDrawsFrame)();
  void (*createSplash)();
  void (*deleteSplash)();
  // Network rendering (Applicat StartUp step 2, ShutDown).
  CObject* (*createRenderNode)();
  void (*renderNodeStart)(CObject* node);
  void (*renderNodeStop)(CObject* node);
  void (*destroyRenderNode)(CObject* node);
  void (*netEnterSlaveMode)();
  // The abort poll during a render: 1 when the render node was told to stop or to
  // cancel its task; and the node's stop marked when the user strikes Escape.
  int32_t (*renderNodeCancelled)();
  void (*markRenderNodeAbort)();
  // Modal panels and accelerators: the filters answer non-zero when they took the message.
  void (*panelStackInit)(int32_t capacity);
  void (*panelStackFree)();
  int32_t (*matchAccelerator)(HWND frame, const MSG* message);
  int32_t (*panelPreTranslateMessage)(const MSG* message);
  int32_t (*isModalPanelOpen)();
  // Catalogs and preferences (step 19, ShutDown step 5, step 24).
  void (*createCatalogsAndPrefs)();
  void (*freeCatalogsAndPrefs)();
  void (*copyPrefGlobals)();
  // Video (step 24, ShutDown step 2).
  int32_t (*checkVideoLibrary)();
  void (*stopVideoSupport)();
  // Trace settings and the trace window (entry steps 9 and shut-down).
  void (*loadTraceSettings)();
  void (*saveTraceSettings)();
  void (*refreshTraceWindow)();
  // OLE: the class factory for embedding; non-zero when it is registered.
  int32_t (*registerClassFactory)();
  void (*revokeClassFactory)();
  // Templates of the interface: the empty root's parts and the documents. Answers
  // the new node (null when its class is not in the program yet).
  CObject* (*createTemplate)(uint32_t tag);
  // AppOpenDocument (template root, file or null): 1 done, 0 not read.
  int32_t (*openDocument)(CObject* root, const char* file);
  // The script words of tools, the pointer, drawing into a pane and rulers, which the
  // interface elements own: bound by name before the interpreter starts (step 17),
  // unbound when it is released (ShutDown step 8).
  void (*bindToolWords)();
  void (*unbindToolWords)();
};

// Installs the table (null: all empty); answers the one it replaces.
const ModuleSeams* SetModuleSeams(const ModuleSeams* seams);
// The table in use (never null: an all-empty one when none is installed).
const ModuleSeams& Seams();
// Notes "<name>: not built" in the start-up record; for empty entries.
void NoteMissingModule(const char* name);
