#pragma once
// The open and save dialog the person answers: folders, files of the chosen type,
// a name field, OK and Cancel, drawn with the standard controls. Not for clients:
// GetOpenFileName and GetSaveFileName show it.

#include <string>

#include "platform/win/CommonDialogs.h"

namespace win {

// What became of a path the person (or the headless queue) gave a file dialog.
enum class FileChoice {
  kRetry,   // refused by the dialog's flags; a box said why, the person tries again
  kTaken,   // written to the record
  kFailed,  // the record cannot hold it; CommDlgExtendedError says why
};

// Checks `path` against the record's flags (default extension, folder and file
// that must exist, replacing a file) and fills the record with it. Boxes belong to
// `owner` and bear `caption`.
FileChoice OfferFileChoice(OPENFILENAME* ofn, bool save, std::string path, HWND owner, const std::string& caption);

// Runs the dialog modally: IDOK when a file was taken into the record, IDCANCEL,
// IDABORT when the record could not hold it, -1 when the dialog cannot be made.
LRESULT RunFileDialog(OPENFILENAME* ofn, bool save, const std::string& title);

// The folder chooser: the folders of the shown folder, its path, a field where a
// folder may be typed, OK and Cancel. IDOK with the chosen folder (a full path),
// IDCANCEL, -1 when the dialog cannot be made.
LRESULT RunFolderDialog(HWND owner, const std::string& title, const std::string& start, std::string* chosen);

// Headless, the dialog is shown only when a test has queued input for it.
bool DialogActionsPending();

}  // namespace win
