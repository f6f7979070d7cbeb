#include "interchange/ModelPrint.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>

#include "core/GlobVars.h"
#include "curves/CurveData.h"
#include "interchange/DriverTables.h"
#include "interchange/ExportRun.h"
#include "interchange/PrintDriver.h"
#include "model/CGModel.h"
#include "model/CGView.h"
#include "model/ModelErrors.h"
#include "model/ModelHost.h"
#include "model/ModelPrinting.h"
#include "model/ModelServices.h"
#include "platform/korvath/Mat.h"
#include "platform/korvath/MatrixStack.h"
#include "platform/korvath/Text.h"
#include "platform/win/CommonDialogs.h"
#include "platform/win/Gdi.h"
#include "platform/win/Win.h"
#include "script/Registration.h"

namespace {

constexpr DWORD kPrintUseDevModeCopies = 0x00040000;
constexpr DWORD kPrintNoPageNums = 0x00000008;
constexpr DWORD kPrintNoSelection = 0x00000004;
constexpr int16_t kPrintPromptGroup = 8;
constexpr int16_t kPrintPromptTooFine = 15;

bool gPrinting = false;
HDC gPrinterDC = 0;
PrinterPageSource gPreviousPageSource = nullptr;
bool gPrintDialogMade = false;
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
  printable[2] = size.x - 2 * offset.x;
  printable[3] = size.y - 2 * offset.y;
  *dpiX = GetDeviceCaps(gPrinterDC, LOGPIXELSX);
  *dpiY = GetDeviceCaps(gPrinterDC, LOGPIXELSY);
  return true;
}

void EndPrintJob() {
  gPrinting = false;
  if (gPrinterDC != 0) DeleteDC(gPrinterDC);
  gPrinterDC = 0;
}

constexpr int32_t kPrintCurveSteps = 32;

// The page is drawn as the renderer draws a view: curves reach the driver as the
// lines they are drawn with (the print driver itself takes only lines and boxes).
void PrintFlattenedBezier(MemHandle data) {
  DriverTable* t = CurrentDriverTable();
  if (t == nullptr || data == 0 || !MemHandleValid(data)) return;
  CurveDataLock lock(data);
  if (!lock.Valid()) return;
  const int32_t degree = lock->Degree(), n = lock->Count(), k = lock->Dimension();
  const bool rational = lock->Rational() != 0 && k == 4;
  // A header that claims more than the block holds is not drawn.
  if (degree != 3 || n < 4 || (k != 3 && k != 4) ||
      MemHandleSize(data) < kCurveHeaderSize + static_cast<int64_t>(n) * k * 8)
    return;
  auto point = [&](int32_t i, double* out) {
    const double* p = lock->Point(i);
    const double w = rational && p[3] != 0.0 ? p[3] : 1.0;
    for (int c = 0; c < 3; ++c) out[c] = p[c] / w;
  };
  for (int32_t s = 0; s + 3 < n; s += 3) {
    double q[4][3];
    for (int32_t j = 0; j < 4; ++j) point(s + j, q[j]);
    for (int32_t step = 0; step <= kPrintCurveSteps; ++step) {
      const double u = static_cast<double>(step) / kPrintCurveSteps, v = 1.0 - u;
      const double b[4] = {v * v * v, 3 * u * v * v, 3 * u * u * v, u * u * u};
      Point3 at{0, 0, 0};
      for (int32_t j = 0; j < 4; ++j) {
        at.x += b[j] * q[j][0];
        at.y += b[j] * q[j][1];
        at.z += b[j] * q[j][2];
      }
      if (step == 0 && s == 0)
        t->MoveTo(&at);
      else
        t->LineTo(&at);
    }
  }
}

// The model drawn again for the printer through the print driver.
void PrintDrawnPage(CGModel* model, int32_t column, int32_t row, double scaleX, double scaleY) {
  int32_t offset[2] = {0, 0};
  model->GetActiveViewOffset(offset);
  double view[16];
  MatIdent(4, view);
  auto* current = dynamic_cast<CGView*>(model->currentView);
  if (current != nullptr) std::memcpy(view, current->viewMatrix, sizeof view);
  const double factors[3] = {scaleX, scaleY, scaleX};
  double scaled[16];
  MatScale(4, view, factors, scaled);
  const auto centreX = static_cast<int32_t>(offset[0] * scaleX - column * model->printableRect[2]);
  const auto centreY = static_cast<int32_t>(offset[1] * scaleY - row * model->printableRect[3]);
  DriverTable* const remembered = CurrentDriverTable();
  SetPrintDC(reinterpret_cast<void*>(static_cast<uintptr_t>(gPrinterDC)));
  PrintDriverSetDC(gPrinterDC);
  PrintSelectDriver();
  PrintInstallDriver();
  DriverTable* const table = CurrentDriverTable();
  void (*const driverBezier)(MemHandle) = table->BezierCurve;
  table->BezierCurve = &PrintFlattenedBezier;
  POINT oldOrigin{0, 0};
  SetViewportOrgEx(gPrinterDC, centreX, centreY, &oldOrigin);
  MsPush();
  MsSet(scaled);
  ExportObjectTree(model);
  MsPop();
  table->BezierCurve = driverBezier;
  SetViewportOrgEx(gPrinterDC, oldOrigin.x, oldOrigin.y, nullptr);
  GetRealGlobalAddr()->driverTable = remembered;
  PrintDriverSetDC(0);
  SetPrintDC(nullptr);
}

// The tile of the model window's picture as it stands on the screen, scaled onto the
// printable area (one screen pixel is one point); a tile the window does not fill
// takes its share of the page.
void PrintScreenTile(CGModel* model, int32_t column, int32_t row) {
  GdiImage shot;
  const auto window = static_cast<HWND>(model->window);
  if (window == 0 || !GdiTestCapture(window, &shot) || shot.width <= 0 || shot.height <= 0) return;
  const auto left = static_cast<int32_t>(column * model->pageWidth);
  const auto top = static_cast<int32_t>(row * model->pageHeight);
  const auto right = std::min(static_cast<int32_t>((column + 1) * model->pageWidth), shot.width);
  const auto bottom = std::min(static_cast<int32_t>((row + 1) * model->pageHeight), shot.height);
  if (right <= left || bottom <= top || model->pageWidth <= 0 || model->pageHeight <= 0) return;
  BITMAPINFO info{};
  info.bmiHeader.biWidth = shot.width;
  info.bmiHeader.biHeight = -shot.height;  // rows top down
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  const auto destWidth = static_cast<int32_t>(model->printableRect[2] * (right - left) / model->pageWidth);
  const auto destHeight = static_cast<int32_t>(model->printableRect[3] * (bottom - top) / model->pageHeight);
  StretchDIBits(gPrinterDC, 0, 0, destWidth, destHeight, left, top, right - left, bottom - top, shot.pixels.data(),
                &info, DIB_RGB_COLORS, SRCCOPY);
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

void PrintPages(int32_t, int32_t count, void (*routine)(int16_t)) {
  if (routine != nullptr) routine(static_cast<int16_t>(count));
}

void PrintModelPages(int16_t count) {
  auto* model = dynamic_cast<CGModel*>(CurrentModel());
  if (model == nullptr) return;
  char title[256] = {};
  model->GetName(title);
  SetPrintTitle(title);
  if (!gPrintDialogMade) {
    gPrintDialog = PRINTDLG{};
    gPrintDialog.hwndOwner = static_cast<HWND>(GetModalParent());
    gPrintDialogMade = true;
  }
  gPrintDialog.Flags = kPrintUseDevModeCopies | PD_RETURNDC | kPrintNoPageNums | kPrintNoSelection;
  gPrintDialog.hDC = 0;
  if (!PrintDlg(&gPrintDialog)) return;
  gPrinting = true;
  gPrinterDC = gPrintDialog.hDC;
  if (gPrinterDC != 0 && GetDeviceCaps(gPrinterDC, LOGPIXELSY) > kPrintMaxDpi) {
    char text[256] = {};
    GetPromptText(text, kPrintPromptGroup, kPrintPromptTooFine, 0);
    char caption[64] = {};
    UtlLoadString(kPrintCaption, caption, sizeof caption);
    MessageBox(gPrintDialog.hwndOwner, text, caption, MB_OK);
    EndPrintJob();
    return;
  }
  gPreviousPageSource = SetPrinterPageSource(&PrintJobPage);
  for (int32_t i = 1; i <= count && CurrentModel() == model && gPrinterDC != 0; ++i) {
    model->ComputePageLayout();
    const int32_t level = model->finalRenderLevel;
    model->finalRenderLevel = 0;
    ShowStatusMessage(kPrintStatusPage, (" " + std::to_string(i)).c_str());
    if (i > model->pagesAcross * model->pagesDown) {
      model->finalRenderLevel = level;
      break;
    }
    const int32_t column = (i - 1) % model->pagesAcross;
    const int32_t row = (i - 1) / model->pagesAcross;
    SetPrintRect(model->printableRect);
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
    Escape(gPrinterDC, NEWFRAME, 0, nullptr, nullptr);
    model->finalRenderLevel = level;
  }
  SetPrinterPageSource(gPreviousPageSource);
  gPreviousPageSource = nullptr;
  EndPrintJob();
  ShowStatusMessage(kPrintStatusDone, nullptr);
}

void InstallModelPrinting() {
  SetModelPrintingOps(&kModelPrinting);
  BindScriptNatives(kPrintWords, static_cast<int32_t>(std::size(kPrintWords)));
}

void RemoveModelPrinting() {
  UnbindScriptNatives(kPrintWords, static_cast<int32_t>(std::size(kPrintWords)));
  SetModelPrintingOps(nullptr);
}
