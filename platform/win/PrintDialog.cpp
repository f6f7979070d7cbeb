/*
 * Shows a modal dialog for where printed pages go and how they are turned, and hands the answers
 * back through the caller's PrintChoice. RunPrintDialog parks a working copy in file-level state,
 * because the dialog procedure takes no pointer of its own. The procedure fills the controls from
 * that copy at WM_INITDIALOG and writes them back on IDOK. The caller's choice changes only after
 * IDOK.
 */
#include "platform/win/PrintDialog.h"

#include <string>

#include "platform/win/CommonDialogs.h"
#include "platform/win/ControlDefs.h"
#include "platform/win/Dialog.h"
#include "platform/win/Gdi.h"
#include "platform/win/Win.h"

namespace win {

namespace {

constexpr int32_t kPrintFileField = 1002;
constexpr int32_t kPrintQueueBox = 1003;
constexpr int32_t kPrintBrowseButton = 1004;
constexpr int32_t kPrintPortrait = 1005;
constexpr int32_t kPrintLandscape = 1006;

// The dialog is modal: one at a time.
PrintChoice* gShownChoice = nullptr;
bool gShownForSetup = false;

// Text beyond 1023 bytes is cut; the zeroed buffer yields an empty string if nothing is copied in.
std::string FieldText(HWND dialog, int32_t id) {
  char text[1024] = {};
  GetDlgItemText(dialog, id, text, sizeof text);
  return text;
}

void BrowseForFile(HWND dialog) {
  char path[MAX_PATH] = {};
  const std::string now = FieldText(dialog, kPrintFileField);
  // Copies at most MAX_PATH - 1 bytes, so the zeroed array keeps its terminator.
  now.copy(path, sizeof path - 1);
  OPENFILENAME ofn;
  ofn.hwndOwner = dialog;
  ofn.lpstrFilter = "PDF files (*.pdf)\0*.pdf\0";
  ofn.lpstrFile = path;
  ofn.nMaxFile = sizeof path;
  ofn.lpstrDefExt = "pdf";
  ofn.Flags = OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY;
  if (GetSaveFileName(&ofn)) SetDlgItemText(dialog, kPrintFileField, path);
}

LRESULT PrintDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  PrintChoice* choice = gShownChoice;
  switch (message) {
    case WM_INITDIALOG:
      if (gShownForSetup) SetWindowText(dialog, "Print Setup");
      if (choice != nullptr) {
        SetDlgItemText(dialog, kPrintFileField, choice->file.c_str());
        const bool queue = WinPrintQueueExists();
        EnableWindow(GetDlgItem(dialog, kPrintQueueBox), queue ? TRUE : FALSE);
        // Without a queue the box is disabled and cleared, so a remembered queue choice comes back
        // false after IDOK.
        CheckDlgButton(dialog, kPrintQueueBox, queue && choice->queue ? BST_CHECKED : BST_UNCHECKED);
        CheckDlgButton(dialog, choice->landscape ? kPrintLandscape : kPrintPortrait, BST_CHECKED);
      }
      SetFocus(GetDlgItem(dialog, kPrintFileField));
      // FALSE tells the dialog code that the focus has already been set here.
      return FALSE;
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case kPrintBrowseButton:
          BrowseForFile(dialog);
          return TRUE;
        case IDOK: {
          const std::string file = FieldText(dialog, kPrintFileField);
          const bool queue = IsDlgButtonChecked(dialog, kPrintQueueBox) == BST_CHECKED;
          // An empty file name passes only when the queue is ticked; otherwise the dialog stays
          // open.
          if (file.empty() && !queue) {
            MessageBox(dialog, "Name the PDF file the pages go to.", "Print", MB_OK | MB_ICONEXCLAMATION);
            return TRUE;
          }
          if (choice != nullptr) {
            choice->file = file;
            choice->queue = queue;
            choice->landscape = IsDlgButtonChecked(dialog, kPrintLandscape) == BST_CHECKED;
          }
          EndDialog(dialog, IDOK);
          return TRUE;
        }
        case IDCANCEL:
          EndDialog(dialog, IDCANCEL);
          return TRUE;
        default:
          return FALSE;
      }
    case WM_CLOSE:
      EndDialog(dialog, IDCANCEL);
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace

LRESULT RunPrintDialog(HWND owner, PrintChoice* choice, bool setup) {
  // A second call while a dialog is up gets -1, as it would overwrite the shared state.
  if (choice == nullptr || gShownChoice != nullptr) return -1;
  // A stale owner is dropped and the dialog runs unowned.
  if (owner && !IsWindow(owner)) owner = 0;
  PrintChoice shown = *choice;
  gShownChoice = &shown;
  gShownForSetup = setup;
  const LRESULT answer = DialogBox(1, "DLGPRT", owner, PrintDialogProc);
  // Must be cleared on every outcome, or later calls would be refused.
  gShownChoice = nullptr;
  gShownForSetup = false;
  if (answer == IDOK) *choice = shown;
  return answer;
}

}  // namespace win
