// The fonts 3D text can use: which fonts are accepted, their display names, the
// order of the family list, and the default text font that the preference
// "TextFont" chooses among the installed fonts.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "interchange/Text3D.h"
#include "interchange/TextFonts.h"
#include "model/services/ModelHost.h"
#include "platform/win/Gdi.h"

namespace {

// Checks the font rules, from hand-built records up to the fonts installed on the machine. The
// first tests pass such records straight to the acceptance, naming and collecting functions, so
// face, character set and style are under the test's control. The same collecting callback is then
// handed to GDI's enumeration, which fills a list passed as the LPARAM. The last test swaps in its
// own preference hook, resolves a default font for each preference and puts the earlier hook table
// back.
ENUMLOGFONT TextFontsRecord(const char* face, BYTE charSet = ANSI_CHARSET, LONG weight = FW_NORMAL, BYTE italic = 0) {
  ENUMLOGFONT f;
  std::strncpy(f.elfLogFont.lfFaceName, face, LF_FACESIZE - 1);
  f.elfLogFont.lfCharSet = charSet;
  f.elfLogFont.lfWeight = weight;
  f.elfLogFont.lfItalic = italic;
  std::strncpy(f.elfFullName, (std::string(face) + " Full").c_str(), LF_FULLFACESIZE - 1);
  return f;
}

TEST(TextFontsTest, OnlyUprightOutlineFontsAreAcceptedAndNamedByTheirStyle) {
  struct Case {
    const char* face;
    DWORD type;
    int32_t manager;
    bool accepted;
  };
  const Case cases[] = {
      {"DejaVu Sans", TRUETYPE_FONTTYPE, 0, true},
      {"@DejaVu Sans", TRUETYPE_FONTTYPE, 1, false},   // vertical writing
      {"Courier", DEVICE_FONTTYPE, 0, false},          // no outline manager
      {"Courier", DEVICE_FONTTYPE, 1, true},
      {"Courier", 0, 1, true},                          // neither raster nor TrueType
      {"Fixedsys", RASTER_FONTTYPE, 1, false},
  };
  for (const Case& c : cases) {
    const ENUMLOGFONT f = TextFontsRecord(c.face);
    EXPECT_EQ(TextFontAcceptable(&f.elfLogFont, c.type, c.manager), c.accepted) << c.face << " " << c.type;
  }
  EXPECT_EQ(TextFontAcceptable(nullptr, TRUETYPE_FONTTYPE, 1), false);
  // A TrueType font by its full name; any other by its face and style words.
  const ENUMLOGFONT tt = TextFontsRecord("DejaVu Sans", ANSI_CHARSET, FW_BOLD, 1);
  // Bold and italic are set but add no words here. The full name lies outside LOGFONT, in the
  // enclosing ENUMLOGFONT, so the pointer must be to a record's elfLogFont.
  EXPECT_EQ(TextFontDisplayName(&tt.elfLogFont, TRUETYPE_FONTTYPE), "DejaVu Sans Full");
  const ENUMLOGFONT both = TextFontsRecord("Courier", ANSI_CHARSET, FW_BOLD, 1);
  EXPECT_EQ(TextFontDisplayName(&both.elfLogFont, DEVICE_FONTTYPE), "Courier Bold Italic");
  const ENUMLOGFONT plain = TextFontsRecord("Courier");
  EXPECT_EQ(TextFontDisplayName(&plain.elfLogFont, DEVICE_FONTTYPE), "Courier");
}

TEST(TextFontsTest, TheFamilyListKeepsCollationOrderWithTheSystemCharacterSetFirst) {
  TextFontFamilyList list;
  const ENUMLOGFONT fonts[] = {TextFontsRecord("Kana", 128), TextFontsRecord("Zeta"), TextFontsRecord("@Vert"),
                               TextFontsRecord("Alpha"),     TextFontsRecord("Mid"),  TextFontsRecord("Han", 136)};
  // The rejected "@Vert" must answer 1 as well, because a zero from the callback would end a GDI
  // enumeration early.
  for (const ENUMLOGFONT& f : fonts)
    EXPECT_EQ(CollectFontFamilies(&f.elfLogFont, nullptr, TRUETYPE_FONTTYPE, reinterpret_cast<LPARAM>(&list)), 1);
  std::vector<std::string> names;
  for (const TextFontFamily& f : list.entries) names.emplace_back(f.faceName);
  // Western (the system's) first, then the smaller set number.
  EXPECT_EQ(names, (std::vector<std::string>{"Alpha", "Mid", "Zeta", "Kana", "Han"}));
  // Five families are kept, which fit in the first growth step.
  EXPECT_EQ(list.capacity, kTextFontFamilyGrowth);
}

TEST(TextFontsTest, TheInstalledFamiliesComeInOrderAndIncludeTheDefaultFaces) {
  TextFontFamilyList list;
  HDC dc = GetDC(0);
  EnumFontFamilies(dc, nullptr, &CollectFontFamilies, reinterpret_cast<LPARAM>(&list));
  ReleaseDC(0, dc);
  std::vector<std::string> names;
  for (const TextFontFamily& f : list.entries) names.emplace_back(f.faceName);
  for (const char* face : {"DejaVu Sans", "DejaVu Sans Mono", "DejaVu Serif"})
    EXPECT_NE(std::find(names.begin(), names.end(), face), names.end()) << face;
  // The comparison is strict, so a family listed twice would fail as well as one out of order.
  for (size_t i = 1; i < names.size(); ++i) EXPECT_LT(names[i - 1], names[i]);
}

// The preference hook is a lambda without captures, so the loop hands it the current case through
// this variable.
const char* gTextFontsPreference = "";

TEST(TextFontsTest, ThePreferenceChoosesTheDefaultTextFontAmongTheInstalledOnes) {
  ModelHostOps host{};
  host.preferenceText = [](const char* name, char* out, int32_t size) -> int32_t {
    if (std::strcmp(name, "TextFont") != 0) return 0;
    std::strncpy(out, gTextFontsPreference, static_cast<size_t>(size) - 1);
    return 1;
  };
  // The hook table is a local of this test, so the former one is kept to be put back before the
  // test returns.
  const ModelHostOps* saved = SetModelHostOps(&host);
  struct Case {
    const char* preference;
    const char* face;
    LONG weight;
  };
  const Case cases[] = {
      {"DejaVu Serif", "DejaVu Serif", FW_NORMAL},
      {"DejaVu Sans Mono Bold", "DejaVu Sans Mono", FW_BOLD},
      // No such font: the script's font, whose Roman face is the resource's.
      {"No Such Font", "DejaVu Sans", 0},
  };
  for (const Case& c : cases) {
    gTextFontsPreference = c.preference;
    LOGFONT font;
    GetDefaultTextFont(&font);
    EXPECT_STREQ(font.lfFaceName, c.face) << c.preference;
    // A zero in the table means that the weight is not checked for that case.
    if (c.weight != 0) {
      EXPECT_EQ(font.lfWeight, c.weight) << c.preference;
    }
    // The buffer keeps the preference as written, even where the font found differs: "DejaVu Sans
    // Mono Bold" stays whole here while lfFaceName has lost "Bold".
    EXPECT_STREQ(TextFontFaceBuffer(), c.preference);
  }
  SetModelHostOps(saved);
  SetFontAttrib("", nullptr, 0.0);
}

}  // namespace
