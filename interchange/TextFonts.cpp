/*
 * Builds the sorted list of font families that 3D text can outline and works out the default text
 * font. GetDefaultTextFont first fills the record from the system script, then runs two
 * enumerations: CollectFontFamilies gathers the families, and MatchDefaultFont goes through each
 * family's fonts for the preferred display name. Both callbacks apply the same acceptance test.
 * The wanted name sits in the face buffer shared with the 3D text settings, so a lookup can change
 * that buffer.
 */
#include "interchange/TextFonts.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "interchange/Text3D.h"
#include "model/document/CGModel.h"
#include "model/services/ModelHost.h"
#include "model/document/ModelServices.h"
#include "platform/korvath/Text.h"
#include "platform/win/Gdi.h"

namespace {

constexpr uint8_t kTextFontsShiftJis = 128;

std::string TextFontsResource(int32_t id, const char* fallback) {
  char text[64] = {};
  if (UtlLoadString(id, text, sizeof text) <= 0 || text[0] == 0) return fallback;
  return text;
}

// The system script's character set.
uint8_t TextFontsSystemCharSet() { return IntlIsRomanScript(GetSystemScript()) != 0 ? ANSI_CHARSET : kTextFontsShiftJis; }

// Whether `entry` sorts before a new family of `name` and `charSet`.
bool TextFontSortsBefore(const TextFontFamily& entry, const char* name, uint8_t charSet) {
  // Equal names give false, so a repeated family is inserted before its twin and both stay.
  if (entry.charSet == charSet) return std::strcmp(name, entry.faceName) > 0;
  const uint8_t system = TextFontsSystemCharSet();
  if (charSet == system) return false;
  // Puts the system set first, then the others by rising number: with system set 128, the sets
  // 204, 0 and 128 end up as 128, 0, 204.
  return entry.charSet == system || entry.charSet < charSet;
}

struct DefaultFontSearch {
  const char* wanted;
  int32_t managerState;
  LOGFONT* out;
  bool found;
};

int32_t MatchDefaultFont(const LOGFONT* font, const TEXTMETRIC*, DWORD type, LPARAM data) {
  auto* search = reinterpret_cast<DefaultFontSearch*>(data);
  if (!TextFontAcceptable(font, type, search->managerState)) return 1;
  // The comparison is exact, including case and the style words; 1 continues the enumeration.
  if (TextFontDisplayName(font, type) != search->wanted) return 1;
  *search->out = *font;
  search->found = true;
  return 0;
}

}  // namespace

bool TextFontAcceptable(const LOGFONT* font, DWORD type, int32_t managerState) {
  if (font == nullptr || font->lfFaceName[0] == '@') return false;
  if ((type & TRUETYPE_FONTTYPE) != 0) return true;
  return managerState == 1 && (type & RASTER_FONTTYPE) == 0;
}

std::string TextFontDisplayName(const LOGFONT* font, DWORD type) {
  if ((type & TRUETYPE_FONTTYPE) != 0) {
    // The full name follows the record in an enumeration's ENUMLOGFONT.
    const auto* full = reinterpret_cast<const ENUMLOGFONT*>(font);
    // The TrueType bit must come with a record from an enumeration, since this reads beyond the
    // plain LOGFONT.
    return std::string(full->elfFullName, strnlen(full->elfFullName, sizeof full->elfFullName));
  }
  std::string name(font->lfFaceName, strnlen(font->lfFaceName, LF_FACESIZE));
  // Only a weight of exactly FW_BOLD adds the word; a bold italic "Courier" device font becomes
  // "Courier Bold Italic".
  if (font->lfWeight == FW_BOLD) name += " " + TextFontsResource(kTextFontBoldWord, "Bold");
  if (font->lfItalic != 0) name += " " + TextFontsResource(kTextFontItalicWord, "Italic");
  return name;
}

int32_t CollectFontFamilies(const LOGFONT* font, const TEXTMETRIC*, DWORD type, LPARAM data) {
  auto* list = reinterpret_cast<TextFontFamilyList*>(data);
  if (list == nullptr || !TextFontAcceptable(font, type, GetATMState())) return 1;
  TextFontFamily family{};
  std::strncpy(family.faceName, font->lfFaceName, sizeof family.faceName - 1);
  family.charSet = font->lfCharSet;
  auto at = list->entries.begin();
  while (at != list->entries.end() && TextFontSortsBefore(*at, family.faceName, family.charSet)) ++at;
  // Only the count kept beside the vector changes here: 0 becomes 20 at the first family and 40 at
  // the twenty-first.
  if (static_cast<int32_t>(list->entries.size()) >= list->capacity) list->capacity += kTextFontFamilyGrowth;
  list->entries.insert(at, family);
  return 1;
}

void GetDefaultTextFont(LOGFONT* out) {
  if (out == nullptr) return;
  *out = LOGFONT{};
  IntlFont script{};
  IntlGetScriptFont(GetSystemScript(), &script);
  out->lfHeight = script.height;
  out->lfWeight = script.weight;
  out->lfCharSet = static_cast<BYTE>(script.charSet);
  std::snprintf(out->lfFaceName, sizeof out->lfFaceName, "%s", script.faceName);
  if (IntlIsRomanScript(GetSystemScript()) != 0) {
    // Clears what a longer script face name would leave behind the new terminator.
    std::memset(out->lfFaceName, 0, sizeof out->lfFaceName);
    std::snprintf(out->lfFaceName, sizeof out->lfFaceName, "%s",
                  TextFontsResource(kTextFontDefaultRomanFace, "DejaVu Sans").c_str());
  }
  char* wanted = TextFontFaceBuffer();
  const ModelHostOps* host = GetModelHostOps();
  // Without this host call, the name already in the buffer is the one searched for.
  if (host != nullptr && host->preferenceText != nullptr) host->preferenceText("TextFont", wanted, kTextFaceNameMax + 1);
  if (wanted[0] == 0) return;
  const HDC dc = GetDC(0);
  if (dc == 0) return;
  TextFontFamilyList families;
  EnumFontFamilies(dc, nullptr, &CollectFontFamilies, reinterpret_cast<LPARAM>(&families));
  DefaultFontSearch search{wanted, GetATMState(), out, false};
  // A match makes the callback return 0, which the enumeration passes back, ending the loop over
  // families too.
  for (const TextFontFamily& family : families.entries)
    if (EnumFontFamilies(dc, family.faceName, &MatchDefaultFont, reinterpret_cast<LPARAM>(&search)) == 0) break;
  ReleaseDC(0, dc);
  // With no match, the script or Roman default stays in the record and the model is left alone.
  if (!search.found) return;
  auto* model = dynamic_cast<CGModel*>(CurrentModel());
  if (model == nullptr) return;
  ModelFontRecord record;
  record.height = out->lfHeight;
  record.width = out->lfWidth;
  record.weight = out->lfWeight;
  record.italic = out->lfItalic;
  record.charSet = out->lfCharSet;
  record.pitchAndFamily = out->lfPitchAndFamily;
  std::memcpy(record.faceName, out->lfFaceName, sizeof record.faceName);
  model->SetFontSetting(wanted, &record, TextFontSize());
}
