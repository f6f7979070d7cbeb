/*
 * Holds the text services that share one process-wide record: string loading, interned strings,
 * decimal separators, character set conversion and script-aware text handling. Resource strings
 * come from a callback that has to be registered first; until then loads give an empty string.
 * Number conversion uses the stored separator, while most script functions take the script as an
 * argument instead of reading the stored one. Truncation and search both step through text with
 * IntlGetChar, so they stop only on character boundaries.
 */
#include "platform/korvath/Text.h"

#include <langinfo.h>
#include <locale.h>

#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/korvath/Folders.h"

namespace {

struct TextState {
  StringLoader loader = nullptr;
  void* loaderContext = nullptr;
  // Kept copies: text -> uses. Node-based, so c_str() of a key stays put.
  std::unordered_map<std::string, int32_t> copies;
  // Keyed by address, not by content, so StrTblErase can recognise a pointer it handed out without
  // reading through it. Each value points at the key inside copies, so entries in the two maps
  // must be added and removed together.
  std::unordered_map<const char*, const std::string*> byPointer;
  char decimal = '.';
  int32_t script = kScriptRoman;
};

TextState& State() {
  static TextState state;
  return state;
}

// Mac bytes 0x80..0xFF to Windows-1252: the characters both sets have map to each
// other; the rest are paired in order, so the two tables are inverse.
constexpr uint8_t kMacToWin[128] = {
    0xC4, 0xC5, 0xC7, 0xC9, 0xD1, 0xD6, 0xDC, 0xE1, 0xE0, 0xE2, 0xE4, 0xE3, 0xE5, 0xE7, 0xE9, 0xE8,
    0xEA, 0xEB, 0xED, 0xEC, 0xEE, 0xEF, 0xF1, 0xF3, 0xF2, 0xF4, 0xF6, 0xF5, 0xFA, 0xF9, 0xFB, 0xFC,
    0x86, 0xB0, 0xA2, 0xA3, 0xA7, 0x95, 0xB6, 0xDF, 0xAE, 0xA9, 0x99, 0xB4, 0xA8, 0x81, 0xC6, 0xD8,
    0x8A, 0xB1, 0x8D, 0x8E, 0xA5, 0xB5, 0x8F, 0x90, 0x9A, 0x9D, 0x9E, 0xAA, 0xBA, 0xA4, 0xE6, 0xF8,
    0xBF, 0xA1, 0xAC, 0xA6, 0x83, 0xAD, 0xB2, 0xAB, 0xBB, 0x85, 0xA0, 0xC0, 0xC3, 0xD5, 0x8C, 0x9C,
    0x96, 0x97, 0x93, 0x94, 0x91, 0x92, 0xF7, 0xB3, 0xFF, 0x9F, 0xB9, 0x80, 0x8B, 0x9B, 0xBC, 0xBD,
    0x87, 0xB7, 0x82, 0x84, 0x89, 0xC2, 0xCA, 0xC1, 0xCB, 0xC8, 0xCD, 0xCE, 0xCF, 0xCC, 0xD3, 0xD4,
    0xBE, 0xD2, 0xDA, 0xDB, 0xD9, 0xD0, 0x88, 0x98, 0xAF, 0xD7, 0xDD, 0xDE, 0xB8, 0xF0, 0xFD, 0xFE,
};

constexpr uint8_t kWinToMac[128] = {
    0xDB, 0xAD, 0xE2, 0xC4, 0xE3, 0xC9, 0xA0, 0xE0, 0xF6, 0xE4, 0xB0, 0xDC, 0xCE, 0xB2, 0xB3, 0xB6,
    0xB7, 0xD4, 0xD5, 0xD2, 0xD3, 0xA5, 0xD0, 0xD1, 0xF7, 0xAA, 0xB8, 0xDD, 0xCF, 0xB9, 0xBA, 0xD9,
    0xCA, 0xC1, 0xA2, 0xA3, 0xBD, 0xB4, 0xC3, 0xA4, 0xAC, 0xA9, 0xBB, 0xC7, 0xC2, 0xC5, 0xA8, 0xF8,
    0xA1, 0xB1, 0xC6, 0xD7, 0xAB, 0xB5, 0xA6, 0xE1, 0xFC, 0xDA, 0xBC, 0xC8, 0xDE, 0xDF, 0xF0, 0xC0,
    0xCB, 0xE7, 0xE5, 0xCC, 0x80, 0x81, 0xAE, 0x82, 0xE9, 0x83, 0xE6, 0xE8, 0xED, 0xEA, 0xEB, 0xEC,
    0xF5, 0x84, 0xF1, 0xEE, 0xEF, 0xCD, 0x85, 0xF9, 0xAF, 0xF4, 0xF2, 0xF3, 0x86, 0xFA, 0xFB, 0xA7,
    0x88, 0x87, 0x89, 0x8B, 0x8A, 0x8C, 0xBE, 0x8D, 0x8F, 0x8E, 0x90, 0x91, 0x93, 0x92, 0x94, 0x95,
    0xFD, 0x96, 0x98, 0x97, 0x99, 0x9B, 0x9A, 0xD6, 0xBF, 0x9D, 0x9C, 0x9E, 0x9F, 0xFE, 0xFF, 0xD8,
};

// A negative length means the text is zero-terminated and gets measured; an explicit length also
// carries on past zero bytes. Bytes below 0x80 stay as they are, and the table is indexed from
// 0x80, so byte 0x85 uses entry 5.
void Translate(char* text, int32_t length, const uint8_t* table) {
  if (!text) return;
  if (length < 0) length = static_cast<int32_t>(std::strlen(text));
  for (int32_t i = 0; i < length; ++i) {
    // The unsigned cast matters where char is signed: a high byte would otherwise be negative and
    // fail the 0x80 test.
    auto c = static_cast<uint8_t>(text[i]);
    if (c >= 0x80) text[i] = static_cast<char>(table[c - 0x80]);
  }
}

// Lower case in Windows-1252: A-Z and the accented capitals (not the multiplication sign).
uint8_t Fold(uint8_t c) {
  if (c >= 'A' && c <= 'Z') return static_cast<uint8_t>(c + 32);
  // Capitals here sit 32 below their small letters, for example 0xC4 and 0xE4. The range stops at
  // 0xDE because 0xDF is already a small letter.
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return static_cast<uint8_t>(c + 32);
  if (c == 0x8A || c == 0x8C || c == 0x8E) return static_cast<uint8_t>(c + 16);
  if (c == 0x9F) return 0xFF;
  return c;
}

// Returns the length of the text, not the number of replacements: "1.5" with '.' to ',' becomes
// "1,5" and gives 3. Every match is changed, not just the first.
int32_t ReplaceChar(char* text, char from, char to) {
  if (!text) return 0;
  int32_t n = 0;
  for (; text[n]; ++n) {
    if (text[n] == from) text[n] = to;
  }
  return n;
}

}  // namespace

// ---- Resource strings ----------------------------------------------------------------------

void SetStringLoader(StringLoader loader, void* context) {
  State().loader = loader;
  State().loaderContext = context;
}

int32_t UtlLoadString(int32_t id, char* buffer, int32_t size) {
  if (!buffer || size <= 0) return 0;
  buffer[0] = '\0';
  TextState& s = State();
  if (!s.loader) return 0;
  int32_t n = s.loader(id, buffer, size, s.loaderContext);
  if (n <= 0) {
    buffer[0] = '\0';
    return 0;
  }
  // A loader may report more than fits, so the count is capped to leave room for the terminator:
  // 300 with a size of 256 gives 255.
  return n < size ? n : size - 1;
}

// The caller's buffer must hold at least 256 bytes, as no size is passed in.
int32_t LoadResString(int32_t id, char* buffer) { return UtlLoadString(id, buffer, 256); }

// ---- String table --------------------------------------------------------------------------

int32_t StrTblInit(int32_t) {
  StrTblQuit();
  return 0;
}

void StrTblQuit() {
  State().byPointer.clear();
  State().copies.clear();
}

// Equal texts share one copy and one pointer, with a use count. Saving "abc" twice returns the
// same address with a count of 2, so it takes two StrTblErase calls to free it.
const char* StrTblSave(const char* text) {
  if (!text) return nullptr;
  TextState& s = State();
  auto [it, inserted] = s.copies.try_emplace(std::string(text), 0);
  ++it->second;
  if (inserted) s.byPointer.emplace(it->first.c_str(), &it->first);
  return it->first.c_str();
}

// Drops one use. The pointer stays valid until the last use goes; null and addresses not in the
// table are ignored, even if their text equals a saved one.
void StrTblErase(const char* copy) {
  if (!copy) return;
  TextState& s = State();
  auto p = s.byPointer.find(copy);
  if (p == s.byPointer.end()) return;
  auto it = s.copies.find(*p->second);
  if (--it->second > 0) return;
  s.byPointer.erase(p);
  s.copies.erase(it);
}

// Counts distinct texts, not uses.
int32_t StrTblCount() { return static_cast<int32_t>(State().copies.size()); }

// ---- Numbers ------------------------------------------------------------------------------------

void InitializeDecimalSeparator() {
  char separator = '.';
  locale_t locale = ::newlocale(LC_NUMERIC_MASK, "", static_cast<locale_t>(0));
  if (locale != static_cast<locale_t>(0)) {
    const char* radix = ::nl_langinfo_l(RADIXCHAR, locale);
    // Only a one-byte radix fits the char field; a longer or empty one leaves '.'. The byte is
    // copied out before freelocale, because the string may not outlive the locale.
    if (radix && radix[0] && !radix[1]) separator = radix[0];
    ::freelocale(locale);
  }
  State().decimal = separator;
}

char GetDecimalSeparator() { return State().decimal; }

// Zero falls back to '.', since storing it would make LocalizeNumberString end "1.5" after the
// "1".
void SetDecimalSeparator(char separator) { State().decimal = separator ? separator : '.'; }

int32_t LocalizeNumberString(char* text) { return ReplaceChar(text, '.', State().decimal); }

int32_t DelocalizeNumberString(char* text) { return ReplaceChar(text, State().decimal, '.'); }

// ---- Character sets ----------------------------------------------------------------------------

void TextMacToWin(char* text, int32_t length) { Translate(text, length, kMacToWin); }

void TextWinToMac(char* text, int32_t length) { Translate(text, length, kWinToMac); }

// ---- Scripts ---------------------------------------------------------------------------------------

int32_t GetSystemScript() { return State().script; }

// Any value other than Japanese is stored as Roman, so the field only ever holds one of these two.
void SetSystemScript(int32_t script) { State().script = script == kScriptJapanese ? kScriptJapanese : kScriptRoman; }

void IntlInitText() {}

int32_t IntlIsRomanScript(int32_t script) { return script == kScriptRoman ? 1 : 0; }

int32_t IntlIsDoubleByteScript(int32_t script) { return script == kScriptJapanese ? 1 : 0; }

int32_t IntlIsLeadByte(uint8_t byte, int32_t script) {
  if (script != kScriptJapanese) return 0;
  // Bytes 0xA0 to 0xDF fall between the two ranges and count as single-byte characters.
  return ((byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC)) ? 1 : 0;
}

// Returns the next character and moves the pointer past it; at the terminator it returns 0 and
// stays put. Bytes 0x82 0xA0 in Japanese give 0x82A0 and move it by 2.
int32_t IntlGetChar(const char** text, int32_t script) {
  if (!text || !*text) return 0;
  const auto* p = reinterpret_cast<const uint8_t*>(*text);
  if (p[0] == 0) return 0;
  // A lead byte right before the terminator is returned alone, so the pointer never steps over the
  // end.
  if (IntlIsLeadByte(p[0], script) && p[1] != 0) {
    *text += 2;
    return p[0] * 256 + p[1];
  }
  *text += 1;
  return p[0];
}

// Writes one or two bytes, high byte first, and no terminator. The caller needs room for both.
int32_t IntlPutChar(char** out, int32_t ch, int32_t script) {
  if (!out || !*out) return 0;
  char* p = *out;
  if (ch > 0xFF && IntlIsDoubleByteScript(script)) {
    p[0] = static_cast<char>((ch >> 8) & 0xFF);
    p[1] = static_cast<char>(ch & 0xFF);
    *out += 2;
    return 2;
  }
  p[0] = static_cast<char>(ch & 0xFF);
  *out += 1;
  return 1;
}

// End of file is -1 rather than 0, because a zero byte in the file is returned as a character.
int32_t IntlGetFileChar(std::FILE* file, int32_t script) {
  if (!file) return -1;
  int c = std::fgetc(file);
  if (c == EOF) return -1;
  if (IntlIsLeadByte(static_cast<uint8_t>(c), script)) {
    int trail = std::fgetc(file);
    if (trail == EOF) return c;
    return c * 256 + trail;
  }
  return c;
}

// Cuts at the last whole character that fits and returns the resulting byte length. With bytes
// 0x41 0x82 0xA0 and a limit of 2 in Japanese, the second character would end at 3, so the text is
// cut to 1 byte.
int32_t IntlTruncText(char* text, int32_t maxBytes, int32_t script) {
  if (!text) return 0;
  if (maxBytes < 0) maxBytes = 0;
  int32_t at = 0;
  const char* p = text;
  while (*p) {
    const char* before = p;
    IntlGetChar(&p, script);
    int32_t next = static_cast<int32_t>(p - text);
    if (next > maxBytes) {
      at = static_cast<int32_t>(before - text);
      text[at] = '\0';
      return at;
    }
    at = next;
  }
  return at;
}

// The start is a character position counted from 1, but the result is a byte offset, or -1.
// Searching for "B" in 0x41 0x82 0xA0 0x42 in Japanese gives 3. An empty search text matches at
// the start position.
int32_t IntlFindText(const char* text, const char* find, int32_t script, int32_t mode, int32_t start) {
  if (!text || !find) return -1;
  const bool fold = (mode & kIntlFindIgnoreCase) != 0;
  const size_t findLength = std::strlen(find);
  const size_t textLength = std::strlen(text);
  auto matchesAt = [&](size_t at) {
    if (at + findLength > textLength) return false;
    for (size_t i = 0; i < findLength; ++i) {
      auto a = static_cast<uint8_t>(text[at + i]);
      auto b = static_cast<uint8_t>(find[i]);
      if (fold ? Fold(a) != Fold(b) : a != b) return false;
    }
    return true;
  };
  // A whole match ignores start and is tested before the prefix flag.
  if (mode & kIntlFindWhole) return (findLength == textLength && matchesAt(0)) ? 0 : -1;
  // Skip to the start character, then try each character boundary in turn.
  const char* p = text;
  for (int32_t i = 1; i < start && *p; ++i) IntlGetChar(&p, script);
  if (start > 1 && (mode & kIntlFindPrefix)) return -1;
  for (;;) {
    auto at = static_cast<size_t>(p - text);
    if (matchesAt(at)) return static_cast<int32_t>(at);
    if ((mode & kIntlFindPrefix) || !*p) return -1;
    // Advancing by character keeps a search for 'A' (0x41) from matching the second byte of 0x83
    // 0x41.
    IntlGetChar(&p, script);
  }
}

void IntlGetScriptFont(int32_t script, IntlFont* font) {
  if (!font) return;
  *font = IntlFont{};
  IntlGetScriptFontName(script, font->faceName, sizeof font->faceName);
  font->height = -12;
  font->weight = 400;
  font->charSet = IntlIsDoubleByteScript(script) ? 128 : 0;
}

int32_t IntlGetScriptFontName(int32_t script, char* buffer, int32_t size) {
  return CopyOut(IntlIsDoubleByteScript(script) ? "MS Gothic" : "Arial", buffer, size);
}

// Sets only the character set, from the stored system script; the face name and other fields stay
// as they were.
void IntlFontInputLock(IntlFont* font) {
  if (font) font->charSet = IntlIsDoubleByteScript(GetSystemScript()) ? 128 : 0;
}
