#include "app/ProgramModules.h"

#include "app/Accelerator.h"
#include "app/MainFrame.h"
#include "app/ModuleSeams.h"
#include "app/PanelStack.h"
#include "platform/korvath/Text.h"
#include "platform/win/Win.h"

namespace {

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
}

ModuleSeams BuildProgramSeams() {
  ModuleSeams s{};
  FillMainFrameEntries(s);
  return s;
}

}  // namespace

void InstallProgramModules() {
  static const ModuleSeams kProgram = BuildProgramSeams();
  SetModuleSeams(&kProgram);
}

void RemoveProgramModules() { SetModuleSeams(nullptr); }
