#include "app/AppServices.h"

#include "app/Applicat.h"
#include "app/Bureaucr.h"
#include "app/EDocView.h"
#include "app/EDocumnt.h"
#include "app/EPanel.h"
#include "app/EWindow.h"
#include "app/MainFrame.h"
#include "app/ModuleSeams.h"
#include "app/PanelStack.h"
#include "app/Preferences.h"
#include "app/UIHost.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "anim/Playback.h"
#include "core/EditorWords.h"
#include "core/FuncChore.h"
#include "core/GlobVars.h"
#include "core/Journal.h"
#include "core/LinkClipboard.h"
#include "core/LnkTmplt.h"
#include "interchange/TextFonts.h"
#include "model/document/CGModel.h"
#include "model/EscapeCheck.h"
#include "model/services/ModelHost.h"
#include "model/words/ViewWords.h"
#include "model/views/WatchLinks.h"
#include "platform/glimra/Renderer.h"
#include "platform/glimra/RendererEntryTable.h"
#include "platform/win/CommonDialogs.h"
#include "platform/win/Gdi.h"
#include "platform/korvath/Memory.h"
#include "platform/korvath/VarSet.h"
#include "platform/win/Win.h"
#include "platform/win/WinHooks.h"
#include "render/CGRenderView.h"
#include "render/RendererFacade.h"
#include "render/RendererLibrary.h"
#include "script/Intrprt.h"
#include "surfaces/CGrid.h"
#include "surfaces/facets/FacetWords.h"

namespace {

// ---- The clipboard, opened for the main frame's window ----
int32_t ClipOpen(void*) {
  const HWND owner = GetModalParent();
  return OpenClipboard(owner) ? 1 : 0;
}
int32_t ClipClose(void*) { return CloseClipboard() ? 1 : 0; }
int32_t ClipEmpty(void*) { return EmptyClipboard() ? 1 : 0; }
int32_t ClipSetData(void*, uint32_t format, MemHandle data) {
  return SetClipboardData(format, static_cast<HANDLE>(data)) != 0 ? 1 : 0;
}
MemHandle ClipGetData(void*, uint32_t format) { return static_cast<MemHandle>(GetClipboardData(format)); }
int32_t ClipAvailable(void*, uint32_t format) { return IsClipboardFormatAvailable(format) ? 1 : 0; }
const LinkClipboardOps kClipboard{&ClipOpen, &ClipClose, &ClipEmpty, &ClipSetData, &ClipGetData, &ClipAvailable,
                                  nullptr};

// ---- The journal ----
void UndoSetTemplateDirty(CObject* root, int32_t dirty) { SetTemplateDirty(root, dirty); }
// Documents join the program later; until then there is no active document.
CObject* UndoActiveDocument() { return nullptr; }
// Every undo and redo turns the current model's watchers again, and the replay of a
// block shows the model at the current time again.
// A block's replay that changed what the views show redraws the current model.
bool UndoRefreshCurrentModel() {
  CGModel* model = GetCurrentModel();
  if (model == nullptr) return false;
  model->Refresh();
  return true;
}
const UndoServices kUndo{&UndoSetTemplateDirty, &UndoActiveDocument, nullptr, &UpdateWatchLinks, &SetGlobalTime,
                         &UndoRefreshCurrentModel};

// ---- The model's host ----
int32_t HostHasRenderer() { return RdrGetCurrent() != nullptr ? 1 : 0; }
// The model repaints its window at once, without erasing what the renderer drew.
void HostInvalidateWindow(uint32_t window, const int32_t* rect) {
  if (window == 0) return;
  if (rect != nullptr) {
    const RECT r{rect[0], rect[1], rect[2], rect[3]};
    InvalidateRect(window, &r, FALSE);
  } else {
    InvalidateRect(window, nullptr, FALSE);
  }
  UpdateWindow(window);
}
// The urgent help of the tools (a snap that found nothing) shows in the status line.
void HostSetUrgentHelp(const char* text) { ShowStatusText(text != nullptr ? text : ""); }
HDC gDrawingPaneDC = 0;
uint32_t HostDrawingPaneDC() { return gDrawingPaneDC; }
uint32_t HostDoubleClickTime() { return GetDoubleClickTime(); }
int32_t HostClientRect(uint32_t window, int32_t* rect) {
  RECT r{};
  if (window == 0 || GetClientRect(window, &r) == FALSE) return 0;
  rect[0] = r.left, rect[1] = r.top, rect[2] = r.right, rect[3] = r.bottom;
  return 1;
}
// A view's pane scrolls its picture: its scroll origin turns window into image points.
void HostAdjustMousePoint(uint32_t window, int32_t* point) { AdjustViewPanePoint(window, point); }
void HostSetViewportOrigin(uint32_t dc, int32_t x, int32_t y, int32_t* old) {
  POINT was{};
  SetViewportOrgEx(dc, x, y, &was);
  if (old != nullptr) old[0] = was.x, old[1] = was.y;
}
int32_t HostIsActiveViewWindow(uint32_t window) {
  EDocumnt* d = GetActiveDocument();
  // The active view draws in its pane when it has one.
  return d != nullptr && d->activeView != nullptr && window != 0 &&
                 (d->activeView->window == window || GetViewDrawingWindow(d->activeView) == window)
             ? 1
             : 0;
}
void HostBeep() { MessageBeep(0); }
uint32_t HostGetWindowDC(uint32_t window) { return GetViewPaneDC(window); }
void HostReleaseWindowDC(uint32_t window, uint32_t dc) { ReleaseDC(window, dc); }
// A tool's outline: black lines a pixel wide, as dark on the white view as the
// objects' own lines.
void HostDrawPolyline(uint32_t dc, const int32_t* points, int32_t count) {
  if (dc == 0 || points == nullptr || count < 2) return;
  const HDC context = static_cast<HDC>(dc);
  HPEN pen = CreatePen(PS_SOLID, 1, RGB(0, 0, 0));
  const HGDIOBJ old = SelectObject(context, pen);
  MoveToEx(context, points[0], points[1], nullptr);
  for (int32_t k = 1; k < count; ++k) LineTo(context, points[2 * k], points[2 * k + 1]);
  // The last pixel too, which a line leaves out.
  SetPixel(context, points[2 * count - 2], points[2 * count - 1], RGB(0, 0, 0));
  SelectObject(context, old);
  DeleteObject(pen);
}
// The user's preferences by name: 1 when the record has the entry. A text entry
// holds up to 263 bytes and its zero.
constexpr int32_t kPrefTextSize = 264;
int32_t HostPreferenceInt(const char* name, int32_t* out) {
  const MemHandle prefs = GetPrefs();
  return prefs != 0 && name != nullptr && out != nullptr && GetVarValue(prefs, name, kVarINTR, out) == 0 ? 1 : 0;
}
int32_t HostPreferenceReal(const char* name, double* out) {
  const MemHandle prefs = GetPrefs();
  return prefs != 0 && name != nullptr && out != nullptr && GetVarValue(prefs, name, kVarREAL, out) == 0 ? 1 : 0;
}
int32_t HostPreferenceText(const char* name, char* out, int32_t size) {
  const MemHandle prefs = GetPrefs();
  char text[kPrefTextSize] = {};
  if (prefs == 0 || name == nullptr || out == nullptr || size <= 0 || GetVarValue(prefs, name, kVarTEXT, text) != 0)
    return 0;
  text[kPrefTextSize - 1] = 0;
  std::strncpy(out, text, static_cast<size_t>(size - 1));
  out[size - 1] = 0;
  return 1;
}
void HostSetPreferenceText(const char* name, const char* text) {
  const MemHandle prefs = GetPrefs();
  if (prefs == 0 || name == nullptr || text == nullptr) return;
  // A number goes into the entry of its own kind, which is what its readers ask for;
  // a text entry beside it would never be read.
  int32_t whole = 0;
  double real = 0;
  int32_t failed = 1;
  if (GetVarValue(prefs, name, kVarINTR, &whole) == 0) {
    whole = static_cast<int32_t>(std::strtol(text, nullptr, 10));
    failed = SetVarValue(prefs, name, kVarINTR, &whole);
  } else if (GetVarValue(prefs, name, kVarREAL, &real) == 0) {
    real = std::strtod(text, nullptr);
    failed = std::isfinite(real) ? SetVarValue(prefs, name, kVarREAL, &real) : 1;
  } else {
    char value[kPrefTextSize] = {};
    std::strncpy(value, text, kPrefTextSize - 1);
    failed = SetVarValue(prefs, name, kVarTEXT, value);
  }
  if (failed == 0) PrefsChanged();
}
// The face name of the text module's default font.
int32_t HostDefaultTextFont(char* faceName, int32_t size) {
  if (faceName == nullptr || size <= 0) return 0;
  LOGFONT font{};
  GetDefaultTextFont(&font);
  if (font.lfFaceName[0] == '\0') return 0;
  std::strncpy(faceName, font.lfFaceName, static_cast<size_t>(size) - 1);
  faceName[size - 1] = '\0';
  return 1;
}

// The document view that shows the render view becomes the active one.
void HostActivateDocView(CObject* renderView) {
  if (renderView == nullptr) return;
  for (EDocumnt* d = FirstDocument(); d != nullptr; d = NextDocument(d))
    for (EDocView* v = FirstDocView(d); v != nullptr; v = NextDocView(d, v))
      if (static_cast<CObject*>(v->renderView.Get()) == renderView) {
        ActivateDocView(v);
        return;
      }
}

// The pane of the document view that shows the render view.
uint32_t PaneOfRenderView(CObject* renderView) {
  if (renderView == nullptr) return 0;
  for (EDocumnt* d = FirstDocument(); d != nullptr; d = NextDocument(d))
    for (EDocView* v = FirstDocView(d); v != nullptr; v = NextDocView(d, v))
      if (static_cast<CObject*>(v->renderView.Get()) == renderView) return GetViewDrawingWindow(v);
  return 0;
}

const ModelHostOps kHost{&HostHasRenderer,
                         &CurrentFacetLevel,
                         &RefitAllGrids,
                         &HostDefaultTextFont,
                         &HostPreferenceInt,
                         &HostPreferenceReal,
                         &HostPreferenceText,
                         &HostSetPreferenceText,
                         &ShowStatusText,
                         &HostActivateDocView,
                         &HostInvalidateWindow,
                         &HostSetUrgentHelp,
                         &HostDrawingPaneDC,
                         &HostAdjustMousePoint,
                         &HostSetViewportOrigin,
                         &HostIsActiveViewWindow,
                         &HostBeep,
                         &HostGetWindowDC,
                         &HostReleaseWindowDC,
                         &HostDrawPolyline,
                         &PaneOfRenderView};

// The renderer's picture onto a device context: the image rectangle `source`
// (clipped to the image) to the context at `destination`'s corner, one to one.
int32_t CopyImageToContext(uint32_t dc, const RdrImage* image, const RdrRect* source, const RdrRect* destination,
                           void*) {
  if (dc == 0 || image == nullptr || image->pixels == nullptr || source == nullptr || destination == nullptr) return 1;
  const int32_t left = std::max(source->left, 0), top = std::max(source->top, 0);
  const int32_t right = std::min(source->right, image->columns - 1), bottom = std::min(source->bottom, image->rows - 1);
  if (left > right || top > bottom) return 0;
  struct {
    BITMAPINFOHEADER header;
    RGBQUAD colours[256];
  } info{};
  const RdrBitmapHeader& h = image->header;
  info.header.biWidth = h.width;
  info.header.biHeight = h.height;
  info.header.biBitCount = h.bitCount;
  info.header.biSizeImage = h.sizeImage;
  info.header.biClrUsed = h.clrUsed;
  if (image->palette != nullptr && h.bitCount <= 8)
    for (int i = 0; i < 256; ++i) {
      const uint8_t* e = image->palette->entries[i];
      info.colours[i] = RGBQUAD{e[0], e[1], e[2], 0};
    }
  const int32_t width = right - left + 1, height = bottom - top + 1;
  const int32_t x = destination->left + (left - source->left), y = destination->top + (top - source->top);
  const int32_t rows = StretchDIBits(dc, x, y, width, height, left, top, width, height, image->pixels,
                                     reinterpret_cast<const BITMAPINFO*>(&info), DIB_RGB_COLORS, SRCCOPY);
  return rows > 0 ? 0 : 1;
}
const RendererDeviceContextOps kContextOps{&CopyImageToContext, nullptr};

// The renderer's new texture: a picture file chosen with the open-file dialog.
int32_t AskTexturePicture(char* path, int32_t size, void*) {
  OPENFILENAME ofn;
  ofn.hwndOwner = GetModalParent();
  ofn.lpstrFilter = "Pictures (*.png;*.bmp)\0*.png;*.bmp\0All files (*.*)\0*.*\0\0";
  ofn.lpstrFile = path;
  ofn.nMaxFile = static_cast<DWORD>(size);
  ofn.lpstrTitle = "New Texture";
  ofn.Flags = OFN_FILEMUSTEXIST | OFN_HIDEREADONLY | OFN_PATHMUSTEXIST;
  return GetOpenFileName(&ofn) != 0 && path[0] != 0 ? 1 : 0;
}
const RendererFileOps kFileOps{&AskTexturePicture, nullptr};

// ---- The interface templates and the chain of command ----
// A control's superior is the panel it sits in, so its command climbs there first (a
// document view or a floating panel hands it on to its document); a panel's command
// climbs to the application, whose last resort is the template tree. DoCommand starts
// at the gopher (the active view or panel, else the program).
void HostPassCommandUp(CObject* from, int32_t command) {
  auto* element = dynamic_cast<EWindow*>(from);
  if (element != nullptr && dynamic_cast<EPanel*>(element) == nullptr) {
    for (TNode* n = element->parent; n != nullptr; n = n->parent)
      if (auto* panel = dynamic_cast<EPanel*>(n)) return panel->HandleCommand(command);
  }
  if (auto* app = dynamic_cast<Bureaucr*>(GetApp()); app != nullptr) app->HandleCommand(command);
}
void HostGopherCommand(int32_t command) {
  if (!GopherHandleCommand(command)) HostPassCommandUp(nullptr, command);
}
// Panels live in the main frame's workspace; its menus list the window templates.
bool HostDesktopClientSize(int32_t* right, int32_t* bottom) {
  const HWND workspace = GetWorkspaceWindow();
  RECT r{};
  if (workspace == 0 || !GetClientRect(workspace, &r)) return false;
  *right = r.right;
  *bottom = r.bottom;
  return true;
}
bool HostAppendWindowMenuCommand(const char* caption, int32_t command) {
  if (GetMainFrame() == nullptr) return false;
  AppendMenuCommand(kGroupWindow, command, caption);
  return true;
}
void HostRemoveWindowMenuCommand(int32_t command) { RemoveMenuCommand(kGroupWindow, command); }
void HostPushModalPanel(CObject* panel) { PushModalPanel(dynamic_cast<EWindow*>(panel)); }
void HostPopModalPanel(CObject* panel) { PopModalPanel(dynamic_cast<EWindow*>(panel)); }
const UIHostOps kUIHost{&HostPassCommandUp,       &HostGopherCommand,           &PostDesktopStatusText,
                        &GetWorkspaceWindow,      &HostDesktopClientSize,       &HostAppendWindowMenuCommand,
                        &GetMainMenuBar,          &HostRemoveWindowMenuCommand, &HostPushModalPanel,
                        &HostPopModalPanel};

// ---- Escape: long operations and running scripts look at the keys waiting ----
// Escape or F11 stops the operation; the other keys are kept and posted again once
// it is over (an urgent chore runs after the message being handled; a menu being
// tracked or a window being moved runs its own loop, which posts them before it takes
// its next message, so keys typed ahead into an opening menu keep their order).
std::vector<MSG> gKeptKeys;
bool gRepostQueued = false;

void RepostKeptKeys(void*) {
  gRepostQueued = false;
  std::vector<MSG> keys;
  keys.swap(gKeptKeys);
  for (const MSG& m : keys) PostMessage(m.hwnd, m.message, m.wParam, m.lParam);
}

void RepostKeptKeysInModalLoop(void*) {
  if (!gKeptKeys.empty()) RepostKeptKeys(nullptr);
}

uint32_t EscTickCount() { return GetTickCount(); }
int32_t EscStopKeyTyped() {
  int32_t stop = 0;
  MSG m{};
  while (PeekMessage(&m, 0, WM_KEYDOWN, WM_SYSDEADCHAR, PM_REMOVE)) {
    if ((m.message == WM_KEYDOWN || m.message == WM_SYSKEYDOWN) && (m.wParam == VK_ESCAPE || m.wParam == VK_F11)) {
      stop = 1;
    } else {
      gKeptKeys.push_back(m);
    }
  }
  if (!gKeptKeys.empty() && !gRepostQueued) {
    if (FuncChore* chore = NewFuncChore(&RepostKeptKeys, nullptr); chore != nullptr) {
      AppQueueUrgentChore(chore);
      gRepostQueued = true;
    }
  }
  return stop;
}
void EscDropKeptKeys() { gKeptKeys.clear(); }
int32_t EscRenderNodeCancelled() {
  return Seams().renderNodeCancelled != nullptr ? Seams().renderNodeCancelled() : 0;
}
void EscMarkRenderNodeAbort() {
  if (Seams().markRenderNodeAbort != nullptr) Seams().markRenderNodeAbort();
}
const EscapeOps kEscape{&EscTickCount, &EscStopKeyTyped, &EscDropKeptKeys, &EscRenderNodeCancelled,
                        &EscMarkRenderNodeAbort};

// A running script is stopped by the same keys, through the interpreter's poll.
bool ScriptEscapePoll(void*) {
  if (CheckEscape() == 0) return false;
  // The stop belongs to this script alone; the next one starts afresh.
  ResetEscape();
  return true;
}

// ---- Editing objects through their script words in code space 2 ----
int32_t RunEditWords(const char* editWord, CObject*) {
  if (!IntrprtIsRunning()) return 0;
  const int32_t previous = IntrprtCurrentSpace();
  int32_t ran = 0;
  if (IntrprtSpaceSelect(2) == 2) {
    const uint32_t edit = IntrprtFindWord(editWord);
    const uint32_t perform = IntrprtFindWord("PerformEditor");
    const uint32_t dref = IntrprtFindWord("DRef");
    if (edit != 0 && perform != 0) {
      IntrprtRunWord(edit);
      if (dref != 0) IntrprtRunWord(dref);
      IntrprtRunWord(perform);
      ran = 1;
    }
  }
  IntrprtSpaceSelect(previous == 2 ? 2 : 1);
  return ran;
}

MemHandle gRendererHandle = 0;
Renderer* gRenderer = nullptr;

}  // namespace

void InstallLinkClipboard() { SetLinkClipboardOps(&kClipboard); }
void RemoveLinkClipboard() { SetLinkClipboardOps(nullptr); }
void InstallUndoServices() { SetUndoServices(&kUndo); }
void RemoveUndoServices() {
  if (GetUndoServices() == &kUndo) SetUndoServices(nullptr);
}
void InstallModelHost() {
  SetModelHostOps(&kHost);
  SetRendererDeviceContextOps(&kContextOps);
  SetRendererFileOps(&kFileOps);
  SetUpdateDoubleClickTime(&HostDoubleClickTime);
  SetWindowClientRectSource(&HostClientRect);
}
void RemoveModelHost() {
  if (GetModelHostOps() == &kHost) SetModelHostOps(nullptr);
  SetRendererDeviceContextOps(nullptr);
  SetRendererFileOps(nullptr);
  SetUpdateDoubleClickTime(nullptr);
  SetWindowClientRectSource(nullptr);
  gDrawingPaneDC = 0;
}
HDC SetDrawingPaneDC(HDC dc) {
  const HDC was = gDrawingPaneDC;
  gDrawingPaneDC = dc;
  return was;
}
HDC GetDrawingPaneDC() { return gDrawingPaneDC; }
void InstallEditorWordsRunner() { SetEditorWordsRunner(&RunEditWords); }
void RemoveEditorWordsRunner() { SetEditorWordsRunner(nullptr); }
void InstallUIHost() { SetUIHostOps(&kUIHost); }
void InstallEscapeCheck() {
  // Each started program looks at the keyboard afresh.
  ResetEscapeState();
  SetEscapeOps(&kEscape);
  IntrprtSetInterruptPoll(&ScriptEscapePoll, nullptr, 100);
  WinSetModalIdle(&RepostKeptKeysInModalLoop, nullptr);
}
void RemoveEscapeCheck() {
  IntrprtSetInterruptPoll(nullptr, nullptr, 0);
  WinSetModalIdle(nullptr, nullptr);
  SetEscapeOps(nullptr);
  ResetEscapeState();
  // A repost chore still queued goes with the program: the next one starts afresh.
  gKeptKeys.clear();
  gRepostQueued = false;
}
void RemoveUIHost() { SetUIHostOps(nullptr); }

bool OpenAppRenderer() {
  if (gRenderer != nullptr) return true;
  int32_t style = 0;
  RendererInitEntry init = RendererInitEntryFor(BUILTIN_INTERACTIVE_RENDERER, 24, &style);
  if (init == nullptr) return false;
  gRendererHandle = MemNewHandle(kRendererRecordSize);
  if (gRendererHandle == 0) return false;
  gRenderer = static_cast<Renderer*>(MemHandleLock(gRendererHandle));
  init(gRendererHandle);
  RdrSetCurrent(gRenderer);
  const RdrRect rect{0, 0, 511, 341};
  RdrOpen(gRendererHandle, 6000, &rect);
  if (style != 0) RdrSetRenderStyle(style);
  return true;
}

void CloseAppRenderer() {
  if (gRenderer == nullptr) return;
  Renderer* previous = RdrGetCurrent();
  RdrSetCurrent(gRenderer);
  RdrClose(gRendererHandle);
  RdrSetCurrent(previous == gRenderer ? nullptr : previous);
  MemHandleUnlock(gRendererHandle);
  MemHandleRelease(gRendererHandle);
  gRendererHandle = 0;
  gRenderer = nullptr;
}

Renderer* AppRenderer() { return gRenderer; }
