/*
 * Gives the model layer access to the application's documents, views and windows by installing
 * tables of functions, so that layer need not call the application directly. Most of the functions
 * start from the active document and answer 0 or null, or do nothing, when it is missing. Each
 * install function has a matching remove function.
 */
#include "app/ModelDocuments.h"

#include <cstdio>

#include "app/EDocView.h"
#include "app/EDocumnt.h"
#include "app/EWindow.h"
#include "core/GlobVars.h"
#include "model/document/CGModel.h"
#include "model/services/ModelHost.h"
#include "platform/win/Gdi.h"
#include "platform/win/Win.h"
#include "render/CGRenderView.h"

namespace {

// Views are counted only when the model is that of the active document; any other model answers 0,
// even if its own document has views open.
int32_t CountDocViews(CObject* model) {
  EDocumnt* document = GetActiveDocument();
  if (document == nullptr || model == nullptr || DocGetModel(document) != model) return 0;
  return DocViewCount(document);
}

void BroadcastActiveDocument(int32_t code) { BroadcastDocMessage(GetActiveDocument(), code); }

// The cast yields null for a null instance or one that is not an EWindow, and both answer 0.
uint32_t PaneWindow(CObject* instance) {
  auto* element = dynamic_cast<EWindow*>(instance);
  return element != nullptr ? element->window : 0;
}

// The active view's frame moves so that its client area, where it is now, takes the
// size of the picture its render view was last opened with.
void FitFrameToClient() {
  EDocumnt* document = GetActiveDocument();
  EDocView* view = document != nullptr ? DocGetActiveView(document) : nullptr;
  CGModel* model = document != nullptr ? DocGetModel(document) : nullptr;
  auto* render = model != nullptr ? dynamic_cast<CGRenderView*>(model->activeRenderView) : nullptr;
  if (view == nullptr || view->window == 0 || render == nullptr) return;
  int32_t depth = 0, rect[4] = {}, openValue = 0;
  render->GetRenderSettings(&depth, rect, &openValue);
  // The rectangle's edges are inclusive: 0 to 319 is a width of 320. An empty or reversed one is
  // refused below.
  const int32_t width = rect[2] - rect[0] + 1, height = rect[3] - rect[1] + 1;
  if (width <= 0 || height <= 0) return;
  POINT origin{0, 0};
  // Converts the client area's corner into the parent's coordinates, which MoveWindow expects.
  MapWindowPoints(view->window, GetParent(view->window), &origin, 1);
  const int32_t cx = GetSystemMetrics(SM_CXFRAME), cy = GetSystemMetrics(SM_CYFRAME);
  // Grows the client area outwards by frame and caption so its corner stays put. With the origin
  // at 50, 80, a 320 by 240 picture, frames of 4 and a caption of 19, the window goes to 46, 58
  // and measures 328 by 266.
  const int32_t left = origin.x - cx, top = origin.y - (GetSystemMetrics(SM_CYCAPTION) - 1) - cy;
  const int32_t right = origin.x + width - 1 + cx, bottom = origin.y + height - 1 + cy;
  MoveWindow(view->window, left, top, right - left + 1, bottom - top + 1, TRUE);
}

// Non-zero: the user would rather not have the image made.
int32_t ImageSizeMemoryWarning(int32_t halfPhysicalMB, int32_t estimateMB) {
  char text[256];
  std::snprintf(text, sizeof text,
                "The picture needs about %ld MB, more than half of this computer's memory (%ld MB). "
                "Make it anyway?",
                static_cast<long>(estimateMB), static_cast<long>(halfPhysicalMB));
  // Only Yes answers 0; No, or a box that could not be shown, counts as a refusal.
  return MessageBox(GetModalParent(), text, "Zentora", MB_YESNO | MB_ICONQUESTION) == IDYES ? 0 : 1;
}

// Filled by position, so the order must follow the members of ModelDocumentOps.
const ModelDocumentOps kDocuments{&CountDocViews, &BroadcastActiveDocument, &PaneWindow, &FitFrameToClient,
                                  &ImageSizeMemoryWarning};

int32_t ActiveDocViewCount() {
  EDocumnt* document = GetActiveDocument();
  return document != nullptr ? DocViewCount(document) : 0;
}

// Activates the view as well as answering its render view. An index outside the view list, or an
// empty slot in it, answers null and activates nothing.
CObject* ActivateActiveDocView(int32_t index) {
  EDocumnt* document = GetActiveDocument();
  if (document == nullptr || index < 0 || static_cast<size_t>(index) >= document->views.size()) return nullptr;
  EDocView* view = document->views[static_cast<size_t>(index)];
  if (view == nullptr) return nullptr;
  ActivateDocView(view);
  return view->renderView.Get();
}

void RetitleActiveDocViews() {
  if (EDocumnt* document = GetActiveDocument()) RetitleViews(document, 1);
}

const DocViewLayoutOps kDocViewLayout{&ActiveDocViewCount, &ActivateActiveDocView, &RetitleActiveDocViews};

// The default printer's printable area and resolutions, read from a context made
// for the question.
bool DefaultPrinterPage(int32_t* printable, int32_t* dpiX, int32_t* dpiY) {
  // On failure the outputs stay untouched, so the caller must look at the result first.
  HDC dc = CreateDC("WINSPOOL", nullptr, nullptr, nullptr);
  if (dc == 0) return false;
  printable[0] = printable[1] = 0;
  // Width and height in device pixels, not the last pixel's index; printable needs room for four
  // values.
  printable[2] = GetDeviceCaps(dc, HORZRES);
  printable[3] = GetDeviceCaps(dc, VERTRES);
  *dpiX = GetDeviceCaps(dc, LOGPIXELSX);
  *dpiY = GetDeviceCaps(dc, LOGPIXELSY);
  DeleteDC(dc);
  return true;
}

}  // namespace

void InstallModelDocuments() { SetModelDocumentOps(&kDocuments); }
void RemoveModelDocuments() {
  // Removes the table only while it is still the installed one, so a table set by someone else
  // since then survives.
  if (GetModelDocumentOps() == &kDocuments) SetModelDocumentOps(nullptr);
}

void InstallDocViewLayout() {
  SetDocViewLayoutOps(&kDocViewLayout);
  SetPrinterPageSource(&DefaultPrinterPage);
}
void RemoveDocViewLayout() {
  if (GetDocViewLayoutOps() == &kDocViewLayout) SetDocViewLayoutOps(nullptr);
  SetPrinterPageSource(nullptr);
}
