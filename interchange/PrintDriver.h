#pragma once
// The print driver: the table the model's print command makes current while it
// prints a page. It turns the table's outline calls into the window system's
// drawing on the printer context the print job hands it: a point goes through the
// matrix stack, then (x, y) in model units becomes device (x * 72, -y * 72),
// truncated to 16 bits, after the rotation SetRotation asks for. Beside it, the default page metrics of the system's default
// printer.

#include <cstdint>

#include "platform/win/WinDefs.h"

// Fills the print table (the print command calls it right after PrintSelectDriver).
void PrintInstallDriver();
// The context the driver draws on (0: none, nothing is drawn).
void PrintDriverSetDC(HDC dc);
HDC PrintDriverDC();

// Rectangles top, left, bottom, right in device units of the default printer (the
// profile's "device" entry of section "windows": device, driver, port); the defaults
// when none answers.
void GetDefaultPageMetrics(int16_t* paper, int16_t* page, int16_t* dpiX, int16_t* dpiY);

// Calls fn(first, count narrowed to 16 bits) and answers its result.
using PrintPageLoop = int32_t (*)(int32_t first, int16_t count);
int32_t InvokePrintCallback(int32_t first, int32_t ignored, int32_t count, PrintPageLoop fn);
