#pragma once
// Printing a model: the print job that tiles the active view over printer pages
// (the page routine of CGModel::PrintAllObjects) and the word "PrintModel".
//
// The job shows the print dialog, then for each page lays the pages out for the
// chosen printer and either copies the model window's picture (print mode 1, BITMAP) or
// renders the model again through the print renderer (any other mode, DRAWTYPE): the
// current view's matrix scaled to the printer's resolution, the page's tile moved to
// the printable area's corner, the finished picture copied onto the page. A page the
// print renderer cannot render is model error 11 and the job goes on. A printer above
// 300 dots per inch is refused. At the end the user is told which PDF file holds the
// pages, or why none does.

#include <cstdint>

inline constexpr int32_t kPrintModeBitmap = 1;
inline constexpr int32_t kPrintModeDrawing = 2;
inline constexpr int32_t kPrintMaxDpi = 300;
// Status messages: a page under way ("%ld" follows), the job done.
inline constexpr int32_t kPrintStatusPage = 1276;
inline constexpr int32_t kPrintStatusDone = 512;
inline constexpr int32_t kPrintCaption = 519;
// The model error of a page whose drawing could not be started.
inline constexpr int32_t kPrintModelErrRenderer = 11;

// The page routine: prints pages 1 to count of the current model (nothing for a
// count of 0 or less).
void PrintModelPages(int16_t count);
// The printing module's entry: runs the routine once with the count narrowed.
void PrintPages(int32_t flag, int32_t count, void (*routine)(int16_t));
// While a job runs (the dialog confirmed): whether pages are laid out for its printer.
bool PrintJobRunning();

// Installs the model's print entry and binds "PrintModel".
void InstallModelPrinting();
void RemoveModelPrinting();
