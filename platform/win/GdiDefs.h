/*
 * Gives the records, handle types and numeric codes through which callers describe drawing work
 * and read back its results. A caller fills a plain record such as LOGPEN or BITMAPINFO and the
 * drawing code reads it; the defaults make a fresh record mostly zero. The handle types are
 * aliases of one integer type, so the compiler cannot tell a pen from a font and the code that
 * takes a handle has to check its kind. Families of constants reuse the same numbers, so a value
 * means something only beside the call or field it belongs to.
 */
#pragma once
// Types and constants of the drawing interface (device contexts, pens, brushes,
// fonts, bitmaps, palettes), with the values the platform documents. Handles are
// 32-bit ids like every other handle of the window system.

#include <cstdint>

#include "platform/win/WinDefs.h"

using HGDIOBJ = uint32_t;
using HPEN = uint32_t;
using HFONT = uint32_t;
using HBITMAP = uint32_t;
using HPALETTE = uint32_t;
using HRGN = uint32_t;
using HMETAFILE = uint32_t;
using COLORREF = DWORD;  // 0x00bbggrr

// Packs red into the low byte: RGB(255, 128, 0) gives 0x000080FF. The masks keep a component from
// spilling into its neighbour, so 256 wraps to 0 and -1 becomes 255.
constexpr COLORREF RGB(int r, int g, int b) {
  return static_cast<COLORREF>((r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16));
}
constexpr BYTE GetRValue(COLORREF c) { return static_cast<BYTE>(c & 0xFF); }
constexpr BYTE GetGValue(COLORREF c) { return static_cast<BYTE>((c >> 8) & 0xFF); }
constexpr BYTE GetBValue(COLORREF c) { return static_cast<BYTE>((c >> 16) & 0xFF); }
// The 1 in the top byte marks the low word as a palette slot and not a colour: slot 5 is
// 0x01000005, while a plain 0x00000005 is a very dark red.
constexpr COLORREF PALETTEINDEX(WORD i) { return 0x01000000u | i; }
// The top byte is set, so RGB() cannot produce this value and white, 0x00FFFFFF, stays distinct
// from a failed call.
inline constexpr COLORREF CLR_INVALID = 0xFFFFFFFFu;
inline constexpr DWORD GDI_ERROR = 0xFFFFFFFFu;

struct SIZE {
  int32_t cx = 0;
  int32_t cy = 0;
};

// The width is a POINT, but the line drawing reads just its x, in logical units, and scales it to
// pixels.
struct LOGPEN {
  UINT lopnStyle = 0;
  POINT lopnWidth;
  COLORREF lopnColor = 0;
};

struct LOGBRUSH {
  UINT lbStyle = 0;
  COLORREF lbColor = 0;
  uintptr_t lbHatch = 0;
};

// 60 bytes, as the records that keep one in a file expect.
inline constexpr int32_t LF_FACESIZE = 32;
inline constexpr int32_t LF_FULLFACESIZE = 64;
struct LOGFONT {
  LONG lfHeight = 0;
  LONG lfWidth = 0;
  LONG lfEscapement = 0;
  LONG lfOrientation = 0;
  LONG lfWeight = 0;
  BYTE lfItalic = 0;
  BYTE lfUnderline = 0;
  BYTE lfStrikeOut = 0;
  BYTE lfCharSet = 0;
  BYTE lfOutPrecision = 0;
  BYTE lfClipPrecision = 0;
  BYTE lfQuality = 0;
  BYTE lfPitchAndFamily = 0;
  char lfFaceName[LF_FACESIZE] = {};
};
// Five LONGs make 20 bytes, the eight BYTEs 8 and the face name 32. This holds only while LONG is
// four bytes wide, so a LONG mapped to a 64-bit long stops the build here.
static_assert(sizeof(LOGFONT) == 60);

// The LOGFONT has to stay first: its address is then also the address of the whole record, so a
// FONTENUMPROC that was handed a full record can reach the longer names by a cast.
struct ENUMLOGFONT {
  LOGFONT elfLogFont;
  char elfFullName[LF_FULLFACESIZE] = {};
  char elfStyle[LF_FACESIZE] = {};
};

struct TEXTMETRIC {
  LONG tmHeight = 0;
  LONG tmAscent = 0;
  LONG tmDescent = 0;
  LONG tmInternalLeading = 0;
  LONG tmExternalLeading = 0;
  LONG tmAveCharWidth = 0;
  LONG tmMaxCharWidth = 0;
  LONG tmWeight = 0;
  LONG tmOverhang = 0;
  LONG tmDigitizedAspectX = 0;
  LONG tmDigitizedAspectY = 0;
  BYTE tmFirstChar = 0;
  BYTE tmLastChar = 0;
  BYTE tmDefaultChar = 0;
  BYTE tmBreakChar = 0;
  BYTE tmItalic = 0;
  BYTE tmUnderlined = 0;
  BYTE tmStruckOut = 0;
  BYTE tmPitchAndFamily = 0;
  BYTE tmCharSet = 0;
};

// Unlike LOGFONT, this record has a size that depends on the pointer width because of bmBits, so
// its bytes cannot serve as a file format.
struct BITMAP {
  LONG bmType = 0;
  LONG bmWidth = 0;
  LONG bmHeight = 0;
  LONG bmWidthBytes = 0;
  WORD bmPlanes = 0;
  WORD bmBitsPixel = 0;
  void* bmBits = nullptr;
};

struct BITMAPINFOHEADER {
  // The sum of the fields below and this one: nine of four bytes and two of two bytes. Readers of
  // the format use it to find where the colour table starts.
  DWORD biSize = 40;
  LONG biWidth = 0;
  LONG biHeight = 0;  // positive: rows bottom-up
  WORD biPlanes = 1;
  WORD biBitCount = 0;
  DWORD biCompression = 0;
  // May be 0 for BI_RGB, since the size follows from the other fields. Rows are padded to four
  // bytes: 5 pixels of 24 bits are 15 bytes and take 16.
  DWORD biSizeImage = 0;
  LONG biXPelsPerMeter = 0;
  LONG biYPelsPerMeter = 0;
  // Zero stands for the full table of the depth, so an 8-bit bitmap then has 256 entries.
  DWORD biClrUsed = 0;
  DWORD biClrImportant = 0;
};

// Blue comes first here, while COLORREF and PALETTEENTRY start with red. Copying entries between
// them byte by byte swaps red and blue.
struct RGBQUAD {
  BYTE rgbBlue = 0;
  BYTE rgbGreen = 0;
  BYTE rgbRed = 0;
  BYTE rgbReserved = 0;
};

// The colour table follows the header; callers allocate room for as many entries
// as the header says.
struct BITMAPINFO {
  BITMAPINFOHEADER bmiHeader;
  // One entry is already counted in sizeof: a table of 256 needs sizeof(BITMAPINFO) + 255 * 4 =
  // 1064 bytes.
  RGBQUAD bmiColors[1];
};

struct PALETTEENTRY {
  BYTE peRed = 0;
  BYTE peGreen = 0;
  BYTE peBlue = 0;
  BYTE peFlags = 0;
};

// Sized like BITMAPINFO: palNumEntries tells how many entries really follow, and 256 of them need
// 8 + 255 * 4 = 1028 bytes.
struct LOGPALETTE {
  WORD palVersion = 0x300;
  WORD palNumEntries = 0;
  PALETTEENTRY palPalEntry[1];
};

// Glyph outlines.
struct FIXED {
  // The number is value + fract / 65536, with fract counting upwards even for negatives: 1.5 is
  // value 1, fract 0x8000, and -0.25 is value -1, fract 0xC000.
  WORD fract = 0;
  SHORT value = 0;
};
struct POINTFX {
  FIXED x;
  FIXED y;
};
// A default MAT2 is all zeros, not the identity. For an unchanged glyph the caller sets the value
// of eM11 and eM22 to 1.
struct MAT2 {
  FIXED eM11;
  FIXED eM12;
  FIXED eM21;
  FIXED eM22;
};
struct GLYPHMETRICS {
  UINT gmBlackBoxX = 0;
  UINT gmBlackBoxY = 0;
  POINT gmptGlyphOrigin;
  SHORT gmCellIncX = 0;
  SHORT gmCellIncY = 0;
};
// The buffer of GGO_NATIVE: per contour a header, then curve records up to cb
// bytes from the header's start. Coordinates are pixels, y up.
struct TTPOLYGONHEADER {
  // Counts this 16-byte header too, so the next contour starts cb bytes after this one and the
  // first curve 16 bytes after it.
  DWORD cb = 0;
  DWORD dwType = 0;
  POINTFX pfxStart;
};
struct TTPOLYCURVE {
  WORD wType = 0;
  // The number of points that follow. The next record starts 4 + cpfx * 8 bytes on, for instance
  // 28 bytes for three points.
  WORD cpfx = 0;
  POINTFX apfx[1];
};
inline constexpr DWORD TT_POLYGON_TYPE = 24;
inline constexpr WORD TT_PRIM_LINE = 1;
// The last point of such a record lies on the curve and those before it are control points;
// between two neighbouring control points a curve point halfway is implied.
inline constexpr WORD TT_PRIM_QSPLINE = 2;
inline constexpr UINT GGO_METRICS = 0;
inline constexpr UINT GGO_NATIVE = 2;

// Metafile picture of the clipboard.
struct METAFILEPICT {
  LONG mm = 0;
  LONG xExt = 0;
  LONG yExt = 0;
  HMETAFILE hMF = 0;
};

// Pens.
inline constexpr UINT PS_SOLID = 0;
inline constexpr UINT PS_DASH = 1;
inline constexpr UINT PS_DOT = 2;
inline constexpr UINT PS_NULL = 5;
inline constexpr UINT PS_INSIDEFRAME = 6;
// Brushes.
inline constexpr UINT BS_SOLID = 0;
inline constexpr UINT BS_NULL = 1;
// The same number as BS_NULL, so one switch cannot list both as cases. NULL_BRUSH and HOLLOW_BRUSH
// below are such a pair too.
inline constexpr UINT BS_HOLLOW = 1;

// Stock objects.
inline constexpr int32_t WHITE_BRUSH = 0;
inline constexpr int32_t LTGRAY_BRUSH = 1;
inline constexpr int32_t GRAY_BRUSH = 2;
inline constexpr int32_t DKGRAY_BRUSH = 3;
inline constexpr int32_t BLACK_BRUSH = 4;
inline constexpr int32_t NULL_BRUSH = 5;
inline constexpr int32_t HOLLOW_BRUSH = 5;
inline constexpr int32_t WHITE_PEN = 6;
inline constexpr int32_t BLACK_PEN = 7;
inline constexpr int32_t NULL_PEN = 8;
// The numbering skips 9, so code that walks the stock objects by index has to expect a gap.
inline constexpr int32_t OEM_FIXED_FONT = 10;
inline constexpr int32_t ANSI_FIXED_FONT = 11;
inline constexpr int32_t ANSI_VAR_FONT = 12;
inline constexpr int32_t SYSTEM_FONT = 13;
inline constexpr int32_t DEVICE_DEFAULT_FONT = 14;
inline constexpr int32_t DEFAULT_PALETTE = 15;
inline constexpr int32_t SYSTEM_FIXED_FONT = 16;
inline constexpr int32_t DEFAULT_GUI_FONT = 17;

// Object types (GetObjectType).
inline constexpr DWORD OBJ_PEN = 1;
inline constexpr DWORD OBJ_BRUSH = 2;
inline constexpr DWORD OBJ_DC = 3;
inline constexpr DWORD OBJ_PAL = 5;
inline constexpr DWORD OBJ_FONT = 6;
inline constexpr DWORD OBJ_BITMAP = 7;
inline constexpr DWORD OBJ_MEMDC = 10;
inline constexpr DWORD OBJ_METADC = 4;

// System colours.
inline constexpr int32_t COLOR_SCROLLBAR = 0;
// These are indexes, not colours. A window class may name one plus 1 as its background brush,
// which keeps index 0 apart from no brush.
inline constexpr int32_t COLOR_BACKGROUND = 1;
inline constexpr int32_t COLOR_ACTIVECAPTION = 2;
inline constexpr int32_t COLOR_INACTIVECAPTION = 3;
inline constexpr int32_t COLOR_MENU = 4;
inline constexpr int32_t COLOR_WINDOW = 5;
inline constexpr int32_t COLOR_WINDOWFRAME = 6;
inline constexpr int32_t COLOR_MENUTEXT = 7;
inline constexpr int32_t COLOR_WINDOWTEXT = 8;
inline constexpr int32_t COLOR_CAPTIONTEXT = 9;
inline constexpr int32_t COLOR_ACTIVEBORDER = 10;
inline constexpr int32_t COLOR_INACTIVEBORDER = 11;
inline constexpr int32_t COLOR_APPWORKSPACE = 12;
inline constexpr int32_t COLOR_HIGHLIGHT = 13;
inline constexpr int32_t COLOR_HIGHLIGHTTEXT = 14;
inline constexpr int32_t COLOR_BTNFACE = 15;
inline constexpr int32_t COLOR_BTNSHADOW = 16;
inline constexpr int32_t COLOR_GRAYTEXT = 17;
inline constexpr int32_t COLOR_BTNTEXT = 18;
inline constexpr int32_t COLOR_INACTIVECAPTIONTEXT = 19;
inline constexpr int32_t COLOR_BTNHIGHLIGHT = 20;
inline constexpr int32_t COLOR_3DDKSHADOW = 21;
inline constexpr int32_t COLOR_3DLIGHT = 22;
inline constexpr int32_t COLOR_INFOTEXT = 23;
inline constexpr int32_t COLOR_INFOBK = 24;

// Mix modes (SetROP2).
inline constexpr int32_t R2_BLACK = 1;
// Less one, a mix mode is a truth table whose bit 2 * pen + destination gives the result.
// R2_XORPEN is 7, so binary 0110: set where exactly one of the two is set.
inline constexpr int32_t R2_NOT = 6;
inline constexpr int32_t R2_XORPEN = 7;
inline constexpr int32_t R2_NOP = 11;
inline constexpr int32_t R2_NOTXORPEN = 10;
inline constexpr int32_t R2_COPYPEN = 13;
inline constexpr int32_t R2_WHITE = 16;

// Raster operations (BitBlt, PatBlt, StretchDIBits).
inline constexpr DWORD SRCCOPY = 0x00CC0020;
// Bits 16 to 23 are a truth table, indexed by 4 * pattern + 2 * source + destination. SRCCOPY has
// 0xCC there, bits 2, 3, 6 and 7, which are the entries where the source is 1. PatBlt uses this
// byte to tell whether the source matters.
inline constexpr DWORD SRCPAINT = 0x00EE0086;
inline constexpr DWORD SRCAND = 0x008800C6;
inline constexpr DWORD SRCINVERT = 0x00660046;
inline constexpr DWORD NOTSRCCOPY = 0x00330008;
inline constexpr DWORD PATCOPY = 0x00F00021;
inline constexpr DWORD PATINVERT = 0x005A0049;
inline constexpr DWORD DSTINVERT = 0x00550009;
inline constexpr DWORD BLACKNESS = 0x00000042;
inline constexpr DWORD WHITENESS = 0x00FF0062;

// Background modes, fill modes, mapping modes.
inline constexpr int32_t TRANSPARENT = 1;
inline constexpr int32_t OPAQUE = 2;
inline constexpr int32_t ALTERNATE = 1;
inline constexpr int32_t WINDING = 2;
inline constexpr int32_t MM_TEXT = 1;
inline constexpr int32_t MM_ISOTROPIC = 7;
inline constexpr int32_t MM_ANISOTROPIC = 8;

// Text alignment.
inline constexpr UINT TA_NOUPDATECP = 0;
inline constexpr UINT TA_UPDATECP = 1;
inline constexpr UINT TA_LEFT = 0;
inline constexpr UINT TA_RIGHT = 2;
// Contains the bit of TA_RIGHT, so a bare test against TA_RIGHT also succeeds for centred text.
// Mask with TA_CENTER and compare the result; TA_BASELINE contains TA_BOTTOM in the same way.
inline constexpr UINT TA_CENTER = 6;
inline constexpr UINT TA_TOP = 0;
inline constexpr UINT TA_BOTTOM = 8;
inline constexpr UINT TA_BASELINE = 24;

// DrawText.
inline constexpr UINT DT_TOP = 0x0000;
inline constexpr UINT DT_LEFT = 0x0000;
// The top and left flags are zero and cannot be tested with &; they hold when the centre, right or
// bottom bits are absent.
inline constexpr UINT DT_CENTER = 0x0001;
inline constexpr UINT DT_RIGHT = 0x0002;
inline constexpr UINT DT_VCENTER = 0x0004;
inline constexpr UINT DT_BOTTOM = 0x0008;
inline constexpr UINT DT_WORDBREAK = 0x0010;
inline constexpr UINT DT_SINGLELINE = 0x0020;
inline constexpr UINT DT_EXPANDTABS = 0x0040;
inline constexpr UINT DT_TABSTOP = 0x0080;
inline constexpr UINT DT_NOCLIP = 0x0100;
inline constexpr UINT DT_EXTERNALLEADING = 0x0200;
inline constexpr UINT DT_CALCRECT = 0x0400;
inline constexpr UINT DT_NOPREFIX = 0x0800;

// Fonts.
inline constexpr LONG FW_DONTCARE = 0;
inline constexpr LONG FW_NORMAL = 400;
inline constexpr LONG FW_BOLD = 700;
inline constexpr BYTE ANSI_CHARSET = 0;
inline constexpr BYTE DEFAULT_QUALITY = 0;
inline constexpr BYTE DRAFT_QUALITY = 1;
inline constexpr BYTE PROOF_QUALITY = 2;
inline constexpr BYTE DEFAULT_PITCH = 0;
inline constexpr BYTE FIXED_PITCH = 1;
inline constexpr BYTE VARIABLE_PITCH = 2;
inline constexpr BYTE FF_DONTCARE = 0x00;
// The family sits in the high four bits and the pitch in the low ones, so they are joined with OR:
// FF_MODERN | FIXED_PITCH is 0x31.
inline constexpr BYTE FF_ROMAN = 0x10;
inline constexpr BYTE FF_SWISS = 0x20;
inline constexpr BYTE FF_MODERN = 0x30;
// tmPitchAndFamily bits; TMPF_FIXED_PITCH set means a variable pitch, as documented.
inline constexpr BYTE TMPF_FIXED_PITCH = 0x01;
// The low bit has the opposite sense of FIXED_PITCH in LOGFONT, so the pitch bits of a TEXTMETRIC
// cannot be copied into a font request.
inline constexpr BYTE TMPF_VECTOR = 0x02;
inline constexpr BYTE TMPF_TRUETYPE = 0x04;
inline constexpr BYTE TMPF_DEVICE = 0x08;
// Font types of the enumeration.
inline constexpr DWORD RASTER_FONTTYPE = 0x0001;
inline constexpr DWORD DEVICE_FONTTYPE = 0x0002;
inline constexpr DWORD TRUETYPE_FONTTYPE = 0x0004;
struct KERNINGPAIR {
  WORD wFirst = 0;
  WORD wSecond = 0;
  int32_t iKernAmount = 0;
};
using FONTENUMPROC = int32_t (*)(const LOGFONT*, const TEXTMETRIC*, DWORD, LPARAM);

// GetDeviceCaps.
inline constexpr int32_t HORZSIZE = 4;
inline constexpr int32_t VERTSIZE = 6;
inline constexpr int32_t HORZRES = 8;
inline constexpr int32_t VERTRES = 10;
inline constexpr int32_t BITSPIXEL = 12;
inline constexpr int32_t PLANES = 14;
inline constexpr int32_t NUMCOLORS = 24;
inline constexpr int32_t RASTERCAPS = 38;
inline constexpr int32_t LOGPIXELSX = 88;
inline constexpr int32_t LOGPIXELSY = 90;
inline constexpr int32_t SIZEPALETTE = 104;
// The whole sheet in device units, where HORZRES covers just the printable part; PHYSICALOFFSETX
// is the distance from the sheet's edge to that part.
inline constexpr int32_t PHYSICALWIDTH = 110;
inline constexpr int32_t PHYSICALHEIGHT = 111;
inline constexpr int32_t PHYSICALOFFSETX = 112;
inline constexpr int32_t PHYSICALOFFSETY = 113;
inline constexpr int32_t RC_BITBLT = 0x0001;
inline constexpr int32_t RC_STRETCHDIB = 0x2000;

// Printer escapes.
inline constexpr int32_t GETPHYSPAGESIZE = 12;
// Escape numbers overlap the GetDeviceCaps indexes: 12 is also BITSPIXEL and 14 is also PLANES.
inline constexpr int32_t GETPRINTINGOFFSET = 13;
inline constexpr int32_t NEWFRAME = 11;
inline constexpr int32_t GETSCALINGFACTOR = 14;

// A printer's settings, as the print dialog gives them and CreateDC takes them.
struct DEVMODE {
  // The class counts as complete in a member initializer, so sizeof works here. It gives the size
  // of this short record, padding included.
  WORD dmSize = sizeof(DEVMODE);
  DWORD dmFields = 0;
  int16_t dmOrientation = 1;
  int16_t dmPrintQuality = 300;
  int16_t dmYResolution = 300;
};
inline constexpr DWORD DM_ORIENTATION = 0x00000001;
inline constexpr DWORD DM_PRINTQUALITY = 0x00000400;
inline constexpr DWORD DM_YRESOLUTION = 0x00002000;
inline constexpr int16_t DMORIENT_PORTRAIT = 1;
inline constexpr int16_t DMORIENT_LANDSCAPE = 2;

// Device-independent bitmaps and palettes.
inline constexpr UINT DIB_RGB_COLORS = 0;
inline constexpr DWORD BI_RGB = 0;
inline constexpr BYTE PC_RESERVED = 0x01;
inline constexpr BYTE PC_EXPLICIT = 0x02;
inline constexpr BYTE PC_NOCOLLAPSE = 0x04;

// Errors of the drawing calls (GetLastError).
inline constexpr DWORD ERROR_INVALID_HANDLE = 6;
inline constexpr DWORD ERROR_BUSY = 170;
