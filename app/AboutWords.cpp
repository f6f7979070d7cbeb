/*
 * Draws the texts of the about panel: a version line, three labelled counts and two notes in a
 * smaller font. The script word finds a device context, fetches the counts from the curve services
 * and passes both to the drawing function, which can also be called directly with a context and
 * numbers. Positions are fixed in the panel's coordinates, while line heights come from the font
 * selected at that moment.
 */
#include "app/AboutWords.h"

#include <cstdio>
#include <iterator>

#include "app/EWindow.h"
#include "app/UIWordSupport.h"
#include "core/LnkTmplt.h"
#include "model/services/CurveServices.h"
#include "platform/korvath/Text.h"
#include "platform/win/Gdi.h"
#include "platform/win/Win.h"
#include "script/Registration.h"

namespace {

constexpr int32_t kAboutVersionString = 520;
constexpr int32_t kAboutFirstNoteString = 1815;
constexpr int32_t kAboutSecondNoteString = 1816;
constexpr int32_t kAboutObjectsString = 90;  // then patches (91) and polygons (92)

// One line of text, vertically centred in its rectangle.
void AboutLine(HDC dc, const char* text, int32_t left, int32_t top, int32_t right, int32_t height) {
  // DT_VCENTER works only along with DT_SINGLELINE; the length -1 makes DrawText stop at the
  // terminating null.
  RECT r{left, top, right, top + height};
  DrawText(dc, text, -1, &r, DT_SINGLELINE | DT_VCENTER);
}

void AboutString(HDC dc, int32_t id, int32_t left, int32_t top, int32_t right, int32_t height) {
  char text[256] = "";
  UtlLoadString(id, text, sizeof text);
  AboutLine(dc, text, left, top, right, height);
}

// A count function that isn't set shows as 0.
int32_t AboutCount(int32_t (*count)()) { return count != nullptr ? count() : 0; }

ScriptResult DoAboutWord(ScriptCall&) {
  // The panel is the element whose word runs (its Init), or the panel of the pane
  // whose drawing word runs; a pane draws with the panel's origin.
  EWindow* element = CurrentElement(GetThisItem());
  const HWND window = element != nullptr ? element->window : 0;
  HDC dc = GetScriptDrawDC();
  // True when the script supplies no context, so one is borrowed from the window and must be
  // released below.
  const bool taken = dc == 0;
  POINT origin{0, 0};
  POINT oldOrigin{0, 0};
  if (taken) {
    if (window == 0 || !IsWindow(window)) return {};
    dc = GetDC(window);
    if (dc == 0) return {};
  } else if (window != 0 && GetParent(window) != 0) {
    // Shifts the drawing by the window's place in its parent, so the panel's coordinates hold
    // inside the pane. For a pane at (10, 20), the point (281, 170) lands at (271, 150).
    MapWindowPoints(window, GetParent(window), &origin, 1);
    SetViewportOrgEx(dc, -origin.x, -origin.y, &oldOrigin);
  }
  const CurveServices* counts = GetCurveServices();
  DrawAboutTexts(dc, counts != nullptr ? AboutCount(counts->getObjCount) : 0,
                 counts != nullptr ? AboutCount(counts->getPatchCount) : 0,
                 counts != nullptr ? AboutCount(counts->getPolyCount) : 0);
  // Only a context from GetDC is released here; the script's own is left to its owner.
  if (taken)
    ReleaseDC(window, dc);
  else if (origin.x != 0 || origin.y != 0)
    SetViewportOrgEx(dc, oldOrigin.x, oldOrigin.y, nullptr);
  return {};
}

const ScriptNativeBinding kAboutWords[] = {
    {"DoAbout", DoAboutWord},
};

}  // namespace

// Leaves the context with the font and background mode it came with.
void DrawAboutTexts(uint32_t dc, int32_t objects, int32_t patches, int32_t polygons) {
  const int32_t oldMode = SetBkMode(dc, TRANSPARENT);
  const auto uiFont = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
  const HGDIOBJ oldFont = SelectObject(dc, uiFont);
  TEXTMETRIC metrics{};
  GetTextMetrics(dc, &metrics);
  const int32_t line = metrics.tmHeight + metrics.tmExternalLeading;
  AboutString(dc, kAboutVersionString, 13, 210, 153, line);
  const int32_t shown[3] = {objects, patches, polygons};
  for (int32_t i = 0; i < 3; ++i) {
    // Rows follow the font height: with a line of 16 they start at 170, 186 and 202. The number
    // starts 62 units right of its label, so a longer label would run into it.
    const int32_t top = 170 + i * line;
    AboutString(dc, kAboutObjectsString + i, 281, top, 403, line);
    // Enough for any 32-bit value: at most 11 characters and the null.
    char number[16];
    std::snprintf(number, sizeof number, "%d", shown[i]);
    AboutLine(dc, number, 343, top, 403, line);
  }
  // The notes in a 9-point copy of the interface font, normal weight.
  LOGFONT small{};
  HFONT noteFont = 0;
  if (GetObject(uiFont, sizeof small, &small) != 0) {
    // A negative height asks for character height without internal leading; 9 points at 96 dots
    // per inch give -12. If GetObject or the font creation fails, the notes keep the interface
    // font.
    small.lfHeight = -MulDiv(9, GetDeviceCaps(dc, LOGPIXELSY), 72);
    small.lfWeight = FW_NORMAL;
    noteFont = CreateFontIndirect(&small);
  }
  if (noteFont != 0) SelectObject(dc, noteFont);
  TEXTMETRIC noteMetrics{};
  // Measured after the selection, since GetTextMetrics reports the font currently in the context.
  GetTextMetrics(dc, &noteMetrics);
  const int32_t noteLine = noteMetrics.tmHeight + noteMetrics.tmExternalLeading;
  AboutString(dc, kAboutFirstNoteString, 13, 283, 500, noteLine);
  AboutString(dc, kAboutSecondNoteString, 13, 292, 500, noteLine);
  // The old font goes back first, because a font must not be deleted while it is selected into a
  // context.
  SelectObject(dc, oldFont);
  if (noteFont != 0) DeleteObject(noteFont);
  SetBkMode(dc, oldMode);
}

void BindAboutWords() { BindScriptNatives(kAboutWords, static_cast<int32_t>(std::size(kAboutWords))); }
void UnbindAboutWords() { UnbindScriptNatives(kAboutWords, static_cast<int32_t>(std::size(kAboutWords))); }
