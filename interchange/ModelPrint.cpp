/*
 * Prints the current model page by page on the printer chosen in the print dialog. PrintModelPages
 * runs the job: it shows the dialog, installs PrintJobPage as the source of page sizes, and prints
 * each tile either by rendering the model again or by stretching a picture of its window. The
 * printer's device context and the running flag are shared state that live from the dialog to
 * EndPrintJob. Renderer, view and page source are changed for the job and put back afterwards.
 * InstallModelPrinting offers all this to the model and to scripts.
 */
#include "interchange/ModelPrint.h"

#include <algorithm>
#include <filesystem>
#include <cstring>
#include <iterator>
#include <string>

#include "core/GlobVars.h"
#include "interchange/DriverTables.h"
#include "interchange/PrintDriver.h"
#include "model/document/CGModel.h"
#include "model/views/CGView.h"
#include "model/ModelErrors.h"
#include "model/services/ModelHost.h"
#include "model/services/ModelPrinting.h"
#include "model/document/ModelServices.h"
#include "model/services/RenderViewLink.h"
#include "platform/korvath/Mat.h"
#include "platform/korvath/Memory.h"
#include "platform/korvath/Text.h"
#include "platform/win/CommonDialogs.h"
#include "platform/win/Gdi.h"
#include "platform/win/Win.h"
#include "render/RendererFacade.h"
#include "render/RendererLibrary.h"
#include "script/Registration.h"

namespace {

constexpr DWORD kPrintUseDevModeCopies = 0x00040000;
constexpr DWORD kPrintNoPageNums = 0x00000008;
constexpr DWORD kPrintNoSelection = 0x00000004;
constexpr int16_t kPrintPromptGroup = 8;
constexpr int16_t kPrintPromptTooFine = 15;

bool gPrinting = false;
// Owned by the job from the dialog's return until EndPrintJob deletes it.
HDC gPrinterDC = 0;
PrinterPageSource gPreviousPageSource = nullptr;
bool gPrintDialogMade = false;
// Kept between jobs, so the printer settings chosen last are there when the dialog opens again.
PRINTDLG gPrintDialog;

// The chosen printer's page while a job runs, else the default printer's.
bool PrintJobPage(int32_t* printable, int32_t* dpiX, int32_t* dpiY) {
  if (!gPrinting || gPrinterDC == 0)
    return gPreviousPageSource != nullptr && gPreviousPageSource(printable, dpiX, dpiY);
  POINT size{0, 0}, offset{0, 0}, scaling{0, 0};
  Escape(gPrinterDC, GETPHYSPAGESIZE, 0, nullptr, &size);
  Escape(gPrinterDC, GETPRINTINGOFFSET, 0, nullptr, &offset);
  Escape(gPrinterDC, GETSCALINGFACTOR, 0, nullptr, &scaling);
  printable[0] = printable[1] = 0;
  // The unprintable margin is taken off both sides: a sheet 2550 wide with an offset of 75 leaves
  // 2400. As the rectangle starts at zero, these fields are also its width and height.
  printable[2] = size.x - 2 * offset.x;
  printable[3] = size.y - 2 * offset.y;
  *dpiX = GetDeviceCaps(gPrinterDC, LOGPIXELSX);
  *dpiY = GetDeviceCaps(gPrinterDC, LOGPIXELSY);
  return true;
}

// Clears the flag and the context, after which PrintJobPage answers from the previous source
// again. It may be called when there is no context.
void EndPrintJob() {
  gPrinting = false;
  if (gPrinterDC != 0) DeleteDC(gPrinterDC);
  gPrinterDC = 0;
}

// While a page renders, the print renderer is the drawing target: the model's final
// render enters its active render view, which here stands for the print renderer and
// selects nothing of its own.
class PrintRenderView : public RenderViewLink {
 public:
  void ApplyViewFrame(const int32_t*) override {}
  void GetViewFrame(int32_t* rect) const override { rect[0] = rect[1] = rect[2] = rect[3] = 0; }
};

// The model rendered again for the printer through the print renderer: the current
// view's matrix and eye distance scaled to the printer's resolution, the page's tile
// moved to the printable area's corner, the finished picture copied onto the page.
void PrintDrawnPage(CGModel* model, int32_t column, int32_t row, double scaleX, double scaleY) {
  // Everything changed below is remembered first: view offset, matrix, eye distance, renderer and
  // device context. The end of the function restores them whether or not the page was rendered.
  int32_t offset[2] = {0, 0};
  model->GetActiveViewOffset(offset);
  // Null when the current view is of another class; the page is then rendered without scaling a
  // matrix.
  auto* view = dynamic_cast<CGView*>(model->currentView);
  double savedMatrix[16];
  double savedEye = 0.0;
  if (view != nullptr) {
    std::memcpy(savedMatrix, view->viewMatrix, sizeof savedMatrix);
    savedEye = view->eyeDistance;
    // Depth takes the x factor, as the eye distance does below, so that the perspective keeps its
    // proportions.
    const double factors[3] = {scaleX, scaleY, scaleX};
    double scaled[16];
    MatScale(4, savedMatrix, factors, scaled);
    std::memcpy(view->viewMatrix, scaled, sizeof scaled);
    view->eyeDistance = savedEye * scaleX;
  }
  // With scaleX 2, an offset of 300 and a printable width of 1100, column 1 gets 600 - 1100 =
  // -500, which brings the second tile to the page's corner.
  const int32_t centre[2] = {static_cast<int32_t>(offset[0] * scaleX - column * model->printableRect[2]),
                             static_cast<int32_t>(offset[1] * scaleY - row * model->printableRect[3])};
  // Compared with the renderer current after the selection: if they are the same, no print
  // renderer was selected and nothing is opened.
  Renderer* const remembered = RdrGetCurrent();
  RdrRect screen{0, 0, 0, 0};
  RdrGetViewRect(&screen);
  const uint32_t previousDC = RdrGetDC();
  if (RendererEntryTable* entries = GetRendererEntryTable(); entries != nullptr && entries->SelectPrintRenderer)
    entries->SelectPrintRenderer();
  Renderer* const printer = RdrGetCurrent();
  SetPrintDC(reinterpret_cast<void*>(static_cast<uintptr_t>(gPrinterDC)));
  PrintDriverSetDC(gPrinterDC);
  PrintSelectDriver();
  PrintInstallDriver();
  // Without a print renderer of its own the library would reopen the window's.
  const RdrRect page{screen.left, screen.top, model->printableRect[2], model->printableRect[3]};
  bool opened = false;
  if (printer != nullptr && printer != remembered) {
    RdrOpen(0, 1, &page);
    opened = RdrGetError() == 0;
  }
  if (opened) {
    RdrSetDC(static_cast<uint32_t>(gPrinterDC));
    RdrSetViewCenter(centre);
    auto* stand = CObject::New<PrintRenderView>();
    RenderViewLink* const active = model->activeRenderView;
    RenderViewLink* const drawing = model->drawingRenderView;
    if (stand != nullptr) model->activeRenderView = stand;
    model->RenderFinal();
    // The render's progress repaints the model's window, which selects its own
    // renderer on the way: the print renderer is made current again.
    model->activeRenderView = active;
    model->drawingRenderView = drawing;
    // Deleted only once the model's pointers no longer refer to it.
    if (stand != nullptr) stand->Delete();
    RdrSetCurrent(printer);
    // An unfinished render is not copied onto the page.
    if (RdrGetFinalResult() == kRdrFinalFinished) RdrDisplayRender(&page, &page);
    RdrSetDC(0);
    RdrClose(0);
  }
  // Covers both a renderer that did not open and an error during the render; either way the
  // clean-up below still runs.
  if (!opened || RdrGetError() != 0) {
    if (printer != nullptr) RdrClearError();
    PostModelError(kPrintModelErrRenderer);
  }
  // Made current ahead of the calls below, which give back the view centre and the device context.
  RdrSetCurrent(remembered);
  RdrSetViewCenter(offset);
  if (view != nullptr) {
    std::memcpy(view->viewMatrix, savedMatrix, sizeof savedMatrix);
    view->eyeDistance = savedEye;
  }
  RdrSetDC(previousDC);
  PrintDriverSetDC(0);
  SetPrintDC(nullptr);
}

// The tile of the model window's picture as it stands on the screen, scaled onto the
// printable area (one screen pixel is one point); a tile the window does not fill
// takes its share of the page.
void PrintScreenTile(CGModel* model, int32_t column, int32_t row) {
  // Nothing is drawn when there is no window or its picture cannot be taken.
  GdiImage shot;
  const auto window = static_cast<HWND>(model->window);
  if (window == 0 || !GdiTestCapture(window, &shot) || shot.width <= 0 || shot.height <= 0) return;
  const auto left = static_cast<int32_t>(column * model->pageWidth);
  const auto top = static_cast<int32_t>(row * model->pageHeight);
  // Cut to the picture's edge, since the last tile may reach past the window.
  const auto right = std::min(static_cast<int32_t>((column + 1) * model->pageWidth), shot.width);
  const auto bottom = std::min(static_cast<int32_t>((row + 1) * model->pageHeight), shot.height);
  // Besides empty tiles this turns away page sizes of zero, by which the lines below divide.
  if (right <= left || bottom <= top || model->pageWidth <= 0 || model->pageHeight <= 0) return;
  BITMAPINFO info{};
  info.bmiHeader.biWidth = shot.width;
  info.bmiHeader.biHeight = -shot.height;  // rows top down
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  // With a page width of 500 and a picture 800 wide, column 1 covers 500 to 800. Those 300 pixels
  // take 2400 x 300 / 500 = 1440 of a printable width of 2400.
  const auto destWidth = static_cast<int32_t>(model->printableRect[2] * (right - left) / model->pageWidth);
  const auto destHeight = static_cast<int32_t>(model->printableRect[3] * (bottom - top) / model->pageHeight);
  StretchDIBits(gPrinterDC, 0, 0, destWidth, destHeight, left, top, right - left, bottom - top, shot.pixels.data(),
                &info, DIB_RGB_COLORS, SRCCOPY);
}

// The user learns which file holds the pages, or why there is none.
void TellWherePagesWent() {
  char caption[64] = {};
  UtlLoadString(kPrintCaption, caption, sizeof caption);
  const std::string failure = WinLastPrintError();
  const std::string file = WinLastPrintFile();
  // A failure is told before any file name; with neither, nothing is shown.
  if (!failure.empty()) {
    MessageBox(gPrintDialog.hwndOwner, failure.c_str(), caption, MB_OK | MB_ICONEXCLAMATION);
  } else if (!file.empty()) {
    const std::string text = "The pages were written to the PDF file \"" + file + "\".";
    MessageBox(gPrintDialog.hwndOwner, text.c_str(), caption, MB_OK | MB_ICONASTERISK);
  }
}

void PrintModelPageWord() {
  auto* model = dynamic_cast<CGModel*>(CurrentModel());
  if (model != nullptr) model->PrintAllObjects();
}

ScriptResult PrintModelWord(ScriptCall&) {
  PrintModelPageWord();
  return {};
}

const ScriptNativeBinding kPrintWords[] = {{"PrintModel", PrintModelWord}};

void PrintPagesEntry(int32_t flag, int32_t count, ModelPageRoutine routine) { PrintPages(flag, count, routine); }
const ModelPrintingOps kModelPrinting{&PrintPagesEntry, &PrintModelPages};

}  // namespace

bool PrintJobRunning() { return gPrinting; }

// Calls the routine once with the number of pages, not once per page; PrintModelPages does the
// counting itself. The first parameter is not used, and the count is cut to 16 bits.
void PrintPages(int32_t, int32_t count, void (*routine)(int16_t)) {
  if (routine != nullptr) routine(static_cast<int16_t>(count));
}

void PrintModelPages(int16_t count) {
  auto* model = dynamic_cast<CGModel*>(CurrentModel());
  if (model == nullptr) return;
  char title[256] = {};
  model->GetName(title);
  SetPrintTitle(title);
  // Filled in once only, because a fresh record would lose the settings of the last job.
  if (!gPrintDialogMade) {
    gPrintDialog = PRINTDLG{};
    gPrintDialog.hwndOwner = static_cast<HWND>(GetModalParent());
    gPrintDialogMade = true;
  }
  // Set anew for each job. The context of the last job has been deleted by EndPrintJob, so its
  // number must not stay in the record.
  gPrintDialog.Flags = kPrintUseDevModeCopies | PD_RETURNDC | kPrintNoPageNums | kPrintNoSelection;
  gPrintDialog.hDC = 0;
  // The dialog offers a PDF file named after the document until the user names one.
  {
    // With the error code a missing current folder does not throw; the proposal is then a bare
    // file name.
    std::error_code ec;
    const std::filesystem::path folder = std::filesystem::current_path(ec);
    const std::string proposal = (folder / (std::string(title[0] != 0 ? title : "Untitled") + ".pdf")).string();
    WinSetPrintProposal(proposal.c_str());
  }
  // When the dialog gives no printer, no job state has been set yet and there is nothing to undo.
  if (!PrintDlg(&gPrintDialog)) return;
  gPrinting = true;
  gPrinterDC = gPrintDialog.hDC;
  int32_t resolution = gPrinterDC != 0 ? GetDeviceCaps(gPrinterDC, LOGPIXELSY) : 0;
  // The settings are read as a DEVMODE only when the handle is valid and its block is large enough
  // for one.
  if (gPrintDialog.hDevMode != 0 && MemHandleValid(gPrintDialog.hDevMode) &&
      MemHandleSize(gPrintDialog.hDevMode) >= static_cast<int32_t>(sizeof(DEVMODE))) {
    const auto* mode = static_cast<const DEVMODE*>(MemHandleDref(gPrintDialog.hDevMode));
    if ((mode->dmFields & DM_ORIENTATION) != 0 && mode->dmOrientation == DMORIENT_LANDSCAPE) SetPrintLandscape(1);
    // The settings go before the device's own figure, with the y resolution ahead of the print
    // quality. A quality may be a negative code, which passes the limit below.
    if ((mode->dmFields & DM_YRESOLUTION) != 0) resolution = mode->dmYResolution;
    else if ((mode->dmFields & DM_PRINTQUALITY) != 0) resolution = mode->dmPrintQuality;
  }
  if (gPrinterDC != 0 && resolution > kPrintMaxDpi) {
    char text[256] = {};
    GetPromptText(text, kPrintPromptGroup, kPrintPromptTooFine, 0);
    char caption[64] = {};
    UtlLoadString(kPrintCaption, caption, sizeof caption);
    MessageBox(gPrintDialog.hwndOwner, text, caption, MB_OK);
    // The page source is not installed yet, so ending the job is all the clean-up needed.
    EndPrintJob();
    return;
  }
  // From here until the loop is over, questions about the page are answered for the chosen
  // printer.
  gPreviousPageSource = SetPrinterPageSource(&PrintJobPage);
  // Checked before each page: the job stops as soon as another model is current, before the old
  // pointer is used again.
  for (int32_t i = 1; i <= count && CurrentModel() == model && gPrinterDC != 0; ++i) {
    model->ComputePageLayout();
    const int32_t level = model->finalRenderLevel;
    // Zero while the page is printed; both ways out of the loop body put the model's own level
    // back.
    model->finalRenderLevel = 0;
    ShowStatusMessage(kPrintStatusPage, (" " + std::to_string(i)).c_str());
    // There are no more tiles than this, however many pages were asked for.
    if (i > model->pagesAcross * model->pagesDown) {
      model->finalRenderLevel = level;
      break;
    }
    // Pages run across first and then down: with 3 across, page 5 is column 1, row 1, both counted
    // from zero.
    const int32_t column = (i - 1) % model->pagesAcross;
    const int32_t row = (i - 1) / model->pagesAcross;
    SetPrintRect(model->printableRect);
    // Model units are points, so a printer of 144 dots per inch gives a factor of 2.
    const double scaleX = model->printerDpiX / 72.0;
    const double scaleY = model->printerDpiY / 72.0;
    if (model->printMode == kPrintModeBitmap) {
      SetPrintDC(reinterpret_cast<void*>(static_cast<uintptr_t>(gPrinterDC)));
      PrintScreenTile(model, column, row);
      SetPrintDC(nullptr);
      SetPrintLandscape(0);
    } else {
      PrintDrawnPage(model, column, row, scaleX, scaleY);
    }
    // Sent after each tile, even one that could not be drawn, so the following tiles keep their
    // page numbers.
    Escape(gPrinterDC, NEWFRAME, 0, nullptr, nullptr);
    model->finalRenderLevel = level;
  }
  // The previous source goes back before its pointer is cleared, as PrintJobPage falls back on
  // that pointer.
  SetPrinterPageSource(gPreviousPageSource);
  gPreviousPageSource = nullptr;
  EndPrintJob();
  TellWherePagesWent();
  ShowStatusMessage(kPrintStatusDone, nullptr);
}

void InstallModelPrinting() {
  SetModelPrintingOps(&kModelPrinting);
  BindScriptNatives(kPrintWords, static_cast<int32_t>(std::size(kPrintWords)));
}

// Undoes the installation in reverse order; the tables passed must be the same ones.
void RemoveModelPrinting() {
  UnbindScriptNatives(kPrintWords, static_cast<int32_t>(std::size(kPrintWords)));
  SetModelPrintingOps(nullptr);
  // The printer's settings the dialog record kept between jobs.
  if (gPrintDialogMade && gPrintDialog.hDevMode != 0 && MemHandleValid(gPrintDialog.hDevMode))
    MemGlobalFree(gPrintDialog.hDevMode);
  // Emptied after the settings are freed, so that a later job starts with a new record and not
  // with the freed handle.
  gPrintDialog = PRINTDLG{};
  gPrintDialogMade = false;
}
