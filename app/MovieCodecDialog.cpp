/*
 * Offers the codecs of kMovieCodecs in a combo box and hands back the pick. ChooseMovieCodec lends
 * its working copy to the dialog through gMovieCodecChoice; MovieCodecProc preselects from it and
 * writes to it on OK.
 */
#include "app/MovieCodecDialog.h"

#include <iterator>

#include "app/MainFrame.h"
#include "platform/win/Dialog.h"
#include "platform/win/Win.h"

namespace {

struct MovieCodecEntry {
  AviCodec codec;
  const char* name;
};
const MovieCodecEntry kMovieCodecs[] = {{AviCodec::Uncompressed, "Full Frames (Uncompressed)"},
                                        {AviCodec::Video1, "Microsoft Video 1"}};

// The choice the open dialog changes (the dialog is modal: one at a time).
AviCodec* gMovieCodecChoice = nullptr;

LRESULT MovieCodecProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG: {
      const HWND list = GetDlgItem(dialog, kMovieCodecList);
      for (size_t i = 0; i < std::size(kMovieCodecs); ++i) {
        // Rows are added in table order and the row number later serves as index into
        // kMovieCodecs, so the combo box must not sort.
        SendMessage(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(kMovieCodecs[i].name));
        if (gMovieCodecChoice != nullptr && kMovieCodecs[i].codec == *gMovieCodecChoice)
          SendMessage(list, CB_SETCURSEL, static_cast<WPARAM>(i), 0);
      }
      SetFocus(list);
      // FALSE keeps the focus just set; TRUE would let the dialog manager choose it.
      return FALSE;
    }
    case WM_COMMAND:
      if (LOWORD(wParam) == IDOK) {
        const LRESULT chosen = SendDlgItemMessage(dialog, kMovieCodecList, CB_GETCURSEL, 0, 0);
        // With no row chosen CB_GETCURSEL gives -1, and OK then keeps the codec passed in.
        if (chosen >= 0 && chosen < static_cast<LRESULT>(std::size(kMovieCodecs)) && gMovieCodecChoice != nullptr)
          *gMovieCodecChoice = kMovieCodecs[chosen].codec;
        EndDialog(dialog, IDOK);
        return TRUE;
      }
      if (LOWORD(wParam) == IDCANCEL) {
        EndDialog(dialog, IDCANCEL);
        return TRUE;
      }
      return FALSE;
    case WM_CLOSE:
      EndDialog(dialog, IDCANCEL);
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace

int32_t ChooseMovieCodec(AviCodec* codec) {
  if (codec == nullptr) return 0;
  if (gMovieCodecChoice != nullptr) return 0;
  // A copy, so that cancelling leaves the caller's codec untouched.
  AviCodec chosen = *codec;
  gMovieCodecChoice = &chosen;
  const LRESULT answer = DialogBox(1, "DLGAVI", MainFrameWindow(), MovieCodecProc);
  gMovieCodecChoice = nullptr;
  if (answer != IDOK) return 0;
  *codec = chosen;
  return 1;
}
