// The common dialogs, answered from the headless queues; the file, folder and colour
// dialogs are shown to the person on a display.

#include "platform/win/CommonDialogs.h"

#include <cstring>
#include <deque>
#include <filesystem>
#include <map>
#include <optional>

#include "platform/win/ColourDialog.h"
#include "platform/win/FileDialog.h"
#include "platform/win/Gdi.h"
#include "platform/win/GdiState.h"
#include "platform/win/PrintDialog.h"
#include "platform/korvath/Memory.h"
#include "platform/win/Win.h"
#include "platform/win/WinHooks.h"

namespace {

// Answers the file, colour, print and folder dialogs from queues of prepared answers, or runs a
// real dialog when the queue is empty and a display or pending dialog actions can answer it. One
// shared state holds the queues, the last extended error, the record of dialogs and the folder
// ids. A call that passes its argument checks takes an answer, writes it into the caller's
// structure and adds one record, cancelled or not. File answers from the queue also go through
// OfferFileChoice, which applies the dialog's flags. A folder choice yields an id that
// SHGetPathFromIDList turns into a path until ILFree drops it.
struct Queues {
  std::deque<std::string> files;
  std::deque<std::optional<COLORREF>> colours;
  std::deque<bool> prints;
  std::deque<std::string> folders;
  std::vector<WinCommonDialogRecord> records;
  DWORD error = 0;
  std::map<PIDLIST, std::string> pidls;
  PIDLIST nextPidl = 1;
};

Queues& Q() {
  static Queues q;
  return q;
}

// The error code overload makes a path that cannot be examined count as missing instead of
// throwing.
bool Exists(const std::string& path) {
  std::error_code ec;
  return std::filesystem::exists(path, ec);
}

// Checks the structure, then either runs the dialog or works through queued paths until one is
// taken, fails or cancels. A cancel returns FALSE with the error still 0, which is how a caller
// tells it from a failure.
BOOL FileDialog(OPENFILENAME* ofn, bool save) {
  Queues& q = Q();
  q.error = 0;
  if (!ofn || ofn->lStructSize != sizeof(OPENFILENAME)) {
    q.error = CDERR_STRUCTSIZE;
    return FALSE;
  }
  if (!ofn->lpstrFile || ofn->nMaxFile == 0) {
    q.error = CDERR_INITIALIZATION;
    return FALSE;
  }
  WinCommonDialogRecord rec;
  rec.kind = save ? "save" : "open";
  rec.owner = ofn->hwndOwner;
  rec.title = ofn->lpstrTitle ? ofn->lpstrTitle : "";
  // Queued answers first; else the person answers the dialog on a display, or a
  // test drives it headless; with neither the user cancelled.
  if (q.files.empty() && (WinDisplayActive() || win::DialogActionsPending())) {
    const LRESULT shown = win::RunFileDialog(ofn, save, rec.title.empty() ? (save ? "Save As" : "Open") : rec.title);
    if (shown < 0) q.error = CDERR_INITIALIZATION;
    rec.ok = shown == IDOK;
    if (rec.ok) rec.answer = ofn->lpstrFile;
    Q().records.push_back(rec);
    return rec.ok ? TRUE : FALSE;
  }
  // Each pass uses up one queued path, so the loop ends at the latest when the queue is empty,
  // which counts as a cancel. If a missing file is queued before an existing one and the file must
  // exist, the first is refused with a message and the second is taken.
  for (;;) {
    if (q.files.empty() || q.files.front().empty()) {
      // An empty path is a queued cancel and is removed, so that it does not also cancel the next
      // dialog.
      if (!q.files.empty()) q.files.pop_front();
      q.records.push_back(rec);
      return FALSE;
    }
    std::string path = q.files.front();
    q.files.pop_front();
    const win::FileChoice choice = win::OfferFileChoice(ofn, save, path, ofn->hwndOwner, rec.title);
    if (choice == win::FileChoice::kRetry) continue;
    rec.ok = choice == win::FileChoice::kTaken;
    if (rec.ok) rec.answer = ofn->lpstrFile;
    q.records.push_back(rec);
    return rec.ok ? TRUE : FALSE;
  }
}

}  // namespace

namespace win {

// Completes the path, tests it against the flags, and only then writes to the caller's structure.
// A refusal the user can correct gives kRetry and leaves the structure untouched; a buffer that is
// too small gives kFailed, since another try would not enlarge it.
FileChoice OfferFileChoice(OPENFILENAME* ofn, bool save, std::string path, HWND owner, const std::string& title) {
  // A name without an extension gets the default one.
  const size_t slash = path.find_last_of("/\\");
  const size_t name = slash == std::string::npos ? 0 : slash + 1;
  // The search for a dot starts at the file name, so a dot in a folder does not count: /v1.2/notes
  // with the default txt becomes /v1.2/notes.txt.
  if (ofn->lpstrDefExt && *ofn->lpstrDefExt && path.find('.', name) == std::string::npos)
    path += std::string(".") + ofn->lpstrDefExt;
  // For /tmp/a the folder is /tmp, for a bare name it is the current folder, and for /a it is
  // empty, which the test below reads as the root.
  const std::string folder = name ? path.substr(0, name - 1) : std::string(".");
  if ((ofn->Flags & (OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST)) && !Exists(folder.empty() ? "/" : folder)) {
    MessageBox(owner, (path + "\nPath does not exist.").c_str(), title.c_str(), MB_OK | MB_ICONEXCLAMATION);
    return FileChoice::kRetry;
  }
  if (!save && (ofn->Flags & OFN_FILEMUSTEXIST) && !Exists(path)) {
    MessageBox(owner, (path + "\nFile not found.").c_str(), title.c_str(), MB_OK | MB_ICONEXCLAMATION);
    return FileChoice::kRetry;
  }
  // Replacing a file takes an explicit yes: the prompt defaults to No.
  if (save && (ofn->Flags & OFN_OVERWRITEPROMPT) && Exists(path)) {
    if (MessageBox(owner, (path + " already exists.\nDo you want to replace it?").c_str(), title.c_str(),
                   MB_YESNO | MB_ICONEXCLAMATION | MB_DEFBUTTON2) != IDYES)
      return FileChoice::kRetry;
  }
  // The terminator needs a byte too: a path of 20 characters does not fit a buffer of 20, and the
  // size reported is 21.
  if (path.size() + 1 > ofn->nMaxFile) {
    // The first two bytes tell the size the buffer needs, as documented.
    Q().error = FNERR_BUFFERTOOSMALL;
    const uint16_t need = static_cast<uint16_t>(std::min<size_t>(path.size() + 1, 0xFFFF));
    if (ofn->nMaxFile >= 2) std::memcpy(ofn->lpstrFile, &need, 2);
    return FileChoice::kFailed;
  }
  std::memcpy(ofn->lpstrFile, path.c_str(), path.size() + 1);
  // The offsets count from the start of the whole path: /tmp/a.txt gives a file offset of 5 and an
  // extension offset of 7, just past the dot.
  const size_t slash2 = path.find_last_of("/\\");
  ofn->nFileOffset = static_cast<WORD>(slash2 == std::string::npos ? 0 : slash2 + 1);
  const size_t dot = path.find('.', ofn->nFileOffset);
  ofn->nFileExtension = static_cast<WORD>(dot == std::string::npos ? path.size() : dot + 1);
  if (ofn->lpstrFileTitle && ofn->nMaxFileTitle > 0) {
    const std::string fileTitle = path.substr(ofn->nFileOffset);
    // A long title is cut to leave room for the terminator, and this does not make the choice
    // fail.
    const size_t n = std::min<size_t>(fileTitle.size(), ofn->nMaxFileTitle - 1);
    std::memcpy(ofn->lpstrFileTitle, fileTitle.data(), n);
    ofn->lpstrFileTitle[n] = 0;
  }
  return FileChoice::kTaken;
}

}  // namespace win

BOOL GetOpenFileName(OPENFILENAME* ofn) { return FileDialog(ofn, false); }
BOOL GetSaveFileName(OPENFILENAME* ofn) { return FileDialog(ofn, true); }

BOOL ChooseColor(CHOOSECOLOR* cc) {
  Queues& q = Q();
  q.error = 0;
  if (!cc || cc->lStructSize != sizeof(CHOOSECOLOR) || !cc->lpCustColors) {
    // A null record or a missing custom colour table is an initialization error; only a record of
    // the wrong size reports the structure size.
    q.error = cc && cc->lStructSize != sizeof(CHOOSECOLOR) ? CDERR_STRUCTSIZE : CDERR_INITIALIZATION;
    return FALSE;
  }
  WinCommonDialogRecord rec;
  rec.kind = "colour";
  rec.owner = cc->hwndOwner;
  // Queued answers first; else the person answers the dialog on a display, or a
  // test drives it headless; with neither the user cancelled.
  if (q.colours.empty() && (WinDisplayActive() || win::DialogActionsPending())) {
    const LRESULT shown = win::RunColourDialog(cc);
    if (shown < 0) Q().error = CDERR_INITIALIZATION;
    rec.ok = shown == IDOK;
    if (rec.ok) rec.answer = std::to_string(cc->rgbResult);
    Q().records.push_back(rec);
    return rec.ok ? TRUE : FALSE;
  }
  // A queued cancel is an empty optional, so it ends the same way as having nothing queued.
  std::optional<COLORREF> answer;
  if (!q.colours.empty()) {
    answer = q.colours.front();
    q.colours.pop_front();
  }
  if (answer) {
    // Only the three colour bytes are kept, as the record's answer is this number in decimal: pure
    // red is 255.
    cc->rgbResult = *answer & 0xFFFFFF;
    rec.answer = std::to_string(cc->rgbResult);
    rec.ok = true;
  }
  q.records.push_back(rec);
  return answer ? TRUE : FALSE;
}

// The printer's settings a dialog record carries: the block it holds, made on the
// first choice and kept with the record.
DEVMODE* PrintSettingsOf(PRINTDLG* pd, bool make) {
  // A stale handle or a block too small for a DEVMODE counts as no settings, so the cast below
  // stays within the block.
  if (pd->hDevMode != 0 && MemHandleValid(pd->hDevMode) && MemHandleSize(pd->hDevMode) >= int32_t{sizeof(DEVMODE)})
    return static_cast<DEVMODE*>(MemHandleDref(pd->hDevMode));
  // Callers that only want to read pass false and leave the record unchanged.
  if (!make) return nullptr;
  pd->hDevMode = MemGlobalAlloc(0x42, sizeof(DEVMODE));
  if (pd->hDevMode == 0) return nullptr;
  auto* mode = static_cast<DEVMODE*>(MemHandleDref(pd->hDevMode));
  *mode = DEVMODE{};
  return mode;
}

// A queued answer decides only between OK and cancel; the output file, queue and orientation
// change only when the dialog itself is run and accepted.
BOOL PrintDlg(PRINTDLG* pd) {
  Queues& q = Q();
  q.error = 0;
  if (!pd || pd->lStructSize != sizeof(PRINTDLG)) {
    q.error = CDERR_STRUCTSIZE;
    return FALSE;
  }
  WinCommonDialogRecord rec;
  rec.kind = "print";
  rec.owner = pd->hwndOwner;
  bool ok = false;
  if (!q.prints.empty()) {
    ok = q.prints.front();
    q.prints.pop_front();
  } else if (WinDisplayActive() || win::DialogActionsPending()) {
    // The person names the PDF file, chooses the queue where the system has one and
    // turns the page; Print Setup makes the choice the printer's own for the jobs
    // whose records carry no settings yet.
    const bool setup = (pd->Flags & PD_PRINTSETUP) != 0;
    const DEVMODE* kept = PrintSettingsOf(pd, false);
    win::PrintChoice choice;
    choice.file = WinPrintProposal();
    choice.queue = WinPrintQueueExists();
    // Settings in the record win over the printer's default, but count as landscape only if their
    // orientation field is marked as set.
    choice.landscape = kept != nullptr ? (kept->dmFields & DM_ORIENTATION) != 0 &&
                                             kept->dmOrientation == DMORIENT_LANDSCAPE
                                       : gdi::DefaultPrinterLandscape();
    ok = win::RunPrintDialog(pd->hwndOwner, &choice, setup) == IDOK;
    if (ok) {
      WinSetPrintOutput(choice.file.empty() ? nullptr : choice.file.c_str(), choice.queue ? 1 : 0);
      rec.answer = choice.file;
      if (DEVMODE* mode = PrintSettingsOf(pd, true)) {
        // Only the orientation is written, so other settings already in the block survive.
        mode->dmFields |= DM_ORIENTATION;
        mode->dmOrientation = choice.landscape ? DMORIENT_LANDSCAPE : DMORIENT_PORTRAIT;
      }
      if (setup) gdi::DefaultPrinterLandscape() = choice.landscape;
    }
  }
  // The context is made after the choice is stored, so it gets the new orientation; after a queued
  // OK on a record without settings it gets null.
  if (ok && (pd->Flags & PD_RETURNDC))
    pd->hDC = CreateDC("WINSPOOL", "Zentora printer", "FILE:", PrintSettingsOf(pd, false));
  rec.ok = ok;
  q.records.push_back(rec);
  return ok ? TRUE : FALSE;
}

DWORD CommDlgExtendedError() { return Q().error; }

PIDLIST SHBrowseForFolder(const BROWSEINFO* bi) {
  Queues& q = Q();
  WinCommonDialogRecord rec;
  rec.kind = "folder";
  rec.owner = bi ? bi->hwndOwner : 0;
  rec.title = bi && bi->lpszTitle ? bi->lpszTitle : "";
  std::string folder;
  if (q.folders.empty() && (WinDisplayActive() || win::DialogActionsPending())) {
    const std::string title = rec.title.empty() ? std::string("Choose a folder") : rec.title;
    // Whatever the dialog left in the folder is dropped unless it was accepted, since an empty
    // folder means cancel from here on.
    if (win::RunFolderDialog(rec.owner, title, bi && bi->initialFolder ? bi->initialFolder : "", &folder) != IDOK)
      folder.clear();
  } else if (!q.folders.empty()) {
    folder = q.folders.front();
    q.folders.pop_front();
  }
  rec.answer = folder;
  rec.ok = !folder.empty();
  q.records.push_back(rec);
  if (folder.empty()) return 0;
  if (bi && bi->pszDisplayName) {
    const std::string name = std::filesystem::path(folder).filename().string();
    const size_t n = std::min<size_t>(name.size(), MAX_PATH - 1);
    std::memcpy(bi->pszDisplayName, name.data(), n);
    bi->pszDisplayName[n] = 0;
  }
  // Ids count up from 1, which leaves 0 free to mean that no folder was chosen.
  const PIDLIST id = q.nextPidl++;
  q.pidls[id] = folder;
  return id;
}

BOOL SHGetPathFromIDList(PIDLIST pidl, char* path) {
  auto it = Q().pidls.find(pidl);
  // The caller's buffer must hold MAX_PATH bytes: a path of 259 characters just fits with its
  // terminator, and one of 260 is refused with an empty result.
  if (it == Q().pidls.end() || !path || it->second.size() >= static_cast<size_t>(MAX_PATH)) {
    if (path) path[0] = 0;
    return FALSE;
  }
  std::memcpy(path, it->second.c_str(), it->second.size() + 1);
  return TRUE;
}

// An unknown id is ignored, and a freed one no longer gives a path.
void ILFree(PIDLIST pidl) { Q().pidls.erase(pidl); }

void WinTestQueueFileAnswer(const std::string& path) { Q().files.push_back(path); }
void WinTestQueueColourAnswer(COLORREF colour) { Q().colours.emplace_back(colour); }
void WinTestQueueColourCancel() { Q().colours.emplace_back(std::nullopt); }
void WinTestQueuePrintAnswer(bool ok) { Q().prints.push_back(ok); }
void WinTestQueueFolderAnswer(const std::string& folder) { Q().folders.push_back(folder); }
const std::vector<WinCommonDialogRecord>& WinTestCommonDialogs() { return Q().records; }
// Besides the queues this clears the records and the error and restarts folder ids at 1, so ids
// from before the reset must not be used again.
void CommonDialogsReset() { Q() = Queues{}; }
