#pragma once
// Drawing: device contexts over 32-bit software surfaces, pens, brushes, fonts,
// bitmaps and palettes. Every top-level window has a surface as large as its
// window rectangle; a window's context draws into its root's surface at the
// window's client origin, clipped to the client area (and to the paint rectangle
// inside BeginPaint). Memory contexts draw into the bitmap selected into them.
// Unknown, deleted or wrongly typed handles are refused with the failure value.

#include <string>
#include <vector>

#include "platform/win/GdiDefs.h"

// ---- Device contexts ----
HDC GetDC(HWND hwnd);  // 0: the screen
HDC GetWindowDC(HWND hwnd);  // the whole window, frame included; origin at its top left
int32_t ReleaseDC(HWND hwnd, HDC dc);
// "DISPLAY" gives a screen context; any other driver a printer context that
// records what is drawn (a US-letter page at 300 dots per inch; turned when the
// settings, a DEVMODE or null, ask for landscape).
HDC CreateDC(const char* driver, const char* device, const char* port, const void* devMode);
// The printer's pages go into the PDF file named (replaced only once the new one is
// whole); a finished job goes to the print queue (CUPS "lp") when `queue` is 1, or
// when it is -1 and "lp" exists. Without a file the pages go to the queue alone (from
// a private folder, removed afterwards). Escape NEWFRAME ends a page.
void WinSetPrintOutput(const char* pdfFile, int32_t queue);
std::string WinPrintOutputFile();
// The file the print dialog offers: the one named, else the proposal (the program
// proposes one named after the document).
void WinSetPrintProposal(const char* pdfFile);
std::string WinPrintProposal();
// The PDF file the last finished job wrote ("" when none), and why the last job
// failed, in words ("" when it did not).
std::string WinLastPrintFile();
std::string WinLastPrintError();
bool WinPrintQueueExists();
HDC CreateCompatibleDC(HDC dc);  // 0: compatible with the screen
BOOL DeleteDC(HDC dc);
int32_t GetDeviceCaps(HDC dc, int32_t index);
int32_t Escape(HDC dc, int32_t escape, int32_t inCount, const void* in, void* out);
DWORD GetObjectType(HGDIOBJ object);

// ---- Objects ----
HPEN CreatePen(UINT style, int32_t width, COLORREF colour);
HBRUSH CreateSolidBrush(COLORREF colour);
HGDIOBJ GetStockObject(int32_t index);
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);  // answers the object it replaced
HGDIOBJ GetCurrentObject(HDC dc, UINT type);
// Refused while the object is selected into a context; stock objects stay.
BOOL DeleteObject(HGDIOBJ object);
int32_t GetObject(HGDIOBJ object, int32_t size, void* out);
DWORD GetSysColor(int32_t index);
HBRUSH GetSysColorBrush(int32_t index);

// ---- Attributes ----
COLORREF SetTextColor(HDC dc, COLORREF colour);
COLORREF GetTextColor(HDC dc);
COLORREF SetBkColor(HDC dc, COLORREF colour);
COLORREF GetBkColor(HDC dc);
int32_t SetBkMode(HDC dc, int32_t mode);
int32_t GetBkMode(HDC dc);
int32_t SetROP2(HDC dc, int32_t mode);
int32_t GetROP2(HDC dc);
int32_t SetPolyFillMode(HDC dc, int32_t mode);
UINT SetTextAlign(HDC dc, UINT align);
int32_t SetMapMode(HDC dc, int32_t mode);
int32_t GetMapMode(HDC dc);
BOOL SetViewportOrgEx(HDC dc, int32_t x, int32_t y, POINT* old);
BOOL SetWindowOrgEx(HDC dc, int32_t x, int32_t y, POINT* old);
BOOL SetViewportExtEx(HDC dc, int32_t x, int32_t y, SIZE* old);
BOOL SetWindowExtEx(HDC dc, int32_t x, int32_t y, SIZE* old);
BOOL LPtoDP(HDC dc, POINT* points, int32_t count);
BOOL DPtoLP(HDC dc, POINT* points, int32_t count);
// Clipping, in logical coordinates; answers the region kind (1 null, 2 simple) or 0.
int32_t IntersectClipRect(HDC dc, int32_t left, int32_t top, int32_t right, int32_t bottom);
int32_t GetClipBox(HDC dc, RECT* rect);
inline constexpr int32_t NULLREGION = 1;
inline constexpr int32_t SIMPLEREGION = 2;

// ---- Primitives ----
BOOL MoveToEx(HDC dc, int32_t x, int32_t y, POINT* old);
BOOL LineTo(HDC dc, int32_t x, int32_t y);  // the end point is not drawn
BOOL Polyline(HDC dc, const POINT* points, int32_t count);
BOOL Rectangle(HDC dc, int32_t left, int32_t top, int32_t right, int32_t bottom);
BOOL Ellipse(HDC dc, int32_t left, int32_t top, int32_t right, int32_t bottom);
BOOL Arc(HDC dc, int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t xStart, int32_t yStart,
         int32_t xEnd, int32_t yEnd);
BOOL Polygon(HDC dc, const POINT* points, int32_t count);
int32_t FillRect(HDC dc, const RECT* rect, HBRUSH brush);
int32_t FrameRect(HDC dc, const RECT* rect, HBRUSH brush);
BOOL InvertRect(HDC dc, const RECT* rect);
BOOL DrawFocusRect(HDC dc, const RECT* rect);  // dotted and XOR: drawn twice it is gone
BOOL PatBlt(HDC dc, int32_t x, int32_t y, int32_t width, int32_t height, DWORD rop);
COLORREF SetPixel(HDC dc, int32_t x, int32_t y, COLORREF colour);
COLORREF GetPixel(HDC dc, int32_t x, int32_t y);

// ---- Bitmaps and palettes ----
// Monochrome (1 plane, 1 bit) or 32-bit; rows of `bits` are padded to 16 bits.
HBITMAP CreateBitmap(int32_t width, int32_t height, UINT planes, UINT bitsPerPixel, const void* bits);
HBITMAP CreateCompatibleBitmap(HDC dc, int32_t width, int32_t height);
BOOL BitBlt(HDC dest, int32_t x, int32_t y, int32_t width, int32_t height, HDC src, int32_t xSrc, int32_t ySrc,
            DWORD rop);
// 1, 4, 8, 24 and 32 bits, uncompressed; answers the rows copied, 0 for a header it
// refuses. The pixels are read as far as the header says they reach.
int32_t StretchDIBits(HDC dc, int32_t xDest, int32_t yDest, int32_t destWidth, int32_t destHeight, int32_t xSrc,
                      int32_t ySrc, int32_t srcWidth, int32_t srcHeight, const void* bits, const BITMAPINFO* info,
                      UINT usage, DWORD rop);
HPALETTE CreatePalette(const LOGPALETTE* palette);
HPALETTE SelectPalette(HDC dc, HPALETTE palette, BOOL forceBackground);
UINT RealizePalette(HDC dc);

// ---- Metafiles: a context that records, and the picture it makes ----
HDC CreateMetaFile(const char* file);  // null: in memory
HMETAFILE CloseMetaFile(HDC dc);
BOOL DeleteMetaFile(HMETAFILE metafile);

// ---- Text ----
HFONT CreateFontIndirect(const LOGFONT* font);
BOOL TextOut(HDC dc, int32_t x, int32_t y, const char* text, int32_t length);
// Answers the height of the text drawn (or measured with DT_CALCRECT).
int32_t DrawText(HDC dc, const char* text, int32_t length, RECT* rect, UINT format);
BOOL GetTextExtentPoint(HDC dc, const char* text, int32_t length, SIZE* size);
BOOL GetTextExtentPoint32(HDC dc, const char* text, int32_t length, SIZE* size);
BOOL GetTextMetrics(HDC dc, TEXTMETRIC* metrics);
BOOL GetCharWidth(HDC dc, UINT first, UINT last, int32_t* widths);
int32_t GetTextFace(HDC dc, int32_t size, char* name);
// GGO_METRICS or GGO_NATIVE; answers the bytes the outline needs (written when
// the buffer is large enough) or GDI_ERROR.
DWORD GetGlyphOutline(HDC dc, UINT ch, UINT format, GLYPHMETRICS* metrics, DWORD bufferSize, void* buffer,
                      const MAT2* matrix);
// The kerning of the realised font's character pairs (0x20 to 0xFF) in logical
// units: all of them (pairs null: the count), or the first `count`.
DWORD GetKerningPairs(HDC dc, DWORD count, KERNINGPAIR* pairs);
// The families (family null) or the styles of one family; the callback answers 0 to stop.
int32_t EnumFontFamilies(HDC dc, const char* family, FONTENUMPROC proc, LPARAM lParam);
int32_t EnumFonts(HDC dc, const char* face, FONTENUMPROC proc, LPARAM lParam);
// Font files of the program: answers the faces added, 0 when the file holds none.
int32_t AddFontResource(const char* file);
BOOL RemoveFontResource(const char* file);

int32_t MulDiv(int32_t number, int32_t numerator, int32_t denominator);

// ---- Headless side: surfaces and the record of drawing calls ----
// A copy of a surface as 0x00rrggbb pixels, rows top down.
struct GdiImage {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint32_t> pixels;
  uint32_t At(int32_t x, int32_t y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};
// The client area of a window as it stands on its root's surface.
bool GdiTestCapture(HWND hwnd, GdiImage* out);
// The bitmap selected into a memory context, or the surface of a window context.
bool GdiTestCaptureDC(HDC dc, GdiImage* out);
bool GdiSavePng(const GdiImage& image, const char* file);
bool GdiLoadPng(const char* file, GdiImage* out);
bool GdiTestSaveWindowPng(HWND hwnd, const char* file);
// The whole window (frame, caption and menu bar included) as it stands on its
// root's surface: for a top-level window, what a person sees on the screen.
bool GdiCaptureWindow(HWND hwnd, GdiImage* out);
bool GdiSaveWindowPng(HWND hwnd, const char* file);
// Every drawing call with its arguments, "Rectangle 10 10 50 40", while recording.
void GdiTestRecord(bool on);
const std::vector<std::string>& GdiTestCalls();
void GdiTestClearCalls();
// Live objects and contexts the program made (not stock ones), to find leaks.
int32_t GdiTestObjectCount();
int32_t GdiTestDCCount();
// Drops every object, context and surface; WinReset calls it.
void GdiReset();
// The font file behind the default families; empty when none is installed.
std::string GdiFontFile(bool bold, bool italic, bool mono);
