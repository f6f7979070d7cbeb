/*
 * Checks the text helpers declared in Text.h: string loading through a callback, a counted string
 * table, decimal separators, Mac and Windows character sets, and stepping, cutting and searching
 * text by script. The loader, the table, the system script and the separator are shared by the
 * whole process, so the fixture puts them back after each test. The Intl calls take the script as
 * an argument, which lets a test read the same bytes as one-byte or two-byte text without changing
 * the system script.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/korvath/Text.h"

namespace {

class TextTest : public ::testing::Test {
 protected:
  // There is no matching SetUp, so a test that runs first in the process sees the library's own
  // starting state; RomanScriptStepsByteByByte counts on that being kScriptRoman.
  void TearDown() override {
    SetStringLoader(nullptr, nullptr);
    StrTblQuit();
    SetSystemScript(kScriptRoman);
    SetDecimalSeparator('.');
  }
};

// Returns the full length even when snprintf had to cut the text: id 2 in an 8-byte buffer stores
// "a longe" but answers 15. UtlLoadString is expected to turn that into 7, the length really
// stored. Zero stands for an unknown id.
int32_t TwoStrings(int32_t id, char* buffer, int32_t size, void*) {
  const char* text = id == 1 ? "one" : id == 2 ? "a longer string" : nullptr;
  if (!text) return 0;
  std::snprintf(buffer, static_cast<size_t>(size), "%s", text);
  return static_cast<int32_t>(std::strlen(text));
}

TEST_F(TextTest, UtlLoadStringAnswersZeroForMissingIds) {
  // The old content makes it visible that a failed load empties the buffer instead of leaving it
  // as it was.
  char buffer[8] = "junk";
  EXPECT_EQ(UtlLoadString(1, buffer, sizeof buffer), 0);  // no library yet
  EXPECT_STREQ(buffer, "");
  SetStringLoader(TwoStrings, nullptr);
  EXPECT_EQ(UtlLoadString(1, buffer, sizeof buffer), 3);
  EXPECT_STREQ(buffer, "one");
  EXPECT_EQ(UtlLoadString(2, buffer, sizeof buffer), 7);  // cut to the buffer
  EXPECT_STREQ(buffer, "a longe");
  EXPECT_EQ(UtlLoadString(3, buffer, sizeof buffer), 0);
  EXPECT_STREQ(buffer, "");
  EXPECT_EQ(UtlLoadString(1, nullptr, 10), 0);
  EXPECT_EQ(UtlLoadString(1, buffer, 0), 0);
  char big[256];
  EXPECT_EQ(LoadResString(2, big), 15);
}

TEST_F(TextTest, StringTableSharesCountedCopies) {
  StrTblInit(1);
  const char* a = StrTblSave("Axis");
  const char* b = StrTblSave("Axis");
  const char* c = StrTblSave("Line");
  ASSERT_NE(a, nullptr);
  // Comparing addresses, not text, shows that the second save handed out the stored copy again.
  // The count is of distinct strings, so three saves give 2.
  EXPECT_EQ(a, b);
  EXPECT_NE(a, c);
  EXPECT_STREQ(c, "Line");
  EXPECT_EQ(StrTblSave(nullptr), nullptr);
  EXPECT_EQ(StrTblCount(), 2);
  // This gives up one of the two claims on "Axis"; the entry goes when b is erased as well.
  StrTblErase(a);
  EXPECT_EQ(StrTblCount(), 2);
  EXPECT_STREQ(b, "Axis");
  StrTblErase(b);
  EXPECT_EQ(StrTblCount(), 1);
  // Equal text at another address: an erase needs the pointer that StrTblSave returned, so the
  // stored "Line" stays.
  char notOurs[] = "Line";
  StrTblErase(notOurs);  // ignored
  EXPECT_EQ(StrTblCount(), 1);
  StrTblQuit();
  EXPECT_EQ(StrTblCount(), 0);
}

TEST_F(TextTest, NumbersTravelToAndFromTheUsersNotation) {
  SetDecimalSeparator(',');
  char text[] = "-12.5e3";
  // The result is the text length, unchanged because one character replaces another in place.
  EXPECT_EQ(LocalizeNumberString(text), 7);
  EXPECT_STREQ(text, "-12,5e3");
  // Works with the separator in force at the moment, so it has to run before the separator changes
  // back to a point.
  DelocalizeNumberString(text);
  EXPECT_STREQ(text, "-12.5e3");
  EXPECT_EQ(GetDecimalSeparator(), ',');
  SetDecimalSeparator('.');
  LocalizeNumberString(text);
  EXPECT_STREQ(text, "-12.5e3");
  EXPECT_EQ(LocalizeNumberString(nullptr), 0);
  InitializeDecimalSeparator();  // whatever the machine says, one character
  EXPECT_NE(GetDecimalSeparator(), '\0');
}

TEST_F(TextTest, MacAndWindowsCharacterSetsAreInverse) {
  char all[129];
  for (int i = 0; i < 128; ++i) all[i] = static_cast<char>(128 + i);
  all[128] = '\0';
  char copy[129];
  std::memcpy(copy, all, sizeof all);
  TextMacToWin(copy, 128);
  // With 128 inputs, 128 slots and no slot hit twice, each slot is hit once, which is what makes
  // an inverse table possible.
  bool seen[128] = {};
  for (int i = 0; i < 128; ++i) {
    auto c = static_cast<uint8_t>(copy[i]);
    // Has to stop the test on failure, because a smaller c would index before the start of seen.
    ASSERT_GE(c, 128);
    EXPECT_FALSE(seen[c - 128]) << "two Mac characters map to " << int(c);
    seen[c - 128] = true;
  }
  TextWinToMac(copy);
  EXPECT_EQ(std::memcmp(copy, all, 128), 0);
  char text[] = "Caf\x8E \xA5 ok";  // é and bullet in the Mac set
  TextMacToWin(text);
  EXPECT_STREQ(text, "Caf\xE9 \x95 ok");
}

TEST_F(TextTest, RomanScriptStepsByteByByte) {
  EXPECT_EQ(GetSystemScript(), kScriptRoman);
  EXPECT_EQ(IntlIsRomanScript(GetSystemScript()), 1);
  EXPECT_EQ(IntlIsDoubleByteScript(GetSystemScript()), 0);
  // 0x82 begins a two-byte character in the Japanese test below; here it must come back alone, and
  // as a positive number.
  const char* text = "A\x82z";
  const char* p = text;
  EXPECT_EQ(IntlGetChar(&p, kScriptRoman), 'A');
  EXPECT_EQ(IntlGetChar(&p, kScriptRoman), 0x82);
  EXPECT_EQ(IntlGetChar(&p, kScriptRoman), 'z');
  // At the terminator the pointer stays put, so p ends at text + 3 and not beyond the string.
  EXPECT_EQ(IntlGetChar(&p, kScriptRoman), 0);
  EXPECT_EQ(p, text + 3);
  // Zero filling ends the string after the two characters, whether or not IntlPutChar writes a
  // terminator.
  char out[8] = {};
  char* q = out;
  EXPECT_EQ(IntlPutChar(&q, '&', kScriptRoman), 1);
  EXPECT_EQ(IntlPutChar(&q, '&', kScriptRoman), 1);
  EXPECT_STREQ(out, "&&");
  char name[] = "abcdef";
  EXPECT_EQ(IntlTruncText(name, 5, kScriptRoman), 5);
  EXPECT_STREQ(name, "abcde");
}

TEST_F(TextTest, DoubleByteScriptKeepsCharactersWhole) {
  SetSystemScript(kScriptJapanese);
  EXPECT_EQ(IntlIsDoubleByteScript(GetSystemScript()), 1);
  // The literal is split because a hex escape takes in all hex digits that follow, and the letter
  // b is one.
  const char* text = "a\x82\xA0" "b\x81";  // a, one two-byte character, b, a lone lead byte
  const char* p = text;
  EXPECT_EQ(IntlGetChar(&p, kScriptJapanese), 'a');
  EXPECT_EQ(IntlGetChar(&p, kScriptJapanese), 0x82A0);
  EXPECT_EQ(IntlGetChar(&p, kScriptJapanese), 'b');
  // The byte after this lead byte is the terminator. Returning 0x81 alone keeps the reader from
  // stepping over the end.
  EXPECT_EQ(IntlGetChar(&p, kScriptJapanese), 0x81);
  EXPECT_EQ(IntlGetChar(&p, kScriptJapanese), 0);
  char out[4] = {};
  char* q = out;
  EXPECT_EQ(IntlPutChar(&q, 0x82A0, kScriptJapanese), 2);
  EXPECT_EQ(std::strcmp(out, "\x82\xA0"), 0);
  char cut[] = "ab\x82\xA0";
  EXPECT_EQ(IntlTruncText(cut, 3, kScriptJapanese), 2);  // does not split the character
  EXPECT_STREQ(cut, "ab");
  // A search never matches inside a two-byte character.
  EXPECT_EQ(IntlFindText("\x82\x41\x41", "A", kScriptJapanese, 0, 1), 2);
  // Read as Roman, the same bytes are three characters and the first A is at 1. Read as Japanese,
  // 82 41 is one character, so the match is at byte offset 2.
  EXPECT_EQ(IntlFindText("\x82\x41\x41", "A", kScriptRoman, 0, 1), 1);
}

TEST_F(TextTest, FindTextModes) {
  EXPECT_EQ(IntlFindText("Sphere copy 2", " copy", kScriptRoman, 0, 1), 6);
  EXPECT_EQ(IntlFindText("Sphere", "sph", kScriptRoman, 0, 1), -1);
  EXPECT_EQ(IntlFindText("Sphere", "sph", kScriptRoman, kIntlFindIgnoreCase, 1), 0);
  // Ignoring case also covers accented letters: C9 and E9 are the two cases of one letter in the
  // Windows set.
  EXPECT_EQ(IntlFindText("CAF\xC9", "caf\xE9", kScriptRoman, kIntlFindIgnoreCase, 1), 0);
  EXPECT_EQ(IntlFindText("Sphere", "Sphere", kScriptRoman, kIntlFindWhole, 1), 0);
  EXPECT_EQ(IntlFindText("Spheres", "Sphere", kScriptRoman, kIntlFindWhole, 1), -1);
  EXPECT_EQ(IntlFindText("a sphere", "sphere", kScriptRoman, kIntlFindPrefix, 1), -1);
  // The last argument picks the occurrence: the second "abc" starts at 3.
  EXPECT_EQ(IntlFindText("abcabc", "abc", kScriptRoman, 0, 2), 3);
  EXPECT_EQ(IntlFindText("abc", "", kScriptRoman, 0, 1), 0);
  EXPECT_EQ(IntlFindText(nullptr, "a", kScriptRoman, 0, 1), -1);
}

TEST_F(TextTest, FileCharactersAndFonts) {
  std::FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  std::fputs("x\x82\xA0", f);
  std::rewind(f);
  EXPECT_EQ(IntlGetFileChar(f, kScriptJapanese), 'x');
  EXPECT_EQ(IntlGetFileChar(f, kScriptJapanese), 0x82A0);
  // End of file is -1, whereas the end of a string is 0 in IntlGetChar.
  EXPECT_EQ(IntlGetFileChar(f, kScriptJapanese), -1);
  std::fclose(f);
  IntlFont font;
  IntlGetScriptFont(GetSystemScript(), &font);
  EXPECT_STREQ(font.faceName, "Arial");
  EXPECT_EQ(font.charSet, 0);
  char name[32];
  EXPECT_GT(IntlGetScriptFontName(kScriptRoman, name, sizeof name), 0);
  SetSystemScript(kScriptJapanese);
  // The font still holds character set 0 from the Roman query, so the 128 shows that this call
  // refilled it for the new system script.
  IntlFontInputLock(&font);
  EXPECT_EQ(font.charSet, 128);
}

}  // namespace
