#pragma once
// The print dialog the person answers (layout "DLGPRT"): the PDF file the pages go
// to, the print queue where the system has one, and the page's orientation. Not for
// clients: PrintDlg shows it.

#include <string>

#include "platform/win/WinDefs.h"

namespace win {

struct PrintChoice {
  std::string file;        // the PDF file; empty with the queue alone
  bool queue = false;      // the pages go to the print queue as well
  bool landscape = false;
};

// Runs the dialog modally from `choice` as it stands (titled "Print Setup" for the
// setup): IDOK with the choice made, IDCANCEL, -1 when the dialog cannot be made.
LRESULT RunPrintDialog(HWND owner, PrintChoice* choice, bool setup = false);

}  // namespace win
