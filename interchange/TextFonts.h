#pragma once
// The default text font and the font families 3D text can outline: TrueType fonts,
// and device fonts that are neither raster nor TrueType while the outline-font
// manager is open. The families are the system's (found through fontconfig by the
// window system's font enumeration).

#include <cstdint>
#include <string>
#include <vector>

#include "platform/win/GdiDefs.h"

struct TextFontFamily {
  char faceName[64];
  uint8_t charSet;
};

// The family list of one enumeration: capacity 20 at first, grown by 20.
struct TextFontFamilyList {
  std::vector<TextFontFamily> entries;
  int32_t capacity = 0;
};

inline constexpr int32_t kTextFontFamilyGrowth = 20;
// Resource strings: the default Roman face name, the bold and the italic word.
inline constexpr int32_t kTextFontDefaultRomanFace = 1904;
inline constexpr int32_t kTextFontBoldWord = 1286;
inline constexpr int32_t kTextFontItalicWord = 1285;

// Whether 3D text can outline the font: not a vertical ("@") face, and TrueType or
// (with the outline manager open) a device font that is neither raster nor TrueType.
bool TextFontAcceptable(const LOGFONT* font, DWORD type, int32_t managerState);
// The full name of a TrueType font; else the face name with the bold and italic words.
std::string TextFontDisplayName(const LOGFONT* font, DWORD type);
// Family enumeration callback: inserts an acceptable family into the list (lParam)
// in collation order, the system script's character set first; answers 1.
int32_t CollectFontFamilies(const LOGFONT* font, const TEXTMETRIC* metrics, DWORD type, LPARAM list);
// Fills `out` with the default text font: the script's font (for a Roman script the
// resource face name), replaced by the installed font whose name the preference
// "TextFont" holds; a match is handed to the current model's font setting.
void GetDefaultTextFont(LOGFONT* out);
