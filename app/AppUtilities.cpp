/*
 * Keeps one wait-cursor flag and one nesting count for the whole program, and shows progress on
 * the status line. A scope stores the count it met at its begin, and its later calls use that
 * number to decide whether they may touch the display. The gauge is reached through a replaceable
 * table of functions, so a missing table or entry just leaves it undrawn. The box and folder
 * helpers stand apart from this state.
 */
#include "app/AppUtilities.h"

#include <cstring>
#include <string>

#include "app/MainFrame.h"
#include "app/PanelStack.h"
#include "core/GlobVars.h"
#include "platform/korvath/Text.h"
#include "platform/win/CommonDialogs.h"
#include "platform/win/Win.h"

namespace {

struct AppUtilityState {
  bool waitCursor = false;
  int32_t progressDepth = 0;
};

AppUtilityState gAppUtilities;
const ProgressGaugeOps* gProgressGauge = nullptr;

void ShowGauge(HWND bar, int32_t on) {
  if (gProgressGauge != nullptr && gProgressGauge->show != nullptr) gProgressGauge->show(bar, on);
}
void SetGaugeValue(HWND bar, int32_t percent) {
  if (gProgressGauge != nullptr && gProgressGauge->setValue != nullptr) gProgressGauge->setValue(bar, percent);
}

// The first begin stores 0 and one nested inside it stores 1, so only the first passes. A scope
// not yet begun, or already ended, holds -1 and fails as well.
bool ProgressOutermost(const ProgressScope* scope) { return scope != nullptr && scope->found == 0; }

}  // namespace

void BeginWaitCursor() {
  // Repeated calls act once, so the cursor's show count moves by one and a single EndWaitCursor
  // restores it.
  if (gAppUtilities.waitCursor) return;
  SetMainFrameCursor(kWaitCursor);
  gAppUtilities.waitCursor = true;
  ShowCursor(TRUE);
}

void EndWaitCursor() {
  if (!gAppUtilities.waitCursor) return;
  SetMainFrameCursor(0);
  gAppUtilities.waitCursor = false;
  // Balances the show of BeginWaitCursor.
  ShowCursor(FALSE);
}

bool IsWaitCursorOn() { return gAppUtilities.waitCursor; }

void ProgressBegin(ProgressScope* scope) {
  if (scope == nullptr) return;
  scope->found = gAppUtilities.progressDepth++;
  if (!ProgressOutermost(scope)) return;
  if (HWND bar = GetStatusLineWindow(); bar != 0) {
    ShowGauge(bar, 1);
    SetGaugeValue(bar, 0);
  }
}

void ProgressEnd(ProgressScope* scope) {
  // Turning away a negative mark keeps a second end of the same scope from lowering the count
  // twice.
  if (scope == nullptr || scope->found < 0) return;
  if (gAppUtilities.progressDepth > 0) --gAppUtilities.progressDepth;
  if (ProgressOutermost(scope)) {
    if (HWND bar = GetStatusLineWindow(); bar != 0) {
      SetGaugeValue(bar, 100);
      ShowGauge(bar, 0);
    }
    ShowStatusString(kProgressDoneStringId);
  }
  scope->found = -1;
}

void ProgressSetText(ProgressScope* scope, const char* text) {
  if (ProgressOutermost(scope)) ShowStatusText(text);
}

void ProgressSetValue(ProgressScope* scope, int32_t percent) {
  if (!ProgressOutermost(scope)) return;
  if (HWND bar = GetStatusLineWindow(); bar != 0) SetGaugeValue(bar, percent);
}

int32_t ProgressDepth() { return gAppUtilities.progressDepth; }

const ProgressGaugeOps* SetProgressGaugeOps(const ProgressGaugeOps* ops) {
  const ProgressGaugeOps* was = gProgressGauge;
  gProgressGauge = ops;
  return was;
}

int32_t MessageBoxById(int32_t captionId, int32_t textId, UINT type) {
  char caption[65] = "";
  char text[257] = "";
  UtlLoadString(captionId, caption, sizeof caption);
  UtlLoadString(textId, text, sizeof text);
  return MessageBox(GetModalParent(), text, caption, type);
}

int32_t ChooseFolder(char* buffer, size_t size, const char* title) {
  // Fewer than five bytes cannot hold "temp" with its terminator; the buffer is then left
  // untouched.
  if (buffer == nullptr || size < sizeof "temp") return 0;
  DisableForModal();
  const HWND focus = GetFocus();
  // Copied out first, because the next line overwrites the buffer while the chooser still needs
  // the old path. The read is bounded in case the buffer has no terminator.
  const std::string initial(buffer, strnlen(buffer, size));
  std::memcpy(buffer, "temp", sizeof "temp");
  // Both window looks use the system's folder chooser: there is no older dialog here.
  BROWSEINFO info;
  char display[MAX_PATH + 1] = {};
  info.hwndOwner = focus;
  info.pszDisplayName = display;
  info.lpszTitle = title;
  info.ulFlags = BIF_RETURNONLYFSDIRS | BIF_EDITBOX;
  info.initialFolder = initial.c_str();
  int32_t chosen = 0;
  if (const PIDLIST list = SHBrowseForFolder(&info); list != 0) {
    char path[MAX_PATH + 1] = {};
    // A folder cut short would be another folder: one that does not fit is not taken.
    if (SHGetPathFromIDList(list, path) && path[0] != '\0' && std::strlen(path) < size) {
      std::memcpy(buffer, path, std::strlen(path) + 1);
      chosen = 1;
    }
    // The returned list belongs to the caller, so it is freed whether or not its path was taken.
    ILFree(list);
  }
  if (focus != 0 && IsWindow(focus)) SetFocus(focus);
  EnableAfterModal();
  return chosen;
}
